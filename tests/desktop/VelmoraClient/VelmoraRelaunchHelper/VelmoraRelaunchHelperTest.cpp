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

namespace fs = std::filesystem;

namespace {

std::string relaunchHelper() { return testsupport::tool("VelmoraRelaunchHelper"); }

platform::Expected<platform::Process> start(std::vector<std::string> arguments) {
    platform::LaunchOptions options;
    options.arguments = std::move(arguments);
    return platform::Process::start(options);
}

using testsupport::readFile;

TEST(RelaunchHelper, RefusesAMissingIdentifierAndANonNumericProcessId) {
    EXPECT_EQ(1, runProgram({relaunchHelper(), "123"}).exitCode);
    EXPECT_EQ(1, runProgram({relaunchHelper()}).exitCode);
    for (const char* bad : {"abc", "12x", "-5", "0", "", "99999999999"})
        EXPECT_EQ(64, runProgram({relaunchHelper(), bad, "app"}).exitCode) << bad;
}

TEST(RelaunchHelper, LaunchesTheApplicationsInOrderOnceTheProcessHasEnded) {
    // Desktop files whose programs record their process ids: launched in
    // order, the first gets the earlier id.
    std::string out = testsupport::makeTempDir("launched");
    std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(apps);
    std::string recorder = out + "/record";
    std::ofstream(recorder) << "#!/bin/sh\necho $$ > \"" << out << "/$1\"\n";
    fs::permissions(recorder, fs::perms::owner_all);
    for (const char* id : {"com.korvex.first", "com.korvex.second"})
        std::ofstream(apps + "/" + id + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << recorder << " " << id << "\n";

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
    const auto status = helper->wait();
    EXPECT_TRUE(status && status->succeeded());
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

TEST(RelaunchHelper, AProcessAlreadyGoneIsNotWaitedFor) {
    auto ended = start({"/bin/true"});
    ASSERT_TRUE(ended);
    const pid_t gone = ended->pid();
    ASSERT_TRUE(ended->wait());
    EXPECT_EQ(0, runProgram({relaunchHelper(), std::to_string(gone), "com.korvex.none"}).exitCode);
}

}  // namespace
