#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXAppDelegate.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/session/Autostart.h"
#include "platform/session/SessionActivityMonitor.h"
#include "tests/desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashReportingFixture.h"
#include "tests/support/standin/StandInPages.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SystemBusDaemon.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/crash/SenderPeer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::ui::headless::HeadlessBackend;
using platform::ui::headless::HeadlessButton;
using platform::ui::headless::HeadlessTextArea;
using platform::ui::headless::HeadlessTextField;

namespace {

// TIMEOUT only ends a wait whose state never comes; a loaded machine may take long.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    return platform::EventLoop::main().runUntil(done, timeout);
}

void writeConfig(const std::string& options) {
    fs::create_directories(fs::path(platform::Paths::configFilePath()).parent_path());
    std::ofstream(platform::Paths::configFilePath()) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmoraConfig>\n"
                                                     << options << "</velmoraConfig>\n";
}

// Takes every post and answers 201: nothing leaves the machine.
class AcceptingSender : public CrashDumpReporting::BaseCrashDumpSender {
public:
    void SendCrashDump(const CrashDumpReporting::Bytes&, const CrashDumpReporting::Bytes&,
                       const CrashDumpReporting::Bytes&, const boost::posix_time::ptime&, const std::string&,
                       const std::string&) override {
        fireSendCompletionCallback();
    }
    void CancelSendingCrashDump() override {}
};

// The client seen running: its single-instance name owned on the test
// program's own session bus, until the result goes.
std::unique_ptr<testsupport::OwnedBusName> clientRuns() {
    auto client = std::make_unique<testsupport::OwnedBusName>(ClientDetector::kClientBusName);
    EXPECT_TRUE(client->owned());
    return client;
}

// The menu-bar program launched on the test program's own session bus, with
// no daemon running and no browser opened.
std::unique_ptr<KXAppDelegate> launchMenubar(platform::ui::Application& application) {
    KXStatusMenuController::Options options;
    options.detectorInterval = 20ms;
    options.isDaemonRunning = [] { return false; };
    options.openURL = [](const std::string&) { return true; };
    auto delegate = std::make_unique<KXAppDelegate>(options);
    delegate->applicationDidFinishLaunching(application);
    return delegate;
}

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = &crash.installBackend();
        if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
        dumps = testsupport::makeTempDir("dumps");
        crash.install("menubar", dumps, std::make_shared<AcceptingSender>());
        // Twelve pending dumps of this program.
        for (int i = 0; i < 12; ++i)
            std::ofstream(dumps + "/" + std::to_string(1400000000 + i) + "-menubar-" + std::string(31, 'A') +
                          "0123456789AB"[i] + ".p")
                << "MDMP";
        application = backend->createApplication(KXAppDelegate::kApplicationId);
    }
    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate(*application);
        delegate.reset();
        application.reset();
        crash.uninstall();
    }
    // The dump files of one state in the folder, as the store left them on disk.
    std::vector<std::string> filesEndingIn(const std::string& suffix) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dumps)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        return names;
    }
    void clientRuns() { client = ::clientRuns(); }
    void launch() { delegate = launchMenubar(*application); }

    crashtest::CrashReportingFixture crash;
    HeadlessBackend* backend = nullptr;
    std::shared_ptr<platform::ui::Application> application;
    std::unique_ptr<testsupport::OwnedBusName> client;
    std::string dumps;
    std::unique_ptr<KXAppDelegate> delegate;
};

}  // namespace

// Started while the client runs: one trim, and with the check switched off
// the approval flow at once (here the remembered "never": the dumps go).
TEST_F(AppDelegateTest, AClientAlreadyRunningIsHandledOnceAtLaunch) {
    writeConfig("  <checkStatusDisabled value=\"true\"/>\n");
    KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    clientRuns();
    launch();
    ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == 1; }));
    EXPECT_TRUE(filesEndingIn(".p").empty());
    platform::EventLoop::main().runFor(200ms);
    EXPECT_EQ(delegate->clientStartsHandled(), 1);
    EXPECT_TRUE(delegate->statusMenuController()->clientOpened());
}

