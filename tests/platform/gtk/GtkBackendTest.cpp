#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/KXAlertSheetPresenter.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/ServerStatus/UnsupportedStatusWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindow.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;

// The real back end, except that addresses for the browser are only recorded.
class RecordingGtkBackend : public gtk::GtkBackend {
public:
    static std::unique_ptr<RecordingGtkBackend> create() {
        prepareEnvironment();
        if (!gtk_init_check(nullptr, nullptr)) return nullptr;
        return std::unique_ptr<RecordingGtkBackend>(new RecordingGtkBackend);
    }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

class GtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: run under xvfb-run";
        auto b = RecordingGtkBackend::create();
        if (!b) GTEST_SKIP() << "the display refused GTK";
        backend = b.get();
        Backend::install(std::move(b));
    }
    void TearDown() override {
        if (backend) Backend::install(nullptr);
    }
    // LIMIT only bounds a failing wait; a passing one returns as soon as DONE holds.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return platform::EventLoop::main().runUntil(done, limit);
    }
    // DONE, looked at no more often than every PERIOD (for checks that are
    // costly to the display server, which the page's frames also go through).
    bool runUntilEvery(std::chrono::milliseconds period, const std::function<bool()>& done,
                       std::chrono::milliseconds limit) {
        auto next = std::chrono::steady_clock::now();
        return runUntil(
            [&] {
                const auto now = std::chrono::steady_clock::now();
                if (now < next) return false;
                next = now + period;
                return done();
            },
            limit);
    }

    // One pixel of the screen (0 when it cannot be read).
    static guint32 screenPixel(int x, int y) {
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
        if (!shot) return 0;
        const guint32 p = pixel(shot, 0, 0);
        g_object_unref(shot);
        return p;
    }

    // The whole screen as another X client sees it, taken with ImageMagick's
    // `import` and kept as a test artifact under the build folder
    // (test-artifacts/shell/NAME). Answers the image, or null.
    static GdkPixbuf* keepScreenshot(const std::string& name) {
        const char* build = std::getenv("VELMORA_BUILD_DIR");
        const std::string dir = std::string(build && *build ? build : ".") + "/test-artifacts/shell";
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/" + name;
        std::filesystem::remove(path);
        std::vector<std::string> args = {"import", "-window", "root", path};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, "import", nullptr, nullptr, argv.data(), environ) != 0) return nullptr;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return nullptr;
        return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    }
    static guint32 pixel(GdkPixbuf* image, int x, int y) {
        const guchar* p = gdk_pixbuf_get_pixels(image) + y * gdk_pixbuf_get_rowstride(image) +
                          x * gdk_pixbuf_get_n_channels(image);
        return (p[0] << 16) | (p[1] << 8) | p[2];
    }

    RecordingGtkBackend* backend = nullptr;
};

TEST_F(GtkTest, AlertSheetOnARealWindowAnswersTheClickedButton) {
    auto window = backend->createWindow({{40, 40, 500, 300}, "Velmora shell test", true, true});
    window->makeKeyAndOrderFront();
    Alert alert;
    alert.messageText = "Music is still transferring";
    alert.informativeText = "Quit anyway?";
    alert.addButtonWithTitle("Quit").addButtonWithTitle("Cancel");
    std::vector<int> codes;
    ASSERT_TRUE(KXAlertSheetPresenter::presenterWithAlert(alert, [&](int c) { codes.push_back(c); })
                    ->showForWindow(window.get()));

    auto* native = static_cast<gtk::GtkUiWindow*>(window.get());
    GtkDialog* dialog = native->nativeSheet();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), native->nativeWindow());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    EXPECT_STREQ(text, "Music is still transferring");
    g_free(text);
    platform::EventLoop::main().runFor(300ms);  // let it paint before the picture
    GdkPixbuf* shot = keepScreenshot("gtk-alert-sheet.png");
    ASSERT_NE(shot, nullptr) << "ImageMagick's import took no screenshot";
    // The dialog lies over its window: the window's top-left corner (the
    // title bar or the window's own background) and the dialog's middle are
    // not the empty screen's black.
    int dx = 0, dy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(dialog)), &dx, &dy);
    const int dw = gtk_widget_get_allocated_width(GTK_WIDGET(dialog));
    const int dh = gtk_widget_get_allocated_height(GTK_WIDGET(dialog));
    EXPECT_NE(pixel(shot, dx + dw / 2, dy + dh / 2), 0u) << "the sheet is not on the screen";
    g_object_unref(shot);

    GtkWidget* cancel = gtk_dialog_get_widget_for_response(dialog, kAlertSecondButtonReturn);
    ASSERT_NE(cancel, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(cancel)), "Cancel");
    gtk_button_clicked(GTK_BUTTON(cancel));
    ASSERT_TRUE(runUntil([&] { return !codes.empty(); }));
    EXPECT_EQ(codes, std::vector<int>{1001});
    EXPECT_FALSE(window->hasSheet());
    window->close();
}

