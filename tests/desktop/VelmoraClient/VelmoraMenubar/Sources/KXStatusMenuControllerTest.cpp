#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXStatusMenuController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "common/Messages/ServiceStatusMessage.pb.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessBackend.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"
#include "tests/support/systembus/FakeSystemBus.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ui::headless::HeadlessBackend;
using platform::ui::headless::HeadlessStatusItem;
using testsupport::StandInService;
using VelmoraMessages::ServiceStatusMessage;
using C = KXStatusMenuController;

namespace {

std::string status(std::vector<int> dongleTypes, std::optional<bool> syncing = std::nullopt, int transport = 0) {
    ServiceStatusMessage message;
    message.set_dongleconnected(!dongleTypes.empty());
    for (int type : dongleTypes) {
        auto* dongle = message.add_dongles();
        dongle->set_dongletype(static_cast<VelmoraMessages::ServiceStatusMessage_DongleType>(type));
        dongle->set_majorversion(1);
        dongle->set_minorversion(2);
    }
    if (syncing) {
        message.mutable_syncstatus()->set_syncinginbackground(*syncing);
        if (transport)
            message.mutable_syncstatus()->set_transport(
                static_cast<VelmoraMessages::ServiceStatusMessage_DongleType>(transport));
    }
    return message.SerializeAsString();
}

// TIMEOUT only ends a wait whose state never comes; a loaded machine may take long.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    return platform::EventLoop::main().runUntil(done, timeout);
}

class StatusMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto b = std::make_unique<HeadlessBackend>();
        backend = b.get();
        platform::ui::Backend::install(std::move(b));
        // The client detector asks this program's own session bus, where no
        // other test's client runs.
        if (testsupport::privateSessionBus().empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override {
        controller.reset();
        platform::EventLoop::main().drain();
        platform::ui::Backend::install(nullptr);
    }

    void make(std::shared_ptr<KXDaemonController> daemonController = nullptr) {
        C::Options options;
        options.daemonController = std::move(daemonController);
        options.isDaemonRunning = [this] { return service.running(); };
        options.openURL = [this](const std::string& url) {
            opened.push_back(url);
            return handlerInstalled;
        };
        options.detectorInterval = 20ms;
        controller = C::create(options);
        controller->awakeFromNib();
        item = backend->statusItems().back().get();
    }

    std::string title(int tag) {
        auto found = item->item(tag);
        return found ? found->title : "<none>";
    }
    bool enabled(int tag) {
        auto found = item->item(tag);
        return found && found->enabled;
    }
    // Sends once the menu's one status session is open (a session being
    // replaced is still counted while the service closes it), and says what
    // the service answered when it did not reach exactly that session.
    bool sendStatus(const std::string& payload) {
        runUntil([&] { return service.command("count status") == "ok 1"; });
        const std::string reply = service.command("send status " + StandInService::hex(payload));
        EXPECT_EQ(reply, "ok 1") << "status sessions the service had";
        return reply == "ok 1";
    }

    HeadlessBackend* backend = nullptr;
    StandInService service;
    std::shared_ptr<C> controller;
    HeadlessStatusItem* item = nullptr;
    std::vector<std::string> opened;
    bool handlerInstalled = true;
};

}  // namespace

// The panel shows template images from 10.10 on: 11.x and later versions
// with a small minor number count as new, not as old.
TEST(StatusMenuImages, TemplateImagesFromVersionTenTenOn) {
    const struct {
        int major, minor;
        bool templateImages;
    } cases[] = {{9, 15, false}, {10, 9, false}, {10, 10, true}, {10, 15, true},
                 {11, 0, true},  {11, 9, true},  {12, 0, true},  {13, 5, true}};
    for (const auto& c : cases)
        EXPECT_EQ(C::showsTemplateImages(c.major, c.minor), c.templateImages) << c.major << "." << c.minor;
}

