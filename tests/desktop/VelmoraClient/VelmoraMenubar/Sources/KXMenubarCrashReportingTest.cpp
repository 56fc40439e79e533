// The menu-bar program's crash objects in the running program: the real
// VelmoraMenubar under Xvfb is crashed on command (tests/support/crash/
// trigger) by a fault on GLib's worker thread "gmain", which blocks every
// signal: its own crash handler must still leave a pending dump that lldb opens.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/crash/CrashingProgram.h"
#include "tests/support/standin/StandInService.h"

namespace {

using namespace std::chrono_literals;

TEST(MenubarCrash, AFaultOnGLibsWorkerThreadLeavesADumpThatLldbOpens) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run";
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    testsupport::crash::CrashingProgram menubar;
    ASSERT_TRUE(menubar.start({testsupport::tool("VelmoraMenubar"), "--run-for", "120"}));
    // Running with its status item: it follows the service.
    ASSERT_TRUE(service.waitForConnections("status", 1, 60s)) << testsupport::readFile(menubar.output());
    ASSERT_TRUE(menubar.waitForThreadNamed("gmain"));
    const pid_t gmain = menubar.threadNamed("gmain");
    EXPECT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return (menubar.blockedSignals(gmain) & (1ull << (SIGSEGV - 1))) == 0; }, 10s))
        << "GLib's worker thread still blocks SIGSEGV";
    ASSERT_TRUE(menubar.command("gmain"));
    EXPECT_FALSE(testsupport::crash::expectReportedCrash(menubar, "menubar", "crashTriggerWriteThroughNull").empty());
}

}  // namespace
