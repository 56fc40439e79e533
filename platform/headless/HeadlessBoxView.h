#pragma once
// A box without a screen: its views and their items are plain state, and
// frames() tells where each lies in a box of a given size (boxFrames). Gives
// the guarantees of BoxView (see platform/ui/BoxView.h).

#include <memory>
#include <utility>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/BoxView.h"

namespace platform::ui::headless {

class HeadlessBoxView : public BoxView {
public:
    void setOrientation(BoxOrientation orientation) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
        orientation_ = orientation;
    }
    BoxOrientation orientation() const override { return orientation_; }
    void setSpacing(int points) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
        spacing_ = points;
    }
    void setPadding(int points) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
        padding_ = points;
    }
    void addView(std::shared_ptr<View> view, BoxItem item) override;
    void removeView(const View& view) override;
    size_t viewCount() const override { return views_.size(); }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBoxView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    std::vector<std::shared_ptr<View>> views() const;
    std::vector<Rect> frames(Size size) const;

private:
    std::vector<std::pair<std::shared_ptr<View>, BoxItem>> views_;
    BoxOrientation orientation_ = BoxOrientation::Vertical;
    int spacing_ = 0, padding_ = 0;
    bool hidden_ = false;
};

}  // namespace platform::ui::headless
