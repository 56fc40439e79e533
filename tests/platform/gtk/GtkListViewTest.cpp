#include "platform/gtk/GtkListView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/ui/ListRows.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

struct Rows : ListViewDataSource, ListViewDelegate {
    Backend* backend = nullptr;
    size_t count = 0;
    std::vector<std::string> events;
    size_t numberOfRowsInListView(ListView&) override { return count; }
    double listViewHeightOfRow(ListView&, size_t) override { return 30; }
    std::shared_ptr<View> listViewViewForRow(ListView&, size_t row, std::shared_ptr<View> reusable) override {
        auto field = std::dynamic_pointer_cast<TextField>(reusable);
        if (!field) field = backend->createTextField();
        field->setText("Track " + std::to_string(row));
        return field;
    }
    void listViewSelectionChanged(ListView& list) override {
        events.push_back("selected " + std::to_string(list.selectedRow().value_or(999)));
    }
    void listViewRowActivated(ListView&, size_t row) override { events.push_back("activated " + std::to_string(row)); }
    void listViewMoveRow(ListView&, size_t from, size_t to) override {
        events.push_back("moved " + std::to_string(from) + "->" + std::to_string(to));
    }
    void listViewDropFiles(ListView&, const std::vector<std::string>& paths, size_t row) override {
        events.push_back("dropped " + std::to_string(row) + " " + (paths.empty() ? "" : paths.front()));
    }
};

// A real press and release routed by the X server; twice for a double click.
void pressAt(GtkWidget* window, int x, int y, GdkEventType second = GDK_NOTHING) {
    GdkWindow* w = gtk_widget_get_window(window);
    gdk_test_simulate_button(w, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(w, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    if (second == GDK_2BUTTON_PRESS) pressAt(window, x, y);
}

// A real window of 1,000 rows: only those in sight have widgets; a click
// selects (the selection is painted under the row), a double click activates,
// scrolling to the end reuses the rows' views.
TEST_F(GtkTest, ListMakesTheRowsInSightSelectsOnClickAndReusesRowsAsItScrolls) {
    auto window = backend->createWindow({{40, 40, 320, 300}, "List", true, true});
    auto list = backend->createListView();
    Rows rows;
    rows.backend = backend;
    rows.count = 1000;
    list->setDataSource(&rows);
    list->setDelegate(&rows);
    list->reloadData();
    window->setContentView(list);
    window->makeKeyAndOrderFront();
    auto* gtkList = static_cast<gtk::GtkListView*>(list.get());
    GtkWidget* native = GTK_WIDGET(static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow());
    ASSERT_TRUE(runUntil([&] { return list->rowsWithViews().size() >= 10 && gtk_widget_get_mapped(gtkList->nativeLayout()); }));
    platform::EventLoop::main().runFor(200ms);
    // 300 points of 30-point rows: 10 in sight and the margin below.
    EXPECT_EQ(list->rowsWithViews().size(), 10 + ListRows::kMarginRows);

    pressAt(native, 200, 30 * 2 + 15);
    ASSERT_TRUE(runUntil([&] { return !rows.events.empty(); }, 5s));
    EXPECT_EQ(rows.events.front(), "selected 2");
    ASSERT_TRUE(runUntilEvery(50ms, [&] {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(native), &x, &y);
        return screenPixel(x + 310, y + 30 * 2 + 15) == 0x3584E4u;
    }, 5s)) << "the selected row's background";
    if (GdkPixbuf* shot = keepScreenshot("list-view.png")) g_object_unref(shot);

    pressAt(native, 200, 30 * 4 + 10, GDK_2BUTTON_PRESS);
    ASSERT_TRUE(runUntil([&] { return rows.events.size() >= 3; }, 5s));
    EXPECT_EQ(rows.events[1], "selected 4");
    EXPECT_EQ(rows.events[2], "activated 4");

    const size_t madeFirst = list->rowViewsMade();
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(gtkList->nativeLayout()));
    for (double top = 0; top < 30000; top += 45) {
        gtk_adjustment_set_value(adjustment, top);
        platform::EventLoop::main().drain();
    }
    ASSERT_TRUE(runUntil([&] { return !list->rowsWithViews().empty() && list->rowsWithViews().back() == 999; }));
    EXPECT_LE(list->rowViewsMade(), madeFirst + 2 * ListRows::kMarginRows) << "views are reused";

    // A drop of files from a file manager, and a row dragged within the list.
    list->setAcceptsFileDrops(true);
    gtkList->receiveDrop(false, "file:///home/u/Music/One.mp3\r\n", 30000 - 15);
    list->setRowsMovable(true);
    gtk_adjustment_set_value(adjustment, 0);
    platform::EventLoop::main().runFor(100ms);
    pressAt(native, 200, 15);
    ASSERT_TRUE(runUntil([&] { return list->selectedRow() == 0u; }, 5s));
    gtkList->receiveDrop(true, "0", 30 * 3 + 2);
    ASSERT_GE(rows.events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.events.end() - 3, rows.events.end()),
              (std::vector<std::string>{"dropped 999 /home/u/Music/One.mp3", "selected 0", "moved 0->2"}));
    window->close();
}

TEST_F(GtkTest, ListShowsItsPlaceholderWhileEmpty) {
    auto window = backend->createWindow({{40, 40, 320, 200}, "Empty list", true, true});
    auto list = backend->createListView();
    Rows rows;
    rows.backend = backend;
    auto placeholder = backend->createTextField();
    placeholder->setText("No playlists");
    list->setPlaceholder(placeholder);
    list->setDataSource(&rows);
    list->reloadData();
    window->setContentView(list);
    window->makeKeyAndOrderFront();
    GtkWidget* label = static_cast<gtk::GtkView*>(dynamic_cast<gtk::GtkView*>(placeholder.get()))->widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(label); }));
    EXPECT_TRUE(list->isShowingPlaceholder());
    rows.count = 3;
    list->reloadData();
    ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(label); }));
    EXPECT_FALSE(list->isShowingPlaceholder());
    window->close();
}

}  // namespace
