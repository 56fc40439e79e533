#pragma once
// The first frame and the scroll of the list benchmarks: a shown GTK
// window's scrollable moved from top to bottom a quarter page a frame, each
// step waiting for the window's frame clock to paint; and a list's whole run
// (ListRun): the first frame, the rows it shows checked, the scroll, the
// rows shown at the bottom checked, with the processor time and threads of
// the whole process meanwhile; and the rounds of such runs, each in a child
// of its own (ListRounds), with their ratios. Header-only, for the
// benchmarks that link GTK; needs a display.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/Rounds.h"
#include "bench/support/ShownTexts.h"
#include "bench/support/Verdict.h"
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

// What a list's run answers (trivially copyable: it crosses a pipe from
// the child that ran it).
struct ListFigures {
    double firstFrameMs = 0, firstFrameCpuMs = 0;  // from the window's making to its first frame
    double cpuPerFrameMs = 0;                      // the scroll's processor time per frame
    double cpuMs = 0;  // the first frame's and the scroll's processor time (the checks' not counted)
    long rowsMade = 0, frames = 0, threads = 0;
    bool shownRight = false;  // the list's first rows shown at its top, its last at its bottom
};

// One list's run in this process, from its making (the clocks start with
// this object, before the window is made) to the end of its scroll.
class ListRun {
public:
    ListRun() : started_(std::chrono::steady_clock::now()), startedCpu_(processCpuSeconds()) {}

    // Waits for WINDOW's first frame with the list's ADJUSTMENT filled,
    // checks the rows shown (ROWS in all, TITLE naming each), scrolls to the
    // bottom and checks them again. OURS: what is shown is our side's, which
    // --broken-on-purpose spoils before the checks. ROWSMADE: the row
    // widgets the list made, read at the end.
    ListFigures measure(GtkWidget* window, GtkAdjustment* adjustment, size_t rows,
                        const std::function<std::string(size_t)>& title, bool ours,
                        const std::function<long()>& rowsMade) {
        ListFigures figures;
        waitForFirstFrame(
            window, [&] { return gtk_adjustment_get_upper(adjustment) > gtk_adjustment_get_page_size(adjustment); });
        figures.firstFrameMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
        figures.firstFrameCpuMs = (processCpuSeconds() - startedCpu_) * 1000;
        // The rows a page shows whole, at least (the last one may be cut).
        const double rowHeight = gtk_adjustment_get_upper(adjustment) / double(std::max<size_t>(rows, 1));
        const size_t least =
            static_cast<size_t>(std::max(1.0, gtk_adjustment_get_page_size(adjustment) / rowHeight - 1));
        Verdict verdict;
        const auto check = [&](bool atEnd, const char* what) {
            std::vector<std::string> texts = shownTexts(window);
            if (ours) spoil(texts);
            return showsRows(verdict, texts, rows, title, least, atEnd, what);
        };
        const bool top = check(false, "the first frame");
        const auto scrolled = scrollThrough(window, adjustment);
        const bool bottom = check(true, "the bottom of the list");
        figures.cpuPerFrameMs = scrolled.cpuPerFrameMs;
        figures.frames = scrolled.frames;
        figures.shownRight = top && bottom && scrolled.frames > 0;
        figures.rowsMade = rowsMade();
        figures.cpuMs = figures.firstFrameCpuMs + figures.cpuPerFrameMs * double(figures.frames);
        figures.threads = threads_.count();
        return figures;
    }

private:
    std::chrono::steady_clock::time_point started_;
    double startedCpu_;
    ThreadsAtWork threads_;
};

// One list's rounds, each run by RUN in a child forked for it (so that its
// peak memory, whole, is its own): the figures of each round, the most
// threads, and whether every round showed the right rows. Call runOnce()
// while this process has one thread.
struct ListRounds {
    const char* name;
    std::function<ListFigures()> run;
    std::vector<double> firstFrameMs{}, firstFrameCpuMs{}, cpuPerFrameMs{}, cpuMs{}, peakKiB{};
    long threads = 0, rowsMade = 0, frames = 0;
    bool shownRight = true;

    void runOnce() {
        const auto [figures, peak] = inChild(run);
        firstFrameMs.push_back(figures.firstFrameMs);
        firstFrameCpuMs.push_back(figures.firstFrameCpuMs);
        cpuPerFrameMs.push_back(figures.cpuPerFrameMs);
        cpuMs.push_back(figures.cpuMs);
        peakKiB.push_back(double(peak));
        threads = std::max(threads, figures.threads);
        rowsMade = figures.rowsMade;
        frames = figures.frames;
        shownRight = shownRight && figures.shownRight;
    }
    void print() const {
        std::printf("  %s:\n    first frame %s (processor %s), processor per scrolled frame %s\n", name,
                    describe(spreadOf(firstFrameMs), "ms", 1).c_str(),
                    describe(spreadOf(firstFrameCpuMs), "ms", 1).c_str(),
                    describe(spreadOf(cpuPerFrameMs), "ms", 3).c_str());
        std::printf("    processor time of the run %s, %ld threads, peak whole %s; %ld row views made, %ld frames\n",
                    describe(spreadOf(cpuMs), "ms", 1).c_str(), threads, describe(spreadOf(peakKiB), "KiB", 0).c_str(),
                    rowsMade, frames);
    }
};

// ROUNDS rounds of LISTS taking turns, after one run of the first that is
// not counted: the first GTK program of a run fills caches (fonts, icons)
// the later ones find, which would count against whichever list ran first.
inline void runListRounds(const std::vector<ListRounds*>& lists, int rounds) {
    if (lists.empty()) return;
    (void)inChild(lists.front()->run);
    for (int round = 0; round < rounds; ++round)
        for (ListRounds* list : lists) list->runOnce();
}

// The ratio line of REFERENCE over OURS (NAMES says which), through VERDICT.
inline void printListRatios(Verdict& verdict, const char* names, const ListRounds& reference, const ListRounds& ours) {
    verdict.ratio(
        "  ratios %s (above 1: ours faster or smaller): first frame %.2f, on one core (processor time) %.2f; "
        "processor per frame %.2f, of the whole run %.2f; peak memory %.2f\n",
        names, ratioOf(median(reference.firstFrameMs), median(ours.firstFrameMs)),
        ratioOf(median(reference.firstFrameCpuMs), median(ours.firstFrameCpuMs)),
        ratioOf(median(reference.cpuPerFrameMs), median(ours.cpuPerFrameMs)),
        ratioOf(median(reference.cpuMs), median(ours.cpuMs)), ratioOf(median(reference.peakKiB), median(ours.peakKiB)));
}

}  // namespace benchsupport
