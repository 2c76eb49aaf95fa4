/*
 * Declares the program's commands and options, parses the words given and runs the one command
 * chosen. buildApp ties the options to fields of a single Invocation, parsing fills those fields,
 * and commandToRun then picks the function that reads them. The Invocation has to stay in place
 * from buildApp until the command returns, because options and callbacks refer to it. A refused
 * command line, found by the parser or later as a UsageError, exits with exitUsage; other
 * exceptions exit with exitFailure.
 */
#include "cli/command_line.h"

#include "cli/commands.h"
#include "cli/plugin_path.h"
#include "frames/image_file.h"
#include "host/plugin_library.h"
#include "host/scene_format.h"
#include "jobs/slurm_job.h"
#include "jobs/usage_error.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pixamo::cli {

namespace {

// The statuses named here have to match what the commands return: 130 is 128 + 2 for SIGINT, 143
// is 128 + 15 for SIGTERM.
constexpr char overview[] =
    "pixamo: applies the QV_Pixamo mosaic filter plug-in to images and frame sequences, "
    "loading the plug-in file as a host does.\n"
    "Tiles that touch marked pixels (mask value not 0) are repainted in one colour.\n\n"
    "Exit status: 0 success; 1 a failure (for apply: any frame failed, the others are "
    "written); 2 a command line refused; 130 or 143 after SIGINT or SIGTERM.";

constexpr char slurmHelp[] =
    "Runs a frame sequence as one Slurm array job: the --frames list cut into chunks of at most "
    "--chunk-size frames, task k running 'pixamo apply' on chunk k with --skip-existing, as many "
    "threads as SLURM_CPUS_PER_TASK and a report of its own (so --threads, --chunk and --report are the script's). Takes every "
    "other apply option, and checks them before anything is submitted. The script, the logs and the reports go in a logs/ folder "
    "beside the outputs. Prints the job ID.";

constexpr char applyHelp[] =
    "Filters one image, every frame of a sequence, or a movie.\n"
    "INPUT and OUTPUT are files (EXR, TIFF, PNG, ...), or frame patterns such as "
    "shot.####.exr (one digit per #) or shot.%04d.exr; output frames keep the input's "
    "numbers. The output keeps the input's channels, layers, pixel types and metadata; "
    "only colour and alpha change. A movie (.mp4, .mov, .mkv, ...) goes to a movie, its frames "
    "numbered from 0, its audio and subtitles copied, its timing and tags kept.";

// The initial values are what a command sees when an option is not given. An empty optional means
// "not given", which the commands can tell apart from a value equal to the default.
struct Invocation {
    std::string plugin = defaultPluginPath();
    jobs::ApplyOptions apply;
    std::string optionsScene;
    std::optional<std::string> infoFile;
    std::string demoFolder = "pixamo-demo";
    std::vector<std::string> reports;
    std::optional<std::string> reportFrames;
    jobs::SlurmRequest slurm;
    bool slurmWait = false, slurmDryRun = false;
    // Kept beside the parsed values because submit slurm passes words on to its tasks in the form
    // they were typed.
    std::vector<std::string> arguments;  // as given, after the program's name
};

void addPluginOption(CLI::App &command, Invocation &invocation) {
    // Several commands bind this option to the same field, which works because one command runs
    // per call. default_str sets the text shown in the help; the working default is the field's
    // initial value.
    command.add_option("--plugin", invocation.plugin, "The plug-in file")
        ->default_str(defaultPluginPath())
        ->type_name("PATH");
}

// Optional texts: whether the option was given is part of the value.
CLI::Option *addText(CLI::App &command, const std::string &name, std::optional<std::string> &target,
                     const std::string &help, const std::string &typeName) {
    // The callback runs during parsing and holds target by reference, so the optional has to
    // outlive the app. Without the option it does not run and target stays empty. Values are
    // stored as typed: a word that is not a number gets past the parser here even where the help
    // asks for one.
    return command
        .add_option_function<std::string>(name, [&target](const std::string &value) { target = value; }, help)
        ->type_name(typeName);
}

void addMovieOptions(CLI::App &command, jobs::ApplyOptions &apply) {
    const std::string movies = "Movies (.mp4, .mov, .mkv, ...; audio and subtitles are copied)";
    addText(command, "--codec", apply.codec,
            "ffv1 (lossless; default for .mkv), prores (default for .mov), h264 (default for .mp4), h265, dnxhd",
            "CODEC")
        ->group(movies);
    // Text rather than a number, since its meaning hangs on the codec: a CRF such as 18 for h264,
    // a profile name such as hq for prores.
    addText(command, "--quality", apply.quality,
            "h264/h265: CRF 0-51 (default 18/22); prores: proxy|lt|standard|hq|4444|4444xq; dnxhd: "
            "lb|sq|hq|hqx|444",
            "Q")
        ->group(movies);
    addText(command, "--mask-first", apply.maskFirst,
            "Number of the mask pattern's image for movie frame 0 (default 0)", "N")
        ->group(movies);
    command
        .add_flag("--keep-partial", apply.keepPartial,
                  "When interrupted, keep the finished partial movie as NAME.partial.EXT")
        ->group(movies);
}

// Repeatable: each occurrence takes one value.
CLI::Option *addList(CLI::App &command, const std::string &name, std::vector<std::string> &target,
                     const std::string &help, const std::string &typeName) {
    // Without allow_extra_args(false) a list option would go on taking the words after its value:
    // in "--mask m.exr in.exr", in.exr would become a second mask instead of INPUT.
    return command.add_option(name, target, help)->allow_extra_args(false)->type_name(typeName);
}

void addMaskOptions(CLI::App &command, jobs::MaskOptions &masks) {
    // The group's title tells users the order in which the mask steps apply; the order of the
    // options on the command line does not express it.
    const std::string group =
        "Mask: sources unite, then subtract, invert, grow, hold, require (default: the mask channel)";
    addList(command, "--mask-channel", masks.channels,
            "Input channel holding a mask; a layer name takes its first channel (default mask); repeatable",
            "NAME")
        ->group(group);
    addList(command, "--mask", masks.files,
            "Separate mask image of the same size, or a frame pattern; for a movie also a matte movie; repeatable",
            "FILE")
        ->group(group);
    addText(command, "--mask-from", masks.from,
            "What of a mask image: alpha, luminance (default), red or channel:NAME; of a mask movie: "
            "alpha, luminance or red",
            "HOW")
        ->group(group);
    addList(command, "--mask-crypto", masks.cryptos,
            "Cryptomatte objects: LAYER:NAMES, NAMES comma-separated names, wildcards (* ?), \"quoted\" "
            "names or raw IDs <0x...>; LAYER may be left out when there is one; repeatable",
            "SELECTION")
        ->group(group);
    addList(command, "--subtract-mask", masks.subtractFiles,
            "Unmark what this mask image (pattern, matte movie) marks; repeatable", "FILE")
        ->group(group);
    addList(command, "--subtract-crypto", masks.subtractCryptos,
            "Unmark these Cryptomatte objects (as --mask-crypto); repeatable", "SELECTION")
        ->group(group);
    // Left as an optional because the default is not the same as a threshold of 0: by default a
    // negative value marks too, being other than 0, while "above 0" leaves it out.
    addText(command, "--mask-threshold", masks.threshold,
            "A source marks values above T (default: every value but 0)", "T")
        ->group(group);
    command.add_flag("--invert-mask", masks.invert, "Mark exactly what is not marked")->group(group);
    addText(command, "--grow", masks.grow, "Mark every pixel within N pixels of a marked one (a disk)", "N")
        ->group(group);
    addText(command, "--hold", masks.hold,
            "Sequences and movies: mark what any existing frame within N frames marks", "N")
        ->group(group);
    command.add_flag("--require-mask", masks.requireMask, "Fail a frame whose mask marks no pixel")
        ->group(group);
    command.add_flag("--allow-empty-mask", masks.allowEmpty,
                     "A Cryptomatte name that matches nothing in a frame's manifest is no error")
        ->group(group);
}

// apply's options, for apply itself and for the submitter, which checks
// them as apply would and hands them on to every task.
void addApplyOptions(CLI::App *command, jobs::ApplyOptions &apply, Invocation &invocation) {
    // The one positional argument here. It can stand before or after the options, since -o and the
    // list options take a single word each time.
    command->add_option("INPUT", apply.input, "Input image or frame pattern")->required();
    // Given twice for a movie input: a movie and a still sequence at once.
    command
        ->add_option_function<std::vector<std::string>>(
            "-o,--output",
            [&apply](const std::vector<std::string> &paths) {
                // The callback runs when -o was given, so there is a first path. "-o a.mov -o
                // b.####.exr" makes a.mov the output and puts b.####.exr in moreOutputs.
                apply.output = paths.front();
                apply.moreOutputs.assign(paths.begin() + 1, paths.end());
            },
            "Output image or frame pattern; for a movie input a movie, a frame pattern, or -o twice for both")
        ->required()
        ->allow_extra_args(false)
        ->type_name("OUTPUT");
    addPluginOption(*command, invocation);

    const std::string settings = "Settings (flags override --scene)";
    addText(*command, "--size", apply.settings.size, "Tile edge in pixels (default 8)", "N")->group(settings);
    addText(*command, "--type", apply.settings.type,
            "average|area|color|average2|area2|color2, or the number 0-5 (default average)", "TYPE")
        ->group(settings);
    // The exclamation mark makes --no-clip count negatively, so --clip arrives as 1 and gives
    // true, --no-clip as -1 and gives false. With neither, the callback does not run and the
    // setting is left as it was, so that a scene's own value can stand.
    command->add_flag_function(
               "--clip,!--no-clip", [&apply](int64_t count) { apply.settings.clip = count > 0; },
               "Paint only the marked pixels of each tile (default off)")
        ->group(settings);
    addText(*command, "--alpha-threshold", apply.settings.alphaThreshold,
            "Alpha a pixel must exceed to count (default 0)", "T")
        ->group(settings);
    addText(*command, "--scene", apply.settings.sceneFile, "Start from the settings in this scene file",
            "FILE")
        ->group(settings);
    addText(*command, "--save-scene", apply.saveScene, "Write the settings used to this scene file", "FILE")
        ->group(settings);

    addMaskOptions(*command, apply.masks);

    const std::string sequence = "Sequences";
    addText(*command, "--frames", apply.frames,
            "Frames to run: 1-100, 1-100x2, 3,5,7-9, -10--1 (default: every existing frame)", "LIST")
        ->group(sequence);
    command->add_flag("--skip-existing", apply.skipExisting, "Leave frames whose output exists alone")
        ->group(sequence);
    addText(*command, "--chunk", apply.chunk,
            "Run chunk K (0 to N-1) of the frames split in N; slurm/N takes K from SLURM_ARRAY_TASK_ID",
            "K/N")
        ->group(sequence);
    addText(*command, "--report", apply.report,
            "Append one JSON line per finished frame to this file (frame, files, pixels, seconds, status)",
            "FILE")
        ->group(sequence);
    addText(*command, "--threads", apply.threads, "Frames run at once (default: all cores)", "N")
        ->group(sequence);
    // Any word is accepted by the parser; runApply checks the mode before it plans the run.
    command->add_option("--progress", apply.progress, "auto|bar|lines|none, on standard error")
        ->default_str("auto")
        ->type_name("MODE")
        ->group(sequence);

    addText(*command, "--format", apply.format, "Write every channel as half|float|uint8|uint16",
            "TYPE");
    addText(*command, "--layers", apply.layers,
            "Colour layers to filter: main (default; the others are named on standard error), all (every "
            "layer with R, G, B in every part, never Cryptomatte or the mask's), or a list such as "
            "main,diffuse,specular or part/layer",
            "WHICH");
    addMovieOptions(*command, apply);
}

void addApply(CLI::App &app, Invocation &invocation) {
    // apply fills invocation.apply, while submit slurm fills the separate ApplyOptions inside its
    // request, so the two commands share the declarations but not the values.
    addApplyOptions(app.add_subcommand("apply", applyHelp), invocation.apply, invocation);
}

// The submitter's own options; every other word is apply's and goes into
// the job script as typed.
struct SubmitOption {
    const char *name;
    // Tells applyWordsOf whether the word after the option belongs to it and has to be dropped
    // too.
    bool takesValue;
};
// Has to list the same options that addSubmit declares in its Slurm group, with the right
// takesValue. One left out would be handed on to apply, which does not know it; a wrong takesValue
// would drop a word of apply's or leave a stray value behind.
constexpr SubmitOption submitOptions[] = {{"--chunk-size", true},  {"--partition", true},
                                          {"--time", true},        {"--max-running", true},
                                          {"--cpus-per-task", true}, {"--wait", false},
                                          {"--dry-run", false}};

const SubmitOption *submitOption(const std::string &word) {
    for (const SubmitOption &option : submitOptions) {
        const std::string name = option.name;
        // Accepts both spellings, "--time 30" and "--time=30". The equals sign is part of the
        // prefix so that a longer option that merely begins with the same letters does not match.
        if (word == name || word.rfind(name + "=", 0) == 0) return &option;
    }
    return nullptr;
}

// The words after "submit slurm" less the submitter's own options. The
// parser has checked them already, so a value never looks like an option.
std::vector<std::string> applyWordsOf(const std::vector<std::string> &arguments) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // Looks for the two words side by side. If they are not found, start ends where start + 2 lies
    // past the last word, the loop below does nothing and the result is empty.
    while (start + 1 < arguments.size() && !(arguments[start] == "submit" && arguments[start + 1] == "slurm"))
        ++start;
    for (std::size_t i = start + 2; i < arguments.size(); ++i) {
        const SubmitOption *option = submitOption(arguments[i]);
        // The extra step skips a value given as its own word; in "--time=30" the value goes with
        // the option. So "submit slurm --time 30 in.exr --wait -o out.exr" leaves "in.exr -o
        // out.exr".
        if (!option) words.push_back(arguments[i]);
        else if (option->takesValue && arguments[i] == option->name) ++i;
    }
    return words;
}

