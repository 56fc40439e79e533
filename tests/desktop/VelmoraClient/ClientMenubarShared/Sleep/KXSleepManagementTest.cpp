#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"
#include "platform/base/EventLoop.h"
#include "tests/support/logind/LogindStandIn.h"
#include "tests/support/standin/StandInService.h"
#include "tests/support/SystemBusDaemon.h"

namespace {

struct Counts {
    int acquired = 0, released = 0;
    bool failAcquire = false;
    std::vector<bool> told;
};

class CountingInhibitor : public platform::IdleInhibitor {
public:
    explicit CountingInhibitor(Counts& c) : c_(c) {}
    platform::Expected<void> acquire(const std::string&, const std::string&) override {
        if (held_) return {};
        ++c_.acquired;
        if (c_.failAcquire) return platform::Error{"test", 1, "no session manager"};
        held_ = true;
        return {};
    }
    void release() override {
        if (held_) ++c_.released;
        held_ = false;
    }
    bool held() const override { return held_; }

private:
    Counts& c_;
    bool held_ = false;
};

class SleepTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXSleepManagement::setInhibitor(std::make_unique<CountingInhibitor>(counts));
        KXSleepManagement::setSleepDisabledObserver([this](bool disabled) { counts.told.push_back(disabled); });
    }
    void TearDown() override {
        ASSERT_FALSE(KXSleepManagement::isSleepDisabled());
        KXSleepManagement::setSleepDisabledObserver(nullptr);
        KXSleepManagement::setInhibitor(nullptr);
    }
    Counts counts;
};

TEST_F(SleepTest, TokensAreCountedAndTheLastOneReleases) {
    auto first = KXSleepManagement::disableSleep();
    auto second = KXSleepManagement::disableSleep();
    EXPECT_NE(first->uuid(), second->uuid());
    EXPECT_EQ(first->uuid().size(), 36u);
    EXPECT_EQ(KXSleepManagement::tokens().size(), 2u);
    EXPECT_EQ(counts.acquired, 1);
    EXPECT_TRUE(KXSleepManagement::isInhibitorHeld());

    first->reset();
    EXPECT_FALSE(first->isActive());
    EXPECT_TRUE(KXSleepManagement::isInhibitorHeld());
    first->reset();  // twice: nothing more
    EXPECT_EQ(KXSleepManagement::tokens(), std::vector<std::string>{second->uuid()});

    second.reset();  // the last reference dropped without reset()
    EXPECT_FALSE(KXSleepManagement::isSleepDisabled());
    EXPECT_FALSE(KXSleepManagement::isInhibitorHeld());
    EXPECT_EQ(counts.released, 1);
    EXPECT_EQ(counts.told, (std::vector<bool>{true, false}));

    // A token made outside disableSleep() counts for nothing.
    auto loose = KXSleepDisablingToken::token();
    EXPECT_TRUE(loose->isActive());
    loose->reset();
    EXPECT_EQ(counts.told.size(), 2u);
}

TEST_F(SleepTest, FailedInhibitionStillCountsAndRetriesOnTheNextFirstToken) {
    counts.failAcquire = true;
    auto a = KXSleepManagement::disableSleep();
    EXPECT_TRUE(KXSleepManagement::isSleepDisabled());
    EXPECT_FALSE(KXSleepManagement::isInhibitorHeld());
    auto b = KXSleepManagement::disableSleep();
    EXPECT_EQ(counts.acquired, 1);  // no retry while tokens remain
    a.reset();
    b.reset();
    EXPECT_EQ(counts.released, 0);
    EXPECT_EQ(counts.told, (std::vector<bool>{true, false}));
    counts.failAcquire = false;
    auto c = KXSleepManagement::disableSleep();
    EXPECT_EQ(counts.acquired, 2);
    EXPECT_TRUE(KXSleepManagement::isInhibitorHeld());
}

TEST_F(SleepTest, TokensFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) KXSleepManagement::disableSleep();  // each dropped at once
        });
    auto held = KXSleepManagement::disableSleep();
    for (auto& t : threads) t.join();
    EXPECT_EQ(KXSleepManagement::tokens().size(), 1u);
    EXPECT_TRUE(KXSleepManagement::isInhibitorHeld());
    held.reset();
    EXPECT_EQ(counts.acquired, counts.released);
}

// With the client's observer the first and the last token reach the sync
// service through the preferences object's log-settings session; tokens in between send nothing.
// A token taken on another thread is told from the main loop, and a change
// made on the main thread meanwhile waits behind it.
TEST(SleepToService, FirstAndLastTokenAreToldToTheService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    Counts counts;
    KXSleepManagement::setInhibitor(std::make_unique<CountingInhibitor>(counts));
    // The client's observer (its main() sets the same).
    KXSleepManagement::setSleepDisabledObserver(
        [](bool disabled) { KXPreferences::sharedPreferences()->setSleepDisabled(disabled); });
    ASSERT_NE(KXPreferences::sharedPreferences()->logSettingsManager(), nullptr);

    std::shared_ptr<KXSleepDisablingToken> first;
    std::thread([&] { first = KXSleepManagement::disableSleep(); }).join();
    auto second = KXSleepManagement::disableSleep();
    first.reset();
    second.reset();
    std::vector<bool> told;
    const bool arrived = platform::EventLoop::main().runUntil(
        [&] {
            told.clear();
            for (const auto& frame : service.received("log-settings"))
                if (frame.isMember("sleepDisabled")) told.push_back(frame["sleepDisabled"].asBool());
            return told.size() >= 2;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(arrived);
    platform::EventLoop::main().runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_EQ(counts.acquired, 1);
    EXPECT_EQ(counts.released, 1);
    KXSleepManagement::setSleepDisabledObserver(nullptr);
    KXSleepManagement::setInhibitor(nullptr);
}

TEST(LogindIdleInhibitor, HoldsLogindsIdleLockWhileTokensLive) {
    testsupport::SystemBusDaemon bus;
    const std::string address = bus.address();
    if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
    {
        testsupport::LogindStandIn logind;
        ASSERT_TRUE(logind.start(address));
        KXSleepManagement::setInhibitor(platform::makeLogindIdleInhibitor());
        auto token = KXSleepManagement::disableSleep();
        EXPECT_TRUE(KXSleepManagement::isInhibitorHeld());
        EXPECT_EQ(logind.what, "idle");
        EXPECT_EQ(logind.mode, "block");
        EXPECT_EQ(logind.why, "Run client app");
        EXPECT_TRUE(logind.lockHeld());
        token.reset();
        EXPECT_FALSE(KXSleepManagement::isInhibitorHeld());
        EXPECT_FALSE(logind.lockHeld());
        KXSleepManagement::setInhibitor(nullptr);
    }
    // Without logind the token still counts; the failure is only logged.
    {
        KXSleepManagement::setInhibitor(platform::makeLogindIdleInhibitor());
        auto token = KXSleepManagement::disableSleep();
        EXPECT_TRUE(KXSleepManagement::isSleepDisabled());
        EXPECT_FALSE(KXSleepManagement::isInhibitorHeld());
        token.reset();
        KXSleepManagement::setInhibitor(nullptr);
    }
}

}  // namespace
