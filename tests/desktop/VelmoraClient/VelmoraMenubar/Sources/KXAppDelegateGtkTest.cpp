// The menu-bar program's crash flow on the real toolkit under Xvfb: the
// client seen starting, the crash report dialog on the screen (its
// screenshot kept), "Send" pressed with the keyboard, and the report
// received by the crash-report service's stand-in.

#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXAppDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop/CrashDumpReporting/CrashDumpSender.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/gtk/GtkButton.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/crash/SenderPeer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class MenubarCrashDialogGtkTest : public gtktest::GtkTest {
protected:
    void TearDown() override {
        // The delegate is still null if the test skipped or failed before launch.
        if (delegate) delegate->applicationWillTerminate(*application);
        delegate.reset();
        application.reset();
        // Callbacks still queued run now, while the global crash objects they may use exist.
        platform::EventLoop::main().drain();
        destroyMenubarCrashObjects();
        testsupport::crash::stopForSender(service);
        gtktest::GtkTest::TearDown();
    }
    testsupport::crash::CrashReportServiceStandIn service;
    std::shared_ptr<platform::ui::Application> application;
    std::unique_ptr<KXAppDelegate> delegate;
};

TEST_F(MenubarCrashDialogGtkTest, TheClientsStartShowsTheDialogAndSendUploads) {
    const std::string certificates = testsupport::crash::certificatesFor(KXPreferences::crashUploadURL());
    ASSERT_FALSE(certificates.empty());
    ASSERT_TRUE(testsupport::crash::startForSender(service, certificates));
    fs::create_directories(fs::path(platform::Paths::configFilePath()).parent_path());
    // With the status check disabled, the client's start leads straight to the approval flow, with
    // no server asked.
    std::ofstream(platform::Paths::configFilePath()) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmoraConfig>\n"
                                                        "  <checkStatusDisabled value=\"true\"/>\n</velmoraConfig>\n";
    KXPreferences::sharedPreferences()->setCrashReportDialogChoice(KXCrashReportDialogChoiceAsk);
    const std::string folder = platform::Paths::crashDumpDir();
    fs::create_directories(folder);
    // The name carries a time, the program tag, a 32-character id and the state, where ".p" means
    // pending.
    testsupport::writeFile(folder + "/1400000000-client-" + std::string(32, 'D') + ".p", "MDMP" + std::string(64, 'd'));

    makeMenubarCrashObjects();
    gBunchCrashDumpSender_->setPauseAfterSend(0ms);
    if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
    KXStatusMenuController::Options options;
    options.detectorInterval = 20ms;
    options.isDaemonRunning = [] { return false; };
    options.openURL = [](const std::string&) { return true; };
    application = backend->createApplication(KXAppDelegate::kApplicationId);
    delegate = std::make_unique<KXAppDelegate>(options);
    delegate->applicationDidFinishLaunching(*application);

    // The client starts: its single-instance name appears on the session bus.
    testsupport::OwnedBusName client(ClientDetector::kClientBusName);
    ASSERT_TRUE(client.owned());
    CrashDumpUIController* dialog = nullptr;
    // The predicate also stores the pointer; the crash flow owns the dialog, so it is not used
    // after the send.
    ASSERT_TRUE(runUntil([&] { return (dialog = delegate->crashFlow().crashDumpUIController()) != nullptr; }, 60s));
    GtkWidget* send = static_cast<platform::ui::gtk::GtkUiButton&>(dialog->submitButton()).widget();
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(send); }));
    platform::EventLoop::main().runFor(300ms);  // let it paint
    GdkPixbuf* shot = keepScreenshot("menubar-crash-dialog.png");
    ASSERT_NE(shot, nullptr);
    g_object_unref(shot);
    EXPECT_EQ(service.requestCount(), 0);

    // The space key presses the button only if it has the focus.
    gtk_widget_grab_focus(send);
    gtk_test_widget_send_key(send, GDK_KEY_space, GdkModifierType(0));
    // No run is under way before the sending starts either, so waiting only for the end could pass
    // at once.
    ASSERT_TRUE(runUntil([&] { return gBunchCrashDumpSender_->sendingRuns() == 1; }, 60s));
    ASSERT_TRUE(runUntil([&] { return !gBunchCrashDumpSender_->runUnderWay(); }, 60s));
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_EQ(gCrashFileManager_->getCountOfDumpsWithState(CrashDump::Pending), 0u);
}

}  // namespace
