#pragma once
// A scroll view as a GtkScrolledWindow holding a GtkViewport, in which the
// document view's widget keeps the size it is given; scrollers appear only
// when needed. Gives the guarantees of ScrollView (see platform/ui/ScrollView.h).

#include <array>
#include <memory>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/ScrollView.h"

typedef struct _GtkAdjustment GtkAdjustment;

namespace platform::ui::gtk {

class GtkScrollView : public ScrollView, public GtkView, public std::enable_shared_from_this<GtkScrollView> {
public:
    GtkScrollView();
    ~GtkScrollView() override;

    void setDelegate(ScrollViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkScrollView");
        delegate_ = delegate;
    }
    void setDocumentView(std::shared_ptr<View> view, Size size) override;
    void setDocumentSize(Size size) override;
    Size documentSize() const override { return documentSize_; }
    Point scrollOffset() const override;
    void scrollTo(Point offset) override;
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return scrolled_; }

private:
    static void onScrolled(void* adjustment, void* self);

    GtkWidget* scrolled_;
    GtkWidget* viewport_;
    std::array<GtkAdjustment*, 2> adjustments_{};  // horizontal, vertical
    ScrollViewDelegate* delegate_ = nullptr;
    std::shared_ptr<View> document_;
    Size documentSize_;
};

}  // namespace platform::ui::gtk