// A sheet's completion may begin the next sheet on the same window (a
// confirmation after a choice): it shows alone, and each answers once.
TEST_F(GtkTest, SheetBegunFromACompletionShowsAloneAndAnswersOnce) {
    auto window = backend->createWindow({{60, 60, 420, 260}, "Chained sheets", true, true});
    window->makeKeyAndOrderFront();
    auto* native = static_cast<gtk::GtkUiWindow*>(window.get());
    const auto shownDialogs = [] {
        int n = 0;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next)
            n += GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data));
        g_list_free(toplevels);
        return n;
    };
    Alert first;
    first.messageText = "Stop the transfer?";
    first.addButtonWithTitle("Stop").addButtonWithTitle("Cancel");
    Alert second;
    second.messageText = "Really stop?";
    second.addButtonWithTitle("Yes").addButtonWithTitle("No");
    std::vector<int> codes;
    window->beginSheet(first, [&](int code) {
        codes.push_back(code);
        window->beginSheet(second, [&](int again) { codes.push_back(again); });
    });
    ASSERT_TRUE(runUntil([&] { return native->nativeSheet() && gtk_widget_get_mapped(GTK_WIDGET(native->nativeSheet())); }));
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(native->nativeSheet(), kAlertFirstButtonReturn)));
    ASSERT_EQ(codes, std::vector<int>{1000});
    EXPECT_EQ(shownDialogs(), 1) << "the next sheet must show once, not twice";
    GtkDialog* next = native->nativeSheet();
    ASSERT_NE(next, nullptr);
    gchar* text = nullptr;
    g_object_get(next, "text", &text, nullptr);
    EXPECT_STREQ(text, "Really stop?");
    g_free(text);
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(next, kAlertSecondButtonReturn)));
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(codes, (std::vector<int>{1000, 1001}));
    EXPECT_FALSE(window->hasSheet());
    EXPECT_EQ(shownDialogs(), 0);
    window->close();
}

// The window telling that this version is no longer supported: a real modal
// dialog, titled with the service's message, whose buttons answer.
TEST_F(GtkTest, UnsupportedVersionWindowIsARealModalDialog) {
    const std::string message = "This version is no longer supported.";
    struct Seen {
        std::string title, text;
        bool modal = false;
        bool shot = false;
    } seen;
    auto& loop = platform::EventLoop::main();
    // The user's side, while the dialog runs its own loop.
    const auto user = loop.addTimer(20ms, [&] {
        GList* toplevels = gtk_window_list_toplevels();
        GtkWidget* dialog = nullptr;
        for (GList* l = toplevels; l; l = l->next)
            if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) dialog = GTK_WIDGET(l->data);
        g_list_free(toplevels);
        if (!dialog) return true;
        seen.title = gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog)) : "";
        seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        seen.text = text ? text : "";
        g_free(text);
        if (GdkPixbuf* shot = keepScreenshot("gtk-unsupported-version.png")) {
            seen.shot = true;
            g_object_unref(shot);
        }
        GtkWidget* update = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kAlertSecondButtonReturn);
        if (update) gtk_button_clicked(GTK_BUTTON(update));
        return false;
    });
    const auto guard = loop.postDelayed(60s, [] {
        // Never left hanging: whatever dialog is up is answered "OK".
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* l = toplevels; l; l = l->next)
            if (GTK_IS_DIALOG(l->data)) gtk_dialog_response(GTK_DIALOG(l->data), kAlertFirstButtonReturn);
        g_list_free(toplevels);
    });
    UnsupportedStatusWindowController controller;
    const int response = controller.showModalWithDetailedTextUpdateButtonTitle(message, "Get the update");
    loop.remove(user);
    loop.remove(guard);
    EXPECT_EQ(response, UnsupportedStatusWindowController::kModalResponseCheckForUpdates);
    EXPECT_EQ(seen.title, message);
    EXPECT_EQ(seen.text, message);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.shot);
}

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
    const gulong terminatedHandler = g_signal_connect(
        pageWidget, "web-process-terminated",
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
    view->evaluateJavaScript("document.getElementById('t').textContent + ' ' + (6 * 7)",
                             [&](std::optional<std::string> json, std::optional<platform::Error>) {
                                 answer = json.value_or("error");
                             });
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, kPageLimit));
    EXPECT_EQ(*answer, "\"Hello from the page 42\"");

    std::optional<platform::Error> failure;
    view->evaluateJavaScript("throw new Error('boom')", [&](std::optional<std::string>, std::optional<platform::Error> e) {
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

TEST_F(GtkTest, PopupOpenedFromASignInPageGoesToTheBrowser) {
    auto window = backend->createWindow({{0, 0, 500, 400}, "Sign in", true, true});
    auto popup = PopupLoginWindowController::create(window);
    window->makeKeyAndOrderFront();
    EXPECT_NE(popup->webView()->userAgent().find("Version/3.0.2 Safari"), std::string::npos);
    popup->webView()->loadHTMLString(
        "<html><body><script>window.open('https://help.example.invalid/page?x=1');"
        "window.open('file:///etc/passwd');</script></body></html>",
        "https://id.example.invalid/");
    ASSERT_TRUE(runUntil([&] { return !backend->opened.empty(); }));
    platform::EventLoop::main().runFor(300ms);
    EXPECT_EQ(backend->opened, std::vector<std::string>{"https://help.example.invalid/page?x=1"});
    window->close();
}

}  // namespace
