// The list of the GTK back end against a bare GtkListBox of the same rows,
// side by side in one run: 10,000 rows of text ("Track N"), 30 points high,
// in a 400x600 window, scrolled from top to bottom a quarter page a frame.
// Both sides show the same rows, as high: ours makes a row's widget when the row
// comes into sight (and reuses it), the bare list makes every row's label
// before its first frame, as a GtkListBox must.
// Each side runs in a child process of its own, forked for each round (so
// that its peak memory, whole, is its own), the two taking turns for the
// rounds. Before any ratio the rows shown are checked, read back from the
// window's widgets: at the first frame an unbroken run of the first rows,
// a page of them, and after the scroll the same of the last rows; a list
// that shows anything else prints no ratio and the run ends with status 1.
// Printed per side, medians of the rounds with their least and most: the
// time to the first frame and its processor time, the processor time per
// scrolled frame (the display's frame clock paces the wall time), the
// processor time of the whole run (every thread of the child), the threads
// that ran, peak memory and the row widgets made; then the ratios bare /
// list (above 1: ours is faster, or smaller): the first frame's wall time
// and processor time (one core), the processor time per frame and of the
// whole run, and the peak memory.
//
//   xvfb-run -a build/bin/list_view_bench [--rows N] [--rounds R]
// (10,000 rows and 5 rounds unless given). Needs a display; not run by CI
// but at its smallest size by the benchmarks' own test.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/CommandLine.h"
#include "bench/support/FrameScroll.h"
#include "bench/support/Verdict.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkWindow.h"

namespace {

constexpr int kRowHeight = 30, kWidth = 400, kHeight = 600;
size_t rowCount = 10000;

std::string title(size_t row) { return "Track " + std::to_string(row); }

struct Rows : platform::ui::ListViewDataSource {
    size_t numberOfRowsInListView(platform::ui::ListView&) override { return rowCount; }
    double listViewHeightOfRow(platform::ui::ListView&, size_t) override { return kRowHeight; }
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override {
        auto field = std::dynamic_pointer_cast<platform::ui::TextField>(reusable);
        if (!field) field = platform::ui::Backend::current().createTextField();
        field->setText(title(row));
        return field;
    }
};

GtkWidget* bareList() {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* box = gtk_list_box_new();
    for (size_t row = 0; row < rowCount; ++row) {
        GtkWidget* label = gtk_label_new(title(row).c_str());
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_list_box_insert(GTK_LIST_BOX(box), label, -1);
        // The row as high as ours (its own padding inside).
        gtk_widget_set_size_request(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(box), int(row))), -1,
                                    kRowHeight);
    }
    gtk_container_add(GTK_CONTAINER(scrolled), box);
    return scrolled;
}

// One side's run in this (forked) process: ours, the back end's list, or the bare GtkListBox.
benchsupport::ListFigures runSide(bool ours) {
    auto backend = platform::ui::gtk::GtkBackend::create();
    if (!backend) return {};
    platform::ui::Backend::install(std::move(backend));
    benchsupport::ListRun run;
    if (ours) {
        Rows rows;
        auto window = platform::ui::Backend::current().createWindow({{0, 0, kWidth, kHeight}, "List", false, true});
        auto list = platform::ui::Backend::current().createListView();
        list->setDataSource(&rows);
        list->reloadData();
        window->setContentView(list);
        window->makeKeyAndOrderFront();
        GtkWidget* native = GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeWindow());
        GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(
            GTK_SCROLLABLE(static_cast<platform::ui::gtk::GtkListView*>(list.get())->nativeLayout()));
        return run.measure(native, adjustment, rowCount, title, true,
                           [&] { return static_cast<long>(list->rowViewsMade()); });
    }
    GtkWidget* native = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(native), kWidth, kHeight);
    GtkWidget* scrolled = bareList();
    gtk_container_add(GTK_CONTAINER(native), scrolled);
    gtk_widget_show_all(native);
    return run.measure(native, gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), rowCount, title,
                       false, [] { return static_cast<long>(rowCount); });
}

}  // namespace

int main(int, char** argv) {
    if (benchsupport::hasOption("--help") || benchsupport::hasOption("-h")) {
        std::printf(
            "usage: %s [--rows N] [--rounds R]\n  Scrolls N rows (10,000) in the GTK back end's list and in a bare "
            "GtkListBox, R rounds (5), and prints both.\n  Needs a display (xvfb-run).\n",
            argv[0]);
        return 0;
    }
    if (const auto n = benchsupport::optionValue("--rows")) rowCount = std::max(50L, std::atol(n->c_str()));
    int rounds = benchsupport::kRounds;
    if (const auto n = benchsupport::optionValue("--rounds")) rounds = std::max(1, std::atoi(n->c_str()));
    benchsupport::ListRounds list{"list view (ours)", [] { return runSide(true); }},
        bare{"bare GtkListBox (reference)", [] { return runSide(false); }};
    benchsupport::runListRounds({&list, &bare}, rounds);
    benchsupport::Verdict verdict;
    verdict.check(bare.shownRight, "the bare list showed its first rows, then its last (is there a display?)");
    verdict.check(list.shownRight, "our list showed its first rows, then its last");
    std::printf("%zu rows, %d rounds taking turns, medians (least-most)\n", rowCount, rounds);
    list.print();
    bare.print();
    benchsupport::printListRatios(verdict, "bare / list", bare, list);
    return verdict.exitStatus();
}
