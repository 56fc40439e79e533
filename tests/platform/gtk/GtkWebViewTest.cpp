#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

class LoadWatcher : public WebViewDelegate {
public:
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void webViewDidFailLoad(WebView&, const platform::Error& e, bool) override { failures.push_back(e.message); }
    int finished = 0;
    std::vector<std::string> failures;
};

TEST_F(GtkTest, WebViewShowsLocalHTMLAndTalksToScripts) {
    auto window = backend->createWindow({{0, 0, 640, 480}, "Velmora web view", true, true});
    auto view = backend->createWebView(nullptr);
    LoadWatcher watcher;
    view->setDelegate(&watcher);
    std::vector<std::string> messages;
    view->addScriptMessageHandler("external", [&](const std::string& json) { messages.push_back(json); });
    view->addUserScript("window.external2 = { version: 7 };");
    window->setContentView(view);
    window->makeKeyAndOrderFront();

    // The engine's helper processes start with the first page; on a loaded
    // machine that may take a while, so these waits are bounded generously.
    constexpr auto kPageLimit = 60s;
    // A page process that ends leaves the view blank for good: say so at once.
    std::optional<int> terminated;
    GtkWidget* pageWidget = dynamic_cast<gtk::GtkView*>(view.get())->widget();
    const gulong terminatedHandler =
        g_signal_connect(pageWidget, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                             *static_cast<std::optional<int>*>(data) = static_cast<int>(reason);
                         }),
                         &terminated);
    struct Disconnect {
        GtkWidget* widget;
        gulong handler;
        ~Disconnect() { g_signal_handler_disconnect(widget, handler); }
    } disconnectTerminated{pageWidget, terminatedHandler};

    view->loadHTMLString(
        "<html><body style='margin:0;background:#d02020'><h1 id='t'>Hello from the page</h1>"
        "<script>window.webkit.messageHandlers.external.postMessage(['ready', window.external2.version]);"
        "</script></body></html>",
        "file:///");
    ASSERT_TRUE(runUntil([&] { return (watcher.finished > 0 && !messages.empty()) || terminated; }, kPageLimit))
        << "page not loaded: finished " << watcher.finished << ", messages " << messages.size() << ", failures "
        << watcher.failures.size();
    ASSERT_FALSE(terminated) << "the page's process ended (reason " << terminated.value_or(-1) << ")";
    EXPECT_TRUE(watcher.failures.empty());
    EXPECT_EQ(messages.front(), "[\"ready\",7]");

    std::optional<std::string> answer;
    view->evaluateJavaScript(
        "document.getElementById('t').textContent + ' ' + (6 * 7)",
        [&](std::optional<std::string> json, std::optional<platform::Error>) { answer = json.value_or("error"); });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, kPageLimit));
    EXPECT_EQ(*answer, "\"Hello from the page 42\"");

    std::optional<platform::Error> failure;
    view->evaluateJavaScript("throw new Error('boom')",
                             [&](std::optional<std::string>, std::optional<platform::Error> e) {
                                 failure = e.value_or(platform::Error{"none", 0, ""});
                             });
    ASSERT_TRUE(runUntil([&] { return failure.has_value(); }, kPageLimit));
    EXPECT_NE(failure->domain, "none");

    // What the person sees: the page's red fills the window's content.
    auto* gtkWindow = static_cast<gtk::GtkUiWindow*>(window.get())->nativeWindow();
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    int ox = 0, oy = 0;
    gdk_window_get_origin(gdkWindow, &ox, &oy);
    const auto isRedPixel = [](guint32 p) {
        return ((p >> 16) & 0xff) > 0xb0 && ((p >> 8) & 0xff) < 0x50 && (p & 0xff) < 0x50;
    };
    const auto isRed = [&](GdkPixbuf* shot) { return isRedPixel(pixel(shot, ox + 600, oy + 440)); };
    // One pixel, looked at every 50 ms: grabbing the whole screen in a tight
    // loop keeps the display server (and this loop) too busy for the page's
    // frames to come through on a loaded machine.
    const bool shown = runUntilEvery(
        50ms,
        [&] {
            gtk_widget_queue_draw(pageWidget);  // as an exposure would, should a first frame be lost
            return isRedPixel(screenPixel(ox + 600, oy + 440)) || terminated;
        },
        kPageLimit);
    ASSERT_FALSE(terminated) << "the page's process ended (reason " << terminated.value_or(-1) << ")";
    EXPECT_TRUE(shown) << "the page was not shown within " << kPageLimit.count() << " s";
    GdkPixbuf* kept = keepScreenshot("gtk-web-view.png");
    ASSERT_NE(kept, nullptr) << "ImageMagick's import took no screenshot";
    EXPECT_TRUE(isRed(kept)) << "the page's background is not on the screen";
    g_object_unref(kept);
    window->close();
}

}  // namespace