TEST_F(StatusMenuTest, WithoutTheServiceTheMenuSaysSoAndKeepsWorking) {
    make();
    EXPECT_EQ(item->toolTip(), "Korvex Rodeduz");
    EXPECT_EQ(title(C::kDongleInfoTag), "Daemon Stopped");
    EXPECT_EQ(item->icon(), "menubaricon_alert-symbolic");
    EXPECT_EQ(title(C::kForceSyncTag), "Sync Now");
    EXPECT_FALSE(enabled(C::kForceSyncTag));
    EXPECT_FALSE(item->item(C::kTrackersTag));
    EXPECT_TRUE(enabled(C::kMainMenuTag));
    EXPECT_TRUE(enabled(C::kMusicTag));
    EXPECT_TRUE(controller->timerRunning());
    item->openMenu();  // tries the service again: still nothing
    EXPECT_EQ(controller->daemonStatusListener(), nullptr);
}

// The menu's lines follow each status the service sends; frames that do not
// parse change nothing; when the service goes the menu says so, and when it
// comes back the timer opens a new session.
TEST_F(StatusMenuTest, MenuFollowsTheServiceStatus) {
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({1}))), "ok");
    make();
    ASSERT_NE(controller->daemonStatusListener(), nullptr);
    ASSERT_TRUE(runUntil([&] { return title(C::kDongleInfoTag) == "Wireless Sync Dongle Connected"; }));
    EXPECT_EQ(item->icon(), "menubaricon_connected-symbolic");

    struct Case {
        const char* what;
        std::string payload;
        std::string dongleLine, trackers, forceSync, icon;
        bool forceSyncEnabled;
    };
    const Case cases[] = {
        {"a dongle and two trackers", status({1, 3, 3}), "Wireless Sync Dongle Connected", "2 Dravos Connected",
         "Sync Now", "menubaricon_connected-symbolic", true},
        {"one tracker", status({3, 1, 1}), "Wireless Sync Dongle Connected", "Dravo Connected", "Sync Now",
         "menubaricon_connected-symbolic", true},
        {"native BLE only", status({2}), "Native BLE", "<none>", "Sync Now", "menubaricon_connected-symbolic", true},
        {"a tracker and no dongle", status({3}), "Couldn't Find Wireless Sync Dongle", "Dravo Connected", "Sync Now",
         "menubaricon_connected-symbolic", true},
        {"syncing over a tracker", status({1}, true, 3), "Wireless Sync Dongle Connected", "<none>", "Syncing Dravo...",
         "menubaricon_connected-symbolic", true},
        {"syncing over BLE", status({2}, true, 2), "Native BLE", "<none>", "Syncing Nearby Devices...",
         "menubaricon_connected-symbolic", true},
        // Without a dongle the title of Sync Now stays as it was.
        {"no dongle at all", status({}), "Couldn't Find Wireless Sync Dongle", "<none>", "Syncing Nearby Devices...",
         "menubaricon_disconnected-symbolic", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(sendStatus(c.payload));
        ASSERT_TRUE(runUntil([&] {
            return title(C::kDongleInfoTag) == c.dongleLine && title(C::kTrackersTag) == c.trackers &&
                   title(C::kForceSyncTag) == c.forceSync;
        })) << title(C::kDongleInfoTag)
            << " / " << title(C::kTrackersTag) << " / " << title(C::kForceSyncTag);
        EXPECT_EQ(item->icon(), c.icon);
        EXPECT_EQ(enabled(C::kForceSyncTag), c.forceSyncEnabled);
        if (c.trackers != "<none>") {
            // Inserted at index 1, disabled.
            ASSERT_GE(item->menu().size(), 2u);
            EXPECT_EQ(item->menu()[1].tag, C::kTrackersTag);
            EXPECT_FALSE(item->menu()[1].enabled);
        }
    }

    // Garbage keeps the last state and the session.
    ASSERT_TRUE(sendStatus(status({1, 3, 3})));
    ASSERT_TRUE(runUntil([&] { return title(C::kTrackersTag) == "2 Dravos Connected"; }));
    EXPECT_EQ(service.command("send-malformed status"), "ok 1");
    platform::EventLoop::main().runFor(200ms);
    EXPECT_EQ(title(C::kTrackersTag), "2 Dravos Connected");
    EXPECT_NE(controller->daemonStatusListener(), nullptr);

    // The service goes: the session is dropped and the menu tells the truth.
    service.stop();
    ASSERT_TRUE(runUntil([&] { return title(C::kDongleInfoTag) == "Daemon Stopped"; }));
    EXPECT_EQ(controller->daemonStatusListener(), nullptr);
    EXPECT_FALSE(item->item(C::kTrackersTag));
    EXPECT_FALSE(enabled(C::kForceSyncTag));
    EXPECT_EQ(item->icon(), "menubaricon_alert-symbolic");

    // It comes back: the next tick opens a new session.
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({2}))), "ok");
    ASSERT_TRUE(runUntil([&] { return title(C::kDongleInfoTag) == "Native BLE"; }));
}