void addSubmit(CLI::App &app, Invocation &invocation) {
    jobs::SlurmRequest &request = invocation.slurm;
    CLI::App *submit = app.add_subcommand("submit", "Runs a frame sequence on a cluster scheduler");
    // "submit" does nothing by itself: a scheduler has to be named after it, and slurm is the one
    // declared.
    submit->require_subcommand(1);
    CLI::App *slurm = submit->add_subcommand("slurm", slurmHelp);
    // Declares apply's options on this command as well, so mistakes in them are refused here
    // instead of in every task. Its required INPUT and -o are required here too.
    addApplyOptions(slurm, request.apply, invocation);
    const std::string group = "Slurm";
    slurm->add_option("--chunk-size", request.chunkSize, "Frames per task at most; one task per chunk")
        ->required()
        ->type_name("N")
        ->group(group);
    addText(*slurm, "--partition", request.partition, "Partition to run in (default: the cluster's)", "P")
        ->group(group);
    addText(*slurm, "--time", request.time, "Time limit of each task, as Slurm reads it (e.g. 30, 2:00:00)", "T")
        ->group(group);
    addText(*slurm, "--max-running", request.maxRunning, "Tasks running at once at most (array throttle %K)", "K")
        ->group(group);
    addText(*slurm, "--cpus-per-task", request.cpusPerTask, "CPUs, and so threads, of each task (default 1)", "N")
        ->group(group);
    // These two flags steer the submitting command, not the job, so they are kept outside the
    // request and passed beside it.
    slurm->add_flag("--wait", invocation.slurmWait, "Wait for every task; exit with the worst task's status")
        ->group(group);
    slurm->add_flag("--dry-run", invocation.slurmDryRun, "Print the job script; submit nothing")->group(group);
}

