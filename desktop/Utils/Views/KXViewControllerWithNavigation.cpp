/*
 * Routes a back button's click through the controller, which runs the stored action and then the
 * subclass hook. The action, the button and the view may arrive in any order: both setters and
 * viewDidLoad() call updateBackButton(), which binds once the view and the button are there.
 */
#include "desktop/Utils/Views/KXViewControllerWithNavigation.h"
#include "platform/base/MainThreadChecker.h"

void KXViewControllerWithNavigation::setBackButtonAction(std::shared_ptr<KXButtonActionWithTitle> action) {
    VELMORA_ASSERT_MAIN_THREAD("KXViewControllerWithNavigation");
    // Compares pointers, so a new title inside the same action object does not update the button.
    if (action == backButtonAction_) return;
    backButtonAction_ = std::move(action);
    updateBackButton();
}

void KXViewControllerWithNavigation::setBackButton(std::weak_ptr<KXButton> button) {
    VELMORA_ASSERT_MAIN_THREAD("KXViewControllerWithNavigation");
    // Compares ownership as well as the locked pointers, since two different buttons that are both
    // gone would each lock to null and look equal.
    const bool same = !button.owner_before(backButton_) && !backButton_.owner_before(button);
    if (same && button.lock() == backButton_.lock()) return;
    backButton_ = std::move(button);
    updateBackButton();
}

void KXViewControllerWithNavigation::viewDidLoad() {
    VELMORA_ASSERT_MAIN_THREAD("KXViewControllerWithNavigation");
    KXViewController::viewDidLoad();
    updateBackButton();
}

void KXViewControllerWithNavigation::updateBackButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXViewControllerWithNavigation");
    const auto button = backButton_.lock();
    if (!isViewLoaded() || !button) return;
    if (!backButtonAction_) {
        button->setupWithButtonAction(nullptr);
        return;
    }
    const auto binding = KXButtonActionWithTitle::actionWithTarget(
        std::static_pointer_cast<KXActionTarget>(shared_from_this()),
        &KXViewControllerWithNavigation::onBackButtonClickedInternal, backButtonAction_->title());
    button->setupWithButtonAction(binding.get());
}

void KXViewControllerWithNavigation::onBackButtonClickedInternal(KXActionSender* sender) {
    VELMORA_ASSERT_MAIN_THREAD("KXViewControllerWithNavigation");
    const auto keep = shared_from_this();
    // An action without a base action or selector is skipped, but onBackButtonClicked() runs in
    // either case.
    if (backButtonAction_)
        if (const auto base = backButtonAction_->baseAction(); base && base->selector()) base->perform(sender);
    onBackButtonClicked();
}
