// The systemd unit class against a fake service manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/dbus/SystemdUnit.h"
#include "tests/support/systembus/FakeSystemBus.h"

using namespace std::chrono_literals;
using platform::SystemdUnit;
using platform::SystemdUnitState;
using States = std::vector<SystemdUnitState>;

namespace platform {
// Lets GoogleTest show a state as text in a failed comparison. It is found through the argument's
// namespace, so it has to stand in platform beside the type.
void PrintTo(const SystemdUnitState& state, std::ostream* out) {
    *out << "{" << state.activeState << ", " << state.mainPID << "}";
}
}  // namespace platform

namespace {

// Gives each test a freshly cleared fake manager and a unit opened on it over a peer address.
// States reach heard only while the main loop runs, so a test changes the fake's state first and
// then calls hear(). The watches are locals of the test bodies and end before the heard vector
// they write to.
class SystemdUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before open(), so that call lists and unit states of an earlier test cannot leak
        // into this one.
        bus().clear();
        auto opened = SystemdUnit::open(platform::BusAddress::peer("unix:path=" CONTROL_TEST_BUS), CONTROL_TEST_UNIT);
        ASSERT_TRUE(opened) << opened.error().message;
        unit = std::move(*opened);
    }
    static FakeSystemBus& bus() { return fakeSystemBus(); }

    // A watch that records what it hears.
    std::unique_ptr<SystemdUnit::Watch> watch() {
        auto w = unit->watch([this](const SystemdUnitState& state) { heard.push_back(state); });
        // A fatal assertion cannot be used in a function that returns a value, so a failed watch
        // is reported here and handed back as null.
        EXPECT_TRUE(w);
        return w ? std::move(*w) : nullptr;
    }
    // Runs the loop until COUNT states were heard (or a while has passed).
    bool hear(size_t count) {
        // COUNT is the total since the test began, not the number of new states: after hear(1),
        // waiting for one more state is hear(2).
        return platform::EventLoop::main().runUntil([&] { return heard.size() >= count; }, 10s);
    }

    std::unique_ptr<SystemdUnit> unit;
    States heard;
};

TEST_F(SystemdUnitTest, AWatchHearsTheStateThenEveryChangeOfActiveStateAndMainPID) {
    // Set before the watch is made, so it is the state the watch reports first, not a change.
    bus().setUnitState("active", 41);
    auto w = watch();
    EXPECT_TRUE(heard.empty()) << "never inside watch()";
    ASSERT_TRUE(hear(1));
    EXPECT_EQ((SystemdUnitState{"active", 41}), heard.back());
    const auto calls = bus().calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "LoadUnit " CONTROL_TEST_UNIT));

    // Each change arrives as two signals (one per interface): the watcher
    // hears each new state, never a repeat.
    bus().setUnitState("deactivating", 41);
    // ActiveState and MainPID are announced one after the other, so the watcher passes through
    // inactive with the old 41 before it hears inactive with 0. Setting the same state again on
    // the next line adds nothing.
    bus().setUnitState("inactive", 0);
    bus().setUnitState("inactive", 0);
    bus().setUnitState("activating", 0);
    bus().setUnitState("active", 77);
    // The seven are one first state, one for deactivating, two for inactive, none for the repeat,
    // one for activating, and two for active with 77. The short run after this gives an unwanted
    // eighth the time to arrive.
    ASSERT_TRUE(hear(7));
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ((States{{"active", 41},
                      {"deactivating", 41},
                      {"inactive", 41},
                      {"inactive", 0},
                      {"activating", 0},
                      {"active", 0},
                      {"active", 77}}),
              heard);
}

TEST_F(SystemdUnitTest, PropertiesAnnouncedWithoutValuesAreReadAgain) {
    auto w = watch();
    ASSERT_TRUE(hear(1));
    EXPECT_EQ((SystemdUnitState{"inactive", 0}), heard.back());
    // With false as the last argument the fake names the changed properties but leaves out their
    // values, so the watcher can only learn 1234 by asking. Both properties then arrive as one new
    // state, the second one heard.
    bus().setUnitState("active", 1234, false);
    ASSERT_TRUE(hear(2));
    EXPECT_EQ((SystemdUnitState{"active", 1234}), heard.back());
}

// Two watches share one unit. The first drops its own token during its first call, so it must be
// able to finish a call whose watch is already gone; the second goes on after the unit has been
// destroyed and shows that neither event disturbs it.
TEST_F(SystemdUnitTest, AWatchEndsWithItsTokenEvenInsideTheWatcherAndOutlivesTheUnit) {
    std::unique_ptr<SystemdUnit::Watch> first;
    int firstHeard = 0;
    auto watching = unit->watch([&](const SystemdUnitState&) {
        ++firstHeard;
        first.reset();  // stops itself from inside its own call
    });
    ASSERT_TRUE(watching) << watching.error().message;
    first = std::move(*watching);
    auto second = watch();
    unit.reset();  // the watches go on without the unit
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !heard.empty() && firstHeard == 1; }, 10s));
    EXPECT_EQ(1, firstHeard);
    bus().setUnitState("active", 9);
    // Three in all for the second watch: the first state, then active with the old PID 0, then
    // active with 9. The first watch's count must stay at 1 through these changes.
    ASSERT_TRUE(hear(3));
    EXPECT_EQ((SystemdUnitState{"active", 9}), heard.back());
    EXPECT_EQ(1, firstHeard);
    second.reset();
    bus().setUnitState("failed", 0);
    platform::EventLoop::main().runFor(200ms);
    EXPECT_EQ(3u, heard.size());
}

