#pragma once
// A colour view without a screen: colour, subviews and frames are plain
// state, and a test clicks it as the user would. Gives the guarantees of
// ColorView (see platform/ui/ColorView.h).

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ColorView.h"

namespace platform::ui::headless {

class HeadlessColorView : public ColorView, public std::enable_shared_from_this<HeadlessColorView> {
public:
    void setDelegate(ColorViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
        delegate_ = delegate;
    }
    void setBackgroundColor(std::optional<Color> color) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
        color_ = color;
    }
    std::optional<Color> backgroundColor() const override { return color_; }
    void setCapturesClicks(bool captures) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
        captures_ = captures;
    }
    bool capturesClicks() const override { return captures_; }
    void addSubview(std::shared_ptr<View> view, const Rect& frame) override;
    void setSubviewFrame(const View& view, const Rect& frame) override;
    void removeSubview(const View& view) override;
    size_t subviewCount() const override { return subviews_.size(); }
    void setMinimumSize(std::optional<Size> size) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
        minimumSize_ = size;
    }
    std::optional<Size> minimumSize() const override { return minimumSize_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessColorView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    struct Placed {
        std::shared_ptr<View> view;
        Rect frame;
    };
    // Bottom first, as drawn.
    const std::vector<Placed>& subviews() const { return subviews_; }
    std::optional<Rect> frameOf(const View& view) const;

    // The user's side: a press on the view. True when the view took it (it
    // is shown and captures clicks); its delegate then heard of it.
    bool click();

private:
    ColorViewDelegate* delegate_ = nullptr;
    std::optional<Color> color_;
    std::optional<Size> minimumSize_;
    bool captures_ = false;
    bool hidden_ = false;
    std::vector<Placed> subviews_;
};

}  // namespace platform::ui::headless
