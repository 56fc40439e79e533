// The transfer status line, the completion notice and the storage bar on a
// real window under Xvfb: the line in each state, the bar's segments on
// screen and the pop-over the pointer brings, which a pointer resting on the
// bar and a click on a segment keep open, with screenshots.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXMusicStorageBar.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferStatusLine.h"
#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestMouse.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;
using platform::ui::Color;
using Inputs = KXMusicTransferStatusInputs;
using Operation = KXMusicTransferStatusInputs::Operation;

const Color kBackground = KXColorUtils::colorWithHexRepresentation(std::string("#1b252b"));

Inputs syncing(std::optional<Operation> operation, KX::Progress progress, double remaining) {
    Inputs inputs;
    inputs.isSyncing = true;
    inputs.operation = std::move(operation);
    inputs.uploadProgress = progress;
    inputs.remainingTime = remaining;
    return inputs;
}

struct LineState {
    const char* name;
    Inputs inputs;
    int width;
};

std::vector<LineState> lineStates() {
    Inputs idle;
    idle.deviceName = "Tracker 2";
    const std::string longName = "A very long playlist name that goes on and on past the edge of the line";
    return {
        {"idle", idle, 600},
        {"determining", syncing(std::nullopt, {}, -1), 600},
        {"upload", syncing(Operation{true, 1, "Road Trip"}, {5, 1}, 95 * 60), 600},
        {"between uploads", syncing(Operation{true, 0, "Road Trip"}, {5, 2}, 40), 600},
        {"removal", syncing(Operation{false, 1, "Old Mix"}, {}, -1), 600},
        {"long name cut", syncing(Operation{true, 1, longName}, {40, 11}, 30 * 60), 420},
    };
}

KXMusicStorageBarItemPtr item(double synced, double pending, const std::string& title, const char* color) {
    return std::make_shared<KXMusicStorageBarItem>(synced, pending, title, title.empty() ? "" : "3 Songs, 12m",
                                                   KXColorUtils::colorWithHexRepresentation(std::string(color)));
}

// The status line in each state from TOP down on ROOT, 30 apart, and the
// completion notice, shown, below them.
struct StatusLines {
    std::vector<std::shared_ptr<KXMusicTransferStatusLine>> lines;
    std::shared_ptr<KXMusicTransferCompleteNotice> notice;
};
StatusLines addStatusLines(KXBaseView& root, int top) {
    StatusLines shown;
    const auto states = lineStates();
    for (size_t i = 0; i < states.size(); ++i) {
        auto line = KXMusicTransferStatusLine::create();
        line->transferStatusContainer()->setFrame({30, top + int(i) * 30, states[i].width, 20});
        root.addSubview(line->transferStatusContainer());
        line->updateTransferStatus(KXMusicTransferStatusLine::textsForInputs(states[i].inputs));
        shown.lines.push_back(line);
    }
    shown.notice = KXMusicTransferCompleteNotice::create([](auto&&...) {});
    shown.notice->notificationPanel()->setFrame({30, top + int(states.size()) * 30, 200, 24});
    root.addSubview(shown.notice->notificationPanel());
    shown.notice->showNotificationPanel(42, std::string("user"));
    return shown;
}

