#include "platform/launch/ProcessSignal.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/ForkedChild.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

bool nameIs(pid_t pid, const std::string& name) { return platform::executableName(pid).valueOr("") == name; }

}  // namespace

// Ids that address groups, this process, nothing, a zombie or a process the
// identity test rejects are never signalled; a matching live child is.
TEST(ProcessSignalTest, SignalsOnlyALiveMatchingProcess) {
    const auto always = [](pid_t) { return true; };
    EXPECT_FALSE(platform::signalProcessIf(-1, 0, always));
    EXPECT_FALSE(platform::signalProcessIf(0, 0, always));
    EXPECT_FALSE(platform::signalProcessIf(getpid(), 0, always));
    EXPECT_FALSE(platform::signalProcessIf(0x3fffffff, 0, always));
    EXPECT_FALSE(platform::signalProcessIf(1, SIGTERM, [](pid_t p) { return nameIs(p, "Target"); }));

    const pid_t decoy = testsupport::spawnSleeperNamed("Decoy");
    const pid_t target = testsupport::spawnSleeperNamed("Target");
    EXPECT_FALSE(platform::signalProcessIf(decoy, SIGTERM, [](pid_t p) { return nameIs(p, "Target"); }));
    EXPECT_TRUE(platform::signalProcessIf(target, SIGTERM, [](pid_t p) { return nameIs(p, "Target"); }));
    int status = 0;
    ASSERT_EQ(waitpid(target, &status, 0), target);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // Ended but not yet reaped: nothing to signal.
    kill(decoy, SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, decoy, &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(platform::signalProcessIf(decoy, SIGTERM, always));
    waitpid(decoy, &status, 0);
}

// A process of another user is left alone even when it looks right.
TEST(ProcessSignalTest, LeavesOtherUsersProcessesAlone) {
    testsupport::OtherUserPrograms programs;
    const std::string exe = programs.copy("/bin/sleep", "Target");
    if (const auto why = programs.unavailable()) GTEST_SKIP() << *why;
    auto target = testsupport::forkChild([&] {
        if (setgroups(0, nullptr) != 0 || setgid(testsupport::otherGroupId()) != 0 ||
            setuid(testsupport::otherUserId()) != 0)
            return 2;
        execl(exe.c_str(), "Target", "30", static_cast<char*>(nullptr));
        return 3;
    });
    ASSERT_TRUE(target);
    const pid_t pid = target->pid();
    // Wait until the child runs as the other user and its executable shows.
    for (int i = 0; i < 6000 && platform::executableName(pid).valueOr("") != "Target"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(platform::signalProcessIf(pid, SIGTERM, [](pid_t) { return true; }));
    ASSERT_TRUE(target->signal(SIGKILL));
    const auto status = target->wait();
    EXPECT_TRUE(status && status->signaled && status->code == SIGKILL) << "the target was still the other user's";
}

// A process that is not there has no files to read and no executable: each
// answer says which file could not be read.
TEST(ProcessSignalTest, AnAbsentProcessIsAnErrorNamingItsFile) {
    const pid_t absent = 0x3fffffff;
    const auto status = platform::readProcFile(absent, "status", 16384);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().domain, platform::kLaunchErrorDomain);
    EXPECT_EQ(status.error().code, platform::kLaunchProcUnreadable);
    EXPECT_NE(status.error().message.find("/proc/1073741823/status"), std::string::npos) << status.error().message;
    for (const pid_t pid : {absent, pid_t(0), pid_t(-1)}) {
        const auto name = platform::executableName(pid);
        ASSERT_FALSE(name) << pid;
        EXPECT_EQ(name.error().code, platform::kLaunchProcUnreadable);
    }
    const auto own = platform::readProcFile(getpid(), "comm", 64);
    ASSERT_TRUE(own) << own.error().message;
    EXPECT_FALSE(own->empty());
}
