#pragma once
// A push button: a platform Button that shows what its cell decides (see
// KXBaseButtonCell.h) and, when clicked, sends its action to its target.
// Interface-file attribute: "__extraSpacing" (points added to the intrinsic
// width); the cell's attributes are set through the button too.
//
// Guarantees:
// - Main thread only.
// - The target is never retained: a click with the target gone does nothing.
//   The target is held for the length of the action, so the action may drop
//   the button or the target.
// - The cell follows the mouse: pressed (highlighted) while held down,
//   hovered while the pointer is inside when the cell tracks the mouse.

#include <memory>
#include <optional>
#include <string>

#include "desktop/Utils/KXAction.h"
#include "desktop/Utils/Controls/KXBaseButtonCell.h"
#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/ui/Button.h"
#include "platform/base/MainThreadChecker.h"

class KXButtonAction;

class KXButton : public KXBaseView, public KXActionSender, private platform::ui::ButtonDelegate {
public:
    // CELL (a plain cell when none) becomes the button's.
    static std::shared_ptr<KXButton> create(std::unique_ptr<KXBaseButtonCell> cell = nullptr);
    ~KXButton() override;

    KXBaseButtonCell& cell() const { return *cell_; }
    void setCell(std::unique_ptr<KXBaseButtonCell> cell);

    std::string title() const { return cell_->title(); }
    void setTitle(const std::string& title) {
        VELMORA_ASSERT_MAIN_THREAD("KXButton");
        cell_->setTitle(title);
    }
    platform::ui::Image image() const { return cell_->image(); }
    void setImage(const platform::ui::Image& image) {
        VELMORA_ASSERT_MAIN_THREAD("KXButton");
        cell_->setImage(image);
    }
    int state() const { return cell_->state(); }
    void setState(int state) {
        VELMORA_ASSERT_MAIN_THREAD("KXButton");
        cell_->setState(state);
    }
    bool isEnabled() const { return cell_->isEnabled(); }
    void setEnabled(bool enabled) {
        VELMORA_ASSERT_MAIN_THREAD("KXButton");
        cell_->setEnabled(enabled);
    }

    double extraSpacing() const { return extraSpacing_; }
    void setExtraSpacing(double spacing);
    // The cell's size with the extra spacing added to the width.
    platform::ui::Size intrinsicContentSize() const override;

    // Target and action.
    std::shared_ptr<KXActionTarget> target() const { return target_.lock(); }
    void setTarget(std::weak_ptr<KXActionTarget> target) {
        VELMORA_ASSERT_MAIN_THREAD("KXButton");
        target_ = std::move(target);
    }
    const KXSelector& action() const { return action_; }
    void setAction(KXSelector action) {
        VELMORA_ASSERT_MAIN_THREAD("KXButton");
        action_ = std::move(action);
    }
    // Null resets; otherwise CONFIGURATION sets the button up.
    void setupWithButtonAction(const KXButtonAction* configuration);
    // Null resets; otherwise the target and action become ACTION's.
    void setupWithAction(const KXAction* action);
    void resetAction();
    // What a click does: sends the action to the target; false when either is
    // missing or the target is gone.
    bool sendAction();

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

    std::shared_ptr<platform::ui::View> platformView() const override { return button_; }
    const std::shared_ptr<platform::ui::Button>& platformButton() const { return button_; }

protected:
    explicit KXButton(std::unique_ptr<KXBaseButtonCell> cell);
    void platformSetHidden(bool hidden) override { button_->setHidden(hidden); }

private:
    void cellChanged();
    void buttonClicked(platform::ui::Button&) override;
    void buttonHighlightChanged(platform::ui::Button&, bool highlighted) override;
    void buttonHoverChanged(platform::ui::Button&, bool hovered) override;

    std::shared_ptr<platform::ui::Button> button_;
    std::unique_ptr<KXBaseButtonCell> cell_;
    double extraSpacing_ = 0;
    std::weak_ptr<KXActionTarget> target_;
    KXSelector action_;
};
