#pragma once
// A separator as a GtkDrawingArea stroking one cairo line. Gives the
// guarantees of SeparatorView (see platform/ui/SeparatorView.h).

#include <optional>

#include "platform/gtk/GtkView.h"
#include "platform/ui/SeparatorView.h"

typedef struct _cairo cairo_t;

namespace platform::ui::gtk {

class GtkSeparatorView : public SeparatorView, public GtkView {
public:
    GtkSeparatorView();
    ~GtkSeparatorView() override;

    void setLineColor(std::optional<Color> color) override;
    std::optional<Color> lineColor() const override { return color_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return area_; }

private:
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);

    GtkWidget* area_;
    std::optional<Color> color_;
};

}  // namespace platform::ui::gtk
