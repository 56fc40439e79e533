#pragma once
// The first frame and the scroll of the list benchmarks: a shown GTK
// window's scrollable moved from top to bottom a quarter page a frame, each
// step waiting for the window's frame clock to paint. Header-only, for the benchmarks that link
// GTK; needs a display.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>

#include "platform/base/EventLoop.h"

namespace benchsupport {

struct ScrollFigures {
    double cpuPerFrameMs = 0;  // the process's processor time per scrolled frame
    long frames = 0;
};

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs the main loop until WINDOW has painted a frame and READY holds (or a minute passed).
inline void waitForFirstFrame(GtkWidget* window, const std::function<bool()>& ready) {
    auto& loop = platform::EventLoop::main();
    GdkFrameClock* clock = nullptr;
    loop.runUntil([&] { return (clock = gtk_widget_get_frame_clock(window)) != nullptr; }, std::chrono::seconds(30));
    if (!clock) return;
    long painted = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](long* count) { ++*count; }), &painted);
    loop.runUntil([&] { return painted > 0 && ready(); }, std::chrono::seconds(60));
    g_signal_handler_disconnect(clock, handler);
}

// Scrolls ADJUSTMENT of the shown WINDOW from top to bottom.
inline ScrollFigures scrollThrough(GtkWidget* window, GtkAdjustment* adjustment) {
    ScrollFigures figures;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
    long painted = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](long* count) { ++*count; }), &painted);
    auto& loop = platform::EventLoop::main();
    const double start = processCpuSeconds();
    for (;;) {
        const double page = gtk_adjustment_get_page_size(adjustment);
        const double value = gtk_adjustment_get_value(adjustment);
        const double end = gtk_adjustment_get_upper(adjustment) - page;
        if (value >= end) break;
        gtk_adjustment_set_value(adjustment, std::min(end, value + page / 4));
        const long before = painted;
        loop.runUntil([&] { return painted > before; }, std::chrono::seconds(5));
        ++figures.frames;
    }
    figures.cpuPerFrameMs = (processCpuSeconds() - start) * 1000 / std::max(1L, figures.frames);
    g_signal_handler_disconnect(clock, handler);
    return figures;
}

}  // namespace benchsupport
