// The application delegate on the real toolkit under the virtual display,
// where the application ends with its last window.

#include <gtest/gtest.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Application/AppDelegate.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestEnvironment.h"

namespace {

class AppDelegateGtkTest : public gtktest::GtkTest {
protected:
    void SetUp() override {
        // The application's single-instance name goes on a bus of this test's own.
        if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
        GtkTest::SetUp();
        if (IsSkipped()) return;
        platform::Paths::ensureDirectory(platform::Paths::machineRoot() + "/etc/velmora", 0755);
        testsupport::writeFile(platform::Paths::configFilePath(),
                               "<?xml version=\"1.0\"?><velmoraConfig><mainPageURL value=\"http://127.0.0.1:9/app\"/>"
                               "<checkStatusDisabled value=\"true\" type=\"bool\"/></velmoraConfig>");
    }
};

// A relaunch whose helper cannot be copied leaves the main window open and
// the application running: nothing is closed before the copy is whole.
TEST_F(AppDelegateGtkTest, ARelaunchWhoseHelperCannotBeCopiedKeepsTheClientRunning) {
    auto application = backend->createApplication(AppDelegate::kApplicationId);
    bool relaunched = false, windowStayed = false, endedByTheTest = false;
    {
        AppDelegate delegate(application);
        delegate.setRelaunchHelperPath(testsupport::sandboxDir() + "/absent/VelmoraRelaunchHelper");
        // Waits for the main window (a failing test gives up after two
        // minutes), then relaunches and looks at once.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        platform::EventLoop::main().addTimer(std::chrono::milliseconds(20), [&] {
            const auto controller = delegate.existingWebViewController();
            if (!controller || !controller->window()->isVisible()) {
                if (std::chrono::steady_clock::now() < limit) return true;
                application->terminate();
                return false;
            }
            delegate.relaunch();
            relaunched = true;
            windowStayed = delegate.existingWebViewController() == controller && controller->window()->isVisible();
            endedByTheTest = true;
            application->terminate();
            return false;
        });
        EXPECT_EQ(application->run({}), 0);
        application->setDelegate(nullptr);
    }
    platform::EventLoop::main().drain();
    EXPECT_TRUE(relaunched) << "the main window never opened";
    EXPECT_TRUE(windowStayed) << "the main window was closed although the relaunch could not go ahead";
    EXPECT_TRUE(endedByTheTest) << "the application ended with its window";
}

}  // namespace
