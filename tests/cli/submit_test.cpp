// submit slurm without a cluster: the job script it prints, run task by task
// as Slurm would run it, does what a single apply does, whatever the file
// names hold; and a command line every task would refuse is refused before
// anything is written.
#include "jobs/shell_quote.h"
#include "tests/cli/cli_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pixamo::cli::testing {
namespace {

// Both sizes are multiples of 4, so the mask's 4-pixel checkerboard in writeFrame fills the image
// with 4 by 3 whole squares.
constexpr int width = 16, height = 12;

// The number is padded to four digits to match the #### in the patterns on the command lines:
// frame 4 of stem s is s.0004.exr.
std::string frameName(const std::string &stem, int frame) {
    char number[16];
    std::snprintf(number, sizeof number, ".%04d.exr", frame);
    return stem + number;
}

// A file that cannot be opened gives an empty string, so callers check that the runs ended with
// status 0 before comparing bytes.
std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Each colour channel of each frame gets its own third argument to noise, 21, 22 and 23 for frame
// 2, so that frames differ and a task that took the wrong one can show in a byte comparison. The
// mask is the same in every frame: 1 at pixel (4, 0), 0 at (4, 4).
void writeFrame(const std::string &path, int frame) {
    writeTestImage(path, width, height,
                   {{"R", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 1); }},
                    {"G", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 2); }},
                    {"B", OIIO::TypeFloat, [frame](int x, int y) { return noise(x, y, frame * 10 + 3); }},
                    {"mask", OIIO::TypeFloat, [](int x, int y) { return (x / 4 + y / 4) % 2 ? 1.0f : 0.0f; }}});
}

