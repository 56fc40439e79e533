// scripts/check-style.sh run on a small tree of planted faults: each fault is
// listed (file and line, or folder), the clean files beside them are not, and
// the check fails. The script reads the tracked files of a git checkout and
// every file of any other tree: each table runs on both.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct File {
    const char* path;
    const char* text;
};

struct Outcome {
    int status = -1;  // -1: not started, or ended by a signal
    std::string out;
};

// ARGUMENTS run in FOLDER, whose parents are never taken for a git checkout;
// their standard output, and their exit status.
Outcome runIn(const std::string& folder, const std::vector<std::string>& arguments) {
    platform::LaunchOptions options;
    options.arguments = arguments;
    options.searchPath = true;
    options.workingDirectory = folder;
    options.environmentChanges = {{"GIT_CEILING_DIRECTORIES", std::filesystem::path(folder).parent_path().string()},
                                  {"GIT_DIR", std::nullopt},
                                  {"GIT_WORK_TREE", std::nullopt}};
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) return {};
    auto text = child->readOutput();
    const auto ended = child->wait();
    if (!text || !ended || ended->signaled) return {};
    return {ended->code, *text};
}

enum class Road { Tracked, Untracked };

std::string nameOf(Road road) { return road == Road::Tracked ? "tracked" : "untracked"; }

// A tree holding FILES and a copy of the style check, tracked by git when
// ROAD says so.
std::string plantTree(const std::vector<File>& files, Road road) {
    const std::string tree = testsupport::makeTempDir("style-" + nameOf(road));
    for (const auto& file : files) testsupport::writeFile(tree + "/" + file.path, file.text);
    testsupport::writeFile(tree + "/scripts/check-style.sh",
                           testsupport::readFile(testsupport::sourceDir() + "/scripts/check-style.sh"));
    if (road == Road::Tracked) {
        for (const auto& git : {std::vector<std::string>{"git", "init", "-q"}, {"git", "add", "-A"}}) {
            const auto run = runIn(tree, git);
            EXPECT_EQ(run.status, 0) << git[1];
        }
    }
    return tree;
}

// The entries a check lists under its verdict (the lines indented by two),
// each cut at the first ": " after its first character.
std::set<std::string> listed(const std::string& output) {
    std::set<std::string> entries;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("  ", 0) != 0) continue;
        line = line.substr(2);
        const auto cut = line.find(": ", 1);
        entries.insert(cut == std::string::npos ? line : line.substr(0, cut));
    }
    return entries;
}

// A data member or variable whose name begins with an underscore, each as the
// formatter leaves it, and the line the name stands on.
struct NameCase {
    File file;
    int line;
};

const std::vector<NameCase> kReservedNames = {
    {{"lib/Lower.h", "#pragma once\nclass Lower {\n    int _lower = 0;\n};\n"}, 3},
    {{"lib/Upper.h", "#pragma once\nclass Upper {\n    int _Upper;\n};\n"}, 3},
    {{"lib/Double.h", "#pragma once\nclass Double {\n    int __double;\n};\n"}, 3},
    {{"lib/Wrapped.h",
      "#pragma once\n"
      "class Wrapped {\n"
      "    std::map<std::string, std::vector<std::shared_ptr<SomeQuiteLongTypeName>>, std::less<>, MyAllocatorType<int>>\n"
      "        _wrapped;\n"
      "};\n"},
     4},
    {{"lib/WrappedInitialiser.h",
      "#pragma once\n"
      "class WrappedInitialiser {\n"
      "    std::unique_ptr<SomeQuiteLongTypeName> _wrapped =\n"
      "        std::make_unique<SomeQuiteLongTypeName>(firstArgumentOfTheCall, secondArgumentOfTheCall, third);\n"
      "};\n"},
     3},
    {{"lib/Array.h", "#pragma once\nclass Array {\n    int* _ptrs[2]{};\n};\n"}, 3},
    {{"lib/Braced.h", "#pragma once\nstruct Braced {\n    int count = 0, _braced{1};\n};\n"}, 3},
    {{"lib/Local.cpp", "void local() {\n    int _local = 0;\n    (void)_local;\n}\n"}, 2},
};