void addReport(CLI::App &app, Invocation &invocation) {
    CLI::App *report = app.add_subcommand("report", "Works with the per-frame reports of apply --report");
    report->require_subcommand(1);
    CLI::App *merge = report->add_subcommand(
        "merge", "Joins reports (one per farm task, say) into one summary: frames done, failed with "
                 "their messages, missing, and the frames' seconds added up. Exit status 0 when every "
                 "frame is done, 1 when any failed or is missing");
    // A positional list takes as many files as are given, and required() asks for at least one.
    merge->add_option("REPORT", invocation.reports, "Report files written by apply --report")
        ->required()
        ->type_name("FILE...");
    addText(*merge, "--frames", invocation.reportFrames,
            "The frames the reports should cover, to list the missing ones", "LIST");
}

std::function<int()> commandToRun(CLI::App &app, Invocation &invocation) {
    // Valid after parsing, since got_subcommand tells what the parser met. The callables returned
    // hold the Invocation by reference and must run while it still exists.
    if (app.got_subcommand("apply"))
        return [&invocation] { return runApply(invocation.apply, invocation.plugin); };
    if (app.got_subcommand("options"))
        return [&invocation] { return runOptions(invocation.optionsScene, invocation.plugin); };
    if (app.got_subcommand("info"))
        return [&invocation] {
            // With a file the image is described and the plug-in's path is not used.
            return invocation.infoFile ? runFileInfo(*invocation.infoFile) : runInfo(invocation.plugin);
        };
    if (app.got_subcommand("submit"))
        return [&invocation] {
            // Filled in at the last moment because no option is bound to these two fields of the
            // request: the words come from the raw arguments, the path from the shared --plugin
            // option.
            invocation.slurm.applyWords = applyWordsOf(invocation.arguments);
            invocation.slurm.pluginPath = invocation.plugin;
            return runSubmitSlurm(invocation.slurm, invocation.slurmWait, invocation.slurmDryRun);
        };
    if (app.got_subcommand("report"))
        return [&invocation] { return runReportMerge(invocation.reports, invocation.reportFrames); };
    // demo is what remains once the others are ruled out, as the parser insists on one command. A
    // new command needs a branch above, or it would run the demo.
    return [&invocation] { return runDemo(invocation.demoFolder, invocation.plugin); };
}

