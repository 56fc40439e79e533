// The one D-Bus opener: where it reads a user's bus address, what an
// unreachable bus answers, and that the session's logind clients (the idle
// inhibitor, the sleep monitor, the session activity monitor) reach the bus
// through it, on a fake system bus with a logind stand-in.

#include "platform/dbus/BusConnection.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <ostream>

#include "platform/base/EventLoop.h"
#include "platform/session/IdleInhibitor.h"
#include "platform/session/SessionActivityMonitor.h"
#include "platform/process/Process.h"
#include "platform/session/SleepMonitor.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SystemBusDaemon.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/logind/LogindStandIn.h"

namespace platform {
void PrintTo(const Error& error, std::ostream* out) {
    *out << error.domain << " " << error.code << ": " << error.message;
}
}  // namespace platform

namespace {

using namespace std::chrono_literals;
using platform::BusAddress;
using platform::BusConnection;
using platform::BusKind;

// Sets VARIABLE for the test's span, putting back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* variable, const std::string& value) : variable_(variable) {
        if (const char* was = std::getenv(variable)) saved_ = was, had_ = true;
        ::setenv(variable, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (had_)
            ::setenv(variable_, saved_.c_str(), 1);
        else
            ::unsetenv(variable_);
    }

private:
    const char* variable_;
    std::string saved_;
    bool had_ = false;
};

// The three system-bus clients of platform/session, each as "did it reach
// the bus": its answer as an Expected.
struct Client {
    const char* name;
    std::function<platform::Expected<void>()> reach;
};

const Client kClients[] = {
    {"IdleInhibitor", [] { return platform::makeLogindIdleInhibitor()->acquire("test", "holds the lock"); }},
    {"SleepMonitor", [] { return platform::SleepMonitor([] {}, [] {}).listening(); }},
    {"SessionActivityMonitor", [] { return platform::SessionActivityMonitor([] {}, [] {}).listening(); }},
};

TEST(BusConnection, TheBusAddressComesFromTheEnvironmentAtEachCall) {
    {
        ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/first");
        EXPECT_EQ("unix:path=/first", BusAddress::fromEnvironment(BusKind::System)->address);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/second", 1);
        EXPECT_EQ("unix:path=/second", BusAddress::fromEnvironment(BusKind::System)->address) << "never cached";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "", 1);
        EXPECT_EQ(BusAddress::system().address, BusAddress::fromEnvironment(BusKind::System)->address);
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        EXPECT_EQ(BusAddress::system().address, BusAddress::fromEnvironment(BusKind::System)->address);
        EXPECT_FALSE(BusAddress::fromEnvironment(BusKind::System)->peerToPeer);
    }
    ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", "unix:path=/session");
    EXPECT_EQ("unix:path=/session", BusAddress::fromEnvironment(BusKind::Session)->address);
}

TEST(BusConnection, AnUnreachableBusIsAnErrorNamingItsAddress) {
    const std::string nowhere = "unix:path=" + testsupport::makeTempDir("bus") + "/no-bus-here";
    ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
    const auto opened = BusConnection::open(BusKind::System);
    ASSERT_FALSE(opened);
    EXPECT_EQ(platform::kDBusErrorDomain, opened.error().domain);
    EXPECT_EQ(platform::kDBusUnreachable, opened.error().code);
    EXPECT_EQ(0u, opened.error().message.find("unable to connect to " + nowhere)) << opened.error().message;
    for (const auto& client : kClients) {
        SCOPED_TRACE(client.name);
        const auto reached = client.reach();
        ASSERT_FALSE(reached) << "the bus at " << nowhere << " was reached";
        EXPECT_EQ(opened.error(), reached.error()) << "the same opener, the same answer";
    }
}

class SessionClientsOnTheFakeSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        address = testsupport::privateSessionBus();
        if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
        system = std::make_unique<ScopedVariable>("DBUS_SYSTEM_BUS_ADDRESS", address);
        ASSERT_TRUE(logind.start(address));
    }
    // Sends a signal until the client heard it: a monitor's subscription
    // reaches the bus daemon a little after the monitor is made.
    bool heardAfterSending(const std::function<void()>& send, const std::function<bool()>& heard) {
        for (int round = 0; round < 100 && !heard(); ++round) {
            send();
            platform::EventLoop::main().runUntil(heard, 100ms);
        }
        return heard();
    }

    std::string address;
    std::unique_ptr<ScopedVariable> system;
    testsupport::LogindStandIn logind;
};

