// The connecting page, its four troubleshooting pages and the first-run page
// in both texts, on real windows under Xvfb, each kept as a screenshot
// (test-artifacts/shell/music-*.png). The first troubleshooting page names
// the network a NetworkManager stand-in on a private bus gives.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "desktop/Music/Sources/UI/KXMusicInitialConnectionViewController.h"
#include "desktop/Music/Sources/UI/KXMusicOnboardingViewController.h"
#include "desktop/Music/Sources/UI/KXMusicTroubleshootingFirstScreenViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/networkmanager/NetworkManagerStandIn.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;

std::shared_ptr<KXMusicContext> makeContext(std::vector<std::string> libraryXmlPaths = {}) {
    KXMusicContext::Options options;
    options.defaults = platform::UserDefaults::atPath(platform::Paths::homeDir() + "/pages-settings.plist");
    options.libraryXmlPaths = std::move(libraryXmlPaths);
    return KXMusicContext::initWithEnvinronment(0, std::move(options));
}

class MusicPagesGtkTest : public GtkTest {
protected:
    // VIEW in a window of its own, shown and drawn.
    std::shared_ptr<platform::ui::Window> show(const std::shared_ptr<KXBaseView>& view, const std::string& title) {
        auto window = backend->createWindow({{40, 40, 780, 560}, title, true, true});
        window->setContentView(view->platformView());
        window->makeKeyAndOrderFront();
        settle();
        return window;
    }
    static void settle() { platform::EventLoop::main().runFor(400ms); }
    static void keep(const std::string& name) {
        GdkPixbuf* shot = keepScreenshot(name);
        EXPECT_NE(shot, nullptr) << name;
        if (shot) g_object_unref(shot);
    }
};

TEST_F(MusicPagesGtkTest, ConnectingPageAndItsTroubleshootingPages) {
    // The bus daemon's start and end change DISPLAY and the session bus's
    // address, which the screenshots and the next test need as they were.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    const char* sessionBus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string session = sessionBus ? sessionBus : "";
    auto restore = [&] {
        ::setenv("DISPLAY", display.c_str(), 1);
        if (sessionBus) ::setenv("DBUS_SESSION_BUS_ADDRESS", session.c_str(), 1);
    };
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    restore();
    const char* address = g_test_dbus_get_bus_address(bus);
    testsupport::NetworkManagerStandIn networkManager;
    if (address) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
        ASSERT_TRUE(networkManager.start(address));
        networkManager.setNetwork("Home Wi-Fi");
    }
    {
        auto context = makeContext();
        auto page = KXMusicInitialConnectionViewController::newInstanceWithContext(context, {600, 600, 0.05});
        page->open();
        auto window = show(page->view(), "Connecting");
        ASSERT_TRUE(runUntil([&] { return !page->helpButton().isHidden(); }));
        settle();
        keep("music-connecting.png");

        page->helpButton().sendAction();
        auto& container = *page->pageController();
        for (int screen = 1; screen <= 4; ++screen) {
            settle();
            keep("music-troubleshooting-" + std::to_string(screen) + ".png");
            if (screen == 1 && address) {
                EXPECT_EQ(page->troubleshootingFirstScreen()->wifiNameLabel().stringValue(), "Home Wi-Fi");
            }
            container.nextButton().sendAction();
        }
        page->close();
        window->close();
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    g_test_dbus_down(bus);
    g_object_unref(bus);
    restore();
}

TEST_F(MusicPagesGtkTest, FirstRunPageInBothTexts) {
    const std::string library = testsupport::makeTempDir("library") + "/Library.xml";
    auto context = makeContext({library});
    auto page = KXMusicOnboardingViewController::newInstanceWithContext(context, 600);
    page->open();
    auto window = show(page->view(), "First run");
    keep("music-first-run-welcome.png");
    page->close();
    page->open();  // a new check, which finds no library, then a step
    page->updateView();
    ASSERT_TRUE(runUntil([&] { return page->itunesOperationResult() == false; }));
    page->updateView();
    settle();
    EXPECT_EQ(page->titleField().stringValue(), "Do You Use iTunes?");
    keep("music-first-run-share.png");
    page->close();
    window->close();
}

}  // namespace
