#pragma once
// A progress indicator as a GtkSpinner or a GtkProgressBar in a GtkStack (the
// style picks the page). An indeterminate bar pulses on a main-loop timer
// while animating. Gives the guarantees of ProgressIndicator (see
// platform/ui/ProgressIndicator.h).

#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"
#include "platform/ui/ProgressIndicator.h"

namespace platform::ui::gtk {

class GtkProgressIndicator : public ProgressIndicator, public GtkView {
public:
    GtkProgressIndicator();
    ~GtkProgressIndicator() override;

    void setStyle(ProgressStyle style) override;
    ProgressStyle style() const override { return style_; }
    void setIndeterminate(bool indeterminate) override;
    bool isIndeterminate() const override { return indeterminate_; }
    void setValue(double value) override;
    double value() const override { return value_; }
    void startAnimation() override;
    void stopAnimation() override;
    bool isAnimating() const override { return animating_; }
    void setHidden(bool hidden) override;
    bool isHidden() const override;
    void setInk(std::optional<Color> ink) override;
    std::optional<Color> ink() const override { return ink_; }

    GtkWidget* widget() const override { return stack_; }
    GtkWidget* nativeSpinner() const { return spinner_; }
    GtkWidget* nativeBar() const { return bar_; }

private:
    void update();

    GtkWidget* stack_;
    GtkWidget* spinner_;
    GtkWidget* bar_;
    WidgetStyle spinnerStyle_;  // the wheel's ink
    std::optional<Color> ink_;
    unsigned pulse_ = 0;
    ProgressStyle style_ = ProgressStyle::Spinner;
    double value_ = 0;
    bool indeterminate_ = false, animating_ = false;
};

}  // namespace platform::ui::gtk
