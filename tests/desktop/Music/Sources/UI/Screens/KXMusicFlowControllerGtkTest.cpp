// The music flow in a real window under Xvfb, on a real music context against
// the WebDAV server and the web API stand-in (KXMusicViewControllerTestRig.h):
// the window keeps one size from the connecting page through the first run
// to the main screen and a playlist's details, and when the X server gives
// the window another size (as a person's drag does) the playlists list and
// the details follow it, read from the screen's pixels.

#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/gtk/GtkWindow.h"
#include "tests/desktop/Music/Sources/KXMusicViewControllerTestRig.h"
#include "tests/desktop/Music/Sources/MusicFlowWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"
// Xlib's names last: its macros would clash with ours.
#include "tests/platform/gtk/XTestMouse.h"

namespace platform::ui {
void PrintTo(const Size& size, std::ostream* out) { *out << size.width << " x " << size.height; }
}  // namespace platform::ui

namespace {

using namespace mainscreentest;

// The free space at the storage bar's end, and the playlists list's white.
constexpr guint32 kFreeSpace = 0x334C57, kWhite = 0xFFFFFF;
// The line under a playlist's details' column titles, across the details.
const platform::ui::Color kColumnsLine{0.87, 0.89, 0.9, 1};
// Where the playlists list's "NEW PLAYLIST" button shows: its middle row,
// this far above the list's (and the window's) bottom.
constexpr int kNewPlaylistAboveBottom = 28;

class KXMusicFlowControllerGtkTest : public MainScreenFixture<gtktest::GtkTest> {
protected:
    void TearDown() override {
        screen_.reset();
        if (flow_) flow_->stop();
        flow_.reset();
        if (window_) window_->close();
        MainScreenFixture::TearDown();
    }

    // The flow in a window of the web pages' size, as the client opens it.
    void startFlow() {
        auto [window, flow] = musicflowwindow::open(*backend, context_);
        window_ = std::move(window);
        flow_ = std::move(flow);
        mouse_.emplace();
    }
    Window xWindow() const {
        auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(*window_).nativeWindow();
        return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native)));
    }
    // The window's size as the X server has it.
    platform::ui::Size windowSize() const {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(mouse_->display, xWindow(), &attributes)) return {};
        return {double(attributes.width), double(attributes.height)};
    }
    // The least size the window lets a window manager give it (none: any).
    platform::ui::Size minimumSizeHint() const {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(mouse_->display, xWindow(), &hints, &supplied) || !(hints.flags & PMinSize)) return {};
        return {double(hints.min_width), double(hints.min_height)};
    }
    // What a person's drag of the window's corner asks of the X server.
    void resizeWindow(int width, int height) {
        XResizeWindow(mouse_->display, xWindow(), width, height);
        mouse_->settle();
    }
    // The current page fills the flow's view, which fills the window, and
    // is laid out for that size.
    bool pageFillsWindow() const {
        const auto& page = flow_->currentPage();
        const auto view = page ? page->view() : nullptr;
        const auto shown = view ? backend->visibleRectOfView(*view->platformView()) : std::nullopt;
        const auto size = windowSize();
        return shown && shown->x == 0 && shown->y == 0 && shown->width == int(size.width) &&
               shown->height == int(size.height) && page->controller()->laidOutSize() == size;
    }
    std::string describePage() const {
        const auto page = flow_->currentPage();
        const auto shown =
            page && page->view() ? backend->visibleRectOfView(*page->view()->platformView()) : std::nullopt;
        const auto size = windowSize();
        return std::string(page ? typeid(*page).name() : "none") + " shown " +
               (shown ? std::to_string(shown->width) + "x" + std::to_string(shown->height) : "not") + " window " +
               std::to_string(int(size.width)) + "x" + std::to_string(int(size.height));
    }
    template <class Page>
    bool shows() const {
        return std::dynamic_pointer_cast<Page>(flow_->currentPage()) != nullptr && pageFillsWindow();
    }
    // A pixel of the window, from its top left corner.
    guint32 at(int x, int y) const { return screenPixel(int(origin().x) + x, int(origin().y) + y); }
    void clickRowName(const std::string& name) {
        const auto on = rowNameOnScreen(name);
        ASSERT_TRUE(on.has_value()) << name << " never laid out at its row";
        mouse_->clickAt(int(on->x), int(on->y));
    }
    // The list reaches the window's right and bottom edges: the bar's free
    // space at its end, the "NEW PLAYLIST" button at both ends of its row.
    bool listFollows(platform::ui::Size size, guint32 button) const {
        const int w = int(size.width), h = int(size.height);
        return at(w - 30, 65) == kFreeSpace && at(30, h - kNewPlaylistAboveBottom) == button &&
               at(w - 30, h - kNewPlaylistAboveBottom) == button;
    }
    // The details reach the window's right and bottom edges: the line under
    // their column titles runs on near the right edge, their white to the corner.
    bool detailsFollow(platform::ui::Size size) const {
        const int w = int(size.width), h = int(size.height);
        if (at(w - 10, h - 10) != kWhite) return false;
        const int top = KXMusicViewController::kContentTop;
        GdkPixbuf* column = screenArea(int(origin().x) + w - 30, int(origin().y) + top, 1, h - top);
        if (!column) return false;
        bool line = false;
        for (int y = 0; y < h - top && !line; ++y) line = pixel(column, 0, y) == rgb(kColumnsLine);
        g_object_unref(column);
        return line;
    }
    // The details' column titles share the window's width: the last title
    // ("TIME") ends inside the time column that WIDTH gives, read from the
    // pixels of the titles' row (white but for the titles' text).
    bool columnsFollow(platform::ui::Size size) const {
        const int w = int(size.width);
        const auto& details = *screen_->tracksViewController();
        const auto time = KXTrackColumns::forWidth(w, details.columns().duration.width).duration;
        const int top = KXMusicViewController::kContentTop + 100;  // below the details' header
        GdkPixbuf* band = screenArea(int(origin().x), int(origin().y) + top + 4, w, 22);
        if (!band) return false;
        int rightmost = -1;
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < w; ++x)
                if (pixel(band, x, y) != kWhite) rightmost = std::max(rightmost, x);
        g_object_unref(band);
        return rightmost > time.x && rightmost < time.x + time.width;
    }
    platform::ui::Point origin() const {
        return backend->screenPointOfView(*flow_->view(), {0, 0}).value_or(platform::ui::Point{});
    }
    static void keep(const std::string& name) {
        if (GdkPixbuf* shot = keepScreenshot(name)) g_object_unref(shot);
    }

    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<KXMusicFlowController> flow_;
    std::optional<gtktest::XTestMouse> mouse_;  // once the display is open
};