TEST_F(GtkTest, StatusLineStatesAndStorageBarWithItsPopover) {
    auto window = backend->createWindow({{40, 40, 660, 330}, "Music", true, true});
    auto root = KXColoredView::create();
    root->setBackgroundColor(kBackground);
    root->setFrame({0, 0, 660, 330});

    auto bar = KXMusicStorageBar::create();
    bar->setFrame({30, 24, 600, 14});
    bar->setItems({item(9e8, 0, "Maps", "#2dbe59"), item(6e8, 0, "Podcasts", "#f5a623"),
                   item(1.2e9, 0, "Road Trip", "#7340d9"), item(4e8, 5e8, "Running", "#7340d9"),
                   item(2e7, 0, "", "#7340d9")});
    bar->setTotalSize(8e9);
    root->addSubview(bar);

    const auto [lines, notice] = addStatusLines(*root, 56);

    window->setContentView(root->platformView());
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*bar->platformView(), {0, 0}).has_value(); }));
    const auto barOnScreen = *backend->screenPointOfView(*bar->platformView(), {0, 0});
    const auto& segments = bar->segments();
    ASSERT_EQ(segments.size(), 5u);

    // Each synced part in its colour, the pending part grey, then free space.
    const int midY = int(barOnScreen.y) + 7;
    const auto at = [&](double x) { return int(barOnScreen.x + x); };
    const auto& maps = segments[0];
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] { return screenPixel(at(maps.rect().x + maps.totalWidth() / 2), midY) == rgb(maps.barItem->color()); },
        60s));
    const auto& running = segments[3];
    EXPECT_EQ(screenPixel(at(running.position.x + running.syncedWidth / 2), midY), rgb(running.barItem->color()));
    EXPECT_EQ(screenPixel(at(running.position.x + running.syncedWidth + running.pendingWidth / 2), midY), 0x575656u);
    EXPECT_EQ(screenPixel(at(560), midY), 0x334C57u) << "free space";
    EXPECT_EQ(screenPixel(at(maps.totalWidth() - 0.5), midY), 0x334C57u) << "the gap between two segments";
    for (const auto& line : lines)
        EXPECT_LE(line->transferStatusLabelRight()->frame().x + line->transferStatusLabelRight()->frame().width,
                  line->transferStatusContainer()->frame().width);
    platform::EventLoop::main().runFor(300ms);
    if (GdkPixbuf* shot = keepScreenshot("music-status-line.png")) g_object_unref(shot);

    // The pointer over the "Road Trip" segment brings its pop-over.
    const auto& trip = segments[2];
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_device_warp(pointer, gdk_screen_get_default(), at(trip.position.x + trip.totalWidth() / 2), midY);
    ASSERT_TRUE(runUntil([&] { return bar->popover() && bar->popover()->isVisible(); }, 60s));
    EXPECT_EQ(bar->highlightedSegment()->barItem->itemTitle(), "Road Trip");
    platform::EventLoop::main().runFor(500ms);
    if (GdkPixbuf* shot = keepScreenshot("music-storage-bar-popover.png")) g_object_unref(shot);

    // Over the untitled sliver nothing shows.
    gdk_device_warp(pointer, gdk_screen_get_default(), at(620), midY + 120);
    ASSERT_TRUE(runUntil([&] { return bar->popover() == nullptr; }, 60s));
    window->close();
}

// The program's pop-up windows as they appear on the screen: each mapping counts.
// The status line in each state and the completion notice on the window's
// dark ground show every text and mark standing out from what lies behind
// it, read from the screen in the default and both high-contrast themes.
TEST_F(GtkTest, StatusLineReadsInEveryTheme) {
    auto window = backend->createWindow({{40, 40, 660, 300}, "Music", true, true});
    auto root = KXColoredView::create();
    root->setBackgroundColor(kBackground);
    root->setFrame({0, 0, 660, 300});
    const auto shown = addStatusLines(*root, 16);
    window->setContentView(root->platformView());
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*root->platformView(), {0, 0}).has_value(); }));
    expectReadableInEveryTheme(*window, "status-line");
    window->close();
}

class PopupOpenings {
public:
    PopupOpenings() : signal_(g_signal_lookup("map", GTK_TYPE_WIDGET)) {
        hook_ = g_signal_add_emission_hook(signal_, 0, &PopupOpenings::onMap, this, nullptr);
    }
    ~PopupOpenings() { g_signal_remove_emission_hook(signal_, hook_); }
    int count() const { return count_; }

private:
    static gboolean onMap(GSignalInvocationHint*, guint n, const GValue* values, gpointer self) {
        GtkWidget* widget = n > 0 ? GTK_WIDGET(g_value_get_object(&values[0])) : nullptr;
        if (widget && GTK_IS_WINDOW(widget) && gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_POPUP)
            ++static_cast<PopupOpenings*>(self)->count_;
        return TRUE;
    }
    guint signal_;
    gulong hook_ = 0;
    int count_ = 0;
};

