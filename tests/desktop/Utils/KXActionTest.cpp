/*
 * Checks how an action carries a call from a sender to a method of its target, and what happens
 * when a part of that chain is missing. A plain action does not keep its target alive, so the
 * tests hold the receiver themselves. A block action is its own target and runs a stored function
 * instead. The result of perform() says whether there was a target and selector to use.
 */
#include "desktop/Utils/KXAction.h"

#include <gtest/gtest.h>

#include "desktop/Utils/KXBlockAction.h"

namespace {

struct Receiver : KXActionTarget {
    int calls = 0;
    KXActionSender* lastSender = nullptr;
    void onAction(KXActionSender* sender) {
        ++calls;
        lastSender = sender;
    }
};

// Has no onAction, so it stands for a target whose class does not fit the selector.
struct Other : KXActionTarget {};

struct Sender : KXActionSender {};

TEST(KXAction, PerformReachesTheTargetWithTheSender) {
    auto receiver = std::make_shared<Receiver>();
    auto action = KXAction::actionWithTarget(receiver, &Receiver::onAction);
    Sender sender;
    EXPECT_TRUE(action->perform(&sender));
    EXPECT_EQ(receiver->calls, 1);
    EXPECT_EQ(receiver->lastSender, &sender);
    EXPECT_EQ(action->target(), receiver);
    EXPECT_TRUE(action->selector());
}

// A target that is gone is never called: the action fires into nothing.
TEST(KXAction, ATargetThatIsGoneIsNeverCalled) {
    auto receiver = std::make_shared<Receiver>();
    auto action = KXAction::actionWithTarget(receiver, &Receiver::onAction);
    receiver.reset();
    EXPECT_FALSE(action->perform(nullptr));
    EXPECT_EQ(action->target(), nullptr);
}

TEST(KXAction, NoSelectorOrATargetOfAnotherClassDoesNothing) {
    auto receiver = std::make_shared<Receiver>();
    EXPECT_FALSE(KXAction::actionWithTarget(receiver, {})->perform(nullptr));
    auto other = std::make_shared<Other>();
    // The target is alive and a selector is set, but the classes differ; the result is left
    // unchecked and only the missing call counts.
    KXAction::actionWithTarget(other, &Receiver::onAction)->perform(nullptr);  // no call, no crash
    EXPECT_EQ(receiver->calls, 0);
}

TEST(KXBlockAction, TargetIsItselfAndRunsTheBlock) {
    int runs = 0;
    auto action = KXBlockAction::blockActionWithBlock([&] { ++runs; });
    // The cast brings both sides to the same base pointer type before the addresses are compared.
    EXPECT_EQ(action->target().get(), static_cast<KXActionTarget*>(action.get()));
    EXPECT_TRUE(action->perform(nullptr));
    action->performAction(nullptr);
    EXPECT_EQ(runs, 2);
    action->setBlock(nullptr);
    action->performAction(nullptr);  // no block: nothing
    EXPECT_EQ(runs, 2);
}

// The block may replace itself or drop the last hold on its action.
TEST(KXBlockAction, TheBlockMayDropItsOwnAction) {
    std::shared_ptr<KXBlockAction> action;
    int after = 0;
    // The block captures the action variable by reference; a captured shared_ptr copy would make
    // the action own itself and never expire.
    action = KXBlockAction::blockActionWithBlock([&] {
        action.reset();
        ++after;  // the running block is still alive
    });
    std::weak_ptr<KXBlockAction> weak = action;
    // The temporary from lock() holds the action until the statement ends, so reset() inside the
    // block does not destroy it in the middle of the call. The expiry check therefore has to
    // follow in a later statement.
    weak.lock()->performAction(nullptr);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(weak.expired());
}

}  // namespace
