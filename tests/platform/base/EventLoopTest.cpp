#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/EventLoop.h"
#include "platform/base/ThreadSanitizer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <optional>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::EventLoop;

TEST(EventLoop, PostRunsLaterInOrderNeverInsideTheCall) {
    EventLoop& loop = EventLoop::main();
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([&] {
        order.push_back(2);
        loop.post([&] { order.push_back(4); });
        order.push_back(3);
    });
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == 4; }, 2s));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(EventLoop, PostsFromOtherThreadsKeepEachThreadsOrder) {
    EventLoop& loop = EventLoop::main();
    std::vector<int> seen;
    std::thread t([&] {
        for (int i = 0; i < 1000; ++i) loop.post([&seen, i] { seen.push_back(i); });
    });
    t.join();
    EXPECT_TRUE(loop.runUntil([&] { return seen.size() == 1000; }, 5s));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
}

TEST(EventLoop, TimersFireAndRemovedSourcesDoNot) {
    EventLoop& loop = EventLoop::main();
    int fired = 0, ticks = 0;
    const auto cancelled = loop.postDelayed(10ms, [&] { fired += 100; });
    loop.postDelayed(20ms, [&] { fired += 1; });
    loop.addTimer(5ms, [&] { return ++ticks < 3; });
    loop.remove(cancelled);
    EXPECT_TRUE(loop.runUntil([&] { return fired == 1 && ticks == 3; }, 2s));
    loop.runFor(30ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(ticks, 3);
}

TEST(EventLoop, WorkThatThrowsEndsThereAndTheLoopGoesOn) {
    EventLoop& loop = EventLoop::main();
    int after = 0, ticks = 0;
    loop.post([] { throw std::runtime_error("task"); });
    loop.post([&] { ++after; });
    loop.addTimer(1ms, [&]() -> bool {
        ++ticks;
        throw 1;
    });
    EXPECT_TRUE(loop.runUntil([&] { return after == 1 && ticks == 1; }, 2s));
    loop.runFor(20ms);
    EXPECT_EQ(ticks, 1) << "a timer that throws stops";
}

TEST(EventLoop, WatchesDescriptors) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EventLoop& loop = EventLoop::main();
    std::string got;
    loop.watchFd(fds[0], EventLoop::Readable, [&](unsigned) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        return n > 0;
    });
    ASSERT_EQ(write(fds[1], "hello", 5), 5);
    EXPECT_TRUE(loop.runUntil([&] { return got == "hello"; }, 2s));
    close(fds[1]);
    loop.runFor(10ms);  // end of stream ends the watch
    close(fds[0]);
}

TEST(EventLoop, ThreadRunsItsOwnLoopAndNestedQuit) {
    platform::Thread worker("worker");
    std::atomic<bool> onWorker{false};
    std::atomic<bool> done{false};
    worker.post([&] {
        onWorker =
            !platform::isMainThread() && EventLoop::current().isCurrent() && &EventLoop::current() == &worker.loop();
        done = true;
    });
    EXPECT_TRUE(EventLoop::main().runUntil([&] { return done.load(); }, 2s));
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(platform::isMainThread());

    EventLoop& loop = EventLoop::main();
    loop.post([&] { loop.quit(); });
    loop.run();  // returns once the posted quit runs
}

// The constructor hands the new thread locals of its own (the start-up
// handshake); a thread still touching them after the constructor returned
// scribbles on a stack that is in use again (a sanitizer build sees it at once).
TEST(EventLoop, ThreadsMadeBackToBackEachRunTheirWork) {
    std::atomic<int> ran{0};
    for (int i = 0; i < 64; ++i) {
        platform::Thread worker("short-lived");
        volatile char scratch[4096];  // reuse the stack the constructor just left
        for (auto& c : scratch) c = static_cast<char>(i);
        worker.post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 64);
}

// Work on a thread may drop the last owner of that thread's Thread object
// (an object that owns its worker and is released by its own work): the
// thread must finish without touching the destroyed object.
TEST(EventLoop, ThreadDestroyedByItsOwnWorkEndsCleanly) {
    for (int i = 0; i < 16; ++i) {
        auto worker = std::make_shared<platform::Thread>("self-ending");
        std::atomic<bool> gone{false};
        std::atomic<bool> laterRan{false};
        std::atomic<bool> released{false};
        worker->post([&released] {  // holds the thread until the test has let go of it
            while (!released) std::this_thread::sleep_for(1ms);
        });
        worker->post([&gone, &laterRan, owner = worker]() mutable {
            EventLoop::current().post([&laterRan] { laterRan = true; });  // still runs: posted before the stop
            owner.reset();                                                // the last owner: ~Thread on its own thread
            gone = true;
        });
        worker.reset();
        released = true;
        ASSERT_TRUE(EventLoop::main().runUntil([&] { return gone.load() && laterRan.load(); }, 5s));
        EventLoop::main().runFor(2ms);  // the detached thread ends on its own
    }
}

