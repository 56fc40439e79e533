// The first troubleshooting page against a NetworkManager stand-in on a
// private bus daemon that the system bus address names: the network's name
// shown, a burst of changes read once after the debounce, both labels hidden
// without Wi-Fi and without NetworkManager; the help link.

#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFirstScreenViewController.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "tests/desktop/Music/Sources/MusicPagesTestSupport.h"
#include "tests/support/SystemBusDaemon.h"
#include "tests/support/networkmanager/NetworkManagerStandIn.h"

namespace {

using musicpages::runUntil;

class KXMusicTroubleshootingFirstScreenViewControllerTest : public musicpages::HeadlessPagesTest {
protected:
    void SetUp() override {
        HeadlessPagesTest::SetUp();
        // The skip leaves SetUp() with context and page still null. TearDown() runs all the same,
        // which is harmless because resetting a null pointer does nothing.
        if (address_.empty()) GTEST_SKIP() << "dbus-daemon is not available";
        context = musicpages::makeContext();
    }
    void TearDown() override {
        // The page goes before the context it was made with, and both before the base class takes
        // down what they were built on.
        page.reset();
        context.reset();
        HeadlessPagesTest::TearDown();
    }
    // Not the opposite of namesHidden(): with just one label hidden both answer false, so waiting
    // for either one also requires that the two labels change together.
    bool namesShown() { return !page->connectedToNetworkLabel().isHidden() && !page->wifiNameLabel().isHidden(); }
    bool namesHidden() { return page->connectedToNetworkLabel().isHidden() && page->wifiNameLabel().isHidden(); }

    testsupport::SystemBusDaemon bus_;
    // Initialised from bus_, so it has to stay declared after it.
    const std::string address_ = bus_.address();
    std::shared_ptr<KXMusicContext> context;
    std::shared_ptr<KXMusicTroubleshootingFirstScreenViewController> page;
};

TEST_F(KXMusicTroubleshootingFirstScreenViewControllerTest, ABurstOfChangesIsReadOnceAfterTheDebounce) {
    testsupport::NetworkManagerStandIn networkManager;
    ASSERT_TRUE(networkManager.start(address_));
    networkManager.setNetwork("Home");
    page = KXMusicTroubleshootingFirstScreenViewController::newInstanceWithContext(context);
    page->loadView();
    // Loading the view reads the name at once, without waiting for the debounce.
    EXPECT_EQ(page->ssidUpdates(), 1);
    EXPECT_TRUE(namesShown());
    EXPECT_EQ(page->wifiNameLabel().stringValue(), "Home");
    EXPECT_EQ(page->helpLabel().linkURL(), "https://help.korvex.com/articles/en_US/Help_article/2233");

    // Four changes in a row may raise the count only from 1 to 2; a read for each change would
    // make it 5.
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
    // The accented letter shows that the name gets from the bus to the label unharmed.
    networkManager.setNetwork("Café");
    ASSERT_TRUE(runUntil([&] { return namesShown(); }));
    EXPECT_EQ(page->wifiNameLabel().stringValue(), "Café");
}

TEST_F(KXMusicTroubleshootingFirstScreenViewControllerTest, TheHelpLinksClickIsRecordedWithItsAddress) {
    std::vector<KXMusicAnalyticsEvent> events;
    // The sink is global to the program and writes into a local vector, so it must be removed
    // before this test returns.
    KXMusicAnalytics::setSink([&](const KXMusicAnalyticsEvent& event) { events.push_back(event); });
    page = KXMusicTroubleshootingFirstScreenViewController::newInstanceWithContext(context);
    page->loadView();
    page->faqLabelClicked();
    // Removed ahead of the first fatal assertion, which could otherwise leave the test with the
    // sink still pointing at a dead vector.
    KXMusicAnalytics::setSink(nullptr);
    // Exactly one: loading the page sent nothing to this sink, and the first element can be read
    // below.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].view, "Media Management Connecting");
    EXPECT_EQ(events[0].element, "WiFi FAQ");
    EXPECT_EQ(events[0].action, "Tapped");
    EXPECT_EQ(events[0].properties["URL"].asString(), "https://help.korvex.com/articles/en_US/Help_article/2233");
}

}  // namespace
