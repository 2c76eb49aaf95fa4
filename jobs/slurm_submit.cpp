#include "jobs/slurm_submit.h"

#include "jobs/shell_quote.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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

// sbatch --parsable answers "ID" or "ID;CLUSTER" on its first line.
std::string jobIdOf(const std::string &line) { return line.substr(0, line.find_first_of(";\n")); }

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
    std::string id;
    if (std::fgets(line, sizeof line, pipe.get())) id = jobIdOf(line);
    if (!id.empty()) onSubmitted(id);
    while (std::fgets(line, sizeof line, pipe.get())) std::fputs(line, stdout);
    const int status = ::pclose(pipe.release());
    if (id.empty()) throw SubmitError("sbatch: the job was not submitted");
    if (status == -1 || !WIFEXITED(status)) throw SubmitError("sbatch: ended by a signal");
    return wait ? WEXITSTATUS(status) : 0;
}

}  // namespace pixamo::jobs
