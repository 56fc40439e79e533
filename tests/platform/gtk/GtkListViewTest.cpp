#include "platform/gtk/GtkListView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/process/Process.h"
#include "platform/ui/ListRows.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestMouse.h"
#include "tests/support/TestEnvironment.h"

// Last: Xlib's macros (None, Status...) would clash with the names above.
#include <gdk/gdkx.h>

#include "tests/platform/gtk/XTestKeyboard.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

struct Rows : ListViewDataSource, ListViewDelegate {
    Backend* backend = nullptr;
    size_t count = 0;
    bool textRows = true;  // else separators: windows that take no presses
    std::vector<std::string> events;
    size_t numberOfRowsInListView(ListView&) override { return count; }
    double listViewHeightOfRow(ListView&, size_t) override { return 30; }
    std::shared_ptr<View> listViewViewForRow(ListView&, size_t row, std::shared_ptr<View> reusable) override {
        if (!textRows) {
            if (std::dynamic_pointer_cast<SeparatorView>(reusable)) return reusable;
            return backend->createSeparatorView();
        }
        auto field = std::dynamic_pointer_cast<TextField>(reusable);
        if (!field) field = backend->createTextField();
        field->setText("Track " + std::to_string(row));
        return field;
    }
    void listViewSelectionChanged(ListView& list) override {
        events.push_back("selected " + std::to_string(list.selectedRow().value_or(999)));
    }
    void listViewRowClicked(ListView&, size_t row) override { events.push_back("clicked " + std::to_string(row)); }
    void listViewRowActivated(ListView&, size_t row) override { events.push_back("activated " + std::to_string(row)); }
    void listViewMoveRow(ListView&, size_t from, size_t to) override {
        events.push_back("moved " + std::to_string(from) + "->" + std::to_string(to));
    }
    void listViewDropFiles(ListView&, const std::vector<std::string>& paths, size_t row) override {
        std::string line = "dropped " + std::to_string(row);
        for (const auto& path : paths) line += " " + path;
        events.push_back(line);
    }
};

// A list of COUNT rows of ROWS (its data source and delegate) as WINDOW's
// content, with rows movable and file drops on when DRAGANDDROP.
std::shared_ptr<ListView> showList(Backend& backend, platform::ui::Window& window, Rows& rows, size_t count,
                                   bool dragAndDrop = false) {
    auto list = backend.createListView();
    rows.backend = &backend;
    rows.count = count;
    list->setDataSource(&rows);
    list->setDelegate(&rows);
    list->setRowsMovable(dragAndDrop);
    list->setAcceptsFileDrops(dragAndDrop);
    list->reloadData();
    window.setContentView(list);
    window.makeKeyAndOrderFront();
    return list;
}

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
    Rows rows;
    auto list = showList(*backend, *window, rows, 1000);
    auto* gtkList = static_cast<gtk::GtkListView*>(list.get());
    GtkWidget* native = GTK_WIDGET(static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow());
    ASSERT_TRUE(
        runUntil([&] { return list->rowsWithViews().size() >= 10 && gtk_widget_get_mapped(gtkList->nativeLayout()); }));
    platform::EventLoop::main().runFor(200ms);
    // 300 points of 30-point rows: 10 in sight and the margin below.
    EXPECT_EQ(list->rowsWithViews().size(), 10 + ListRows::kMarginRows);

    pressAt(native, 200, 30 * 2 + 15);
    ASSERT_TRUE(runUntil([&] { return rows.events.size() >= 2; }, 5s));
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(native), &x, &y);
            return screenPixel(x + 310, y + 30 * 2 + 15) == 0x1A5FB4u;
        },
        5s))
        << "the selected row's background";
    if (GdkPixbuf* shot = keepScreenshot("list-view.png")) g_object_unref(shot);

    // A double click: a click, then the activation.
    pressAt(native, 200, 30 * 4 + 10, GDK_2BUTTON_PRESS);
    ASSERT_TRUE(runUntil([&] { return rows.events.size() >= 5; }, 5s));
    EXPECT_EQ(std::vector<std::string>(rows.events.begin(), rows.events.begin() + 5),
              (std::vector<std::string>{"selected 2", "clicked 2", "selected 4", "clicked 4", "activated 4"}));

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
    ASSERT_TRUE(runUntil([&] { return list->selectedRow() == 0u && rows.events.back() == "clicked 0"; }, 5s));
    gtkList->receiveDrop(true, "0", 30 * 3 + 2);
    ASSERT_GE(rows.events.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(rows.events.end() - 4, rows.events.end()),
              (std::vector<std::string>{"dropped 999 /home/u/Music/One.mp3", "selected 0", "clicked 0", "moved 0->2"}));
    window->close();
}

