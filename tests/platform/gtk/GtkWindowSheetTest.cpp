/*
 * Shows one whole window as a sheet over another and follows the return codes its presenter's
 * handler receives. A single list collects the codes of three attempts: one refused for want of a
 * parent, one ended with code 1 and one aborted when the parent closes. Each count builds on the
 * one before, so the order of the steps matters.
 */
#include "platform/gtk/GtkWindowSheet.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "desktop/Utils/Views/KXSheetPresenter.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// The cast is unchecked and holds only for windows made by the GTK backend.
GtkWindow* nativeOf(const std::shared_ptr<Window>& w) {
    return static_cast<gtk::GtkUiWindow*>(w.get())->nativeWindow();
}

TEST_F(GtkTest, SheetPresenterWithANilAndWithARealWindow) {
    auto parent = backend->createWindow({{40, 40, 500, 300}, "Music", true, true});
    auto sheet = backend->createWindow({{0, 0, 300, 160}, "Settings", true, false});
    std::vector<long> codes;
    // A refused showing must not answer either: the list is later expected to hold just the 1 of
    // the second attempt.
    EXPECT_FALSE(
        KXSheetPresenter::presenterWithSheet(sheet, [&](long c) { codes.push_back(c); })->showForWindow(nullptr));
    parent->makeKeyAndOrderFront();

    ASSERT_TRUE(
        KXSheetPresenter::presenterWithSheet(sheet, [&](long c) { codes.push_back(c); })->showForWindow(parent.get()));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(nativeOf(sheet))); }));
    EXPECT_EQ(gtk_window_get_transient_for(nativeOf(sheet)), nativeOf(parent));
    EXPECT_TRUE(gtk_window_get_modal(nativeOf(sheet)));
    EXPECT_TRUE(KXSheetPresenter::isSheet(*sheet));

    // The sheet is hidden within this call, but the code may come later, hence the wait. The
    // window itself stays open, which lets it be shown again below.
    KXSheetPresenter::endThisSheetWithReturnCode(*sheet, 1);
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(nativeOf(sheet)))) << "off the screen at once";
    ASSERT_TRUE(runUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<long>{1});
    EXPECT_FALSE(sheet->isClosed()) << "its owner closes it";
    EXPECT_EQ(gtk_window_get_transient_for(nativeOf(sheet)), nullptr);

    // The parent closing under a showing sheet ends it as aborted, once.
    ASSERT_TRUE(
        KXSheetPresenter::presenterWithSheet(sheet, [&](long c) { codes.push_back(c); })->showForWindow(parent.get()));
    parent->close();
    ASSERT_TRUE(runUntil([&] { return codes.size() == 2; }));
    EXPECT_EQ(codes.back(), KXSheetPresenter::kModalResponseAbort);
    // Gives a second abort time to arrive before the count is checked again.
    platform::EventLoop::main().runFor(50ms);
    EXPECT_EQ(codes.size(), 2u);
    sheet->close();
}

}  // namespace
