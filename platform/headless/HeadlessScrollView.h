#pragma once
// A scroll view without a screen: its size (240 × 240 at first) and offset are
// plain state, and a test scrolls it as the user would. Gives the guarantees
// of ScrollView (see platform/ui/ScrollView.h).

#include <memory>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ScrollView.h"

namespace platform::ui::headless {

class HeadlessScrollView : public ScrollView, public std::enable_shared_from_this<HeadlessScrollView> {
public:
    void setDelegate(ScrollViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
        delegate_ = delegate;
    }
    void setDocumentView(std::shared_ptr<View> view, Size size) override;
    void setDocumentSize(Size size) override;
    Size documentSize() const override { return documentSize_; }
    Point scrollOffset() const override { return offset_; }
    void scrollTo(Point offset) override;
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessScrollView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    std::shared_ptr<View> documentView() const { return document_; }
    void setViewSize(Size size);
    // The user's side: false when hidden.
    bool scrollBy(double dx, double dy);

private:
    Point clamped(Point offset) const;

    ScrollViewDelegate* delegate_ = nullptr;
    std::shared_ptr<View> document_;
    Size documentSize_, viewSize_{240, 240};
    Point offset_;
    bool hidden_ = false;
};

}  // namespace platform::ui::headless