using Mouse = gtktest::XTestMouse;

// What a real drag does to the list's rows widget: the drag it began (as a
// source) and where the pointer last was over it (as a target).
// Whether GTK has seen the pointer arrive over the row of LIST at CONTENTY
// (points from the rows' top), as a person rests the mouse on a row before
// pressing.
bool pointerOverRow(GtkWidget* list, double contentY) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_last_event_window(pointer);
    gpointer data = nullptr;
    if (under) gdk_window_get_user_data(under, &data);
    auto* row = static_cast<GtkWidget*>(data);
    while (row && gtk_widget_get_parent(row) != list) row = gtk_widget_get_parent(row);
    if (!row) return false;
    GtkAllocation at;
    gtk_widget_get_allocation(row, &at);
    return at.y <= contentY && contentY < at.y + at.height;
}

struct DragWatch {
    explicit DragWatch(GtkWidget* target) : widget(target) {
        g_signal_connect(widget, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer self) {
                             static_cast<DragWatch*>(self)->source = GDK_DRAG_CONTEXT(g_object_ref(context));
                         }),
                         this);
        g_signal_connect(widget, "drag-motion",
                         G_CALLBACK(+[](GtkWidget*, GdkDragContext*, int, int y, guint, gpointer self) -> gboolean {
                             static_cast<DragWatch*>(self)->lastY = y;
                             return FALSE;
                         }),
                         this);
    }
    ~DragWatch() {
        g_signal_handlers_disconnect_by_data(widget, this);
        if (source) g_object_unref(source);
    }
    // The widget's top left corner on the screen.
    std::pair<int, int> origin() const {
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
        return {x, y};
    }
    GtkWidget* widget;
    GdkDragContext* source = nullptr;
    int lastY = -1;
};

// The drag source program (list_drag_source) run as a child: its window
// offers ADDRESSES as text/uri-list; its output lines tell its states. Stopped
// by its id at the end.
class DragSourceProgram {
public:
    bool start(int x, int y, const std::vector<std::string>& addresses) {
        platform::LaunchOptions options;
        options.arguments = {testsupport::tool("list_drag_source"), std::to_string(x), std::to_string(y)};
        options.arguments.insert(options.arguments.end(), addresses.begin(), addresses.end());
        options.standardOutput = platform::ChildStream::pipe();
        options.parentDeathSignal = SIGKILL;
        auto started = platform::Process::start(options);
        if (!started) return false;
        child_.emplace(std::move(*started));
        fcntl(child_->output(), F_SETFL, fcntl(child_->output(), F_GETFL) | O_NONBLOCK);
        return true;
    }
    ~DragSourceProgram() {
        if (child_) (void)child_->terminate(std::chrono::seconds(10));
    }
    // The first line it printed that starts with WORD ("" while there is none).
    std::string line(const std::string& word) {
        char buffer[512];
        for (ssize_t n; (n = read(child_->output(), buffer, sizeof buffer)) > 0;)
            printed_.append(buffer, static_cast<size_t>(n));
        std::istringstream lines(printed_);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind(word, 0) == 0) return l;
        return "";
    }

private:
    std::optional<platform::Process> child_;
    std::string printed_;
};

