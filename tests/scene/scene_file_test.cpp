// Scene files on disk: reading refuses what is not a scene, writing replaces
// the previous file only once the new one is complete.
#include "host/scene_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>

namespace pixamo::host {
namespace {

namespace fs = std::filesystem;

// The four ASCII characters of a block's name, first one in the top byte: 0x53, 0x49, 0x5A, 0x45
// spell SIZE.
constexpr uint32_t SIZE = 0x53495A45, ALPA = 0x414C5041;

// Gives each test a fresh folder of its own, so that a complete listing of it shows whether a
// write left a temporary file behind.
class SceneFileTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer, and the name is
        // only final after the call.
        std::string name = (fs::temp_directory_path() / "pixamo-scene-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder_ = name;
    }
    void TearDown() override {
        // A test may have taken away the folder's write permission and stopped before giving it
        // back. Without that permission remove_all could not delete the entries.
        fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder_);
    }

    std::string path(const char *name) const { return (folder_ / name).string(); }

    static std::string contents(const std::string &file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void put(const std::string &file, const std::string &bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Of the test's folder, or of a folder in it.
    std::vector<std::string> entries(const char *inner = "") const {
        // directory_iterator promises no order, so the names are sorted before they are compared
        // with fixed lists.
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder_ / inner)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Turns the exception into text. A read that wrongly succeeds then shows up as "(no error)" in
    // a plain string mismatch.
    static std::string readError(const std::string &file) {
        try {
            readSceneFile(file);
        } catch (const SceneError &error) {
            return error.what();
        }
        return "(no error)";
    }

    // SIZE is set first and so becomes blocks[0], which the failed-write test relies on.
    static Scene sceneWithSize(int32_t size) {
        Scene scene;
        scene.setInt(SIZE, size);
        scene.setFloat(ALPA, 0.1f);
        return scene;
    }

    fs::path folder_;
};

// Writes the same path twice to cover both a new file and a replacement. The shorter second scene
// would also show leftovers of the first.
TEST_F(SceneFileTest, WrittenSceneReadsBackEqual) {
    const std::string file = path("a.scene");
    writeSceneFile(file, sceneWithSize(12));
    EXPECT_EQ(contents(file), formatScene(sceneWithSize(12)));
    EXPECT_EQ(readSceneFile(file), sceneWithSize(12));
    writeSceneFile(file, sceneWithSize(3));
    EXPECT_EQ(readSceneFile(file), sceneWithSize(3));
    EXPECT_EQ(entries(), std::vector<std::string>{"a.scene"});
}

TEST_F(SceneFileTest, NewFileFollowsTheUmaskAndReplacedFileKeepsItsMode) {
    // The umask belongs to the whole process, so it is put back before the checks. With 022, a new
    // file's 0666 becomes 0644.
    const mode_t previousMask = ::umask(022);
    const std::string fresh = path("new.scene"), kept = path("kept.scene");
    writeSceneFile(fresh, sceneWithSize(1));
    put(kept, "old");
    // 0640 differs from the 0644 that the umask alone would give, so a replacement that forgot the
    // old mode would be noticed.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeSceneFile(kept, sceneWithSize(2));
    ::umask(previousMask);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0640));
}

