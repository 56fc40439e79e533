#include "platform/base/TaskGroup.h"
#include "tests/platform/base/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::TaskGroup;
using platform::TaskQueue;
using testsupport::Gate;

namespace {

// What a task does besides counting itself.
enum class Ending { Returns, ThrowsException, ThrowsOther };

struct Case {
    const char* name;
    unsigned width;
    int tasks;
    Ending ending;
};

// Many tasks, on queues of one and of several at once, returning or throwing.
const std::vector<Case> kCases = {
    {"serial", 1, 200, Ending::Returns},
    {"wide", 4, 1000, Ending::Returns},
    {"throwing", 3, 300, Ending::ThrowsException},
    {"throwing other", 2, 100, Ending::ThrowsOther},
};

void endAs(Ending ending, int i) {
    if (i % 2 == 0) return;  // every other task returns whatever the case
    if (ending == Ending::ThrowsException) throw std::runtime_error("a task failed");
    if (ending == Ending::ThrowsOther) throw i;
}

// The tasks of CASE held at a gate until WAITER (run on a thread of its own,
// given the group) has begun; answers how many had ended and how many of
// their captures were still held when the waiter returned.
struct Seen {
    int ended = 0;
    long heldCaptures = 0;
};

Seen waitedFor(const Case& c, const std::function<void(std::optional<TaskGroup>&)>& waiter) {
    std::optional<TaskGroup> group(std::in_place, TaskQueue::create(std::string("group.") + c.name, c.width));
    Gate gate;
    std::atomic<int> ended{0};
    const auto capture = std::make_shared<int>(0);
    for (int i = 0; i < c.tasks; ++i)
        group->post([&, i, capture] {
            gate.wait();
            ++ended;
            endAs(c.ending, i);
        });
    Seen seen;
    std::thread waiting([&] {
        waiter(group);
        seen = {ended.load(), capture.use_count() - 1};
    });
    gate.open();
    waiting.join();
    return seen;
}

}  // namespace

TEST(TaskGroup, WaitReturnsOnceEveryTaskHasRunAndLetGoOfItsCaptures) {
    for (const Case& c : kCases) {
        const Seen seen = waitedFor(c, [](std::optional<TaskGroup>& group) { group->wait(); });
        EXPECT_EQ(seen.ended, c.tasks) << c.name;
        EXPECT_EQ(seen.heldCaptures, 0) << c.name;
    }
}

TEST(TaskGroup, DestructionWaitsForEveryTask) {
    for (const Case& c : kCases) {
        const Seen seen = waitedFor(c, [](std::optional<TaskGroup>& group) { group.reset(); });
        EXPECT_EQ(seen.ended, c.tasks) << c.name;
        EXPECT_EQ(seen.heldCaptures, 0) << c.name;
    }
}

TEST(TaskGroup, WaitAnswersAtOnceWithNoTaskAndAgainAfterMore) {
    TaskGroup group(TaskQueue::create("group.again", 2));
    group.wait();
    std::atomic<int> ran{0};
    for (int round = 1; round <= 3; ++round) {
        for (int i = 0; i < 50; ++i) group.post([&] { ++ran; });
        group.wait();
        EXPECT_EQ(ran.load(), 50 * round);
    }
}

TEST(TaskGroup, WaitsForTasksItsTasksPost) {
    // Each task posts two more into the group down to a depth: 2^8 - 1 tasks.
    TaskGroup group(TaskQueue::create("group.tree", 4));
    std::atomic<int> ran{0};
    std::function<void(int)> grow = [&](int depth) {
        ++ran;
        if (depth == 0) return;
        group.post([&, depth] { grow(depth - 1); });
        group.post([&, depth] { grow(depth - 1); });
    };
    group.post([&] { grow(7); });
    group.wait();
    EXPECT_EQ(ran.load(), 255);
}

TEST(TaskGroup, CountsTasksTheQueueDropsUnrunUntilTheyAreGone) {
    auto queue = TaskQueue::create("group.dropped");
    TaskGroup group(queue);
    Gate gate, started;
    std::atomic<int> ran{0};
    const auto capture = std::make_shared<int>(0);
    group.post([&] {
        started.open();
        gate.wait();
    });
    for (int i = 0; i < 20; ++i) group.post([&ran, capture] { ++ran; });
    started.wait();
    queue->cancel();
    gate.open();
    group.wait();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(capture.use_count(), 1);
}

TEST(TaskGroup, WaitInsideItsOwnTaskIsRefused) {
    TaskGroup group(TaskQueue::create("group.self"));
    std::atomic<bool> refused{false};
    group.post([&] {
        try {
            group.wait();
        } catch (const std::logic_error&) {
            refused = true;
        }
    });
    group.wait();
    EXPECT_TRUE(refused.load());
}
