#pragma once
// An image view without a screen: it keeps what it was given. Encoded bytes
// are checked for a PNG, JPEG, GIF or WebP signature and, for PNG, read for
// the picture's size from its header (the GTK view decodes them fully); other
// formats have size {0, 0} here. Gives the guarantees of ImageView (see
// platform/ui/ImageView.h) as far as the bytes' header tells.

#include <memory>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ImageView.h"

namespace platform::ui::headless {

class HeadlessImageView : public ImageView {
public:
    bool setImageData(const std::vector<uint8_t>& encoded) override;
    bool setPicture(const Picture& picture) override;
    void clear() override;
    bool hasImage() const override { return hasImage_; }
    Size imageSize() const override { return size_; }
    void setScalesUp(bool scalesUp) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
        scalesUp_ = scalesUp;
    }
    bool scalesUp() const override { return scalesUp_; }
    void setCornerRadius(double radius) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
        radius_ = radius;
    }
    double cornerRadius() const override { return radius_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessImageView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    // Where the picture lies in a view of VIEW.
    Rect drawnRect(Size view) const;

private:
    Size size_;
    bool hasImage_ = false, scalesUp_ = false, hidden_ = false;
    double radius_ = 0;
};

}  // namespace platform::ui::headless