TEST_F(SystemdUnitTest, CommandsSucceedOnlyWhenTheJobEndsDone) {
    // Pointers to members let the four commands share one check. They run in the order in which a
    // unit is really used, and the call list below depends on that order.
    for (auto command : {&SystemdUnit::enable, &SystemdUnit::start, &SystemdUnit::stop, &SystemdUnit::disable}) {
        const auto done = (*unit.*command)();
        EXPECT_TRUE(done) << done.error().message;
    }
    const std::string U = CONTROL_TEST_UNIT;
    // An exact match, so it also shows that opening the unit leaves no call behind. Enabling and
    // disabling are each followed by a Reload; starting and stopping are not.
    EXPECT_EQ((std::vector<std::string>{"EnableUnitFiles " + U, "Reload", "StartUnit " + U, "StopUnit " + U,
                                        "DisableUnitFiles " + U, "Reload"}),
              bus().calls());

    // Each row names the command to run, the bus method that is made to fail, the result its job
    // ends with, and the error code expected. A refused call gives kDBusCallFailed, a job that
    // ends badly gives kDBusJobFailed, and one that never ends gives kDBusJobTimedOut. In the last
    // row DisableUnitFiles itself works and the Reload after it fails, which must fail the whole
    // command.
    struct Case {
        std::string method, failing, job;
        int code;
    } cases[] = {
        {"StartUnit", "", "failed", platform::kDBusJobFailed},
        {"StopUnit", "", "canceled", platform::kDBusJobFailed},
        {"StartUnit", "", "never", platform::kDBusJobTimedOut},
        {"StartUnit", "StartUnit", "", platform::kDBusCallFailed},
        {"EnableUnitFiles", "EnableUnitFiles", "", platform::kDBusCallFailed},
        {"DisableUnitFiles", "Reload", "", platform::kDBusCallFailed},
    };
    // Keeps the row whose job never ends down to about a second.
    unit->setJobTimeout(1s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.failing + " " + c.job);
        bus().clear();
        bus().setFailingMethod(c.failing);
        if (!c.job.empty()) bus().setJobResult(c.method, c.job);
        const auto done = c.method == "StartUnit"         ? unit->start()
                          : c.method == "StopUnit"        ? unit->stop()
                          : c.method == "EnableUnitFiles" ? unit->enable()
                                                          : unit->disable();
        ASSERT_FALSE(done);
        EXPECT_EQ(platform::kDBusErrorDomain, done.error().domain);
        EXPECT_EQ(c.code, done.error().code) << done.error().message;
    }
}

// A job that never ends fails with the time-out error once its limit has
// passed, not before and not much after; while the command waits, the
// caller's loop runs nothing: neither a task posted to it nor a watcher.
TEST_F(SystemdUnitTest, AJobThatNeverEndsFailsWithTheTimeOutWithinItsLimit) {
    auto w = watch();
    ASSERT_TRUE(hear(1));
    unit->setJobTimeout(1s);
    for (const std::string method : {"StartUnit", "StopUnit"}) {
        SCOPED_TRACE(method);
        bus().setJobResult(method, "never");
        bool ran = false;
        // The task and the state change below are both made before the command, so each is waiting
        // for the loop while the command blocks. If the command ran the caller's loop to wait for
        // its job, one of them would get through.
        platform::EventLoop::main().post([&] { ran = true; });
        const size_t heardBefore = heard.size();
        bus().setUnitState(method == "StartUnit" ? "activating" : "deactivating", 0);

        const auto begin = std::chrono::steady_clock::now();
        const auto done = method == "StartUnit" ? unit->start() : unit->stop();
        const auto took = std::chrono::steady_clock::now() - begin;

        ASSERT_FALSE(done);
        EXPECT_EQ(platform::kDBusErrorDomain, done.error().domain);
        EXPECT_EQ(platform::kDBusJobTimedOut, done.error().code) << done.error().message;
        EXPECT_NE(std::string::npos, done.error().message.find(method + ": job ")) << done.error().message;
        EXPECT_NE(std::string::npos, done.error().message.find("did not end in 1 seconds")) << done.error().message;
        // The limit, and a generous margin for a loaded machine.
        EXPECT_GE(took, 1s);
        EXPECT_LT(took, 1s + 15s);
        EXPECT_FALSE(ran) << "the caller's loop ran a task while the command waited";
        EXPECT_EQ(heardBefore, heard.size()) << "a watcher was called while the command waited";
        // Shows that the task and the state were held back rather than lost. The two rounds use
        // different states, activating and then deactivating, so the watcher has a real change to
        // hear each time.
        EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return ran && heard.size() > heardBefore; }, 10s));
    }
}

TEST_F(SystemdUnitTest, MainPIDIsTheManagersAnswer) {
    bus().setMainPID(4321);
    const auto pid = unit->mainPID();
    ASSERT_TRUE(pid) << pid.error().message;
    EXPECT_EQ(4321u, *pid);
    // mainPID() depends on the GetUnit call, so its failure must come out as an error and not as
    // the 4321 read a moment ago.
    bus().setFailingMethod("GetUnit");
    const auto failed = unit->mainPID();
    ASSERT_FALSE(failed);
    EXPECT_EQ(platform::kDBusCallFailed, failed.error().code);
}

// Nothing listens at this path, so open() itself has to fail, before any unit is used, and its
// message has to carry the address that was tried.
TEST(SystemdUnit, AnUnreachableBusIsReported) {
    const auto unit = SystemdUnit::open(platform::BusAddress::peer("unix:path=/nonexistent/bus"), "x.service");
    ASSERT_FALSE(unit);
    EXPECT_EQ(platform::kDBusUnreachable, unit.error().code);
    EXPECT_NE(std::string::npos, unit.error().message.find("unix:path=/nonexistent/bus")) << unit.error().message;
}

}  // namespace
