/*
 * Configures buttons from a stored action, with a title or an image in the derived kinds. Each
 * actionWithTarget() wraps its target and selector in a new KXAction and passes it to the
 * actionWithBaseAction() of the same class, which builds the configuration. setupButton() is
 * virtual, so a caller that knows only the base type still applies the title or image.
 */
#include "desktop/Utils/KXButtonAction.h"

#include "desktop/Utils/Controls/KXButton.h"
#include "platform/base/MainThreadChecker.h"

std::shared_ptr<KXButtonAction> KXButtonAction::actionWithTarget(std::weak_ptr<KXActionTarget> target,
                                                                 KXSelector selector) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonAction");
    // The returned configuration is the only owner of the new KXAction until someone copies the
    // pointer from baseAction().
    return actionWithBaseAction(KXAction::actionWithTarget(std::move(target), std::move(selector)));
}

std::shared_ptr<KXButtonAction> KXButtonAction::actionWithBaseAction(std::shared_ptr<KXAction> baseAction) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonAction");
    return std::make_shared<KXButtonAction>(std::move(baseAction));
}

void KXButtonAction::setupButton(KXButton& button) const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonAction");
    // A missing base action is passed on as null rather than skipped, so a button that was bound
    // before loses its old binding.
    button.setupWithAction(baseAction_.get());
}

std::shared_ptr<KXButtonActionWithTitle> KXButtonActionWithTitle::actionWithTarget(std::weak_ptr<KXActionTarget> target,
                                                                                   KXSelector selector,
                                                                                   std::string title) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithTitle");
    // The unqualified name finds this class's own factory, which hides the base class's
    // one-argument version, so the result carries the title.
    return actionWithBaseAction(KXAction::actionWithTarget(std::move(target), std::move(selector)), std::move(title));
}

std::shared_ptr<KXButtonActionWithTitle> KXButtonActionWithTitle::actionWithBaseAction(
    std::shared_ptr<KXAction> baseAction, std::string title) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithTitle");
    return std::make_shared<KXButtonActionWithTitle>(std::move(baseAction), std::move(title));
}

void KXButtonActionWithTitle::setupButton(KXButton& button) const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithTitle");
    // The qualified call runs the base binding directly; an unqualified one would come back to
    // this override without end.
    KXButtonAction::setupButton(button);
    button.setTitle(title_);
}

std::shared_ptr<KXButtonActionWithImage> KXButtonActionWithImage::actionWithTarget(std::weak_ptr<KXActionTarget> target,
                                                                                   KXSelector selector,
                                                                                   platform::ui::Image image) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithImage");
    return actionWithBaseAction(KXAction::actionWithTarget(std::move(target), std::move(selector)), std::move(image));
}

std::shared_ptr<KXButtonActionWithImage> KXButtonActionWithImage::actionWithBaseAction(
    std::shared_ptr<KXAction> baseAction, platform::ui::Image image) {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithImage");
    return std::make_shared<KXButtonActionWithImage>(std::move(baseAction), std::move(image));
}

void KXButtonActionWithImage::setupButton(KXButton& button) const {
    VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithImage");
    KXButtonAction::setupButton(button);
    // Set unconditionally, so a button reused from another configuration does not keep its earlier
    // image.
    button.setImage(image_);
}
