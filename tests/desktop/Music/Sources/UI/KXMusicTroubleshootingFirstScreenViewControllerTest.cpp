// The first troubleshooting page against a NetworkManager stand-in on a
// private bus daemon that the system bus address names: the network's name
// shown, a burst of changes read once after the debounce, both labels hidden
// without Wi-Fi and without NetworkManager; the help link.

#include "desktop/Music/Sources/UI/KXMusicTroubleshootingFirstScreenViewController.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/desktop/Music/Sources/UI/MusicPagesTestSupport.h"
#include "tests/support/networkmanager/NetworkManagerStandIn.h"

namespace {

using musicpages::runUntil;

class KXMusicTroubleshootingFirstScreenViewControllerTest : public musicpages::HeadlessPagesTest {
protected:
    void SetUp() override {
        HeadlessPagesTest::SetUp();
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        const char* address = g_test_dbus_get_bus_address(bus_);
        if (!address) GTEST_SKIP() << "dbus-daemon is not available";
        address_ = address;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        context = musicpages::makeContext();
    }
    void TearDown() override {
        page.reset();
        context.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
        HeadlessPagesTest::TearDown();
    }
    bool namesShown() { return !page->connectedToNetworkLabel().isHidden() && !page->wifiNameLabel().isHidden(); }
    bool namesHidden() { return page->connectedToNetworkLabel().isHidden() && page->wifiNameLabel().isHidden(); }

    GTestDBus* bus_ = nullptr;
    std::string address_;
    std::shared_ptr<KXMusicContext> context;
    std::shared_ptr<KXMusicTroubleshootingFirstScreenViewController> page;
};

TEST_F(KXMusicTroubleshootingFirstScreenViewControllerTest, ABurstOfChangesIsReadOnceAfterTheDebounce) {
    testsupport::NetworkManagerStandIn networkManager;
    ASSERT_TRUE(networkManager.start(address_));
    networkManager.setNetwork("Home");
    page = KXMusicTroubleshootingFirstScreenViewController::newInstanceWithContext(context);
    page->loadView();
    EXPECT_EQ(page->ssidUpdates(), 1);
    EXPECT_TRUE(namesShown());
    EXPECT_EQ(page->wifiNameLabel().stringValue(), "Home");
    EXPECT_EQ(page->helpLabel().linkURL(), "https://help.korvex.com/articles/en_US/Help_article/2233");

    for (const char* name : {"A", "B", "C", "Office"}) networkManager.setNetwork(std::string(name));
    ASSERT_TRUE(runUntil([&] { return page->wifiNameLabel().stringValue() == "Office"; }));
    EXPECT_EQ(page->ssidUpdates(), 2);

    // The next change is the third read: the burst made exactly one.
    networkManager.setNetwork(std::nullopt);
    ASSERT_TRUE(runUntil([&] { return namesHidden(); }));
    EXPECT_EQ(page->ssidUpdates(), 3);
}

TEST_F(KXMusicTroubleshootingFirstScreenViewControllerTest, NoNetworkManagerHidesTheNetworkLabels) {
    page = KXMusicTroubleshootingFirstScreenViewController::newInstanceWithContext(context);
    page->loadView();
    EXPECT_TRUE(namesHidden());
    // NetworkManager comes up on Wi-Fi: its arrival is followed.
    testsupport::NetworkManagerStandIn networkManager;
    ASSERT_TRUE(networkManager.start(address_));
    networkManager.setNetwork("Café");
    ASSERT_TRUE(runUntil([&] { return namesShown(); }));
    EXPECT_EQ(page->wifiNameLabel().stringValue(), "Café");
}

}  // namespace