void buildApp(CLI::App &app, Invocation &invocation) {
    // Asks for exactly one command, which commandToRun relies on for its last case.
    app.require_subcommand(1);
    addApply(app, invocation);

    CLI::App *options = app.add_subcommand(
        "options", "Edits a scene's settings in the plug-in's options panel on this terminal; "
                   "saves the scene when the panel closes (confirmed or cancelled, since the "
                   "plug-in keeps every change at once)");
    // Required because the panel's changes are saved to this file; it need not exist beforehand.
    options->add_option("--scene", invocation.optionsScene, "Scene file; made with the defaults when missing")
        ->required()
        ->type_name("FILE");
    addPluginOption(*options, invocation);

    CLI::App *info = app.add_subcommand(
        "info", "Shows what the plug-in file declares and whether each server activates; with FILE, the "
                "image's parts, windows, channels, layers and Cryptomatte layers with their names");
    addText(*info, "FILE", invocation.infoFile, "An image to describe instead of the plug-in", "FILE");
    addPluginOption(*info, invocation);

    addReport(app, invocation);
    addSubmit(app, invocation);

    CLI::App *demo = app.add_subcommand(
        "demo", "Makes an example render, applies every type to it and writes a contact sheet");
    demo->add_option("DIR", invocation.demoFolder, "Folder for the files")->default_str("pixamo-demo");
    addPluginOption(*demo, invocation);
}