// The client starting later: the dumps are trimmed to the maximum, the
// server says this version is supported, and the flow sends them (remembered
// "always").
TEST_F(AppDelegateTest, ClientStartTrimsChecksAndSends) {
    testsupport::StandInPages pages;
    ASSERT_TRUE(pages.start());
    writeConfig("  <checkStatusURL value=\"" + (pages.site() + "/1/client/blacklist.json") + "/\"/>\n");
    KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceAlwaysSend);
    launch();
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(delegate->clientStartsHandled(), 0);
    clientRuns();
    ASSERT_TRUE(runUntil([&] { return gBunchCrashDumpSender_->sendingRuns() == 1; }));
    EXPECT_EQ(delegate->clientStartsHandled(), 1);
    EXPECT_EQ(filesEndingIn(".a").size(), 10u) << "trimmed to the configured maximum first";
    const std::string url = delegate->serverStatusURL();
    EXPECT_EQ(url.rfind((pages.site() + "/1/client/blacklist.json") + "?clientVersion=", 0), 0u) << url;
    EXPECT_NE(url.find("&p_lcl="), std::string::npos) << url;
}

// A server that declares this client unsupported, with a message of its own,
// leaves the dumps alone; one that fails to answer lets the flow go on.
TEST_F(AppDelegateTest, OnlyAServerMessageBlocksTheDumps) {
    testsupport::StandInPages pages;
    ASSERT_TRUE(pages.start({"--unsupported", "Please update"}));
    writeConfig("  <checkStatusURL value=\"" + (pages.site() + "/1/client/blacklist.json") + "\"/>\n");
    KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    launch();
    clientRuns();
    ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == 1; }));
    // The check was sent at once; its answer ends it.
    ASSERT_TRUE(runUntil([&] { return delegate->serverStatusChecker()->state() == KXServerStatusChecker::StateIdle; }));
    EXPECT_EQ(filesEndingIn(".p").size(), 10u);

    delegate->serverUnreachableWithErrorErrorMessage(KXServerStatusErrorTypeRequest, std::nullopt);
    EXPECT_TRUE(filesEndingIn(".p").empty());
}

TEST_F(AppDelegateTest, AStatusURLOfOnlySlashesIsUsedUnchanged) {
    writeConfig("  <checkStatusURL value=\"/\"/>\n");
    launch();
    EXPECT_EQ(delegate->serverStatusURL().rfind("/", 0), 0u);
}

// A session switched away stops the menu and the observation; back again,
// both start, and a client already open is handled anew.
TEST_F(AppDelegateTest, SessionSwitchesStopAndRestart) {
    writeConfig("  <checkStatusDisabled value=\"true\"/>\n");
    KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    launch();
    delegate->switchHandler(false);
    EXPECT_FALSE(delegate->observingClientDetection());
    EXPECT_FALSE(delegate->statusMenuController()->timerRunning());
    clientRuns();
    platform::EventLoop::main().runFor(200ms);
    EXPECT_EQ(delegate->clientStartsHandled(), 0) << "a client start while the session is inactive does nothing";
    delegate->switchHandler(true);
    EXPECT_TRUE(delegate->observingClientDetection());
    EXPECT_TRUE(delegate->statusMenuController()->timerRunning());
    ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == 1; }));
}

// Each switch back handles the running client once: the detector's first
// poll may report it at once from its own thread, so the delegate observes
// before the detector starts (a race, so this takes many switches).
TEST_F(AppDelegateTest, NoSwitchBackLosesTheClientsStart) {
    writeConfig("  <checkStatusDisabled value=\"true\"/>\n");
    KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    clientRuns();
    launch();
    ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == 1; }));
    for (int cycle = 2; cycle <= 12; ++cycle) {
        SCOPED_TRACE(cycle);
        delegate->switchHandler(false);
        delegate->switchHandler(true);
        ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == cycle; }));
    }
}

