// The error panel on a real window under Xvfb: it slides in over the top of
// a screen with the overlay dimming what lies below, is kept as a
// screenshot, and slides out again leaving the screen as it was.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestKeyboard.h"
#include "tests/platform/gtk/XTestMouse.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;
using platform::ui::Color;

const Color kBackground = KXColorUtils::colorWithHexRepresentation(std::string("#1b252b"));

// The panel and its overlay over a dark screen of 600 x 360 in a shown window.
class ErrorPanelGtkTest : public GtkTest {
protected:
    // CONTENT (if any) lies below the overlay.
    void showPanel(const decltype(KXTextField::create())& content = nullptr) {
        window = backend->createWindow({{40, 40, 600, 360}, "Music", true, true});
        root = KXColoredView::create();
        root->setBackgroundColor(kBackground);
        root->setFrame({0, 0, 600, 360});
        if (content) root->addSubview(content);
        panel = KXMusicErrorPanel::create(600);
        panel->overlayView()->setFrame({0, 0, 600, 360});
        root->addSubview(panel->overlayView());
        root->addSubview(panel->slider());
        window->setContentView(root->platformView());
        window->makeKeyAndOrderFront();
    }

    std::shared_ptr<platform::ui::Window> window;
    decltype(KXColoredView::create()) root;
    decltype(KXMusicErrorPanel::create(0)) panel;
};

TEST_F(ErrorPanelGtkTest, ErrorPanelSlidesInWithTheOverlayAndOut) {
    auto content = KXTextField::create();
    KXLightTextStyle().applyToObject(content.get());
    content->setStringValue("Road Trip    Running    Podcasts");
    content->setFrame({30, 120, 400, 20});
    showPanel(content);
    const auto& slider = *panel->slider()->platformView();
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*root->platformView(), {0, 0}).has_value(); }));
    const auto origin = *backend->screenPointOfView(*root->platformView(), {0, 0});
    const auto at = [&](int x, int y) { return screenPixel(int(origin.x) + x, int(origin.y) + y); };
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return at(300, 40) == rgb(kBackground); }, 60s));

    panel->showError(KXMusicErrorTransferInterrupted, "Korvex 2", true);
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().errorPanelColor());
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return at(300, 45) == pink && at(300, 2) == pink; }, 60s));
    EXPECT_NE(at(300, 300), rgb(kBackground)) << "the overlay dims the screen below the panel";
    EXPECT_TRUE(backend->screenPointOfView(slider, {0, 0}).has_value());
    platform::EventLoop::main().runFor(300ms);
    if (GdkPixbuf* shot = keepScreenshot("music-error-panel.png")) g_object_unref(shot);

    panel->showError(KXMusicErrorNone, "Korvex 2", true);
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            return panel->slider()->isHidden() && at(300, 2) == rgb(kBackground) && at(300, 300) == rgb(kBackground);
        },
        60s));
    window->close();
}

// Every text of the panel reads on its ground at 4.5:1 (they are white
// and smaller than large text), measured from the screen: the text's
// strongest pixel against the ground the panel shows beside it.
TEST_F(ErrorPanelGtkTest, ErrorPanelsTextsStandOutFromItsGround) {
    showPanel();
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*root->platformView(), {0, 0}).has_value(); }));
    const auto origin = *backend->screenPointOfView(*root->platformView(), {0, 0});
    const auto at = [&](int x, int y) { return screenPixel(int(origin.x) + x, int(origin.y) + y); };
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return at(300, 40) == rgb(kBackground); }, 60s));
    panel->showError(KXMusicErrorDeviceDisconnected, "Korvex 2", true);
    // Slid in: its top and bottom rows show one ground, which is no longer the screen's.
    guint32 ground = 0;
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            ground = at(300, 2);
            return ground != rgb(kBackground) && at(300, KXMusicErrorPanel::kPanelHeight - 3) == ground;
        },
        60s));
    const std::vector<std::pair<const char*, const KXBaseView*>> texts = {
        {"title", panel->errorPanelTitleLabel().get()},
        {"Searching...", panel->errorPanelActivityLabel().get()},
        {"Get Help", panel->errorPanelHelpLabel().get()},
    };
    for (const auto& [name, text] : texts) {
        ASSERT_FALSE(text->isHidden()) << name;
        const double contrast =
            contrastOfView(*text->platformView(), {double(text->frame().width), double(text->frame().height)}, ground);
        EXPECT_GE(contrast, 4.5) << name << " reads at " << contrast << ":1 on #" << std::hex << ground;
    }
    window->close();
}

