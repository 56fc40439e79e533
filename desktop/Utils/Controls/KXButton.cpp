/*
 * Ties a platform button to a replaceable cell. Press and hover events from the platform button go
 * to the cell, and a look change the cell reports comes back through cellChanged(), which applies
 * the cell to the platform button again. A click takes another path, through sendAction() to the
 * weakly held target. The delegate link and the change handler both hold a bare pointer to this
 * object, so the destructor cuts both.
 */
#include "desktop/Utils/Controls/KXButton.h"

#include "desktop/Utils/KXButtonAction.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXButton> KXButton::create(std::unique_ptr<KXBaseButtonCell> cell) {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    return std::shared_ptr<KXButton>(new KXButton(std::move(cell)));
}

KXButton::KXButton(std::unique_ptr<KXBaseButtonCell> cell) : button_(platform::ui::Backend::current().createButton()) {
    button_->setDelegate(this);
    // setCell() ignores null, so the plain cell is made here; from then on cell_ is never null and
    // the other methods use it unchecked.
    setCell(cell ? std::move(cell) : std::make_unique<KXBaseButtonCell>());
}

KXButton::~KXButton() {
    button_->setDelegate(nullptr);
    cell_->setChangeHandler(nullptr);
}

void KXButton::setCell(std::unique_ptr<KXBaseButtonCell> cell) {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (!cell) return;
    // The old cell must not call back into this button once it is replaced.
    if (cell_) cell_->setChangeHandler(nullptr);
    cell_ = std::move(cell);
    cell_->setChangeHandler([this] { cellChanged(); });
    // Installing a handler applies nothing by itself, so the new cell's look is pushed once here.
    cellChanged();
}

void KXButton::cellChanged() { cell_->apply(*button_); }

void KXButton::setExtraSpacing(double spacing) {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (spacing == extraSpacing_) return;
    extraSpacing_ = spacing;
    invalidateIntrinsicContentSize();
}

platform::ui::Size KXButton::intrinsicContentSize() const {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    auto size = cell_->cellSize(*button_);
    // Only the width grows: a cell of 80 by 24 with a spacing of 12 gives 92 by 24.
    size.width += extraSpacing_;
    return size;
}

void KXButton::setupWithButtonAction(const KXButtonAction* configuration) {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (!configuration)
        resetAction();
    else
        configuration->setupButton(*this);
}

void KXButton::setupWithAction(const KXAction* action) {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (!action) {
        resetAction();
        return;
    }
    target_ = action->weakTarget();
    action_ = action->selector();
}

void KXButton::resetAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    target_.reset();
    action_ = KXSelector();
}

bool KXButton::sendAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (!action_) return false;
    const auto target = target_.lock();
    if (!target) return false;
    const auto keep = shared_from_this();  // the action may drop this button
    // A copy, because the action may set or reset this button's action while it is running.
    const KXSelector action = action_;
    action.send(*target, this);
    return true;
}

void KXButton::buttonClicked(platform::ui::Button&) { sendAction(); }

void KXButton::buttonHighlightChanged(platform::ui::Button&, bool highlighted) { cell_->setHighlighted(highlighted); }

void KXButton::buttonHoverChanged(platform::ui::Button&, bool hovered) {
    if (hovered)
        cell_->mouseEntered();
    else
        cell_->mouseExited();
}

bool KXButton::setAttribute(const std::string& key, const std::string& value) {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (key == "__extraSpacing") {
        // Text that does not read as a number leaves the spacing as it was and returns false.
        const auto spacing = readNumber(value);
        if (spacing) setExtraSpacing(*spacing);
        return spacing.has_value();
    }
    return cell_->setAttribute(key, value);
}

std::optional<std::string> KXButton::attribute(const std::string& key) const {
    VELMORA_ASSERT_MAIN_THREAD("KXButton");
    if (key == "__extraSpacing") return std::to_string(extraSpacing_);
    return cell_->attribute(key);
}