// logind's session property reaches the monitor from a stand-in on a private
// system bus; a repeated value is not reported again.
TEST(SessionActivityMonitorTest, FollowsTheSessionsActiveProperty) {
    testsupport::SystemBusDaemon bus;
    const std::string address = bus.address();
    if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
    GDBusConnection* logind =
        g_dbus_connection_new_for_address_sync(address.c_str(),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    ASSERT_NE(logind, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        logind, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    const char* path = "/org/freedesktop/login1/session/_33";
    auto announce = [&](const char* objectPath, const char* interface, bool active) {
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", "Active", g_variant_new_boolean(active));
        g_dbus_connection_emit_signal(logind, nullptr, objectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged", g_variant_new("(sa{sv}as)", interface, &changed, nullptr),
                                      nullptr);
        g_dbus_connection_flush_sync(logind, nullptr, nullptr);
    };
    std::vector<std::string> events;
    {
        platform::SessionActivityMonitor monitor([&] { events.push_back("active"); },
                                                 [&] { events.push_back("inactive"); }, path);
        ASSERT_TRUE(monitor.listening());
        announce(path, "org.freedesktop.login1.Session", true);                                    // as it was: nothing
        announce("/org/freedesktop/login1/session/_34", "org.freedesktop.login1.Session", false);  // another session
        announce(path, "org.freedesktop.login1.Session", false);
        ASSERT_TRUE(runUntil([&] { return events.size() == 1; }));
        announce(path, "org.freedesktop.login1.Session", false);
        announce(path, "org.freedesktop.login1.Session", true);
        ASSERT_TRUE(runUntil([&] { return events.size() == 2; }));
        platform::EventLoop::main().runFor(100ms);
        EXPECT_EQ(events, (std::vector<std::string>{"inactive", "active"}));
    }
    // Without logind's answer for this process there is nothing to follow.
    platform::SessionActivityMonitor unnamed([] {}, [] {});
    EXPECT_FALSE(unnamed.listening());
    g_dbus_connection_close_sync(logind, nullptr, nullptr);
    g_object_unref(logind);
}

// The login entry installed with the program is the one the login item
// writes for the installed program, byte for byte.
TEST(MenubarLoginEntryTest, TheInstalledEntryIsTheLoginItemsOwn) {
    const auto written = platform::Autostart::addEntry(MENUBAR_INSTALLED_PROGRAM, "VelmoraMenubar");
    ASSERT_TRUE(written);
    EXPECT_EQ(fs::path(*written).filename(), "VelmoraMenubar.desktop");
    EXPECT_EQ(testsupport::readFile(*written), testsupport::readFile(MENUBAR_AUTOSTART_FILE));
}

namespace {

// The whole crash flow of a client start, as the programs run it: the
// menu-bar program's crash objects made as its main() makes them over the
// shared per-user dump folder, the client seen starting on the test's own session bus,
// the dumps trimmed and lost ones adopted, the supported-version check
// answered by the stand-in pages, the dialog answered as the user, and the
// upload received by the crash-report service's stand-in.
class MenubarCrashFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = &crash.installBackend();
        if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
        ASSERT_TRUE(crash.startService(service));
        ASSERT_TRUE(pages.start());
        folder = platform::Paths::crashDumpDir();
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
        application = backend->createApplication(KXAppDelegate::kApplicationId);
    }
    void TearDown() override {
        if (delegate) delegate->applicationWillTerminate(*application);
        delegate.reset();
        platform::EventLoop::main().drain();
        destroyMenubarCrashObjects();
        fs::remove_all(folder);
        testsupport::crash::stopForSender(service);
        application.reset();
        crash.uninstall();
    }
    // The dumps the client program left: pending, of the tag "client".
    void clientLeftDumps(int count) {
        for (int i = 0; i < count; ++i)
            testsupport::writeFile(folder + "/" + std::to_string(1400000000 + i) + "-client-" + std::string(31, 'C') +
                                       "0123456789"[i] + ".p",
                                   "MDMP" + std::string(100, 'x'));
    }
    size_t count(CrashDump::CrashDumpFileState state) { return gCrashFileManager_->getCountOfDumpsWithState(state); }
    void clientRuns() { client = ::clientRuns(); }
    // The client quits, and the detector has seen it go.
    void clientQuits() {
        client.reset();
        ASSERT_TRUE(runUntil([&] { return !delegate->statusMenuController()->clientDetector().IsClientOpened(); }));
    }
    void launch() { delegate = launchMenubar(*application); }
    CrashDumpUIController* dialog() { return delegate->crashFlow().crashDumpUIController(); }

    crashtest::CrashReportingFixture crash;
    HeadlessBackend* backend = nullptr;
    std::shared_ptr<platform::ui::Application> application;
    testsupport::crash::CrashReportServiceStandIn service;
    testsupport::StandInPages pages;
    std::unique_ptr<testsupport::OwnedBusName> client;
    std::string folder;
    std::unique_ptr<KXAppDelegate> delegate;
};

}  // namespace

