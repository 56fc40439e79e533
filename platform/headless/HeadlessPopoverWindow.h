#pragma once
// A pop-over window without a screen: its frame, content and visibility are
// plain state, render() has the owner draw it, and a test presses the mouse
// elsewhere or deactivates the parent window as the user would. Gives the
// guarantees of PopoverWindow (see platform/ui/PopoverWindow.h).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/PopoverWindow.h"

namespace platform::ui::headless {

class HeadlessPopoverWindow : public PopoverWindow, public std::enable_shared_from_this<HeadlessPopoverWindow> {
public:
    void setDelegate(PopoverWindowDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        delegate_ = delegate;
    }
    void setContentView(std::shared_ptr<View> view, const Rect& frame) override;
    void setFrame(const Rect& frame) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        frame_ = frame;
    }
    Rect frame() const override { return frame_; }
    void setIgnoresMouseEvents(bool ignores) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        ignoresMouse_ = ignores;
    }
    void setHasShadow(bool shadow) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        shadow_ = shadow;
    }
    void setWatchesMouseDowns(bool watches) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        watches_ = watches;
    }
    void setTakesFocus(bool takes) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        takesFocus_ = takes;
    }
    void setTitle(const std::string& title) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        title_ = title;
    }
    const std::string& title() const { return title_; }
    void showOver(const View& view) override;
    void hide() override;
    bool isVisible() const override { return parentView_ != nullptr; }
    void setNeedsDisplay() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessPopoverWindow");
        ++displayRequests_;
    }

    std::shared_ptr<View> contentView() const { return content_; }
    Rect contentFrame() const { return contentFrame_; }
    const View* parentView() const { return parentView_; }
    bool ignoresMouseEvents() const { return ignoresMouse_; }
    bool hasShadow() const { return shadow_; }
    bool watchesMouseDowns() const { return watches_; }
    // Shown with takesFocus on: the keyboard's keys come here.
    bool hasFocus() const { return takesFocus_ && isVisible(); }
    int displayRequests() const { return displayRequests_; }
    // The owner's drawing at the window's size.
    std::vector<uint32_t> render();

    // The user's side: a left or right press in another window of the
    // program (false when not watched), the parent window deactivated
    // (false when not shown).
    bool pressElsewhere();
    bool deactivateParent();
    // Escape (false when the window does not hold the focus).
    bool pressEscape();
    // Escape in the window it is shown over, which nothing there takes
    // (false when this window takes the focus or is not shown).
    bool pressEscapeInParent();

private:
    std::string title_;
    PopoverWindowDelegate* delegate_ = nullptr;
    std::shared_ptr<View> content_;
    Rect frame_, contentFrame_;
    const View* parentView_ = nullptr;
    int displayRequests_ = 0;
    bool ignoresMouse_ = false, shadow_ = false, watches_ = false, takesFocus_ = false;
};

}  // namespace platform::ui::headless