// Runs the script as a Slurm task of the array would: bash, with the
// task's variables, its output gone to a file the test does not read.
int runTask(const std::string &script, int task, const std::string &folder) {
    // The cd comes first because the command line names its files relative to the folder, and
    // because task.log and anything a badly quoted name might create then land there. The two
    // variables stand before bash, so they reach that one process and do not linger for the next
    // task.
    const std::string command = "cd " + jobs::shellQuoted(folder) + " && SLURM_ARRAY_TASK_ID=" +
                                std::to_string(task) + " SLURM_CPUS_PER_TASK=2 bash " +
                                jobs::shellQuoted(script) + " > task.log 2>&1";
    // std::system returns a wait status, not the exit code itself. A script ended by a signal has
    // no exit code and becomes -1, which cannot pass for success.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A final newline adds no empty entry, so back() is the last line of the script, the command that
// a task runs.
std::vector<std::string> scriptLines(const std::string &script) {
    std::vector<std::string> lines;
    std::stringstream text(script);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// The folder names are made to break a script that quotes carelessly: a
// command substitution, quotes, a variable, a glob, a semicolon and a %.
const std::string hostileFolder = "in $(touch PWNED) 'q' `touch PWNED2` $HOME * ;x %A";

class SubmitSlurm : public ::testing::Test {
protected:
    // The output folders must exist beforehand, since a missing one is refused. No logs folder is
    // made here: the tests take its absence as proof that nothing was written.
    void SetUp() override {
        fs::create_directory(folder / hostileFolder);
        fs::create_directory(folder / "single");
        fs::create_directory(folder / "farm out %a");
        for (int frame = 1; frame <= 7; ++frame) writeFrame(folder / (hostileFolder + "/" + frameName("s", frame)), frame);
    }
    // The extra options follow a command line that is complete without them, so a refusal comes
    // from what was added. Seven frames in chunks of at most 3 make three tasks, numbered 0 to 2.
    CommandResult submit(std::vector<std::string> extra, const std::string &output = "farm out %a/s.####.exr") {
        std::vector<std::string> args = {"submit", "slurm", hostileFolder + "/s.####.exr", "-o", output,
                                         "--frames", "1-7", "--chunk-size", "3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return runCommand(args, folder.path().string());
    }
    TempFolder folder;
};

TEST_F(SubmitSlurm, DryRunPrintsAnArrayJobWhoseTasksTogetherAreOneApply) {
    // One option is joined to its value by an equals sign and the others are given as two words,
    // so both spellings must be kept out of the task's command.
    const CommandResult dry = submit({"--dry-run", "--max-running=2", "--time", "0:30:00", "--partition",
                                      "frames", "--cpus-per-task", "2", "--size", "3", "--type", "color",
                                      "--progress", "none"});
    ASSERT_EQ(dry.status, 0) << describe(dry);
    EXPECT_FALSE(fs::exists(folder / "farm out %a/logs")) << "a dry run writes nothing";
    const std::vector<std::string> lines = scriptLines(dry.out);
    // Three leading lines, eight #SBATCH lines and the command make 12. Stopping here on fewer
    // keeps the iterator arithmetic below within the vector.
    ASSERT_GE(lines.size(), 12u) << dry.out;
    EXPECT_EQ(lines[0], "#!/bin/bash");
    const std::string logs = (folder.path() / "farm out %a/logs").string();
    const std::vector<std::string> header(lines.begin() + 3, lines.end() - 1);
    // The array 0-2%2 means tasks 0 to 2 with at most two running at once. Slurm expands %
    // patterns in the output path, so the folder's own %a must be doubled to stay literal, while
    // %A and %a in the log's name are left for Slurm to fill in.
    EXPECT_EQ(header, (std::vector<std::string>{
                          "#SBATCH --job-name=s", "#SBATCH --array=0-2%2", "#SBATCH --cpus-per-task=2",
                          "#SBATCH --output=\"" + folder.path().string() + "/farm out %%a/logs/s_%A_%a.log\"",
                          "#SBATCH --open-mode=append", "#SBATCH --requeue", "#SBATCH --partition=frames",
                          "#SBATCH --time=0:30:00"}));

    for (const char *own : {"--dry-run", "--max-running", "--time", "--partition", "--cpus-per-task", "--chunk-size"})
        EXPECT_EQ(lines.back().find(own), std::string::npos) << own << " is the submitter's: " << lines.back();
    const std::string script = folder / "job.sbatch";
    // The unnamed stream closes at the end of the statement, so the whole script is on disk before
    // bash reads it.
    std::ofstream(script) << dry.out;
    // The dry run made no log folder, and the tasks need it for their reports.
    fs::create_directory(logs);
    for (int task = 0; task < 3; ++task) EXPECT_EQ(runTask(script, task, folder.path().string()), 0) << task;
    // These files would appear here if bash ran either command substitution in the input folder's
    // name.
    EXPECT_FALSE(fs::exists(folder / "PWNED"));
    EXPECT_FALSE(fs::exists(folder / "PWNED2"));

    // The reference run takes the same --size and --type but handles all seven frames in one
    // process.
    const CommandResult single =
        runCommand({"apply", hostileFolder + "/s.####.exr", "-o", "single/s.####.exr", "--frames", "1-7",
                    "--size", "3", "--type", "color"},
                   folder.path().string());
    ASSERT_EQ(single.status, 0) << describe(single);
    for (int frame = 1; frame <= 7; ++frame)
        EXPECT_EQ(fileBytes(folder / ("farm out %a/" + frameName("s", frame))),
                  fileBytes(folder / ("single/" + frameName("s", frame))))
            << frame;
    // Chunks of 3, 2 and 2 frames, one report each.
    for (const auto &[task, lines] : {std::pair{0, 3}, {1, 2}, {2, 2}}) {
        // Lines are counted by their newlines, one for each frame of the chunk. A missing report
        // counts 0 and fails.
        std::ifstream report(logs + "/s." + std::to_string(task) + ".jsonl");
        EXPECT_EQ(std::count(std::istreambuf_iterator<char>(report), {}, '\n'), lines) << "task " << task;
    }
}

TEST_F(SubmitSlurm, ARunAgainRedoesOnlyMissingFrames) {
    const CommandResult dry = submit({"--dry-run", "--skip-existing"});
    ASSERT_EQ(dry.status, 0) << describe(dry);
    // Equal first and last positions mean that the option does not occur twice.
    const std::string body = scriptLines(dry.out).back();
    EXPECT_EQ(body.find("--skip-existing"), body.rfind("--skip-existing")) << "given once only: " << body;
    const std::string script = folder / "job.sbatch";
    std::ofstream(script) << dry.out;
    fs::create_directory(folder / "farm out %a/logs");
    // With chunks of 3, 2 and 2 frames, task 1 holds frames 4 and 5.
    ASSERT_EQ(runTask(script, 1, folder.path().string()), 0);
    const std::string kept = folder / ("farm out %a/" + frameName("s", 4));
    const fs::file_time_type written = fs::last_write_time(kept);
    // Frame 4 stays and frame 5 goes, so the second run has one frame to skip and one to make. The
    // unchanged write time then shows that frame 4 was not written again.
    fs::remove(folder / ("farm out %a/" + frameName("s", 5)));
    ASSERT_EQ(runTask(script, 1, folder.path().string()), 0);
    EXPECT_EQ(fs::last_write_time(kept), written);
    EXPECT_TRUE(fs::exists(folder / ("farm out %a/" + frameName("s", 5))));
}

TEST_F(SubmitSlurm, RefusesWhatEveryTaskWouldRefuseBeforeWritingAnything) {
    // The folder has to exist, or the refusal would be about a missing folder instead of the quote
    // in its name.
    fs::create_directory(folder / "quote\"d");
    // Each case adds options to the valid command line of submit() and gives a text that the first
    // error line must contain.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--sise", "3"}, "The following arguments were not expected"},
        {{"--size", "three"}, "--size: \"three\" is not a whole number"},
        {{"--threads", "4"}, "--threads: each task runs as many threads as SLURM_CPUS_PER_TASK; give --cpus-per-task N"},
        {{"--chunk", "0/2"}, "--chunk: the job script gives each task its chunk"},
        {{"--report", "r.jsonl"}, "--report: each task writes its report into the log folder"},
        {{"--max-running", "0"}, "--max-running: \"0\" must be at least 1"},
        {{"--cpus-per-task", "x"}, "--cpus-per-task: \"x\" is not a whole number"},
        {{"--partition", "a b"}, "--partition: \"a b\" is not a Slurm partition"},
        {{"--time", "1;reboot"}, "--time: \"1;reboot\" is not a Slurm time"},
        {{"--scene", "missing.pxs"}, "missing.pxs"},
        {{"--plugin", "missing.p"}, "missing.p: no such file"},
        {{"--progress", "loud"}, "--progress: \"loud\" is not auto, bar, lines or none"},
        {{"--mask-from", "alpha"}, "--mask-from needs --mask FILE"},
        {{"--save-scene", "no-folder/s.pxs"}, "no-folder/s.pxs: the folder no-folder does not exist"},
        {{"--save-scene", "single"}, "single: is a folder, not a scene file"},
    };
    for (const auto &[extra, message] : cases) {
        const CommandResult result = submit(extra);
        EXPECT_EQ(result.status, 2) << describe(result);
        ASSERT_FALSE(result.errorLines().empty());
        EXPECT_NE(result.errorLines().front().find(message), std::string::npos) << describe(result);
    }
    // These cases change or leave out parts that submit() always passes, so they spell out the
    // whole command line, and the first error line must match in full.
    const std::pair<std::vector<std::string>, std::string> lines[] = {
        {{"submit", "slurm", "none/s.####.exr", "-o", "farm out %a/s.####.exr", "--frames", "1-7", "--chunk-size", "3"},
         "pixamo: none/s.####.exr: no input frame exists in --frames 1-7"},
        {{"submit", "slurm", hostileFolder + "/s.####.exr", "-o", "farm out %a/s.####.exr", "--chunk-size", "3"},
         "pixamo: --frames: submit slurm needs the list of frames to split into chunks"},
        {{"submit", "slurm", hostileFolder + "/s.####.exr", "-o", "quote\"d/s.####.exr", "--frames", "1-7",
          "--chunk-size", "3"},
         "pixamo: " + folder.path().string() +
             "/quote\"d/logs/s: a #SBATCH line cannot hold this folder name (it has a quote, a backslash or a "
             "control character)"},
        {{"submit", "slurm", hostileFolder + "/s.####.exr", "-o", "no-folder/s.####.exr", "--frames", "1-7",
          "--chunk-size", "3"},
         "pixamo: no-folder/s.0001.exr: the folder no-folder does not exist"},
        {{"submit", "slurm", hostileFolder + "/s.####.exr", "-o", "farm out %a/s.####.exr", "--frames", "1-7",
          "--chunk-size", "0"},
         "pixamo: --chunk-size: \"0\" must be at least 1"},
        {{"submit"}, "pixamo: A subcommand is required"},
    };
    for (const auto &[args, line] : lines) {
        const CommandResult result = runCommand(args, folder.path().string());
        EXPECT_EQ(result.status, 2) << describe(result);
        ASSERT_FALSE(result.errorLines().empty());
        EXPECT_EQ(result.errorLines().front(), line) << describe(result);
    }
    // Checked once after all the cases, this covers every refusal above: one that had made the log
    // folder would have left it behind.
    EXPECT_FALSE(fs::exists(folder / "farm out %a/logs"));
    EXPECT_FALSE(fs::exists(folder / "quote\"d/logs"));
}

TEST_F(SubmitSlurm, WithoutSbatchFailsBeforeWritingTheScript) {
    // PATH names a folder that does not exist, so sbatch is not found even on a machine that has
    // Slurm.
    const CommandResult result = runCommand({"submit", "slurm", hostileFolder + "/s.####.exr", "-o",
                                             "farm out %a/s.####.exr", "--frames", "1-7", "--chunk-size", "3"},
                                            folder.path().string(), {"env", "PATH=" + (folder / "no-programs")});
    // Status 1 marks a submission that failed, unlike the 2 for a refused command line.
    EXPECT_EQ(result.status, 1) << describe(result);
    EXPECT_EQ(result.errorLines(),
              std::vector<std::string>{"pixamo: sbatch: not found on PATH (Slurm's client commands, slurm-client)"});
    EXPECT_FALSE(fs::exists(folder / "farm out %a/logs"));
}

// A stand-in sbatch on PATH prints a first line and ends with a status:
// only a job ID with status 0 (or with --wait, the job's status) is a
// submitted job.
TEST_F(SubmitSlurm, OnlyAJobIdFromSbatchIsASubmittedJob) {
    fs::create_directory(folder / "bin");
    // The answer and the exit status come from the environment, so one script serves every case.
    // An empty answer still prints a newline.
    std::ofstream(folder / "bin/sbatch") << "#!/bin/sh\nprintf '%s\\n' \"$ANSWER\"\nexit \"$STATUS\"\n";
    // A newly written file is not executable, and sbatch has to be to run from PATH.
    fs::permissions(folder / "bin/sbatch", fs::perms::owner_all);
    const std::string refused = "pixamo: sbatch: the job was not submitted (exit status ";
    // sbatchStatus is what the script exits with, and status what pixamo must return. out must
    // match exactly, firstError just the start of the first error line.
    const struct Case {
        const char *answer;
        int sbatchStatus;
        bool wait;
        int status;
        std::string out, firstError;
    } cases[] = {
        {"sbatch: error: Batch job submission failed", 1, false, 1, "",
         refused + "1; it printed \"sbatch: error: Batch job submission failed\")"},
        {"sbatch: error: Batch job submission failed", 1, true, 1, "",
         refused + "1; it printed \"sbatch: error: Batch job submission failed\")"},
        {"Submitted batch job 12", 0, false, 1, "", refused + "0; it printed \"Submitted batch job 12\")"},
        {"", 0, false, 1, "", refused + "0; it printed no job ID)"},
        {"12", 3, false, 1, "", refused + "3; it printed \"12\")"},
        {"4321;cluster", 0, false, 0, "4321\n", "pixamo: submitted job 4321: 7 frames in 3 tasks of at most 3;"},
        {"4321", 2, true, 2, "4321\n", "pixamo: submitted job 4321: 7 frames in 3 tasks of at most 3;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.answer) + (c.wait ? " --wait" : ""));
        std::vector<std::string> args = {"submit", "slurm", hostileFolder + "/s.####.exr", "-o", "farm out %a/s.####.exr",
                                         "--frames", "1-7", "--chunk-size", "3"};
        if (c.wait) args.push_back("--wait");
        // The bin folder comes first on PATH, so its sbatch is found ahead of an installed one.
        const CommandResult result =
            runCommand(args, folder.path().string(),
                       {"env", "PATH=" + (folder / "bin") + ":/usr/bin:/bin", std::string("ANSWER=") + c.answer,
                        "STATUS=" + std::to_string(c.sbatchStatus)});
        // Without --wait, a job ID with status 3 is still a failure and gives 1. With --wait,
        // status 2 is the job's own result and is passed on.
        EXPECT_EQ(result.status, c.status) << describe(result);
        // The cluster name is cut off: the answer 4321;cluster leaves 4321 alone on standard
        // output.
        EXPECT_EQ(result.out, c.out) << describe(result);
        ASSERT_FALSE(result.errorLines().empty()) << describe(result);
        // Searching backwards from position 0 can match nowhere but at the start, so this tests
        // for a prefix.
        EXPECT_EQ(result.errorLines().front().rfind(c.firstError, 0), 0u) << describe(result);
    }
}

}  // namespace
}  // namespace pixamo::cli::testing