TEST_F(KXMusicFlowControllerGtkTest, TheWindowKeepsItsSizeAcrossPagesAndTheListAndDetailsFollowIt) {
    ASSERT_NO_FATAL_FAILURE(startFlow());
    // The connecting page, at the main screen's designed size.
    ASSERT_TRUE(runUntil([&] { return shows<KXMusicFlowPageInitialConnection>(); })) << describePage();
    const auto designed = windowSize();
    EXPECT_EQ(designed, (platform::ui::Size{KXMusicViewController::kWidth, KXMusicViewController::kHeight}));

    // The watch found: the first-run page, which finds the music folder and
    // goes on by itself to the scan and the main page.
    musiclivetest::pointAt(context_->settings(), musiclivetest::LivePeers::musicFolderIn(root_), server());
    context_->rebindDevice();
    ASSERT_TRUE(runUntilState([&] { return shows<KXMusicFlowPageOnboarding>(); })) << describePage();
    EXPECT_EQ(windowSize(), designed) << "the first-run page";
    ASSERT_TRUE(runUntilState([&] { return shows<KXMusicFlowPageMain>(); })) << describePage();
    EXPECT_EQ(windowSize(), designed) << "the main page";
    screen_ = std::dynamic_pointer_cast<KXMusicViewController>(flow_->currentPage()->controller());
    ASSERT_TRUE(screen_);
    ASSERT_TRUE(runUntilState([&] { return settled() && rows() == kPlaylists.size(); })) << describe();
    guint32 button = 0;
    ASSERT_TRUE(runUntil([&] {
        button = at(30, int(designed.height) - kNewPlaylistAboveBottom);
        return button != kWhite && button != 0 && listFollows(designed, button);
    })) << "the list at its designed size";

    // Larger: the list and the bar reach the window's new edges.
    const platform::ui::Size large{1100, 860};
    resizeWindow(int(large.width), int(large.height));
    ASSERT_TRUE(runUntil([&] { return windowSize() == large; })) << "the X server kept the window's size";
    EXPECT_TRUE(runUntil([&] { return listFollows(large, button); }))
        << "the list stayed at " << screen_->playlistsViewController()->view()->frame().width << " x "
        << screen_->playlistsViewController()->view()->frame().height;
    // The window manager may still give the window its designed size.
    EXPECT_TRUE(runUntil([&] { return minimumSizeHint() == designed; })) << ::testing::PrintToString(minimumSizeHint());
    // Drawn whole: where the first-run hint lay before, the list's white.
    ASSERT_TRUE(runUntil([&] { return at(600, 300) == kWhite; }));
    keep("music-window-enlarged.png");

    // A playlist's details, opened by a click, fill the same window.
    ASSERT_NO_FATAL_FAILURE(clickRowName("First"));
    ASSERT_TRUE(runUntilState([&] { return screen_->isPlaylistDetailsViewVisible(); }));
    EXPECT_TRUE(runUntil([&] { return detailsFollow(large); })) << "the details stayed in a corner";
    EXPECT_EQ(windowSize(), large) << "the details";
    keep("music-window-enlarged-details.png");
    // The window changes size with the details open: their columns follow,
    // larger (as far as the test's screen of 1280 x 1024 shows) and smaller again.
    const platform::ui::Size largest{1220, 940};
    resizeWindow(int(largest.width), int(largest.height));
    ASSERT_TRUE(runUntil([&] { return windowSize() == largest; })) << "the X server kept the window's size";
    EXPECT_TRUE(runUntil([&] { return detailsFollow(largest) && columnsFollow(largest); }))
        << "the columns stayed where the narrower window had them";
    keep("music-window-enlarged-details-resized.png");
    resizeWindow(int(large.width), int(large.height));
    ASSERT_TRUE(runUntil([&] { return windowSize() == large; })) << "the window would not shrink";
    EXPECT_TRUE(runUntil([&] { return detailsFollow(large) && columnsFollow(large); }))
        << "the last columns fell off the shrunk window";
    mouse_->clickAt(int(origin().x) + 40, int(origin().y) + 25);  // "‹ Music" at the header's left
    ASSERT_TRUE(runUntilState([&] { return !screen_->isPlaylistDetailsViewVisible(); }));
    EXPECT_EQ(windowSize(), large) << "back at the list";

    // Smaller again: the window is not held at the largest size it had.
    const platform::ui::Size smaller{900, 700};
    resizeWindow(int(smaller.width), int(smaller.height));
    ASSERT_TRUE(runUntil([&] { return windowSize() == smaller; })) << "the window would not shrink";
    EXPECT_TRUE(runUntil([&] { return listFollows(smaller, button); })) << "the list after shrinking";
}

}  // namespace
