/*
 * Stores a weakly held target with a selector and joins the two only when the action is performed.
 */
#include "desktop/Utils/KXAction.h"

#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXAction> KXAction::actionWithTarget(std::weak_ptr<KXActionTarget> target, KXSelector selector) {
    VELMORA_ASSERT_MAIN_THREAD("KXAction");
    return std::make_shared<KXAction>(std::move(target), std::move(selector));
}

KXAction::KXAction(std::weak_ptr<KXActionTarget> target, KXSelector selector)
    : target_(std::move(target)), selector_(std::move(selector)) {}

KXAction::~KXAction() {
    target_.reset();
    selector_ = KXSelector();
}

bool KXAction::perform(KXActionSender* sender) const {
    VELMORA_ASSERT_MAIN_THREAD("KXAction");
    if (!selector_) return false;
    const auto target = target_.lock();  // held for the call
    if (!target) return false;
    // Without the copy, setSelector() called from the target's method would replace the function
    // object that is still running.
    const KXSelector selector = selector_;  // the call may change this action
    selector.send(*target, sender);
    // True also when the target is of another class and the selector therefore did nothing.
    return true;
}
