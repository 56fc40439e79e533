#pragma once
// A gradient view as a GtkDrawingArea painted with a cairo linear pattern.
// Gives the guarantees of GradientView (see platform/ui/GradientView.h).

#include <optional>

#include "platform/gtk/GtkView.h"
#include "platform/ui/GradientView.h"

typedef struct _cairo cairo_t;

namespace platform::ui::gtk {

class GtkGradientView : public GradientView, public GtkView {
public:
    GtkGradientView();
    ~GtkGradientView() override;

    void setColors(std::optional<Color> start, std::optional<Color> end) override;
    std::optional<Color> startColor() const override { return start_; }
    std::optional<Color> endColor() const override { return end_; }
    void setAngle(double degrees) override;
    double angle() const override { return angle_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;

    GtkWidget* widget() const override { return area_; }

private:
    static int onDraw(GtkWidget*, cairo_t* cr, void* self);

    GtkWidget* area_;
    std::optional<Color> start_, end_;
    double angle_ = 0;
};

}  // namespace platform::ui::gtk