// The argument library reports a mistyped command as a missing one.
std::string parseErrorText(const CLI::App &app, const CLI::ParseError &error, int argc, char **argv) {
    // A first word that is not an option, with no command recognised, must be a mistyped name:
    // "pixamo aply in.exr" is answered with the list of commands. An unknown option, or a mistake
    // after a valid command, keeps the library's own message.
    if (argc > 1 && argv[1][0] != '-' && app.get_subcommands().empty())
        return "\"" + std::string(argv[1]) + "\" is not a command: apply, submit, report, options, info or demo";
    return error.what();
}

}  // namespace

int runCommandLine(int argc, char **argv) {
    CLI::App app(overview, "pixamo");
    app.get_formatter()->column_width(34);
    Invocation invocation;
    // Skips the program's name, and copes with an argc of 0, where there is no name to skip.
    invocation.arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
    buildApp(app, invocation);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // Help is a kind of ParseError to the library, so it has to be caught ahead of the general
        // handler. Once a command has been recognised, help() gives that command's text, so
        // "pixamo apply --help" lists apply's options.
        std::fputs(app.help().c_str(), stdout);
        return exitSuccess;
    } catch (const CLI::ParseError &error) {
        // An exit code of 0 marks a request that was answered rather than a mistake, and the
        // library prints the answer. For real errors its own codes are replaced by exitUsage, so
        // that scripts see one status for a refused line.
        if (error.get_exit_code() == 0) return app.exit(error);
        reportError(parseErrorText(app, error, argc, argv));
        std::fputs("Run 'pixamo --help' or 'pixamo COMMAND --help' for the options.\n", stderr);
        return exitUsage;
    }
    try {
        // The second pair of brackets runs the callable just chosen. This has a try block of its
        // own because the options are valid by now and errors come from the command's work.
        return commandToRun(app, invocation)();
    } catch (const jobs::UsageError &error) {
        // Some checks happen after parsing, such as the progress mode in runApply; their refusals
        // exit like the parser's, but without the hint about --help.
        reportError(error.what());
        return exitUsage;
    } catch (const std::exception &error) {
        reportError(error.what());
        return exitFailure;
    }
}

}  // namespace pixamo::cli
