#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/systembus/FakeSystemBus.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

std::string relaunchHelper() { return testsupport::tool("VelmoraRelaunchHelper"); }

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

    pid_t awaited = ::fork();
    if (awaited == 0) {
        ::pause();
        ::_exit(0);
    }
    pid_t helper = ::fork();
    if (helper == 0) {
        std::string pid = std::to_string(awaited);
        ::execl(relaunchHelper().c_str(), "VelmoraRelaunchHelper", pid.c_str(), "com.korvex.first",
                "com.korvex.missing", "com.korvex.second.desktop", nullptr);
        ::_exit(127);
    }
    ::usleep(200 * 1000);
    EXPECT_EQ(0, ::waitpid(helper, nullptr, WNOHANG)) << "returned while the process still ran";
    EXPECT_FALSE(fs::exists(out + "/com.korvex.first"));

    ::kill(awaited, SIGKILL);
    ::waitpid(awaited, nullptr, 0);
    int status = 0;
    ASSERT_EQ(helper, ::waitpid(helper, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < 6000 && !(fs::exists(out + "/com.korvex.second") && fs::exists(out + "/com.korvex.first") &&
                                  !readFile(out + "/com.korvex.second").empty() &&
                                  !readFile(out + "/com.korvex.first").empty());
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
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    EXPECT_EQ(0, runProgram({relaunchHelper(), std::to_string(gone), "com.korvex.none"}).exitCode);
}

}  // namespace
