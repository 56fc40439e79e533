#pragma once
// A text field: a platform TextField drawn as its cell decides (see
// KXBaseTextFieldCell.h), with padding on the left and right and an optional
// automatic height. The cell's attributes are set through the field.
//
// - setAutoHeight(), setLeftPadding(), setRightPadding() store the value and
//   invalidate the intrinsic size when it changed; setHidden() when the
//   visibility changed.
// - setEditable(): the user may type into the field (off after creation).
//   Each change the user makes calls textDidChange(), on the main loop.
// - textDidChange(): tells the handler set with setTextDidChangeHandler()
//   (which may drop the field), then, with auto height on, invalidates the
//   intrinsic size (the field grows while the user types).
// - intrinsicContentSize(): zero while hidden. A wrapping cell: the frame's
//   width + both paddings, and the height the text needs at the frame's
//   width. Otherwise the text's size with both paddings added to the width.
// Main thread only.

#include <functional>
#include <memory>
#include <string>

#include "desktop/Utils/Controls/KXBaseTextFieldCell.h"
#include "desktop/Utils/Views/KXBaseView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/TextField.h"

class KXTextField : public KXBaseView, protected platform::ui::TextFieldDelegate {
public:
    // CELL (a plain cell when none) becomes the field's.
    static std::shared_ptr<KXTextField> create(std::unique_ptr<KXBaseTextFieldCell> cell = nullptr);
    ~KXTextField() override;

    KXBaseTextFieldCell& cell() const { return *cell_; }
    void setCell(std::unique_ptr<KXBaseTextFieldCell> cell);

    std::string stringValue() const { return field_->text(); }
    void setStringValue(const std::string& text);
    bool isEditable() const { return field_->isEditable(); }
    void setEditable(bool editable) {
        VELMORA_ASSERT_MAIN_THREAD("KXTextField");
        field_->setEditable(editable);
    }
    void setTextDidChangeHandler(std::function<void(KXTextField&)> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXTextField");
        textChanged_ = std::move(handler);
    }
    // Return in an editable one-line field: the field's action, which this
    // handler runs (it may drop the field).
    void setActionHandler(std::function<void(KXTextField&)> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXTextField");
        action_ = std::move(handler);
    }
    // A press on the shown text (the field neither a link nor editable): the
    // handler answers whether it took the press (false: it goes on to what
    // holds the field).
    void setMouseDownHandler(std::function<bool(KXTextField&)> handler) {
        VELMORA_ASSERT_MAIN_THREAD("KXTextField");
        mouseDown_ = std::move(handler);
    }
    // Escape in an editable one-line field; nothing here (subclasses end the edit).
    virtual void cancelOperation() {}

    bool autoHeight() const { return autoHeight_; }
    void setAutoHeight(bool autoHeight);
    double leftPadding() const { return leftPadding_; }
    void setLeftPadding(double padding);
    double rightPadding() const { return rightPadding_; }
    void setRightPadding(double padding);
    void setHidden(bool hidden) override;
    void textDidChange();

    platform::ui::Size intrinsicContentSize() const override;
    // The rectangle the cell draws the text in, within the field's bounds.
    platform::ui::Rect titleRect() const;

    bool setAttribute(const std::string& key, const std::string& value) override;
    std::optional<std::string> attribute(const std::string& key) const override;

    std::shared_ptr<platform::ui::View> platformView() const override { return field_; }
    const std::shared_ptr<platform::ui::TextField>& platformField() const { return field_; }

protected:
    explicit KXTextField(std::unique_ptr<KXBaseTextFieldCell> cell);
    void platformSetHidden(bool hidden) override { field_->setHidden(hidden); }
    void textFieldTextChanged(platform::ui::TextField&) override { textDidChange(); }
    void textFieldActivated(platform::ui::TextField&) override {
        if (action_) action_(*this);
    }
    void textFieldCancelled(platform::ui::TextField&) override { cancelOperation(); }
    bool textFieldPressed(platform::ui::TextField&) override { return mouseDown_ && mouseDown_(*this); }

private:
    void cellChanged() { cell_->apply(*field_); }

    std::shared_ptr<platform::ui::TextField> field_;
    std::unique_ptr<KXBaseTextFieldCell> cell_;
    std::function<void(KXTextField&)> textChanged_;
    std::function<void(KXTextField&)> action_;
    std::function<bool(KXTextField&)> mouseDown_;
    bool autoHeight_ = false;
    double leftPadding_ = 0, rightPadding_ = 0;
};
