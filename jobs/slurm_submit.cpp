#include "jobs/slurm_submit.h"

#include "jobs/shell_quote.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace pixamo::jobs {

namespace {

constexpr char sbatch[] = "sbatch";

bool onPath(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (::access((fs::path(folder.empty() ? "." : folder) / program).c_str(), X_OK) == 0) return true;
    return false;
}

void writeScript(const SlurmJob &job) {
    std::error_code error;
    fs::create_directories(job.logFolder, error);
    if (error) throw SubmitError(job.logFolder + ": cannot make the log folder: " + error.message());
    std::ofstream out(job.scriptPath, std::ios::binary | std::ios::trunc);
    out << job.script;
    out.close();
    if (!out) throw SubmitError(job.scriptPath + ": cannot write the job script: " + std::strerror(errno));
}

struct PipeCloser {
    void operator()(std::FILE *pipe) const {
        if (pipe) ::pclose(pipe);
    }
};

// sbatch --parsable answers "ID" or "ID;CLUSTER" on its first line; the
// ID is a number. Anything else is no job ID, whatever the exit status.
std::optional<std::string> jobIdOf(const std::string &line) {
    const std::string id = line.substr(0, line.find(';'));
    const bool number =
        !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    return number ? std::optional(id) : std::nullopt;
}

std::string withoutNewline(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string answered(const std::string &line) {
    return line.empty() ? "it printed no job ID" : "it printed \"" + line + "\"";
}

}  // namespace

int submitSlurmJob(const SlurmJob &job, bool wait, const std::function<void(const std::string &)> &onSubmitted) {
    if (!onPath(sbatch)) throw SubmitError("sbatch: not found on PATH (Slurm's client commands, slurm-client)");
    writeScript(job);
    std::vector<std::string> words = {sbatch, "--parsable"};
    if (wait) words.push_back("--wait");
    words.push_back(job.scriptPath);
    std::fflush(nullptr);
    std::unique_ptr<std::FILE, PipeCloser> pipe(::popen((shellCommand(words) + " </dev/null").c_str(), "r"));
    if (!pipe) throw SubmitError(std::string("sbatch: cannot run: ") + std::strerror(errno));

    char line[256];
    std::string first;
    if (std::fgets(line, sizeof line, pipe.get())) first = withoutNewline(line);
    const std::optional<std::string> id = jobIdOf(first);
    // With --wait, sbatch ends with the job and its status is the job's, so
    // the ID is told before the wait. Without, it ends at once, and any
    // status but 0 is its own failure: the ID is told once that is known.
    if (id && wait) onSubmitted(*id);
    while (std::fgets(line, sizeof line, pipe.get())) std::fputs(line, stdout);
    const int status = ::pclose(pipe.release());
    if (status == -1 || !WIFEXITED(status)) throw SubmitError("sbatch: ended by a signal");
    const int exitStatus = WEXITSTATUS(status);
    if (!id || (!wait && exitStatus != 0))
        throw SubmitError("sbatch: the job was not submitted (exit status " + std::to_string(exitStatus) + "; " +
                          answered(first) + ")");
    if (!wait) onSubmitted(*id);
    return wait ? exitStatus : 0;
}

}  // namespace pixamo::jobs
