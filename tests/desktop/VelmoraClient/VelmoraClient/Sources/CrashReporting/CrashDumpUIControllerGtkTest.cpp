// The crash dialog as a person sees it: the real window and page under
// Xvfb, answered through the page's own buttons. Keeps a screenshot.

#include <gtest/gtest.h>

#include <optional>

#include "desktop/VelmoraClient/VelmoraClient/Sources/CrashReporting/KXCrashReporting.h"
#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkTestFixture.h"

using namespace std::chrono_literals;

namespace {

// The test is the dialog's delegate. Each answer stores its remember flag in an optional, so an
// empty one means that the call never came, which differs from a call with false.
class CrashDialogGtkTest : public gtktest::GtkTest, public CrashDumpUIControllerDelegate {
protected:
    void userSubmittedCrashDumps(CrashDumpUIController&, bool remember) override { submitted = remember; }
    void userCanceledCrashDumps(CrashDumpUIController&, bool remember) override { cancelled = remember; }
    // Turns the asynchronous script call into a plain one by running the loop until the result
    // arrives, for at most ten seconds. The result is JSON text, so a true comes back as "true";
    // an error without a result or a timeout gives "".
    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        bool done = false;
        dialog->webView()->evaluateJavaScript(script, [&](std::optional<std::string> json, std::optional<platform::Error>) {
            result = json;
            done = true;
        });
        runUntil([&] { return done; }, 10s);
        return result.value_or("");
    }
    std::unique_ptr<CrashDumpUIController> dialog;
    std::optional<bool> submitted, cancelled;
};

TEST_F(CrashDialogGtkTest, SendWithRememberReachesTheDelegateWithTheTexts) {
    dialog = std::make_unique<CrashDumpUIController>();
    dialog->setDelegate(this);
    dialog->showWindow();
    // The button exists only once the page has loaded, so it is asked for repeatedly before any
    // field is filled in.
    ASSERT_TRUE(runUntilEvery(100ms, [&] { return evaluate("document.getElementById('send') !== null") == "true"; }, 30s));
    evaluate("document.getElementById('name').value = 'Ann';"
             "document.getElementById('email').value = 'ann@example.org';"
             "document.getElementById('description').value = 'It crashed\\nwhile syncing';"
             "document.getElementById('remember').checked = true; true");
    runUntil([] { return false; }, 500ms);  // let the page draw
    GdkPixbuf* shot = keepScreenshot("crash-dialog.png");
    ASSERT_NE(shot, nullptr);
    g_object_unref(shot);
    evaluate("document.getElementById('send').click(); true");
    ASSERT_TRUE(runUntil([&] { return submitted.has_value(); }, 10s));
    EXPECT_TRUE(*submitted);
    EXPECT_EQ(dialog->userName(), std::optional<std::string>("Ann"));
    EXPECT_EQ(dialog->userEmail(), std::optional<std::string>("ann@example.org"));
    EXPECT_EQ(dialog->descriptionText(), std::optional<std::string>("It crashed\nwhile syncing"));
}

TEST_F(CrashDialogGtkTest, DontSendWithoutRemember) {
    dialog = std::make_unique<CrashDumpUIController>();
    dialog->setDelegate(this);
    dialog->showWindow();
    ASSERT_TRUE(runUntilEvery(100ms, [&] { return evaluate("document.getElementById('cancel') !== null") == "true"; }, 30s));
    evaluate("document.getElementById('cancel').click(); true");
    ASSERT_TRUE(runUntil([&] { return cancelled.has_value(); }, 10s));
    EXPECT_FALSE(*cancelled);
    // Tests the optional itself, not a flag inside it: the submit call must not have come at all.
    EXPECT_FALSE(submitted);
}

}  // namespace
