#pragma once
// The window of a music pop-over: a platform pop-over window drawn as a
// rounded box with an arrow that points at the anchor (see
// KXMusicPopoverGeometry.h), holding the content view. A pop-over that closes
// on a click outside (semi-transient) takes the keyboard focus while it shows
// and hears Escape; the others leave the focus where it is. displayPopover()
// lays it out from its settings, content size and anchor. Main thread only.

#include <functional>
#include <memory>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverGeometry.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/PopoverWindow.h"

class KXBaseView;

class KXMusicPopoverWindow : private platform::ui::PopoverWindowDelegate {
public:
    KXMusicPopoverWindow();
    ~KXMusicPopoverWindow() override;
    KXMusicPopoverWindow(const KXMusicPopoverWindow&) = delete;
    KXMusicPopoverWindow& operator=(const KXMusicPopoverWindow&) = delete;

    const KXMusicPopoverSettings& settings() const { return settings_; }
    void setSettings(const KXMusicPopoverSettings& settings) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
        settings_ = settings;
    }
    platform::ui::Size popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(platform::ui::Size size) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
        contentSize_ = size;
    }
    // In screen coordinates.
    platform::ui::Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(platform::ui::Point anchor) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
        anchor_ = anchor;
    }
    platform::ui::Size arrowSize() const {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicPopoverWindow");
        return {20, 10};
    }
    void setContentView(std::shared_ptr<KXBaseView> view);

    // Places and draws the window (shown or not).
    void displayPopover();
    const KXMusicPopoverLayout& layout() const { return layout_; }

    // Shows it over the window that holds VIEW; hides it.
    void showOver(const KXBaseView& view);
    void close();
    bool isVisible() const;

    // What the pop-over hears of the user.
    std::function<void()> onMouseDownOutside;
    std::function<void()> onParentDeactivated;
    std::function<void()> onCancel;  // Escape in it, or in the window under it when it takes no keys

    platform::ui::PopoverWindow& platformWindow() const { return *window_; }

private:
    void popoverWindowDraw(platform::ui::PopoverWindow&, cairo_t* cr, platform::ui::Size size) override;
    void popoverWindowMouseDownOutside(platform::ui::PopoverWindow&) override;
    void popoverWindowParentDeactivated(platform::ui::PopoverWindow&) override;
    void popoverWindowCancelled(platform::ui::PopoverWindow&) override;

    std::shared_ptr<platform::ui::PopoverWindow> window_;
    std::shared_ptr<KXBaseView> content_;
    KXMusicPopoverSettings settings_ = KXMusicPopoverSettings::defaultSettings();
    platform::ui::Size contentSize_;
    platform::ui::Point anchor_;
    KXMusicPopoverLayout layout_;
};
