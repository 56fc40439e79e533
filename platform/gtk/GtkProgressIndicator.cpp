/*
 * Shows progress as a spinning wheel or a bar, two pages of one stack. The setters for style,
 * mode, value and animation store their field and then call update(), which brings the visible
 * page, the spinner and the bar's pulse timer into line with all those fields together, so they
 * can be called in any order. The ink takes its own path, as a style rule loaded on the spinner.
 */
#include "platform/gtk/GtkProgressIndicator.h"

#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkProgressIndicator::GtkProgressIndicator() {
    stack_ = gtk_stack_new();
    // Turns the floating reference into one this object owns, so a container that drops the stack
    // does not free it.
    g_object_ref_sink(stack_);
    // Sized by the page shown: a small spinner is not widened to the bar's minimum width.
    gtk_stack_set_homogeneous(GTK_STACK(stack_), FALSE);
    spinner_ = gtk_spinner_new();
    // The wheel keeps its ink whatever the theme (a high-contrast inverse
    // theme would draw it near-white on the views' white) and when the window
    // is not the active one.
    spinnerStyle_.attach(spinner_);
    setInk(std::nullopt);
    bar_ = gtk_progress_bar_new();
    gtk_widget_set_valign(bar_, GTK_ALIGN_CENTER);
    gtk_stack_add_named(GTK_STACK(stack_), spinner_, "spinner");
    gtk_stack_add_named(GTK_STACK(stack_), bar_, "bar");
    showOnlyOnRequest(stack_);
    update();
}

GtkProgressIndicator::~GtkProgressIndicator() {
    // The timer's callback holds a bare pointer to the bar, so it has to go before the stack and
    // its pages are released.
    if (pulse_) EventLoop::main().remove(pulse_);
    detachAndRelease(stack_);
}

void GtkProgressIndicator::setInk(std::optional<Color> ink) {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    ink_ = ink;
    spinnerStyle_.load("spinner, spinner:backdrop { color: " + cssColor(ink.value_or(fixedInk())) + "; }");
}

void GtkProgressIndicator::setStyle(ProgressStyle style) {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    style_ = style;
    update();
}

void GtkProgressIndicator::setIndeterminate(bool indeterminate) {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    indeterminate_ = indeterminate;
    update();
}

void GtkProgressIndicator::setValue(double value) {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    value_ = progressValue(value);
    update();
}

void GtkProgressIndicator::startAnimation() {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    animating_ = true;
    update();
}

void GtkProgressIndicator::stopAnimation() {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    animating_ = false;
    update();
}

void GtkProgressIndicator::update() {
    gtk_stack_set_visible_child(GTK_STACK(stack_), style_ == ProgressStyle::Spinner ? spinner_ : bar_);
    if (animating_ && style_ == ProgressStyle::Spinner)
        gtk_spinner_start(GTK_SPINNER(spinner_));
    else
        gtk_spinner_stop(GTK_SPINNER(spinner_));
    const bool pulses = animating_ && style_ == ProgressStyle::Bar && indeterminate_;
    // The timer's id doubles as the running flag, with 0 for none. Repeated updates therefore
    // never add a second timer, and switching a pulsing bar to the spinner style removes the one
    // it had.
    if (pulses && !pulse_) {
        pulse_ = EventLoop::main().addTimer(std::chrono::milliseconds(100), [bar = bar_] {
            gtk_progress_bar_pulse(GTK_PROGRESS_BAR(bar));
            return true;
        });
    } else if (!pulses && pulse_) {
        EventLoop::main().remove(pulse_);
        pulse_ = 0;
    }
    // Setting a fraction would end GTK's pulsing mode, so it is skipped while indeterminate;
    // value_ is kept and reaches the bar once setIndeterminate(false) updates it.
    if (!indeterminate_) gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_), value_);
}

void GtkProgressIndicator::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    gtk_widget_set_visible(stack_, !hidden);
}

bool GtkProgressIndicator::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkProgressIndicator");
    return !gtk_widget_get_visible(stack_);
}

}  // namespace platform::ui::gtk
