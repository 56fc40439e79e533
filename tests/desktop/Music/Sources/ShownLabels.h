#pragma once
// What the music window's tests read of its labels at the desktop's text
// sizes: each label the window shows (where it lies, what it needs, whether
// its text is ellipsized or cut by what holds it), the property that every
// label fits, and the text size set as the desktop sets it for GTK.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWindow.h"

namespace shownlabels {

// A label the window shows: where it lies in the window, what it needs.
struct ShownLabel {
    std::string text;
    GtkWidget* widget = nullptr;
    GdkRectangle at{};                        // in the window
    GdkRectangle shown{};                     // the part in sight (within what scrolls it)
    int naturalWidth = 0, naturalHeight = 0;  // the width only for a label on one line
    bool wraps = false, ellipsized = false;
    bool cutByHolder = false;  // a holder's allocation (below any scrolling one) leaves part of it out
    std::string describe() const {
        std::ostringstream out;
        out << '"' << text << "\" at " << at.x << "," << at.y << " " << at.width << "x" << at.height << " needing "
            << naturalWidth << "x" << naturalHeight;
        return out.str();
    }
};

inline void collectLabels(GtkWidget* widget, GtkWidget* top, std::vector<ShownLabel>& labels) {
    if (!gtk_widget_is_drawable(widget)) return;
    if (GTK_IS_LABEL(widget) && *gtk_label_get_text(GTK_LABEL(widget))) {
        ShownLabel label;
        label.text = gtk_label_get_text(GTK_LABEL(widget));
        label.widget = widget;
        GtkAllocation own{};
        gtk_widget_get_allocation(widget, &own);
        gtk_widget_translate_coordinates(widget, top, 0, 0, &label.at.x, &label.at.y);
        label.at.width = own.width;
        label.at.height = own.height;
        label.wraps = gtk_label_get_line_wrap(GTK_LABEL(widget));
        int minimum = 0;
        if (!label.wraps) gtk_widget_get_preferred_width(widget, &minimum, &label.naturalWidth);
        gtk_widget_get_preferred_height_for_width(widget, own.width, &minimum, &label.naturalHeight);
        label.ellipsized = pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(widget)));
        // Every holder up to the first that scrolls (what it scrolls is not
        // cut) shows the label whole; of a scrolled label only the part in
        // sight shows (none: it is not shown).
        label.shown = label.at;
        for (GtkWidget* holder = gtk_widget_get_parent(widget); holder; holder = gtk_widget_get_parent(holder)) {
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(holder, top, 0, 0, &x, &y);
            const GdkRectangle bounds{x, y, gtk_widget_get_allocated_width(holder),
                                      gtk_widget_get_allocated_height(holder)};
            if (GTK_IS_SCROLLABLE(holder)) {
                if (!gdk_rectangle_intersect(&label.shown, &bounds, &label.shown)) return;
                break;
            }
            GdkRectangle inside{};
            if (!gdk_rectangle_intersect(&label.at, &bounds, &inside) || inside.width != label.at.width ||
                inside.height != label.at.height)
                label.cutByHolder = true;
        }
        labels.push_back(label);
    }
    if (!GTK_IS_CONTAINER(widget)) return;
    std::pair<GtkWidget*, std::vector<ShownLabel>*> walk{top, &labels};
    gtk_container_forall(  // the containers' own parts too (a button's label)
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer into) {
            auto* walk = static_cast<std::pair<GtkWidget*, std::vector<ShownLabel>*>*>(into);
            collectLabels(child, walk->first, *walk->second);
        },
        &walk);
}

// The toplevel widget of WINDOW.
inline GtkWidget* topOf(platform::ui::Window& window) {
    return GTK_WIDGET(dynamic_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow());
}

// The labels the toplevel TOP (a window, a pop-over) shows now. COVERS lie
// over what is beside them by design (a panel that slides over the top of a
// screen): a label of another widget that lies under one, whole or in part,
// is not shown.
inline std::vector<ShownLabel> shownLabels(GtkWidget* top, const std::vector<GtkWidget*>& covers = {}) {
    std::vector<ShownLabel> labels;
    collectLabels(top, top, labels);
    for (GtkWidget* cover : covers) {
        if (!gtk_widget_is_drawable(cover)) continue;
        GdkRectangle over{0, 0, gtk_widget_get_allocated_width(cover), gtk_widget_get_allocated_height(cover)};
        gtk_widget_translate_coordinates(cover, top, 0, 0, &over.x, &over.y);
        std::erase_if(labels, [&](const ShownLabel& label) {
            return !gtk_widget_is_ancestor(label.widget, cover) &&
                   gdk_rectangle_intersect(&label.shown, &over, nullptr);
        });
    }
    return labels;
}

// Whether a page of a stack in WIDGET is sliding in or out.
inline bool pageSliding(GtkWidget* widget) {
    if (GTK_IS_STACK(widget) && gtk_stack_get_transition_running(GTK_STACK(widget))) return true;
    if (!GTK_IS_CONTAINER(widget)) return false;
    bool sliding = false;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer into) { *static_cast<bool*>(into) |= pageSliding(child); }, &sliding);
    return sliding;
}