TEST_F(MenubarCrashFlowTest, AClientStartAsksAndUploadsTheClientsDumps) {
    writeConfig("  <maxCrashDumpFilesCount value=\"3\"/>\n  <checkStatusURL value=\"" +
                (pages.site() + "/1/client/blacklist.json") + "\"/>\n");
    clientLeftDumps(5);
    // A raw dump just written by a crash in progress: not lost yet, so not adopted.
    const std::string raw = "0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0";
    testsupport::writeFile(folder + "/" + raw + ".dmp", "MDMP");
    makeMenubarCrashObjects();
    ASSERT_TRUE(gCrashFileManager_ && gBunchCrashDumpSender_);
    gBunchCrashDumpSender_->setPauseAfterSend(0ms);
    EXPECT_EQ(count(CrashDump::Pending) + count(CrashDump::RawMinidump), 3u) << "trimmed at start to the maximum";
    const size_t rawLeft = count(CrashDump::RawMinidump);

    launch();
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(dialog(), nullptr) << "nothing happens before the client starts";
    clientRuns();
    ASSERT_TRUE(runUntil([&] { return dialog() && dialog()->window()->isVisible(); }, 60s))
        << "the client seen, the server said supported, the user is asked";
    EXPECT_EQ(delegate->clientStartsHandled(), 1);
    EXPECT_EQ(count(CrashDump::RawMinidump), rawLeft) << "a raw dump younger than a minute is not adopted";
    const size_t asked = count(CrashDump::Pending);
    ASSERT_GT(asked, 0u);
    platform::EventLoop::main().runFor(200ms);
    EXPECT_EQ(service.requestCount(), 0) << "nothing is posted while the user decides";

    dynamic_cast<HeadlessTextField&>(dialog()->nameTextField()).type("Eve");
    dynamic_cast<HeadlessTextArea&>(dialog()->descriptionTextField()).type("Synced, then it quit.");
    dynamic_cast<HeadlessButton&>(dialog()->submitButton()).press();
    ASSERT_TRUE(runUntil([&] { return gBunchCrashDumpSender_->sendingRuns() >= 1; }));
    ASSERT_TRUE(runUntil([&] { return !gBunchCrashDumpSender_->runUnderWay(); }));
    ASSERT_EQ(service.requestCount(), static_cast<int>(asked));
    for (int n = 1; n <= static_cast<int>(asked); ++n) {
        const std::string request = service.request(n);
        EXPECT_NE(request.find("\r\nModel: client\r\n"), std::string::npos) << "the client's own dumps";
        EXPECT_NE(request.find("\r\n\r\nEve\r\n"), std::string::npos);
        EXPECT_NE(request.find("Synced, then it quit."), std::string::npos);
    }
    EXPECT_EQ(count(CrashDump::Pending) + count(CrashDump::Approved) + count(CrashDump::Sended), 0u);
    EXPECT_EQ(count(CrashDump::RawMinidump), rawLeft);
    EXPECT_EQ(dialog(), nullptr);

    // The client quits and starts again: nothing is pending, nobody is asked.
    clientQuits();
    clientRuns();
    ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == 2; }, 60s));
    platform::EventLoop::main().runFor(300ms);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(service.requestCount(), static_cast<int>(asked));
}

// A refusal in the dialog deletes the dumps and posts nothing; the server
// declaring this client unsupported with a message of its own leaves the
// dumps alone and asks nobody.
TEST_F(MenubarCrashFlowTest, NothingLeavesWithoutConsent) {
    writeConfig("  <checkStatusURL value=\"" + (pages.site() + "/1/client/blacklist.json") + "\"/>\n");
    clientLeftDumps(2);
    makeMenubarCrashObjects();
    gBunchCrashDumpSender_->setPauseAfterSend(0ms);
    launch();
    clientRuns();
    ASSERT_TRUE(runUntil([&] { return dialog() != nullptr; }, 60s));
    dynamic_cast<HeadlessButton&>(dialog()->cancelButton()).press();
    // The refusal is carried out in its own time: wait for it, not for a while.
    EXPECT_TRUE(runUntil([&] { return count(CrashDump::Pending) == 0; }, 60s));
    ASSERT_TRUE(runUntil([&] { return !gBunchCrashDumpSender_->runUnderWay(); }));
    EXPECT_EQ(service.requestCount(), 0);

    testsupport::StandInPages refusing;
    ASSERT_TRUE(refusing.start({"--unsupported", "Please update"}));
    writeConfig("  <checkStatusURL value=\"" + (refusing.site() + "/1/client/blacklist.json") + "\"/>\n");
    clientLeftDumps(2);
    clientQuits();
    clientRuns();
    ASSERT_TRUE(runUntil([&] { return delegate->clientStartsHandled() == 2; }, 60s));
    ASSERT_TRUE(runUntil([&] { return delegate->serverStatusChecker()->state() == KXServerStatusChecker::StateIdle; }));
    platform::EventLoop::main().runFor(200ms);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(count(CrashDump::Pending), 2u);
    EXPECT_EQ(service.requestCount(), 0);
}
