// The application delegate on the real toolkit under the virtual display,
// where the application ends with its last window.

#include <gtest/gtest.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Application/AppDelegate.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestEnvironment.h"
#include "platform/gtk/GtkWindow.h"
// Xlib's names last: its macros would clash with ours.
#include "tests/platform/gtk/XTestKeyboard.h"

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

// Ctrl+W and Ctrl+Q, the person's keys in the main window, go the close
// button's way: the window's guard asks first (here its protected mode; a
// music transfer asks the same way). Kept open by the first answer; Ctrl+Q,
// answered "Close", ends the window and with it the application.
TEST_F(AppDelegateGtkTest, CtrlWAndCtrlQAskAsTheCloseButtonDoes) {
    auto application = backend->createApplication(AppDelegate::kApplicationId);
    enum class Step { Opening, AskedOnW, KeptOpen, AskedOnQ, Closing };
    Step step = Step::Opening;
    bool askedOnW = false, keptOpen = false, askedOnQ = false, endedByTheTest = false;
    {
        AppDelegate delegate(application);
        std::optional<gtktest::XTestKeyboard> keys;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        platform::EventLoop::main().addTimer(std::chrono::milliseconds(20), [&] {
            const auto controller = delegate.existingWebViewController();
            const auto window = controller ? controller->window() : nullptr;
            if (std::chrono::steady_clock::now() > limit) {
                endedByTheTest = true;
                application->terminate();
                return false;
            }
            if (!window) return step != Step::Closing;
            auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeWindow();
            switch (step) {
                case Step::Opening:
                    if (!window->isVisible() || !gtk_widget_get_mapped(GTK_WIDGET(native))) return true;
                    controller->setProtectedMode(true, "Keep the window?", "Something runs.");
                    keys.emplace();
                    XSetInputFocus(keys->display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))),
                                   RevertToParent, CurrentTime);
                    keys->settle();
                    keys->press(XK_w, {XK_Control_L});
                    step = Step::AskedOnW;
                    return true;
                case Step::AskedOnW:
                    if (!window->hasSheet()) return true;
                    askedOnW = true;
                    gtk_dialog_response(dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeSheet(),
                                        platform::ui::kAlertFirstButtonReturn);  // "Continue"
                    step = Step::KeptOpen;
                    return true;
                case Step::KeptOpen:
                    if (window->hasSheet()) return true;
                    keptOpen = !window->isClosed();
                    XSetInputFocus(keys->display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))),
                                   RevertToParent, CurrentTime);
                    keys->settle();
                    keys->press(XK_q, {XK_Control_L});
                    step = Step::AskedOnQ;
                    return true;
                case Step::AskedOnQ:
                    if (!window->hasSheet()) return true;
                    askedOnQ = !window->isClosed();
                    gtk_dialog_response(dynamic_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeSheet(),
                                        platform::ui::kAlertSecondButtonReturn);  // "Close"
                    step = Step::Closing;
                    return true;
                case Step::Closing: return false;
            }
            return false;
        });
        EXPECT_EQ(application->run({}), 0);
        application->setDelegate(nullptr);
    }
    platform::EventLoop::main().drain();
    EXPECT_TRUE(askedOnW) << "Ctrl+W did not ask";
    EXPECT_TRUE(keptOpen) << "the window closed although the answer kept it";
    EXPECT_TRUE(askedOnQ) << "Ctrl+Q did not ask";
    EXPECT_FALSE(endedByTheTest) << "the application did not end with Ctrl+Q";
}

}  // namespace