// A service that comes and goes over and over: every state is told, nothing stalls.
TEST_F(StatusMenuTest, AServiceThatStartsAndStopsAgainAndAgain) {
    make();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(service.start());
        ASSERT_EQ(service.command("set-status " + StandInService::hex(status({1}))), "ok");
        ASSERT_TRUE(runUntil([&] { return title(C::kDongleInfoTag) == "Wireless Sync Dongle Connected"; }));
        service.stop();
        ASSERT_TRUE(runUntil([&] { return title(C::kDongleInfoTag) == "Daemon Stopped"; }));
    }
}

// While the client is open, Sync Now and the main menu are off; music stays on.
TEST_F(StatusMenuTest, AnOpenClientDisablesTheItemsThatWouldClash) {
    if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({1}))), "ok");
    make();
    ASSERT_TRUE(runUntil([&] { return enabled(C::kForceSyncTag); }));
    // The client starts: its single-instance name appears on the session bus.
    auto client = std::make_unique<testsupport::OwnedBusName>(ClientDetector::kClientBusName);
    ASSERT_TRUE(client->owned());
    ASSERT_TRUE(runUntil([&] { return !enabled(C::kForceSyncTag); }));
    EXPECT_TRUE(controller->clientOpened());
    EXPECT_FALSE(enabled(C::kMainMenuTag));
    EXPECT_TRUE(enabled(C::kMusicTag));
    // A status arriving meanwhile does not turn Sync Now back on.
    ASSERT_TRUE(sendStatus(status({1, 3})));
    ASSERT_TRUE(runUntil([&] { return title(C::kTrackersTag) == "Dravo Connected"; }));
    EXPECT_FALSE(enabled(C::kForceSyncTag));

    client.reset();
    ASSERT_TRUE(runUntil([&] { return enabled(C::kForceSyncTag) && enabled(C::kMainMenuTag); }));
}

// Each screen item opens its korvex-connect URL; with no handler installed
// the menu just goes on.
TEST_F(StatusMenuTest, ItemsOpenTheClientsScreens) {
    make();
    const std::pair<int, std::string> cases[] = {
        {C::kMainMenuTag, "korvex-connect://main"},           {C::kMusicTag, "korvex-connect://music"},
        {C::kPairingTag, "korvex-connect://pairing"},         {C::kFirmwareTag, "korvex-connect://firmware"},
        {C::kPreferencesTag, "korvex-connect://preferences"},
    };
    for (const auto& [tag, url] : cases) {
        opened.clear();
        EXPECT_TRUE(item->choose(tag));
        EXPECT_EQ(opened, std::vector<std::string>{url});
    }
    // Sync Now is off without a service.
    EXPECT_FALSE(item->choose(C::kForceSyncTag));
    controller->startForceSyncAction();
    EXPECT_EQ(opened.back(), "korvex-connect://forcesync");
    handlerInstalled = false;
    EXPECT_TRUE(item->choose(C::kMainMenuTag));
    EXPECT_EQ(title(C::kDongleInfoTag), "Daemon Stopped");
    EXPECT_TRUE(backend->modalAlerts().empty());
}

