#pragma once
// A colour view as a GtkEventBox holding a GtkFixed: the fill is painted with
// cairo under the fixed's children, which sit at their frames. Gives the
// guarantees of ColorView (see platform/ui/ColorView.h): with capturesClicks
// on, the event box lies above its children and takes every press in its
// area; a press then reaches the delegate on the GLib main context. With a
// minimum size set, the fixed asks for that size alone (its children are
// still given their frames, cut at its edge).

#include <memory>
#include <optional>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/ColorView.h"

typedef struct _cairo cairo_t;
typedef union _GdkEvent GdkEvent;

namespace platform::ui::gtk {

class GtkColorView : public ColorView, public GtkView, public std::enable_shared_from_this<GtkColorView> {
public:
    GtkColorView();
    ~GtkColorView() override;

    void setDelegate(ColorViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkColorView");
        delegate_ = delegate;
    }
    void setBackgroundColor(std::optional<Color> color) override;
    std::optional<Color> backgroundColor() const override { return color_; }
    void setCapturesClicks(bool captures) override;
    bool capturesClicks() const override { return captures_; }
    void addSubview(std::shared_ptr<View> view, const Rect& frame) override;
    void setSubviewFrame(const View& view, const Rect& frame) override;
    void removeSubview(const View& view) override;
    size_t subviewCount() const override { return subviews_.size(); }
    void setMinimumSize(std::optional<Size> size) override;
    std::optional<Size> minimumSize() const override { return minimumSize_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return box_; }

private:
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);
    static int onPress(GtkWidget*, GdkEvent*, void* self);

    GtkWidget* box_;
    GtkWidget* fixed_;
    ColorViewDelegate* delegate_ = nullptr;
    std::optional<Color> color_;
    std::optional<Size> minimumSize_;
    bool captures_ = false;
    std::vector<std::shared_ptr<View>> subviews_;
};

}  // namespace platform::ui::gtk
