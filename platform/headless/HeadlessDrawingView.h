#pragma once
// A drawing view without a screen: render() has the owner draw into a cairo
// image of a given size (so a test can read its pixels), and a test moves the
// mouse in, over and out and presses its button as the user would. Gives the
// guarantees of DrawingView (see platform/ui/DrawingView.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/DrawingView.h"

namespace platform::ui::headless {

// DRAW's drawing into a cairo image of SIZE (each side clamped into 0…8192):
// 0xAARRGGBB pixels (premultiplied), row by row.
std::vector<uint32_t> renderWithCairo(Size size, const std::function<void(cairo_t*, Size)>& draw);

class HeadlessDrawingView : public DrawingView, public std::enable_shared_from_this<HeadlessDrawingView> {
public:
    void setDelegate(DrawingViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
        delegate_ = delegate;
    }
    void setNeedsDisplay() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
        ++displayRequests_;
    }
    void setTracksMouse(bool tracks) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
        tracksMouse_ = tracks;
    }
    bool tracksMouse() const override { return tracksMouse_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessDrawingView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    int displayRequests() const { return displayRequests_; }
    // The owner's drawing at SIZE: 0xAARRGGBB pixels (premultiplied), row by row.
    std::vector<uint32_t> render(Size size);

    // The user's side: false when nothing was reported (hidden, not tracking,
    // or a move or exit without an entry). A press of the first button needs
    // no entry before it.
    bool mouseEnter(Point point);
    bool mouseMove(Point point);
    bool mouseExit();
    bool mouseDown(Point point);

private:
    DrawingViewDelegate* delegate_ = nullptr;
    int displayRequests_ = 0;
    bool tracksMouse_ = false, hidden_ = false, inside_ = false;
};

}  // namespace platform::ui::headless