// A real drag with the mouse through the X server: a row of the list dragged
// to another place of it, and files dragged from another program's window
// (two file addresses and a web address) dropped on a row. The delegate
// hears the move with the rows, and the two local paths with the row under
// the drop; the web address is left out.
TEST_F(GtkTest, ListTakesRowsAndFilesDraggedWithTheMouse) {
    auto window = backend->createWindow({{40, 40, 320, 300}, "Drag", true, true});
    Rows rows;
    auto list = showList(*backend, *window, rows, 20, true);
    GtkWidget* layout = static_cast<gtk::GtkListView*>(list.get())->nativeLayout();
    ASSERT_TRUE(runUntil([&] { return list->rowsWithViews().size() >= 10 && gtk_widget_get_mapped(layout); }));
    Mouse mouse;

    // Rows of 30 points; the press and the drop in points from the list's top
    // as it shows (scrolled down by TOP).
    struct RowDrag {
        double top;
        int pressY, dropY;
        const char* moved;
        bool textRows;  // rows of text fields, whose event boxes take the press; else separators
    } const rowDrags[] = {
        {0, 15, 30 * 3 + 2, "moved 0->2", false},  // row 0 to the upper half of row 3
        {45, 30, 250, "moved 2->9", false},        // scrolled: row 2 to the lower half of row 9
        {45, 200, 20, "moved 8->2", false},        // upwards: row 8 to the upper half of row 2
        {0, 15, 30 * 3 + 2, "moved 0->2", true},  {45, 200, 20, "moved 8->2", true},
    };
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout));
    for (const RowDrag& drag : rowDrags) {
        SCOPED_TRACE(std::string(drag.moved) + (drag.textRows ? " of text fields" : ""));
        rows.textRows = drag.textRows;
        list->reloadData();
        rows.events.clear();
        list->selectRow(std::nullopt);
        gtk_adjustment_set_value(adjustment, drag.top);
        DragWatch watch(layout);
        const auto [x, y] = watch.origin();
        mouse.moveTo(x + 200, y + drag.pressY);
        ASSERT_TRUE(runUntil([&] { return pointerOverRow(layout, drag.top + drag.pressY); }, 10s))
            << "the pointer rests on a row";
        mouse.button(true);
        ASSERT_TRUE(runUntil([&] { return list->selectedRow().has_value(); }, 10s)) << "the press on a row";
        mouse.moveTo(x + 200, y + drag.dropY - 1);  // past the drag threshold
        ASSERT_TRUE(runUntil([&] { return watch.source != nullptr; }, 10s)) << "the drag began";
        mouse.moveTo(x + 200, y + drag.dropY);
        ASSERT_TRUE(runUntil(
            [&] {
                return watch.lastY == drag.dropY &&
                       gdk_drag_context_get_selected_action(watch.source) == GDK_ACTION_MOVE;
            },
            10s))
            << "the list took the row's drag";
        if (drag.top == 0 && drag.textRows)
            if (GdkPixbuf* shot = keepScreenshot("list-drag-row.png")) g_object_unref(shot);
        mouse.button(false);
        ASSERT_TRUE(runUntil([&] { return rows.events.size() >= 2; }, 10s)) << "the drop";
        const std::string from = std::string(drag.moved).substr(6, std::string(drag.moved).find('-') - 6);
        EXPECT_EQ(rows.events, (std::vector<std::string>{"selected " + from, drag.moved}));
    }
    gtk_adjustment_set_value(adjustment, 0);

    {
        SCOPED_TRACE("files dropped from another program");
        rows.events.clear();
        DragWatch watch(layout);
        const auto [x, y] = watch.origin();
        DragSourceProgram files;
        ASSERT_TRUE(files.start(
            x + 360, y,
            {"file:///home/u/Music/One.mp3", "https://example.com/Two.mp3", "file:///home/u/Music/Three%20Songs.mp3"}));
        ASSERT_TRUE(runUntil([&] { return !files.line("ready").empty(); }, 20s)) << "the source's window";
        int sx = 0, sy = 0, sw = 0, sh = 0;
        ASSERT_EQ(std::sscanf(files.line("ready").c_str(), "ready %d %d %d %d", &sx, &sy, &sw, &sh), 4);
        mouse.moveTo(sx + sw / 2, sy + sh / 2);
        mouse.button(true);
        ASSERT_TRUE(runUntil([&] { return !files.line("pressed").empty(); }, 10s)) << "the press on the source";
        mouse.moveTo(sx + sw / 2, sy + sh / 2 + 20);
        ASSERT_TRUE(runUntil([&] { return !files.line("begin").empty(); }, 10s)) << "the source's drag began";
        mouse.moveTo(x + 200, y + 30 + 15);
        ASSERT_TRUE(runUntil([&] { return watch.lastY == 30 + 15; }, 10s)) << "the drag over row 1";
        if (GdkPixbuf* shot = keepScreenshot("list-drop-files.png")) g_object_unref(shot);
        mouse.button(false);
        ASSERT_TRUE(runUntil([&] { return !rows.events.empty(); }, 10s)) << "the drop";
        EXPECT_EQ(rows.events,
                  (std::vector<std::string>{"dropped 1 /home/u/Music/One.mp3 /home/u/Music/Three Songs.mp3"}));
        EXPECT_TRUE(runUntil([&] { return !files.line("end").empty(); }, 10s)) << "the source saw its drag end";
    }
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

