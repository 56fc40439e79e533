// The client's crash objects in the running client: the real VelmoraClient
// under Xvfb, its web engine up and its page's script engine started, is
// crashed on command (tests/support/crash/trigger) and must leave a pending
// dump that lldb opens: a stack overflow on the main thread and on a task
// queue worker (the web engine's script engine installs handlers of its own
// without an alternate stack), and a fault on GLib's worker thread "gmain"
// (which blocks every signal). The dump's log copies hold only this user's
// records of the machine-wide service log, scrubbed.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/crash/CrashingProgram.h"
#include "tests/support/standin/StandInService.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::crash::CrashingProgram;

struct CrashCase {
    const char* name;
    const char* command;
    const char* thread;    // the thread to wait for ("" none)
    const char* function;  // where lldb shows the crashing thread
};

const CrashCase kCases[] = {
    {"MainThreadOverflow", "main", "", "crashTriggerOverflowStack"},
    {"WorkerOverflow", "thread taskqueue", "taskqueue", "crashTriggerOverflowStack"},
    {"GLibWorkerFault", "gmain", "gmain", "crashTriggerWriteThroughNull"},
};

std::string serviceRecord(const std::string& text, uid_t user) {
    return "12/12 10:00:00 info [uid=" + std::to_string(user) + " pid=42 VelmoraClient]: " + text + "\n";
}

class ClientCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(ClientCrash, LeavesADumpThatLldbOpens) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    const CrashCase& c = GetParam();
    // The machine-wide service log, with another user's record in it.
    const std::string logs = platform::Paths::serviceLogPath();
    fs::create_directories(logs);
    testsupport::writeFile(logs + "/b.log",
                           serviceRecord("my own line", getuid()) +
                               serviceRecord("Scanning /home/erin/Music, Bearer eyJerin", getuid() + 1000));
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    CrashingProgram client;
    ASSERT_TRUE(client.start({testsupport::tool("VelmoraClient"), "--run-for", "120"}));
    // The window is up and has opened its service sessions; then the page's
    // script engine starts, as a page's first message to the client makes it.
    ASSERT_TRUE(service.waitForConnections("status", 1, 60s)) << testsupport::readFile(client.output());
    ASSERT_TRUE(client.command("script"));
    ASSERT_TRUE(client.waitForScriptEngine());
    if (*c.thread) {
        ASSERT_TRUE(client.waitForThreadNamed(c.thread));
    }
    if (std::string(c.thread) == "gmain") {
        // GLib's worker thread no longer blocks the crash signals.
        const pid_t gmain = client.threadNamed("gmain");
        EXPECT_TRUE(platform::EventLoop::main().runUntil(
            [&] { return (client.blockedSignals(gmain) & (1ull << (SIGSEGV - 1))) == 0; }, 10s));
    }
    ASSERT_TRUE(client.command(c.command));
    const std::string id = testsupport::crash::expectReportedCrash(client, "client", c.function);
    ASSERT_FALSE(id.empty());
    // The log copies hold this user's records only.
    EXPECT_EQ(testsupport::readFile(platform::Paths::crashDumpDir() + "/logs/" + id + "/b.log"),
              serviceRecord("my own line", getuid()));
}

INSTANTIATE_TEST_SUITE_P(Running, ClientCrash, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
