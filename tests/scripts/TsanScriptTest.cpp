// scripts/tsan.sh's choice of what to build, in a build folder of its own
// that holds nothing yet (as after a fresh clone), without building: every
// program of every test it chooses is on its build list. Each test's
// programs are read from this build tree, where they are built (the words
// of its command below its bin/ folder); a test whose program this tree has
// not built (a partial build) is named as not checked.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct Output {
    bool ran = false;
    std::string text;
};

// The standard output of ARGUMENTS (looked up in PATH) in FOLDER, with
// ENVIRONMENT set; standard error goes to this test's own.
Output outputOf(const std::vector<std::string>& arguments, const std::string& folder,
                const std::map<std::string, std::optional<std::string>>& environment = {}) {
    platform::LaunchOptions options;
    options.arguments = arguments;
    options.searchPath = true;
    options.workingDirectory = folder;
    options.environmentChanges = environment;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) return {};
    auto text = child->readOutput();
    const auto ended = child->wait();
    if (!text || !ended || !ended->succeeded()) return {false, text ? *text : ""};
    return {true, *text};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Each test of this build tree with the programs of this build its command
// runs (by file name); a test whose program is not built here has none.
std::map<std::string, std::set<std::string>> programsOfTests(const std::string& json) {
    Json::Value root;
    std::string errors;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::map<std::string, std::set<std::string>> programs;
    if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors)) return programs;
    const std::string bin = testsupport::buildDir() + "/bin/";
    for (const auto& test : root["tests"]) {
        auto& of = programs[test["name"].asString()];
        for (const auto& word : test["command"])
            if (word.asString().rfind(bin, 0) == 0) of.insert(word.asString().substr(bin.size()));
    }
    return programs;
}

TEST(TsanScriptTest, BuildsEveryProgramOfTheTestsItChoosesFromANewBuildFolder) {
    const std::string fresh = testsupport::makeTempDir("tsan-build");
    const std::string script = testsupport::sourceDir() + "/scripts/tsan.sh";
    const std::map<std::string, std::optional<std::string>> environment = {{"VELMORA_TSAN_BUILD", fresh}};
    const Output tests = outputOf({"bash", script, "--tests"}, testsupport::sourceDir(), environment);
    ASSERT_TRUE(tests.ran) << tests.text;
    const Output programs = outputOf({"bash", script, "--programs"}, testsupport::sourceDir(), environment);
    ASSERT_TRUE(programs.ran) << programs.text;
    const std::vector<std::string> chosen = linesOf(tests.text);
    const std::vector<std::string> listed = linesOf(programs.text);
    ASSERT_FALSE(chosen.empty());
    const std::set<std::string> built(listed.begin(), listed.end());

    const Output json = outputOf({"ctest", "--show-only=json-v1"}, testsupport::buildDir());
    ASSERT_TRUE(json.ran);
    const auto programsOf = programsOfTests(json.text);
    std::vector<std::string> unchecked;
    for (const std::string& test : chosen) {
        SCOPED_TRACE(test);
        const auto found = programsOf.find(test);
        ASSERT_NE(found, programsOf.end()) << "the script chose a test this build tree does not have";
        if (found->second.empty()) unchecked.push_back(test);
        for (const std::string& program : found->second)
            EXPECT_TRUE(built.count(program)) << program << " is not built by the script";
    }
    // A partial build (a developer's) leaves some programs unbuilt here; CI builds them all.
    ASSERT_LT(unchecked.size(), chosen.size()) << "no program of the chosen tests is built in this tree";
    for (const std::string& test : unchecked)
        std::printf("not checked: %s (its program is not built in this build tree)\n", test.c_str());
}

}  // namespace
