// The loader against plug-in files that are wrong in one way each, and
// against a working stand-in whose operations log what the host called.
#include "host/global_lookup.h"
#include "host/plugin_loader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace pixamo::host {
namespace {

namespace fs = std::filesystem;

// Turns a short case name into the path of a prepared library: "good" becomes fixture_good.p in
// the fixture folder. The cases use the same path to open the file, to expect it at the start of
// the error text, and to ask whether it is still loaded.
std::string fixture(const std::string &name) {
    return std::string(PIXAMO_FIXTURE_DIR) + "/fixture_" + name + ".p";
}

// A file with this content in a fresh folder of its own.
class ScratchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID and the test's name keep the folders apart when several tests or several
        // runs work at the same time.
        folder_ = fs::temp_directory_path() /
                  ("pixamo_loader_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string file(const std::string &name, const std::string &content) {
        const fs::path path = folder_ / name;
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before its path is handed to the loader. Binary mode keeps the content byte
        // for byte.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }
    fs::path folder_;
};

// Turns a refusal into a string that can be compared. If opening succeeds, the plug-in is dropped
// at once and the fixed text "(opened)" makes the comparison fail visibly. Exceptions other than
// PluginError pass through and fail the test.
std::string openingError(const std::string &path) {
    try {
        Plugin::open(path);
    } catch (const PluginError &error) {
        return error.what();
    }
    return "(opened)";
}

bool isLoaded(const std::string &path) {
    // Asks without loading: the result is null unless the file is in memory already. The extra
    // reference a hit brings is returned on the next line.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

// The stand-in's own view of itself, through a handle of the test's own
// that keeps it loaded between the loader's openings and closings.
class FixtureLog {
public:
    // The dynamic loader counts openings, so this handle and the one the Plugin takes refer to one
    // image, and the events logged through either are the same.
    explicit FixtureLog(const std::string &path)
        : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~FixtureLog() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    // The symbol is the text itself, so its address is the string. A std::string is returned, so
    // an earlier result does not change as the log grows. The handle must not be null.
    std::string events() const { return static_cast<const char *>(dlsym(handle_, "fixtureEvents")); }
    // Here the symbol is a variable that holds a function pointer, so its address has to be
    // dereferenced once.
    GlobalLookup lookup() const { return *static_cast<GlobalLookup *>(dlsym(handle_, "fixtureLookup")); }

private:
    void *handle_;
};

TEST_F(ScratchFiles, RefusesFilesThatAreNoPluginNamingTheFile) {
    struct Case {
        const char *what;
        std::string path;
        std::string message;  // after "PATH: "
    };
    // Each fixture breaks one thing, so the message shows which check caught it.
    const Case cases[] = {
        {"missing file", (folder_ / "absent.p").string(), "no such file"},
        {"library without the record", fixture("no_record"), "no _mod_descrip"},
        {"record of one word", fixture("small_record"),
         "_mod_descrip is too small for a module record (4 bytes)"},
        {"wrong sync word", fixture("bad_sync"), "wrong sync word 0x19941204 (expected 0x04121994)"},
        {"wrong version", fixture("bad_version"), "wrong module record version 4 (expected 3)"},
        {"wrong machine word", fixture("bad_machine"),
         "wrong machine word 0x00000200 (expected 0x00000300)"},
        {"no server list", fixture("no_servers"), "no server list"},
        {"unended server list", fixture("unended_list"),
         "server list does not end within 64 entries"},
        {"entry without a name", fixture("incomplete"),
         "server entry 2 lacks its class, name or activation function"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(openingError(row.path), row.path + ": " + row.message);
        // Every refusal has to close what it opened, whichever check failed, so the file must be
        // gone after each case.
        EXPECT_FALSE(isLoaded(row.path));
    }
}

TEST_F(ScratchFiles, RefusesWhatTheDynamicLoaderCannotLoad) {
    struct Case {
        const char *what;
        std::string path;
    };
    const Case cases[] = {
        {"empty file", file("empty.p", "")},
        {"text file", file("notes.p", "pixamo-scene 1\nSIZE { 8 }\n")},
        {"folder", folder_.string()},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        // The reason in the brackets comes from the dynamic loader and varies by system, so only
        // its frame is compared and not its wording.
        const std::string message = openingError(row.path);
        const std::string start = row.path + ": not a loadable library (";
        EXPECT_EQ(message.rfind(start, 0), 0u) << message;
        EXPECT_EQ(message.back(), ')') << message;
        // The loader's reason follows, without the path a second time.
        EXPECT_EQ(message.find(row.path, start.size()), std::string::npos) << message;
        // The opening text plus the closing bracket makes start.size() + 1 characters, so anything
        // longer contains at least one character of reason.
        EXPECT_GT(message.size(), start.size() + 1) << message;
    }
}

TEST(PluginLoader, RefusedFileRunsNoStartupAndIsUnloaded) {
    const std::string path = fixture("bad_sync");
    {
        // Opened before the refusal, so that the events can still be read after the loader has let
        // go of the file. The enclosing block closes this handle before the final check, which
        // would otherwise find the file loaded.
        FixtureLog log(path);
        ASSERT_TRUE(log.loaded());
        EXPECT_THROW(Plugin::open(path), PluginError);
        // Startup would have left an S here, so the sync word must be checked before any of the
        // file's code is called.
        EXPECT_EQ(log.events(), "");
    }
    EXPECT_FALSE(isLoaded(path));
}

TEST(PluginLoader, ActivationFaultsNameTheFileAndServer) {
    struct Case {
        const char *what;
        std::string path, name, message;  // message after "PATH: "
    };
    const Case cases[] = {
        {"no such name", fixture("good"), "Other",
         "no server of class \"ImageFilterHandler\" named \"Other\""},
        {"no such name in the module", PIXAMO_PLUGIN_PATH, "QV_Pixamo2",
         "no server of class \"ImageFilterHandler\" named \"QV_Pixamo2\""},
        {"refused", fixture("refusing"), "QV_Pixamo",
         "ImageFilterHandler \"QV_Pixamo\" refused activation (result 2)"},
        {"tables left empty", fixture("fills_nothing"), "QV_Pixamo",
         "ImageFilterHandler \"QV_Pixamo\" left its create operation unset"},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.what);
        // Opening succeeds for every one of these files. The fault appears only when the handler
        // is activated.
        auto plugin = Plugin::open(row.path);
        try {
            plugin->activateFilter(row.name);
            // Reached only if no exception was thrown, and so reports a missing refusal.
            ADD_FAILURE() << "activated";
        } catch (const PluginError &error) {
            EXPECT_EQ(error.what(), row.path + ": " + row.message);
        }
    }
}

TEST(PluginLoader, RunsStartupAtOpeningAndShutdownAfterTheLastInstance) {
    const std::string path = fixture("good");
    // Without this second handle the library would be unmapped together with the last instance,
    // and the final events could not be read.
    FixtureLog log(path);
    ASSERT_TRUE(log.loaded());

    auto plugin = Plugin::open(path);
    // One letter is logged per call: S for startup, A for activation, C for create, and at the end
    // D for destroy and X for shutdown.
    EXPECT_EQ(log.events(), "S");
    EXPECT_EQ(plugin->startupResult(), 4);
    auto filter = plugin->activateFilter();
    EXPECT_EQ(log.events(), "SA");
    EXPECT_FALSE(filter->hasOptions());
    FilterHandle handle = filter->create();
    EXPECT_EQ(log.events(), "SAC");

    // The handle keeps the file loaded and usable.
    plugin.reset();
    filter.reset();
    // Dropping the plug-in and filter objects must log nothing, as the instance still needs the
    // module running.
    EXPECT_EQ(log.events(), "SAC");
    EXPECT_EQ(handle.describe(), "fixture");
    EXPECT_EQ(handle.flags(), 7u);
    try {
        handle.openOptions();
        ADD_FAILURE() << "opened options";
    } catch (const PluginError &error) {
        // This fixture offers no interface server, which is why hasOptions() was false above.
        // Asking anyway throws and leaves the handle usable.
        EXPECT_EQ(error.what(), path + ": no ImageFilterInterface \"QV_Pixamo\" server for the options");
    }

    { FilterHandle gone = std::move(handle); }
    // The order counts: the instance is destroyed first and the module shut down after it.
    EXPECT_EQ(log.events(), "SACDX");
}

TEST(PluginLoader, WithoutOtherHoldersClosingUnloadsTheFile) {
    const std::string path = fixture("good");
    // No FixtureLog is used in this test, because its handle would keep the file loaded and hide a
    // missing close.
    ASSERT_FALSE(isLoaded(path));
    {
        auto plugin = Plugin::open(path);
        FilterHandle handle = plugin->activateFilter()->create();
        EXPECT_TRUE(isLoaded(path));
        // The plug-in object goes first, so the handle's destruction at the end of the block is
        // what unloads the file.
        plugin.reset();
        EXPECT_TRUE(isLoaded(path));
    }
    EXPECT_FALSE(isLoaded(path));
}

TEST(PluginLoader, ActivationReceivesTheHostLookup) {
    const std::string path = fixture("good");
    FixtureLog log(path);
    auto plugin = Plugin::open(path);
    // The filter is not needed. Activating is enough to make the fixture record the lookup it was
    // given.
    plugin->activateFilter();
    const GlobalLookup lookup = log.lookup();
    ASSERT_EQ(lookup, hostGlobalLookup());

    PanelServices services{};
    setPanelServices(&services);
    EXPECT_EQ(lookup("PanelServices", 0), &services);
    // Near misses included: a trailing space, all lower case and an empty name must find nothing,
    // so the whole name has to match exactly.
    for (const char *other : {"Panels", "PanelServices ", "panelservices", "", "InterfaceInfo"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(lookup(other, 0), nullptr);
    }
    EXPECT_EQ(lookup(nullptr, 0), nullptr);
    // The services are a local variable, so the global pointer must not outlast them.
    setPanelServices(nullptr);
    EXPECT_EQ(lookup("PanelServices", 0), nullptr);
}

TEST(PluginLoader, FindsAPlainFileNameInTheCurrentFolder) {
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process. The open below is wrapped in a check that
    // does not end the test, so the folder is restored even when it throws, and only then is the
    // result asserted.
    fs::current_path(PIXAMO_FIXTURE_DIR);
    std::unique_ptr<Plugin> plugin;
    // dlopen looks for a name without a slash on the library search path and not in the current
    // folder, so the loader has to do more than pass this name on.
    EXPECT_NO_THROW(plugin = Plugin::open("fixture_good.p"));
    fs::current_path(before);
    ASSERT_NE(plugin, nullptr);
    // The path is reported as it was given, not as an absolute one.
    EXPECT_EQ(plugin->path(), "fixture_good.p");
}

TEST(PluginLoader, ListsTheModulesServersAndRecord) {
    auto plugin = Plugin::open(PIXAMO_PLUGIN_PATH);
    const std::vector<ServerInfo> servers = plugin->servers();
    // The closing all-null entry is not counted. The check is fatal because the lines below index
    // both entries.
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].className, "ImageFilterHandler");
    EXPECT_EQ(servers[0].name, "QV_Pixamo");
    EXPECT_EQ(servers[1].className, "ImageFilterInterface");
    EXPECT_EQ(servers[1].name, "QV_Pixamo");
    EXPECT_EQ(plugin->record().syncWord, 0x04121994u);
    EXPECT_EQ(plugin->record().version, 3);
    EXPECT_EQ(plugin->record().machineWord, 0x300u);
    EXPECT_EQ(plugin->startupResult(), 4);
    EXPECT_TRUE(plugin->hasServer("ImageFilterInterface", "QV_Pixamo"));
    // Differs from the real name only in the case of one letter, so names must be compared with
    // case.
    EXPECT_FALSE(plugin->hasServer("ImageFilterInterface", "QV_pixamo"));
}

}  // namespace
}  // namespace pixamo::host