// Names that are not declared here or are not ours: none is listed.
const std::vector<File> kCleanNames = {
    {"lib/Clean.h",
     "#pragma once\n"
     "#define VELMORA_DECLARE(_name) int _name\n"
     "// int _commented;\n"
     "/* int _blocked;\n"
     "   int __blocked; */\n"
     "class Clean {\n"
     "public:\n"
     "    void _method();\n"
     "    const char* text_ = \"int _inString; {\";\n"
     "    const char* raw_ = R\"x(int _inRaw; )\" )x\";\n"
     "    char semicolon_ = ';';\n"
     "    int count_ = 1'000;\n"
     "    std::map<std::string, std::vector<std::shared_ptr<SomeQuiteLongTypeName>>, std::less<>, MyAllocator<int>>\n"
     "        wrapped_;\n"
     "};\n"},
    {"lib/Clean.cpp",
     "#include \"lib/Clean.h\"\n"
     "extern int _nl_msg_cat_cntr;\n"
     "void use(int n) {\n"
     "    for (int i = 0; i < n; ++i) {}\n"
     "    if (n) _nl_msg_cat_cntr = 2;\n"
     "    auto bound = std::bind(&use, std::placeholders::_1);\n"
     "    const int product = n * __LINE__;\n"
     "    switch (n) {\n"
     "        case 1: _nl_msg_cat_cntr = 1; break;\n"
     "        default: _nl_msg_cat_cntr = 3;\n"
     "    }\n"
     "    (void)__func__;\n"
     "}\n"},
};

class StyleCheckTest : public ::testing::TestWithParam<Road> {};

TEST_P(StyleCheckTest, ListsEveryNameBeginningWithAnUnderscoreAndNoOther) {
    std::vector<File> files = kCleanNames;
    std::set<std::string> expected;
    for (const auto& planted : kReservedNames) {
        files.push_back(planted.file);
        expected.insert(std::string(planted.file.path) + ":" + std::to_string(planted.line));
    }
    const std::string tree = plantTree(files, GetParam());
    const auto run = runIn(tree, {"bash", "scripts/check-style.sh", "--only", "names"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(listed(run.out), expected) << run.out;
}

TEST_P(StyleCheckTest, PassesATreeWithoutReservedNames) {
    const std::string tree = plantTree(kCleanNames, GetParam());
    const auto run = runIn(tree, {"bash", "scripts/check-style.sh", "--only", "names"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(listed(run.out).empty()) << run.out;
}

TEST_P(StyleCheckTest, ListsEveryTestFolderThatMirrorsNoCodeWhateverItsSourcesAreNamed) {
    const std::vector<File> mirrored = {
        {"lib/Thing.cpp", "int thing() { return 1; }\n"},
        {"lib/Thing.h", "#pragma once\nint thing();\n"},
        {"tests/lib/ThingTest.cpp", "int main() { return 0; }\n"},
        {"tests/lib/ThingHelpers.h", "#pragma once\n"},
        {"tests/lib/data/notes.txt", "not a source\n"},
        {"tests/support/Helper.cpp", "int helper() { return 0; }\n"},
        {"tests/layers/TreeTest.cpp", "int main() { return 0; }\n"},
    };
    const std::vector<File> unmirrored = {
        {"tests/nowhere/NowhereTest.cpp", "int main() { return 0; }\n"},
        {"tests/plural/NowhereTests.cpp", "int main() { return 0; }\n"},
        {"tests/snake/nowhere_test.cpp", "int main() { return 0; }\n"},
        {"tests/other/NowhereTest.cc", "int main() { return 0; }\n"},
        {"tests/helpers/NowhereHelpers.h", "#pragma once\n"},
        {"tests/lib/deeper/ThingDeeperTest.cpp", "int main() { return 0; }\n"},
    };
    std::vector<File> files = mirrored;
    std::set<std::string> expected;
    for (const auto& file : unmirrored) {
        files.push_back(file);
        expected.insert(std::filesystem::path(file.path).parent_path().string());
    }
    const std::string tree = plantTree(files, GetParam());
    const auto run = runIn(tree, {"bash", "scripts/check-style.sh", "--only", "test-tree"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(listed(run.out), expected) << run.out;

    const std::string clean = plantTree(mirrored, GetParam());
    const auto passing = runIn(clean, {"bash", "scripts/check-style.sh", "--only", "test-tree"});
    EXPECT_EQ(passing.status, 0) << passing.out;
}

INSTANTIATE_TEST_SUITE_P(BothRoads, StyleCheckTest, ::testing::Values(Road::Tracked, Road::Untracked),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