// Until the X server has sent every event that what came before set off and
// GTK has handled them, ROUNDS times over (each round may set off the next:
// a window shown under the pointer moves it out of the window below).
void settleRounds(gtktest::XTestMouse& mouse, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        XSync(mouse.display, False);
        for (int turn = 0; turn < 200 && gtk_events_pending(); ++turn) gtk_main_iteration_do(FALSE);
    }
}

// The pointer resting on the bar's lower edge opens the segment's pop-over
// once, below the bar, and it stays; a real click on the segment keeps it
// highlighted with its pop-over.
TEST_F(GtkTest, StorageBarPopoverOpensOnceClearOfTheBarAndAClickKeepsItsSegment) {
    auto window = backend->createWindow({{40, 40, 660, 240}, "Music", true, true});
    auto root = KXColoredView::create();
    root->setBackgroundColor(kBackground);
    root->setFrame({0, 0, 660, 240});
    auto bar = KXMusicStorageBar::create();
    bar->setFrame({30, 24, 600, 14});
    bar->setItems({item(9e8, 0, "Maps", "#2dbe59"), item(1.2e9, 0, "Road Trip", "#7340d9")});
    bar->setTotalSize(4e9);
    root->addSubview(bar);
    window->setContentView(root->platformView());
    window->makeKeyAndOrderFront();
    gtktest::XTestMouse mouse;
    mouse.moveTo(600, 600);
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*bar->platformView(), {0, 0}).has_value(); }));
    const auto origin = *backend->screenPointOfView(*bar->platformView(), {0, 0});
    const auto& trip = bar->segments().at(1);
    const guint32 tripColor = rgb(trip.barItem->color());
    const int x = int(origin.x + trip.position.x + trip.totalWidth() / 2), bottomRow = int(origin.y) + 13;
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return screenPixel(x, bottomRow - 6) == tripColor; }, 60s));

    PopupOpenings openings;
    mouse.moveTo(x, bottomRow);
    ASSERT_TRUE(runUntil([&] { return openings.count() > 0 && bar->popover() && bar->popover()->isVisible(); }, 60s));
    settleRounds(mouse, 8);
    EXPECT_EQ(openings.count(), 1) << "opened again and again";
    ASSERT_TRUE(bar->highlightedSegment());
    EXPECT_EQ(bar->highlightedSegment()->barItem->itemTitle(), "Road Trip");
    // The box hangs below the bar: the bar's lower half shows the segment beside the arrow.
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return screenPixel(x, bottomRow + 20) == 0xFFFFFFu; }, 60s))
        << "the box";
    for (int y = bottomRow - 6; y <= bottomRow; ++y)
        for (int dx : {-30, -12, -4, 4, 12, 30})
            EXPECT_EQ(screenPixel(x + dx, y), tripColor) << dx << ", " << y - bottomRow;
    if (GdkPixbuf* shot = keepScreenshot("music-storage-bar-popover-below.png")) g_object_unref(shot);

    // A press on the bar counts as one outside the pop-over, yet the pressed segment keeps it.
    mouse.clickAt(x, bottomRow - 6);
    settleRounds(mouse, 8);
    ASSERT_TRUE(bar->highlightedSegment()) << "the click took the highlight away";
    EXPECT_EQ(bar->highlightedSegment()->barItem->itemTitle(), "Road Trip");
    ASSERT_TRUE(bar->popover() && bar->popover()->isVisible());
    EXPECT_TRUE(runUntilEvery(
        50ms, [&] { return screenPixel(x, bottomRow + 20) == 0xFFFFFFu; }, 60s));

    mouse.moveTo(x, bottomRow + 120);
    ASSERT_TRUE(runUntil([&] { return bar->popover() == nullptr; }, 60s)) << "gone with the pointer";
    window->close();
}

}  // namespace
