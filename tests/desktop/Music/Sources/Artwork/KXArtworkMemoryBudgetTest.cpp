// The covers' shared memory budget: reservations that wait their turn until
// they fit, a cost that never could, and a cancel that ends every wait.

#include "desktop/Music/Sources/Artwork/KXArtworkMemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Waits for CONDITION, a state another thread brings about.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A reserve() on a thread of its own; joined by its owner.
struct Waiter {
    Waiter(KXArtworkMemoryBudget& budget, uint64_t bytes)
        : thread([this, &budget, bytes] {
              auto reservation = budget.reserve(bytes);
              granted = reservation.has_value();
              ended = true;
              // Held until the test lets it go.
              while (reservation && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }) {}
    ~Waiter() {
        release = true;
        thread.join();
    }
    std::atomic<bool> granted{false}, ended{false}, release{false};
    std::thread thread;
};

TEST(KXArtworkMemoryBudgetTest, AReservationWaitsItsTurnUntilItFits) {
    KXArtworkMemoryBudget budget(100);
    EXPECT_FALSE(budget.reserve(101).has_value()) << "more than the whole budget, at once";
    auto held = budget.reserve(90);
    ASSERT_TRUE(held.has_value());
    Waiter large(budget, 50);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    // 5 would fit beside the 90, but the 50 asked first.
    Waiter small(budget, 5);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    EXPECT_FALSE(large.ended || small.ended);
    EXPECT_EQ(budget.inUse(), 90u);
    held.reset();
    ASSERT_TRUE(eventually([&] { return large.ended && small.ended; }));
    EXPECT_TRUE(large.granted && small.granted);
    EXPECT_EQ(budget.inUse(), 55u);
    EXPECT_LE(budget.peak(), budget.total());
}

TEST(KXArtworkMemoryBudgetTest, CancelEndsEveryWaitAndEveryLaterReservation) {
    KXArtworkMemoryBudget budget(100);
    auto held = budget.reserve(100);
    ASSERT_TRUE(held.has_value());
    Waiter first(budget, 10), second(budget, 100);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    budget.cancel();
    ASSERT_TRUE(eventually([&] { return first.ended && second.ended; }));
    EXPECT_FALSE(first.granted || second.granted);
    held.reset();
    EXPECT_FALSE(budget.reserve(1).has_value());
    EXPECT_EQ(budget.inUse(), 0u);
}

}  // namespace
