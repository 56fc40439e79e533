#pragma once
// Target and action: a KXAction pairs an object (the target) with one of its
// methods (the selector); a control bound to an action calls that method with
// itself as the sender.
//
// Guarantees:
// - Main thread only.
// - Targets are never retained: an action or control holds a weak reference,
//   and a target that is gone is never called (the action fires into
//   nothing). A selector sent to a target of another class does nothing.
// - perform() holds the target for the length of the call, so the target may
//   drop its last owner inside it.
// - Nothing here throws beyond what the called method throws.

#include <functional>
#include <memory>
#include "platform/base/MainThreadChecker.h"

// The common base of every object that can be an action's target (the
// controllers, the views, the actions themselves).
class KXActionTarget {
public:
    virtual ~KXActionTarget() = default;
};

// The common base of every object that sends actions (the controls).
class KXActionSender {
public:
    virtual ~KXActionSender() = default;
};

// A method of some class taking the sender: void T::method(KXActionSender*).
// An empty selector is "no selector".
class KXSelector {
public:
    KXSelector() = default;
    template <class T>
    KXSelector(void (T::*method)(KXActionSender*))
        : call_([method](KXActionTarget& target, KXActionSender* sender) {
              if (auto* typed = dynamic_cast<T*>(&target)) (typed->*method)(sender);
          }) {}

    explicit operator bool() const { return static_cast<bool>(call_); }
    // Calls the method on TARGET when TARGET is of its class.
    void send(KXActionTarget& target, KXActionSender* sender) const {
        VELMORA_ASSERT_MAIN_THREAD("KXSelector");
        if (call_) call_(target, sender);
    }

private:
    std::function<void(KXActionTarget&, KXActionSender*)> call_;
};

class KXAction : public KXActionTarget, public std::enable_shared_from_this<KXAction> {
public:
    // A new KXAction (always of this class).
    static std::shared_ptr<KXAction> actionWithTarget(std::weak_ptr<KXActionTarget> target, KXSelector selector);

    KXAction(std::weak_ptr<KXActionTarget> target, KXSelector selector);
    ~KXAction() override;

    std::shared_ptr<KXActionTarget> target() const { return target_.lock(); }
    const std::weak_ptr<KXActionTarget>& weakTarget() const { return target_; }
    void setTarget(std::weak_ptr<KXActionTarget> target) {
        VELMORA_ASSERT_MAIN_THREAD("KXAction");
        target_ = std::move(target);
    }
    const KXSelector& selector() const { return selector_; }
    void setSelector(KXSelector selector) {
        VELMORA_ASSERT_MAIN_THREAD("KXAction");
        selector_ = std::move(selector);
    }

    // Sends the selector to the target with SENDER; false when there is no
    // selector or the target is gone.
    bool perform(KXActionSender* sender) const;

private:
    std::weak_ptr<KXActionTarget> target_;
    KXSelector selector_;
};
