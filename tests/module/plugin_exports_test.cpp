// What the built plug-in file shows the dynamic loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Each line of the command's output.
std::vector<std::string> outputLines(const std::string &command) {
    std::vector<std::string> lines;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

// "ADDRESS TYPE NAME" lines; the name is the last word.
std::set<std::string> symbolNames(const std::vector<std::string> &lines) {
    std::set<std::string> names;
    for (const std::string &line : lines) {
        std::istringstream words(line);
        std::string word, last;
        while (words >> word) last = word;
        if (!last.empty()) names.insert(last);
    }
    return names;
}

TEST(PluginExports, OnlyTheModuleRecordIsExported) {
    const auto names = symbolNames(outputLines("nm -D --defined-only '" PIXAMO_PLUGIN_PATH "'"));
    EXPECT_EQ(names, std::set<std::string>{"_mod_descrip"});
}

TEST(PluginExports, FileNameHasNoLibPrefix) {
    const std::string path = PIXAMO_PLUGIN_PATH;
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "qv_pixamo.p");
}

// A translation unit with dynamic initialisation gets a _GLOBAL__sub_I_
// function in .init_array, which would run module code at load. (The
// sanitizers' own constructors are named _sub_I_00099_ and pass.)
TEST(PluginExports, LoadingRunsNoModuleCode) {
    const auto lines = outputLines("nm --defined-only '" PIXAMO_PLUGIN_PATH "'");
    ASSERT_FALSE(lines.empty()) << "no symbol table";
    for (const std::string &name : symbolNames(lines))
        EXPECT_EQ(name.rfind("_GLOBAL__sub_I", 0), std::string::npos) << name;
}

}  // namespace
