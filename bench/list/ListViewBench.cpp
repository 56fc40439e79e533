// The list of the GTK back end against a bare GtkListBox of the same rows,
// side by side in one run: 10,000 rows of text, 30 points high, in a
// 400×600 window, scrolled from top to bottom a quarter page a frame.
// Each variant runs in a child process of its own (started from this
// program), so that its peak memory is its own. Printed per variant: the time
// to the first frame, the mean processor time per scrolled frame (the
// display's frame clock paces the wall time), peak resident memory and how
// many row widgets were made; then the ratios list / bare.
// Needs a display (run under xvfb-run); not run by CI.

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/FrameScroll.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/process/Process.h"

namespace {

constexpr int kRows = 10000, kRowHeight = 30, kWidth = 400, kHeight = 600;

struct Result {
    double firstFrameMs = 0, cpuPerFrameMs = 0;
    long peakKiB = 0, rowsMade = 0, frames = 0;
};

struct Rows : platform::ui::ListViewDataSource {
    size_t numberOfRowsInListView(platform::ui::ListView&) override { return kRows; }
    double listViewHeightOfRow(platform::ui::ListView&, size_t) override { return kRowHeight; }
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override {
        auto field = std::dynamic_pointer_cast<platform::ui::TextField>(reusable);
        if (!field) field = platform::ui::Backend::current().createTextField();
        field->setText("Track " + std::to_string(row));
        return field;
    }
};

GtkWidget* bareList() {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkWidget* box = gtk_list_box_new();
    for (int row = 0; row < kRows; ++row) {
        GtkWidget* label = gtk_label_new(("Track " + std::to_string(row)).c_str());
        gtk_widget_set_halign(label, GTK_ALIGN_START);
        gtk_widget_set_size_request(label, -1, kRowHeight);
        gtk_list_box_insert(GTK_LIST_BOX(box), label, -1);
    }
    gtk_container_add(GTK_CONTAINER(scrolled), box);
    return scrolled;
}

Result runVariant(const std::string& variant) {
    Result result;
    auto backend = platform::ui::gtk::GtkBackend::create();
    if (!backend) return result;
    platform::ui::Backend::install(std::move(backend));
    const auto started = std::chrono::steady_clock::now();
    GtkWidget* native = nullptr;
    GtkAdjustment* adjustment = nullptr;
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ListView> list;
    Rows rows;
    if (variant == "list") {
        window = platform::ui::Backend::current().createWindow({{0, 0, kWidth, kHeight}, "List", false, true});
        list = platform::ui::Backend::current().createListView();
        list->setDataSource(&rows);
        list->reloadData();
        window->setContentView(list);
        window->makeKeyAndOrderFront();
        native = GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeWindow());
        adjustment = gtk_scrollable_get_vadjustment(
            GTK_SCROLLABLE(static_cast<platform::ui::gtk::GtkListView*>(list.get())->nativeLayout()));
    } else {
        native = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(native), kWidth, kHeight);
        GtkWidget* scrolled = bareList();
        gtk_container_add(GTK_CONTAINER(native), scrolled);
        gtk_widget_show_all(native);
        adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    }
    benchsupport::waitForFirstFrame(native, [&] { return gtk_adjustment_get_upper(adjustment) > kHeight; });
    result.firstFrameMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const auto scrolled = benchsupport::scrollThrough(native, adjustment);
    result.cpuPerFrameMs = scrolled.cpuPerFrameMs;
    result.frames = scrolled.frames;
    result.rowsMade = list ? static_cast<long>(list->rowViewsMade()) : kRows;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    result.peakKiB = usage.ru_maxrss;
    return result;
}

bool runChild(const std::string& self, const std::string& variant, Result& result) {
    platform::LaunchOptions options;
    options.arguments = {self, "--variant", variant};
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) return false;
    const auto printed = child->readOutput();
    const auto status = child->wait();
    if (!printed || !status || !status->succeeded()) return false;
    const std::string& out = *printed;
    return std::sscanf(out.c_str(), "%lf %lf %ld %ld %ld", &result.firstFrameMs, &result.cpuPerFrameMs, &result.peakKiB,
                       &result.rowsMade, &result.frames) == 5;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf(
            "usage: %s\n  Scrolls 10,000 rows in the GTK back end's list and in a bare GtkListBox and prints both.\n"
            "  Needs a display (xvfb-run).\n",
            argv[0]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--variant") == 0) {
        const Result r = runVariant(argv[2]);
        if (r.frames == 0) return 1;
        std::printf("%f %f %ld %ld %ld\n", r.firstFrameMs, r.cpuPerFrameMs, r.peakKiB, r.rowsMade, r.frames);
        return 0;
    }
    if (argc != 1) {
        std::fprintf(stderr, "%s: unknown arguments (see --help)\n", argv[0]);
        return 2;
    }
    Result list, bare;
    const std::string self = "/proc/self/exe";
    char path[4096] = {};
    const ssize_t n = readlink(self.c_str(), path, sizeof path - 1);
    const std::string program = n > 0 ? std::string(path, static_cast<size_t>(n)) : argv[0];
    if (!runChild(program, "list", list) || !runChild(program, "bare", bare)) {
        std::fprintf(stderr, "%s: a variant failed (is there a display?)\n", argv[0]);
        return 1;
    }
    std::printf("%-22s %14s %14s %10s\n", "10,000 rows", "list view", "bare GtkListBox", "ratio");
    std::printf("%-22s %14.1f %14.1f %9.2fx\n", "first frame (ms)", list.firstFrameMs, bare.firstFrameMs,
                list.firstFrameMs / bare.firstFrameMs);
    std::printf("%-22s %14.3f %14.3f %9.2fx\n", "cpu per frame (ms)", list.cpuPerFrameMs, bare.cpuPerFrameMs,
                list.cpuPerFrameMs / bare.cpuPerFrameMs);
    std::printf("%-22s %14ld %14ld %9.2fx\n", "peak memory (KiB)", list.peakKiB, bare.peakKiB,
                static_cast<double>(list.peakKiB) / bare.peakKiB);
    std::printf("%-22s %14ld %14ld\n", "row widgets made", list.rowsMade, bare.rowsMade);
    std::printf("%-22s %14ld %14ld\n", "frames scrolled", list.frames, bare.frames);
    return 0;
}