// Each error's panel, slid in, shows every text and mark standing out from
// what lies behind it, read from the screen in the default and both
// high-contrast themes.
TEST_F(ErrorPanelGtkTest, EveryErrorsPanelReadsInEveryTheme) {
    showPanel();
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*root->platformView(), {0, 0}).has_value(); }));
    const auto origin = *backend->screenPointOfView(*root->platformView(), {0, 0});
    const auto at = [&](int x, int y) { return screenPixel(int(origin.x) + x, int(origin.y) + y); };
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().errorPanelColor());
    for (const auto error :
         {KXMusicErrorDeviceDisconnected, KXMusicErrorTransferInterrupted, KXMusicErrorStorageFull}) {
        panel->showError(error, "Korvex 2", true);
        ASSERT_TRUE(runUntilEvery(
            50ms, [&] { return at(300, 2) == pink && at(300, KXMusicErrorPanel::kPanelHeight - 3) == pink; }, 60s));
        expectReadableInEveryTheme(*window, "error-panel-" + std::to_string(unsigned(error)));
    }
    window->close();
}

// The panel of a lost connection offers "Get Help": the keyboard reaches it,
// its focus mark stands out from the panel (at least 3:1), read from the
// screen against its look before the focus came, a screen reader meets a
// link and Return opens it.
TEST_F(ErrorPanelGtkTest, ErrorPanelsGetHelpIsALinkTheKeyboardReachesAndSees) {
    showPanel();
    ASSERT_TRUE(runUntil([&] { return backend->screenPointOfView(*root->platformView(), {0, 0}).has_value(); }));
    const auto origin = *backend->screenPointOfView(*root->platformView(), {0, 0});
    const auto at = [&](int x, int y) { return screenPixel(int(origin.x) + x, int(origin.y) + y); };
    panel->showError(KXMusicErrorTransferInterrupted, "Korvex 2", true);
    const guint32 pink = rgb(KXMusicTheme::defaultTheme().errorPanelColor());
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return at(300, 45) == pink && at(300, 2) == pink; }, 60s));
    const auto& link = *panel->errorPanelHelpLabel();
    ASSERT_FALSE(link.isHidden());
    const auto corner = backend->screenPointOfView(*link.platformView(), {0, 0});
    ASSERT_TRUE(corner);
    const int x = int(corner->x), y = int(corner->y), width = link.frame().width, height = link.frame().height;
    GdkPixbuf* before = settledScreenArea(x, y, width, height);
    ASSERT_TRUE(before);

    gtktest::XTestKeyboard keys;
    gtktest::XTestMouse mouse;
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(*window).nativeWindow();
    mouse.moveTo(int(origin.x) + 300, int(origin.y) + 300);
    mouse.settle();
    XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                   CurrentTime);
    keys.settle();
    GtkWidget* help = platform::ui::gtk::widgetOf(link.platformView().get());
    ASSERT_TRUE(help);
    keys.tabUntilFocused(help, 10, [](const auto& done) { return runUntil(done, 200ms); });
    ASSERT_TRUE(gtk_widget_has_focus(help)) << "Tab never reaches \"Get Help\"";
    int marked = 0;
    EXPECT_TRUE(runUntilEvery(
        50ms,
        [&] {
            GdkPixbuf* now = screenArea(x, y, width, height);
            marked = markPixels(now, before);
            if (now) g_object_unref(now);
            return marked >= 2 * (width + height);
        },
        20s))
        << marked << " pixels of the mark of \"Get Help\" stand out (" << width << " x " << height << ")";
    if (GdkPixbuf* shot = keepScreenshot("music-error-panel-focus.png")) g_object_unref(shot);
    g_object_unref(before);

    // A screen reader meets it as a link named by its text, and Return opens it.
    AtkObject* spoken = gtk_widget_get_accessible(help);
    EXPECT_EQ(atk_object_get_role(spoken), ATK_ROLE_LINK);
    EXPECT_STREQ(atk_object_get_name(spoken), "Get Help");
    int opened = 0;
    panel->errorPanelHelpLabel()->setClickHandler([&](KXTextFieldWithLink&) { ++opened; });
    panel->errorPanelHelpLabel()->setLinkURL("velmora-test:help");  // refused and logged: no browser starts
    keys.press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return opened == 1; })) << "Return did not open \"Get Help\"";
    window->close();
}

}  // namespace
