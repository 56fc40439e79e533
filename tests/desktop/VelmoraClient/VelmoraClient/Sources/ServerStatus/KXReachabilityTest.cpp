/*
 * Checks how connection flags become a yes-or-no answer, which texts give no watch at all, and how
 * a live watch reports to its delegate. The flag and refusal cases are plain calls. The other two
 * make a watch on a local host and run the main event loop, so that a callback has its chance to
 * arrive.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/KXReachability.h"
#include "platform/base/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

TEST(Reachability, FlagsNeedReachWithoutInterventionOrTransience) {
    using R = KXReachability;
    // Either kFlagsReachable or kFlagsConnectionOnTraffic is enough alone, and
    // kFlagsInterventionRequired cancels both.
    const struct {
        uint32_t flags;
        bool reachable;
    } cases[] = {
        {0, false},
        {R::kFlagsReachable, true},
        {R::kFlagsConnectionOnTraffic, true},
        {R::kFlagsReachable | R::kFlagsInterventionRequired, false},
        {R::kFlagsReachable | R::kFlagsTransientConnection, false},
        {R::kFlagsConnectionOnTraffic | R::kFlagsInterventionRequired, false},
        {R::kFlagsInterventionRequired, false},
    };
    for (const auto& c : cases) EXPECT_EQ(R::reachabilityFromFlags(c.flags), c.reachable) << c.flags;
}

TEST(Reachability, RefusesWhatNamesNoHost) {
    // The last two do have text after the slashes: one is refused with port 0, the other with an
    // IPv6 bracket that is never closed.
    for (const char* text : {"", "https://", "https:///path", "http://host:0/", "http://[::1/"})
        EXPECT_EQ(KXReachability::create(text), nullptr) << text;
}

class CountingDelegate : public KXReachabilityDelegate {
public:
    void reachabilityChanged(KXReachability& r) override {
        ++calls;
        lastHost = r.hostName();
    }
    int calls = 0;
    std::string lastHost;
};

TEST(Reachability, AnswersWithoutBlockingAndReportsTheFirstAnswer) {
    // Declared before the watch, so it is destroyed after the watch that points to it.
    CountingDelegate delegate;
    auto reachability = KXReachability::create("https://127.0.0.1:8443/status", &delegate);
    ASSERT_NE(reachability, nullptr);
    EXPECT_EQ(reachability->hostName(), "127.0.0.1");
    // Answered at once from what is known so far.
    (void)reachability->isReachable();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return delegate.calls > 0; }, 10s));
    EXPECT_EQ(delegate.lastHost, "127.0.0.1");
    EXPECT_EQ(reachability->isReachable(), KXReachability::reachabilityFromFlags(reachability->flags()));
}

TEST(Reachability, DestroyedWatchNeverCallsBack) {
    CountingDelegate delegate;
    auto reachability = KXReachability::create("localhost", &delegate);
    ASSERT_NE(reachability, nullptr);
    // Destroyed before the test runs the loop, so a late report would show up in the 100 ms below.
    reachability.reset();
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(delegate.calls, 0);
}

}  // namespace
