#include "platform/gtk/GtkAccessibility.h"

#include <gtest/gtest.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/atspi/AccessibleTree.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Rows of one text each.
struct TextRows : ListViewDataSource {
    Backend* backend = nullptr;
    size_t numberOfRowsInListView(ListView&) override { return 3; }
    std::shared_ptr<View> listViewViewForRow(ListView&, size_t row, std::shared_ptr<View>) override {
        auto field = backend->createTextField();
        field->setText("Row " + std::to_string(row));
        return field;
    }
};

// The accessible objects of WIDGET and of everything inside it (the
// toolkit's own parts too), each held.
void holdAccessibles(GtkWidget* widget, std::vector<AtkObject*>& held) {
    held.push_back(ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(widget))));
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer out) { holdAccessibles(child, *static_cast<std::vector<AtkObject*>*>(out)); },
            &held);
}

// A screen reader's bridge keeps the accessible objects it has handed out
// for a while and reads their states on every later read: whatever the
// class, the object of a widget that has gone answers a state set that says
// so, never none and without a critical (fatal here). Shown over every kind
// of view and window the back end makes, and the toolkit's parts inside them.
TEST_F(GtkTest, EveryGoneWidgetsAccessibleStillAnswersItsStates) {
    TextRows rows;
    rows.backend = backend;
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<View>()>>> kinds = {
        {"colour view", [&] { return backend->createColorView(); }},
        {"gradient", [&] { return backend->createGradientView(); }},
        {"separator", [&] { return backend->createSeparatorView(); }},
        {"text",
         [&] {
             auto text = backend->createTextField();
             text->setText("Logged in as");
             return text;
         }},
        {"editable text",
         [&] {
             auto text = backend->createTextField();
             text->setEditable(true);
             return text;
         }},
        {"link",
         [&] {
             auto link = backend->createTextField();
             link->setText("Get Help");
             link->setShowsLinkCursor(true);
             return link;
         }},
        {"button",
         [&] {
             auto button = backend->createButton();
             button->setTitle("ADD SONGS");
             return button;
         }},
        {"check box", [&] { return backend->createCheckBox(); }},
        {"text area", [&] { return backend->createTextArea(); }},
        {"list",
         [&] {
             auto list = backend->createListView();
             list->setDataSource(&rows);
             list->reloadData();
             return list;
         }},
        {"scroll", [&] { return backend->createScrollView(); }},
        {"image", [&] { return backend->createImageView(); }},
        {"spinner",
         [&] {
             auto spinner = backend->createProgressIndicator();
             spinner->setStyle(ProgressStyle::Spinner);
             spinner->startAnimation();
             return spinner;
         }},
        {"drawing", [&] { return backend->createDrawingView(); }},
        {"pages",
         [&] {
             auto pages = backend->createPageSwitcher();
             pages->addPage("one", backend->createTextField());
             return pages;
         }},
        {"box",
         [&] {
             auto box = backend->createBoxView();
             box->addView(backend->createButton(), {});
             return box;
         }},
    };
    std::vector<AtkObject*> held;
    {
        auto window = backend->createWindow({{40, 40, 600, 400}, "Gone", true, true});
        auto root = backend->createColorView();
        int y = 0;
        for (const auto& [kind, make] : kinds) {
            root->addSubview(make(), {10, y, 200, 20});
            y += 22;
        }
        window->setContentView(root);
        window->makeKeyAndOrderFront();
        // A pop-over window and a sheet over it.
        auto popover = backend->createPopoverWindow();
        auto content = backend->createTextField();
        content->setText("Let's Get Started");
        popover->setContentView(content, {0, 0, 100, 20});
        popover->setFrame({300, 300, 100, 20});
        popover->showOver(*root);
        auto sheetWindow = backend->createWindow({{0, 0, 200, 100}, "Advanced Settings", false, false});
        sheetWindow->setContentView(backend->createButton());
        auto sheet = backend->createWindowSheet(*window, sheetWindow);
        ASSERT_TRUE(sheet->begin([](int) {}));
        ASSERT_TRUE(runUntil([&] { return window->isVisible() && popover->isVisible() && sheetWindow->isVisible(); }));
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* it = toplevels; it; it = it->next) holdAccessibles(GTK_WIDGET(it->data), held);
        g_list_free(toplevels);
        popover->hide();
        sheet->end(0);
        sheetWindow->close();
        window->close();
    }
    // Until the windows' own objects are left without their widgets (a window may go on a later pass).
    runUntil(
        [&] {
            for (AtkObject* object : held)
                if (GTK_IS_WINDOW_ACCESSIBLE(object) && gtk_accessible_get_widget(GTK_ACCESSIBLE(object))) return false;
            return true;
        },
        10s);
    std::map<std::string, int> gone, wrong;
    for (AtkObject* object : held) {
        if (!GTK_IS_ACCESSIBLE(object) || gtk_accessible_get_widget(GTK_ACCESSIBLE(object))) continue;
        const std::string kind = G_OBJECT_TYPE_NAME(object);
        ++gone[kind];
        AtkStateSet* states = atk_object_ref_state_set(object);
        if (!states || !atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) ++wrong[kind];
        if (states) g_object_unref(states);
    }
    for (AtkObject* object : held) g_object_unref(object);
    std::string classes;
    for (const auto& [kind, count] : gone) classes += kind + " ";
    EXPECT_TRUE(gone.count("GtkWindowAccessible") && gone.count("GtkLabelAccessible") &&
                gone.count("GtkButtonAccessible"))
        << "gone: " << classes;
    for (const auto& [kind, count] : wrong)
        ADD_FAILURE() << count << " gone " << kind << " answer no defunct state set";
}

// A screen reader's bridge takes an object out of its cache when the object
// says it is defunct (its widget went) and from then on no longer watches it
// go; an object already waiting to be cached again (a widget put back into
// its holder) came back into the cache unwatched, stayed there once freed,
// and the reader's next read of the whole cache met freed memory (a fatal
// critical). Shown with a text field whose label leaves and comes back
// (editing on, then off) on the pass its window closes, a few times over;
// runs with the bridge, where a reader reads the tree.
TEST_F(GtkTest, AWidgetPutBackAsItsWindowClosesLeavesNothingStaleForAReader) {
    if (getenv("NO_AT_BRIDGE")) GTEST_SKIP() << "needs the accessibility bridge (run without NO_AT_BRIDGE)";
    for (int round = 0; round < 6; ++round) {
        auto window = backend->createWindow({{40, 40, 300, 100}, "Put back", true, true});
        auto root = backend->createColorView();
        auto field = backend->createTextField();
        field->setText("Away Mix");
        root->addSubview(field, {10, 10, 200, 20});
        window->setContentView(root);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(runUntil([&] { return window->isVisible(); }));
        // The reader has the window now, and the bridge has it in its cache.
        const auto before = accessibletest::readAccessibleTree();
        ASSERT_TRUE(before && !accessibletest::find(*before, "label", "Away Mix").empty())
            << "round " << round << ": " << (before ? accessibletest::describe(*before) : "no reader");
        field->setEditable(true);
        field->setEditable(false);
        window->close();
        ASSERT_TRUE(accessibletest::readAccessibleTree()) << "round " << round;
    }
}

}  // namespace