// The write itself fails halfway: the file size limit stops the temporary
// file short, whoever runs the test.
TEST_F(SceneFileTest, FailedWriteLeavesThePreviousFileAndNoTemporary) {
    const std::string file = path("a.scene");
    writeSceneFile(file, sceneWithSize(12));
    const std::string previous = contents(file);

    // A thousand six-digit values take more than 6000 bytes, far past the 100-byte limit set
    // below, while the scene saved first is 80 bytes long.
    Scene big = sceneWithSize(5);
    big.blocks[0].values.assign(1000, SceneValue::ofInteger(123456));
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. An ordinary process cannot raise its hard limit again, so
    // lowering that one would hamper the tests that follow.
    const struct rlimit small = {100, limit.rlim_max};
    // Crossing the size limit raises SIGXFSZ, which ends the process by default. Once it is
    // ignored, the write fails with EFBIG instead, whose text is "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The error is kept as text so that the limit and the signal handler are restored before
    // anything is checked or reported.
    std::string message;
    try {
        writeSceneFile(file, big);
    } catch (const SceneError &error) {
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(message, file + ": cannot save the scene: File too large (the previous file is unchanged)");
    EXPECT_EQ(contents(file), previous);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.scene"});
}

TEST_F(SceneFileTest, UnwritableFolderLeavesThePreviousFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const std::string file = path("a.scene");
    writeSceneFile(file, sceneWithSize(12));
    const std::string previous = contents(file);
    // Creating or renaming an entry needs write permission on the folder, not on the file. The
    // file itself stays writable, so a writer that overwrote it in place would succeed and fail
    // this test.
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_THROW(writeSceneFile(file, sceneWithSize(3)), SceneError);
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(contents(file), previous);
    EXPECT_EQ(entries(), std::vector<std::string>{"a.scene"});
}

// The link stays a link, whatever it names: its target is replaced in its
// own folder, keeping its mode, or made when it is not there yet.
TEST_F(SceneFileTest, ALinkIsWrittenThroughToTheFileItNames) {
    fs::create_directory(path("real"));
    put(path("real/look.scene"), "old");
    fs::permissions(path("real/look.scene"), fs::perms::owner_read | fs::perms::owner_write);
    // A relative link counts from the folder that holds it, not from the working directory. The
    // chain takes two steps to its file: chain.scene, relative.scene, real/look.scene. The
    // dangling link names a file that does not exist in a folder that does.
    fs::create_symlink("real/look.scene", path("relative.scene"));
    fs::create_symlink(path("real/look.scene"), path("absolute.scene"));
    fs::create_symlink("relative.scene", path("chain.scene"));
    fs::create_symlink("real/new.scene", path("dangling.scene"));
    const struct Case {
        const char *link, *target;
    } cases[] = {
        {"relative.scene", "real/look.scene"},
        {"absolute.scene", "real/look.scene"},
        {"chain.scene", "real/look.scene"},
        {"dangling.scene", "real/new.scene"},
    };
    int32_t size = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        // The link's text is kept from before the write, since a link replaced by a different link
        // would still pass is_symlink.
        const fs::path named = fs::read_symlink(path(c.link));
        // Each case writes a new size, 1 to 4. Three links share one target, so a repeated size
        // could hide a write that went elsewhere.
        writeSceneFile(path(c.link), sceneWithSize(++size));
        EXPECT_TRUE(fs::is_symlink(path(c.link)));
        EXPECT_EQ(fs::read_symlink(path(c.link)), named);
        EXPECT_EQ(readSceneFile(path(c.target)), sceneWithSize(size));
    }
    EXPECT_EQ(fs::status(path("real/look.scene")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Both folders are listed, because a temporary could be left beside the link as well as beside
    // its target.
    EXPECT_EQ(entries(), (std::vector<std::string>{"absolute.scene", "chain.scene", "dangling.scene", "real",
                                                   "relative.scene"}));
    EXPECT_EQ(entries("real"), (std::vector<std::string>{"look.scene", "new.scene"}));
}

TEST_F(SceneFileTest, WriteErrorsNameTheFile) {
    const std::string missingFolder = path("none/a.scene");
    fs::create_directory(path("folder.scene"));
    // The link names itself, so following it never reaches a file and the system gives up with
    // ELOOP.
    fs::create_symlink("loop.scene", path("loop.scene"));
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {missingFolder, missingFolder + ": cannot save the scene: No such file or directory"},
        {path("folder.scene"), path("folder.scene") + ": is a folder, not a scene file"},
        {path("loop.scene"), path("loop.scene") + ": cannot save the scene: Too many levels of symbolic links"},
    };
    for (const Case &c : cases) {
        std::string message;
        try {
            writeSceneFile(c.file, sceneWithSize(1));
        } catch (const SceneError &error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message);
    }
    // Shows that the failed writes neither created the missing folder nor left a temporary.
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder.scene", "loop.scene"}));
}

TEST_F(SceneFileTest, ReadErrorsNameTheFile) {
    const std::string missing = path("missing.scene"), binary = path("binary.scene"), big = path("big.scene"),
                      cut = path("cut.scene");
    // The literal is split after \x7F because a hex escape takes every hex digit that follows, and
    // E is one. The explicit length of 10 keeps the NUL bytes at the end.
    put(binary, std::string("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
    // One byte over the limit, the smallest size that must be refused.
    put(big, std::string(static_cast<size_t>(largestSceneFile) + 1, ' '));
    // The first two lines take 15 and 36 bytes. Cutting at 60 leaves nine bytes of the third,
    // "SIZE { 4 ", just short of the closing brace.
    put(cut, formatScene(sceneWithSize(4)).substr(0, 60));
    EXPECT_EQ(readError(missing), missing + ": cannot open the scene: No such file or directory");
    EXPECT_EQ(readError(folder_.string()), folder_.string() + ": is a folder, not a scene file");
    EXPECT_EQ(readError(binary), binary + ":1: binary file (control character 0x7F), expected a text scene");
    EXPECT_EQ(readError(big), big + ": too large for a scene file (more than 4 MiB)");
    EXPECT_EQ(readError(cut), cut + ":3: truncated file: block SIZE (opened on line 3) is not closed");
}

}  // namespace
}  // namespace pixamo::host