TEST_F(SessionClientsOnTheFakeSystemBus, EachReachesLogindThroughTheOneOpener) {
    auto inhibitor = platform::makeLogindIdleInhibitor();
    const auto acquired = inhibitor->acquire("VelmoraClient", "test");
    ASSERT_TRUE(acquired) << acquired.error().message;
    EXPECT_TRUE(logind.lockHeld());
    EXPECT_EQ("idle", logind.what);
    EXPECT_EQ("block", logind.mode);
    inhibitor->release();
    EXPECT_FALSE(logind.lockHeld());

    int sleeps = 0;
    platform::SleepMonitor sleep([&] { ++sleeps; }, [] {});
    ASSERT_TRUE(sleep.listening()) << sleep.listening().error().message;
    EXPECT_TRUE(heardAfterSending([&] { logind.prepareForSleep(true); }, [&] { return sleeps > 0; }));

    int resigned = 0;
    platform::SessionActivityMonitor activity([] {}, [&] { ++resigned; });
    ASSERT_TRUE(activity.listening()) << activity.listening().error().message;
    EXPECT_EQ(testsupport::LogindStandIn::kSessionPath, activity.sessionPath()) << "logind's answer for this process";
    EXPECT_TRUE(heardAfterSending([&] { logind.announceActive(false); }, [&] { return resigned > 0; }));
}

// Each use opens its own connection at the address the environment names
// then: a client never keeps a bus it once reached (the process's shared
// connection would, and would end the program when that bus closes).
TEST_F(SessionClientsOnTheFakeSystemBus, AClientFollowsTheAddressOfTheMomentNotACachedBus) {
    for (const auto& client : kClients) {
        SCOPED_TRACE(client.name);
        {
            const auto reached = client.reach();
            EXPECT_TRUE(reached) << reached.error().message;
        }
        ScopedVariable elsewhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
        const auto reached = client.reach();
        ASSERT_FALSE(reached);
        EXPECT_EQ(platform::kDBusUnreachable, reached.error().code) << reached.error().message;
    }
}

// A test program's private buses leave nothing behind its end. The program
// below (this one, run again) starts both kinds, and ends with an exit
// handler that never returns in any process but its own, as WebKit's does in
// a copy of the program made by fork() without exec: one thread, waiting on
// a lock of a thread that is not there. A fixture that forked such a copy
// (GLib's test bus forks a watcher that calls exit()) would keep the program's
// output open for ever, and the run that reads it would wait.
pid_t gProgramItself = 0;

void holdForeverOutsideTheProgram() {
    if (::getpid() != gProgramItself)
        for (;;) ::pause();
}

TEST(PrivateBuses, ThatAProgramStartsLeaveItsOutputClosedWhenItEnds) {
    if (std::getenv("VELMORA_PRIVATE_BUSES_PROGRAM")) {
        gProgramItself = ::getpid();
        std::atexit(holdForeverOutsideTheProgram);
        testsupport::SystemBusDaemon system;
        ASSERT_FALSE(testsupport::privateSessionBus().empty());
        ASSERT_FALSE(system.address().empty());
        return;
    }
    if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "dbus-daemon is not available";
    platform::LaunchOptions options;
    options.program = "/proc/self/exe";
    options.arguments = {"bus-test", "--gtest_filter=PrivateBuses.*"};
    options.environmentChanges = {{"VELMORA_PRIVATE_BUSES_PROGRAM", "1"}, {"GTEST_OUTPUT", std::nullopt}};
    options.standardOutput = platform::ChildStream::pipe();
    options.standardError = platform::ChildStream::standardOutput();
    auto program = platform::Process::start(options);
    ASSERT_TRUE(program) << program.error().message;
    // The output ends once every process that holds it has (two minutes at
    // most, so that a hold fails the test rather than the run).
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{program->output(), POLLIN, 0};
        if (::poll(&ready, 1, 1000) <= 0) continue;
        char buffer[4096];
        const ssize_t got = ::read(program->output(), buffer, sizeof buffer);
        if (got > 0) output.append(buffer, static_cast<size_t>(got));
        ended = got == 0;
    }
    EXPECT_TRUE(ended) << "something of the program still holds its output:\n" << output;
    const auto status = program->waitFor(1min);
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_TRUE(status->succeeded()) << output;
}

}  // namespace