// Start and stop through the privileged tool's test build: success changes
// the tool tip, failure shows the alert and leaves the tool tip.
TEST_F(StatusMenuTest, StartAndStopThroughThePrivilegedTool) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool's test build acts as root";
    fakeSystemBus().clear();
    auto polkit = platform::makePolkitAuthority(platform::BusAddress::peer("unix:path=" CONTROL_TEST_BUS));
    make(std::make_shared<KXDaemonController>(
        KXDaemonController::Options{testsupport::tool("VelmoraDaemonHelper-test"), polkit}));

    EXPECT_TRUE(item->choose(C::kStartDaemonTag));
    EXPECT_TRUE(controller->daemonCommandRunning());
    ASSERT_TRUE(runUntil([&] { return !controller->daemonCommandRunning(); }));
    EXPECT_EQ(item->toolTip(), "Korvex Rodeduz daemon is running");
    auto called = [](const std::string& call) {
        const auto calls = fakeSystemBus().calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(called("StartUnit " CONTROL_TEST_UNIT));

    fakeSystemBus().setFailingMethod("StopUnit");
    EXPECT_TRUE(item->choose(C::kStopDaemonTag));
    ASSERT_TRUE(runUntil([&] { return !controller->daemonCommandRunning(); }));
    EXPECT_EQ(item->toolTip(), "Korvex Rodeduz daemon is running");
    ASSERT_EQ(backend->modalAlerts().size(), 1u);
    EXPECT_EQ(backend->modalAlerts()[0].messageText, "Error");
    EXPECT_EQ(backend->modalAlerts()[0].informativeText, "Cannot stop Korvex Rodeduz daemon.");

    fakeSystemBus().clear();
    EXPECT_TRUE(item->choose(C::kStopDaemonTag));
    ASSERT_TRUE(runUntil([&] { return !controller->daemonCommandRunning(); }));
    EXPECT_EQ(item->toolTip(), "Korvex Rodeduz daemon is not running");
    EXPECT_TRUE(called("StopUnit " CONTROL_TEST_UNIT));
}

// A tool that is missing fails with the alert; one that takes its time does
// not hold the main loop, and a second press meanwhile is ignored.
TEST_F(StatusMenuTest, AMissingOrSlowToolNeverHoldsTheMenu) {
    if (::geteuid() != 0) GTEST_SKIP() << "the tool's test build acts as root";
    fakeSystemBus().clear();
    auto polkit = platform::makePolkitAuthority(platform::BusAddress::peer("unix:path=" CONTROL_TEST_BUS));
    const std::string dir = testsupport::makeTempDir("tools");
    make(std::make_shared<KXDaemonController>(KXDaemonController::Options{dir + "/absent", polkit}));
    EXPECT_TRUE(item->choose(C::kStartDaemonTag));
    ASSERT_TRUE(runUntil([&] { return backend->modalAlerts().size() == 1; }));
    EXPECT_EQ(backend->modalAlerts()[0].informativeText, "Cannot start Korvex Rodeduz daemon.");
    EXPECT_EQ(item->toolTip(), "Korvex Rodeduz");

    const std::string slow = dir + "/slow";
    const std::string gate = dir + "/gate";
    std::ofstream(slow) << "#!/bin/sh\nwhile [ ! -e \"" << gate << "\" ]; do sleep 0.05; done\nexit 0\n";
    fs::permissions(slow, fs::perms::owner_all);
    controller.reset();
    make(std::make_shared<KXDaemonController>(KXDaemonController::Options{slow, polkit}));
    EXPECT_TRUE(item->choose(C::kStartDaemonTag));
    EXPECT_TRUE(item->choose(C::kStopDaemonTag));  // ignored while the start runs
    // The main loop runs on: the service appears and the menu follows it.
    ASSERT_TRUE(service.start());
    ASSERT_EQ(service.command("set-status " + StandInService::hex(status({2}))), "ok");
    ASSERT_TRUE(runUntil([&] { return title(C::kDongleInfoTag) == "Native BLE"; }));
    EXPECT_TRUE(controller->daemonCommandRunning());
    std::ofstream(gate) << "";
    ASSERT_TRUE(runUntil([&] { return !controller->daemonCommandRunning(); }));
    EXPECT_EQ(item->toolTip(), "Korvex Rodeduz daemon is running");
    EXPECT_EQ(backend->modalAlerts().size(), 1u);
}
