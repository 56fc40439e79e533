#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/systembus/FakeSystemBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace fs = std::filesystem;

namespace {

std::string relaunchHelper() { return testsupport::tool("VelmoraRelaunchHelper"); }

platform::Expected<platform::Process> start(std::vector<std::string> arguments) {
    platform::LaunchOptions options;
    options.arguments = std::move(arguments);
    return platform::Process::start(options);
}

using testsupport::readFile;

// A wrong command line ends with 1, what is wrong said with the usage.
TEST(RelaunchHelper, RefusesAMissingIdentifierAndANonNumericProcessId) {
    std::vector<std::vector<std::string>> wrong = {{"123"}, {}};
    for (const char* bad : {"abc", "12x", "-5", "0", "", "99999999999"}) wrong.push_back({bad, "app"});
    for (const auto& args : wrong) {
        const auto run = testsupport::runTool("VelmoraRelaunchHelper", args);
        EXPECT_EQ(1, run.status) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: VelmoraRelaunchHelper PID DESKTOP-ID..."), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// Desktop files in the user's applications folder whose programs record
// their process ids in OUT, one file per id.
void installRecorders(const std::string& out, const std::vector<std::string>& ids) {
    std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(apps);
    std::string recorder = out + "/record";
    std::ofstream(recorder) << "#!/bin/sh\necho $$ > \"" << out << "/$1\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    for (const auto& id : ids)
        std::ofstream(apps + "/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << recorder << " " << id << "\n";
}

TEST(RelaunchHelper, LaunchesTheApplicationsInOrderOnceTheProcessHasEnded) {
    // Desktop files whose programs record their process ids: launched in
    // order, the first gets the earlier id.
    std::string out = testsupport::makeTempDir("launched");
    installRecorders(out, {"com.korvex.first", "com.korvex.second"});

    auto awaited = start({"/bin/sleep", "600"});
    ASSERT_TRUE(awaited);
    auto helper = start({relaunchHelper(), std::to_string(awaited->pid()), "com.korvex.first", "com.korvex.missing",
                         "com.korvex.second.desktop"});
    ASSERT_TRUE(helper);
    ::usleep(200 * 1000);
    EXPECT_TRUE(helper->running()) << "returned while the process still ran";
    EXPECT_FALSE(fs::exists(out + "/com.korvex.first"));

    ASSERT_TRUE(awaited->signal(SIGKILL));
    (void)awaited->wait();
    // The one it could not launch fails the run, after the others.
    const auto status = helper->wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exitedWith(1)) << status->shellStatus();
    for (int i = 0;
         i < 6000 && !(fs::exists(out + "/com.korvex.second") && fs::exists(out + "/com.korvex.first") &&
                       !readFile(out + "/com.korvex.second").empty() && !readFile(out + "/com.korvex.first").empty());
         ++i)
        ::usleep(10 * 1000);
    long first = std::atol(readFile(out + "/com.korvex.first").c_str());
    long second = std::atol(readFile(out + "/com.korvex.second").c_str());
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // Process ids are handed out in order, wrapping at pid_max: the second is
    // a little after the first, possibly past the wrap.
    long pidMax = std::atol(readFile("/proc/sys/kernel/pid_max").c_str());
    ASSERT_GT(pidMax, 0);
    long distance = (second - first + pidMax) % pidMax;
    EXPECT_GT(distance, 0);
    EXPECT_LT(distance, pidMax / 2) << first << " then " << second;
}

// A process already gone is not waited for (the client may quit before
// the helper looks): said, and the applications are launched at once.
TEST(RelaunchHelper, AProcessAlreadyGoneIsNotWaitedFor) {
    const std::string out = testsupport::makeTempDir("launched-at-once");
    installRecorders(out, {"com.korvex.atonce"});
    auto ended = start({"/bin/true"});
    ASSERT_TRUE(ended);
    const pid_t gone = ended->pid();
    ASSERT_TRUE(ended->wait());
    const auto run = testsupport::runTool("VelmoraRelaunchHelper", {std::to_string(gone), "com.korvex.atonce"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(run.err.find("process " + std::to_string(gone) + " is not running"), std::string::npos) << run.err;
    for (int i = 0; i < 6000 && readFile(out + "/com.korvex.atonce").empty(); ++i) ::usleep(10 * 1000);
    EXPECT_GT(std::atol(readFile(out + "/com.korvex.atonce").c_str()), 0);
}

// An application that cannot be launched is said, and the helper fails:
// nothing is reported as done that was not.
TEST(RelaunchHelper, AnApplicationNotInstalledIsSaidAndFailsTheRun) {
    const auto run = testsupport::runTool("VelmoraRelaunchHelper", {"999999", "does.not.exist.desktop"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(run.err.find("could not launch does.not.exist.desktop: no application is installed as "
                           "does.not.exist.desktop"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

}  // namespace
