/*
 * Checks when a notifier delivers its notices, to whom and in what order. Recorders write
 * "name:count" entries into one log shared by a test's listeners, so a single comparison shows
 * both who heard a notice and the order across listeners. Notices given with notify() wait until
 * drain() runs the main loop, so a test must drain before it compares the log. The later tests
 * change the listener list, or end the notifier, between giving a notice and finishing its
 * delivery.
 */
#include "platform/base/Notifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"

namespace {

struct CountListener {
    virtual ~CountListener() = default;
    virtual void countChanged(int count) = 0;
};

struct Recorder : CountListener {
    Recorder(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void countChanged(int count) override {
        log.push_back(name + ":" + std::to_string(count));
        // Runs after the entry is logged, so a listener that removes itself here still shows the
        // notice it was given.
        if (onNotice) onNotice();
    }
    std::string name;
    // Held by reference: the log must outlive the recorder.
    std::vector<std::string>& log;
    std::function<void()> onNotice;
};

void drain() { platform::EventLoop::main().drain(); }

TEST(NotifierTest, NoticesArriveOnTheMainLoopInOrderToListenersInTheOrderAdded) {
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log);
    platform::Notifier<CountListener> notifier;
    notifier.addListener(&a);
    notifier.addListener(&b);
    notifier.addListener(&a);  // already there: heard once
    notifier.notify([](CountListener& l) { l.countChanged(1); });
    notifier.notify([](CountListener& l) { l.countChanged(2); });
    EXPECT_TRUE(log.empty()) << "never inside notify()";
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "a:2", "b:2"}));
}

TEST(NotifierTest, ListenersPresentWhenGivenAndWhenDeliveredHearANotice) {
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log), late("late", log);
    platform::Notifier<CountListener> notifier;
    notifier.addListener(&a);
    notifier.addListener(&b);
    notifier.notify([](CountListener& l) { l.countChanged(1); });
    // b was there when the notice was given but not at delivery, late the other way round, so only
    // a hears it.
    notifier.removeListener(&b);
    notifier.addListener(&late);
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
}

// One table: what the first listener does inside its notice, and who hears it.
struct DuringNoticeCase {
    const char* name;
    int action;  // 0 removes the second listener, 1 removes itself, 2 destroys itself, 3 adds a third
    std::vector<std::string> heard;
};

TEST(NotifierTest, ChangesMadeDuringANoticeAreSafe) {
    // In "removes another", second goes before its turn and hears neither count; in "adds one",
    // third joins during notice 1 and hears only 2.
    const std::vector<DuringNoticeCase> cases = {
        {"removes another", 0, {"first:1", "first:2"}},
        {"removes itself", 1, {"first:1", "second:1", "second:2"}},
        {"destroys itself", 2, {"first:1", "second:1", "second:2"}},
        {"adds one", 3, {"first:1", "second:1", "first:2", "second:2", "third:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        platform::Notifier<CountListener> notifier;
        auto first = std::make_unique<Recorder>("first", log);
        Recorder second("second", log), third("third", log);
        notifier.addListener(first.get());
        notifier.addListener(&second);
        first->onNotice = [&, action = c.action] {
            if (action == 0) notifier.removeListener(&second);
            if (action == 1) notifier.removeListener(first.get());
            if (action == 2) {
                // A listener removes itself as it goes, inside its own notice.
                notifier.removeListener(first.get());
                first.reset();
            }
            if (action == 3) notifier.addListener(&third);
        };
        notifier.notify([](CountListener& l) { l.countChanged(1); });
        drain();
        // Without this the second round would repeat the action; first is null in the case that
        // destroyed it.
        if (first) first->onNotice = nullptr;
        // Delivered within the call, so the log is compared without another drain.
        notifier.notifyNow([](CountListener& l) { l.countChanged(2); });
        EXPECT_EQ(log, c.heard);
        // Two listeners at the start: one added makes 3, one removed in the other cases leaves 1.
        EXPECT_EQ(notifier.listenerCount(), c.action == 3 ? 3u : 1u);
    }
}

TEST(NotifierTest, ANotifierDestroyedInsideANoticeStopsAndDropsQueuedNotices) {
    std::vector<std::string> log;
    Recorder a("a", log), b("b", log);
    auto notifier = std::make_unique<platform::Notifier<CountListener>>();
    notifier->addListener(&a);
    notifier->addListener(&b);
    // The notifier goes while a hears count 1, so b misses that notice and the queued count 2
    // reaches nobody.
    a.onNotice = [&] { notifier.reset(); };
    notifier->notify([](CountListener& l) { l.countChanged(1); });
    notifier->notify([](CountListener& l) { l.countChanged(2); });
    drain();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1"}));
}

}  // namespace