// A list that has the keyboard and is left with no rows by a reload never
// keeps it where nothing is left: the keyboard goes to the control its
// placeholder shows, else to the control before it in Tab order (the one the
// person came from), not to the one after it.
TEST_F(GtkTest, AListLeftWithNoRowsHandsTheKeyboardOn) {
    for (const bool withPlaceholder : {false, true}) {
        SCOPED_TRACE(withPlaceholder ? "a placeholder with a button" : "no placeholder");
        auto window = backend->createWindow({{40, 40, 320, 300}, "Keys", true, true});
        auto content = backend->createColorView();
        std::shared_ptr<Button> before = backend->createButton(), after = backend->createButton(), inPlace;
        before->setTitle("Before");
        after->setTitle("After");
        Rows rows;
        rows.backend = backend;
        rows.count = 3;
        auto list = backend->createListView();
        list->setDataSource(&rows);
        list->setDelegate(&rows);
        if (withPlaceholder) {
            inPlace = backend->createButton();
            inPlace->setTitle("Add");
            list->setPlaceholder(inPlace);
        }
        list->reloadData();
        content->addSubview(before, {10, 10, 100, 30});
        content->addSubview(list, {10, 50, 300, 150});
        content->addSubview(after, {10, 220, 100, 30});
        window->setContentView(content);
        window->makeKeyAndOrderFront();
        GtkWindow* native = static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow();
        GtkWidget* layout = static_cast<gtk::GtkListView&>(*list).nativeLayout();
        ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(layout); }));
        gtktest::XTestKeyboard keys;  // the window takes the server's keys
        XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                       CurrentTime);
        ASSERT_TRUE(runUntil([&] { return gtk_window_is_active(native); }));
        ASSERT_TRUE(keys.tabUntilFocused(layout, 10, [&](const auto& done) { return runUntil(done, 300ms); }))
            << "Tab never reaches the list";
        keys.press(XK_Down);
        ASSERT_TRUE(runUntil([&] { return list->selectedRow() == 0u; }));
        rows.count = 0;
        list->reloadData();
        GtkWidget* to = dynamic_cast<gtk::GtkView&>(withPlaceholder ? *inPlace : *before).widget();
        EXPECT_TRUE(runUntil([&] {
            GtkWidget* focus = gtk_window_get_focus(native);
            return focus && gtk_widget_has_focus(focus) && (focus == to || gtk_widget_is_ancestor(focus, to));
        })) << "the keyboard is on "
            << (gtk_window_get_focus(native) ? G_OBJECT_TYPE_NAME(gtk_window_get_focus(native)) : "nothing");
        window->close();
    }
}

}  // namespace
