#pragma once
// Button configurations: an action (target and selector) and, with it, a
// title or an image, applied to a KXButton with setupButton() (or the
// button's setupWithButtonAction()). A configuration holds its action
// (shared); the button it sets up holds the target weakly, as always.
// Main thread only.

#include <memory>
#include <string>

#include "desktop/Utils/KXAction.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Drawing.h"

class KXButton;

class KXButtonAction {
public:
    static std::shared_ptr<KXButtonAction> actionWithTarget(std::weak_ptr<KXActionTarget> target, KXSelector selector);
    static std::shared_ptr<KXButtonAction> actionWithBaseAction(std::shared_ptr<KXAction> baseAction);

    explicit KXButtonAction(std::shared_ptr<KXAction> baseAction) : baseAction_(std::move(baseAction)) {}
    virtual ~KXButtonAction() = default;

    const std::shared_ptr<KXAction>& baseAction() const { return baseAction_; }
    void setBaseAction(std::shared_ptr<KXAction> action) {
        VELMORA_ASSERT_MAIN_THREAD("KXButtonAction");
        baseAction_ = std::move(action);
    }

    // Binds BUTTON to the base action (none: clears its target and action).
    virtual void setupButton(KXButton& button) const;

private:
    std::shared_ptr<KXAction> baseAction_;
};

class KXButtonActionWithTitle : public KXButtonAction {
public:
    static std::shared_ptr<KXButtonActionWithTitle> actionWithTarget(std::weak_ptr<KXActionTarget> target,
                                                                     KXSelector selector, std::string title);
    static std::shared_ptr<KXButtonActionWithTitle> actionWithBaseAction(std::shared_ptr<KXAction> baseAction,
                                                                         std::string title);

    KXButtonActionWithTitle(std::shared_ptr<KXAction> baseAction, std::string title)
        : KXButtonAction(std::move(baseAction)), title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title) {
        VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithTitle");
        title_ = std::move(title);
    }
    // The base set-up, then the title (an empty one when none).
    void setupButton(KXButton& button) const override;

private:
    std::string title_;
};

class KXButtonActionWithImage : public KXButtonAction {
public:
    static std::shared_ptr<KXButtonActionWithImage> actionWithTarget(std::weak_ptr<KXActionTarget> target,
                                                                     KXSelector selector, platform::ui::Image image);
    static std::shared_ptr<KXButtonActionWithImage> actionWithBaseAction(std::shared_ptr<KXAction> baseAction,
                                                                         platform::ui::Image image);

    KXButtonActionWithImage(std::shared_ptr<KXAction> baseAction, platform::ui::Image image)
        : KXButtonAction(std::move(baseAction)), image_(std::move(image)) {}

    const platform::ui::Image& image() const { return image_; }
    void setImage(platform::ui::Image image) {
        VELMORA_ASSERT_MAIN_THREAD("KXButtonActionWithImage");
        image_ = std::move(image);
    }
    // The base set-up, then the image (an empty one clears it).
    void setupButton(KXButton& button) const override;

private:
    platform::ui::Image image_;
};