// What a thread wrote before it posted is what the work sees, with plain
// (unlocked) data both ways: the loops' hand-over orders it. The hand-over goes
// through GLib's locks, so a race checker (scripts/tsan.sh) sees it only when
// the loop says so, and fails this test otherwise.
TEST(EventLoopHandOver, WorkSeesWhatItsPosterWroteBeforeAcrossThreads) {
    platform::Thread worker("hand-over");
    EventLoop& mainLoop = EventLoop::main();
    for (int round = 0; round < 50; ++round) {
        std::vector<int> there(4, round);  // written here, read on the worker
        int back = -1;
        bool done = false;
        worker.post([&mainLoop, &there, &back, &done] {
            auto* answer = new int(0);  // written on the worker, read here
            for (int v : there) *answer += v;
            mainLoop.post([answer, &back, &done] {
                back = *answer;
                delete answer;
                done = true;
            });
        });
        ASSERT_TRUE(mainLoop.runUntil([&] { return done; }, 10s));
        EXPECT_EQ(back, 4 * round);
    }
}

// The other side of the test above: the race checker must still see a race of
// the same shape. A worker posts work to the main loop and then writes what
// that work reads, with nothing ordering the two; the checker's settings
// (scripts/tsan.sh: its suppressions, and the libraries it leaves unwatched)
// must not hide it. The race runs in a child of its own, which the checker
// ends with its status on the first report.
TEST(EventLoopHandOver, ARaceAcrossTheHandOverIsStillReported) {
#ifndef VELMORA_THREAD_SANITIZER
    GTEST_SKIP() << "needs a build with ThreadSanitizer (scripts/tsan.sh)";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports on its standard error, whatever the run asked of it.
    const char* set = std::getenv("TSAN_OPTIONS");
    const std::optional<std::string> given = set ? std::optional<std::string>(set) : std::nullopt;
    setenv("TSAN_OPTIONS", (given.value_or("") + " log_path=stderr halt_on_error=1 exitcode=66").c_str(), 1);
    EXPECT_EXIT(
        {
            platform::Thread worker("racer");
            EventLoop& mainLoop = EventLoop::main();
            auto written = std::make_shared<int>(0);
            std::atomic<bool> done{false};
            worker.post([&mainLoop, written, &done] {
                mainLoop.post([written, &done] {
                    int seen = *written;  // unordered with the write below
                    done = seen >= 0;
                });
                *written = 1;
            });
            mainLoop.runUntil([&] { return done.load(); }, 10s);
            std::exit(0);
        },
        testing::ExitedWithCode(66), "ThreadSanitizer: data race");
    if (given) {
        setenv("TSAN_OPTIONS", given->c_str(), 1);
    } else {
        unsetenv("TSAN_OPTIONS");
    }
#endif
}

TEST(Paths, FollowTheSandboxEnvironment) {
    const std::string root = std::getenv("VELMORA_ROOT");
    EXPECT_EQ(platform::Paths::serviceSocketPath(), root + "/var/run/com.korvex.velmorad.socket");
    EXPECT_EQ(platform::Paths::configFilePath(), root + "/etc/velmora/velmora_config.xml");
    EXPECT_EQ(platform::Paths::userDefaultsPath("com.korvex.VelmoraClient"),
              std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora/com.korvex.VelmoraClient.plist");
    EXPECT_TRUE(platform::Paths::ensureDirectory(root + "/a/b/c"));
}

TEST(NotificationCenter, DeliversByNameAndSender) {
    platform::NotificationCenter center;
    int a = 0, b = 0;
    int sender = 0;
    auto ta = center.addObserver("X", [&](const platform::Notification&) { ++a; });
    center.addObserver(
        "X", [&](const platform::Notification&) { ++b; }, &sender);
    center.post("X");
    center.post("X", &sender);
    center.post("Y");
    center.removeObserver(ta);
    center.post("X", &sender);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
}