// Each label of SCREEN, shown by TOP, fits: as large as it needs, nothing
// ellipsized or cut by what holds it, no two overlapping, TOP within its
// monitor's work area.
inline void expectEveryLabelFits(const std::string& screen, GtkWidget* top, const std::vector<ShownLabel>& labels) {
    SCOPED_TRACE(screen);
    EXPECT_FALSE(labels.empty());
    for (const auto& label : labels) {
        EXPECT_GE(label.at.width, label.naturalWidth) << label.describe();
        EXPECT_GE(label.at.height, label.naturalHeight) << label.describe();
        EXPECT_FALSE(label.ellipsized) << label.describe();
        EXPECT_FALSE(label.cutByHolder) << label.describe();
    }
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j)
            EXPECT_FALSE(gdk_rectangle_intersect(&labels[i].shown, &labels[j].shown, nullptr))
                << labels[i].describe() << " overlaps " << labels[j].describe();
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(top)),
                             &area);
    EXPECT_LE(gtk_widget_get_allocated_width(top), area.width);
    EXPECT_LE(gtk_widget_get_allocated_height(top), area.height);
}

// The desktop's text size as it reaches GTK: GDK_DPI_SCALE times the
// screen's resolution (1: none), which GTK reads again whenever the
// resolution setting is given (here: the same resolution again).
inline void useTextScale(double scale) {
    if (scale == 1)
        g_unsetenv("GDK_DPI_SCALE");
    else
        g_setenv("GDK_DPI_SCALE", std::to_string(scale).c_str(), TRUE);
    GtkSettings* settings = gtk_settings_get_default();
    int dpi = 0;
    g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
    g_object_set(settings, "gtk-xft-dpi", dpi, nullptr);
}

// The monitor is as large as the run asked (VELMORA_TEST_SCREEN, as
// WIDTHxHEIGHTxDEPTH, given to the test's own X server; tests/support/display):
// a property that must hold on a smaller monitor is seen to run on one.
inline void expectScreenAsAsked() {
    const char* asked = std::getenv("VELMORA_TEST_SCREEN");
    if (!asked) return;
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(asked, "%dx%d", &width, &height), 2) << asked;
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &monitor);
    EXPECT_EQ(monitor.width, width) << "the monitor is not the one asked for";
    EXPECT_EQ(monitor.height, height) << "the monitor is not the one asked for";
}

// The labels TOP shows (beside COVERS, as shownLabels() takes them) once it
// has laid them out: no page is sliding, and read after a frame of it was
// drawn they agree with those read before that frame (empty when they never
// settle within LIMIT).
inline std::vector<ShownLabel> settledLabels(GtkWidget* top, const std::vector<GtkWidget*>& covers = {},
                                             std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto& loop = platform::EventLoop::main();
    if (!loop.runUntil([&] { return gtk_widget_get_mapped(top) && gtk_widget_get_frame_clock(top); }, limit)) {
        ADD_FAILURE() << "the window never showed";
        return {};
    }
    GdkFrameClock* clock = gtk_widget_get_frame_clock(top);
    int frames = 0, readAt = -1;
    const gulong painted =
        g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, int* count) { ++*count; }), &frames);
    std::string last;
    std::vector<ShownLabel> labels;
    const bool settled = loop.runUntil(
        [&] {
            if (frames == readAt) return false;  // no frame since the last read
            if (pageSliding(top)) {
                gtk_widget_queue_draw(top);
                return false;
            }
            labels = shownLabels(top, covers);
            std::string now;
            for (const auto& label : labels) now += label.describe() + (label.ellipsized ? " ellipsized\n" : "\n");
            const bool same = !labels.empty() && now == last;
            last = now;
            readAt = frames;
            gtk_widget_queue_draw(top);  // asks for the next frame
            return same;
        },
        limit);
    g_signal_handler_disconnect(clock, painted);
    EXPECT_TRUE(settled) << "the labels never settled";
    return settled ? labels : std::vector<ShownLabel>{};
}

// Larger text, larger labels: each text of a screen in LARGER (by screen)
// needs and takes more height than the same text of the screen in PLAIN; at
// least AT_LEAST texts compared.
using LabelsByScreen = std::map<std::string, std::vector<ShownLabel>>;
inline void expectLabelsGrow(const LabelsByScreen& plain, const LabelsByScreen& larger, int atLeast) {
    int compared = 0;
    for (const auto& [screen, labels] : larger) {
        const auto before = plain.find(screen);
        if (before == plain.end()) continue;
        for (const auto& label : labels) {
            const auto same = std::find_if(before->second.begin(), before->second.end(),
                                           [&](const ShownLabel& l) { return l.text == label.text; });
            if (same == before->second.end()) continue;
            EXPECT_GT(label.naturalHeight, same->naturalHeight) << screen << ": " << label.describe();
            EXPECT_GT(label.at.height, same->at.height) << screen << ": " << label.describe();
            ++compared;
        }
    }
    EXPECT_GE(compared, atLeast);
}

}  // namespace shownlabels
