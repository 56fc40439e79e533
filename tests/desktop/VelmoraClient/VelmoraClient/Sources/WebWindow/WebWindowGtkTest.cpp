// The main window on real WebKitGTK under Xvfb, against the stand-in service
// and the stand-in pages: the bridge from a real page (local and forwarded
// answers, answers holding quotes, line breaks and script), the refusal of a
// foreign page and of a sub-frame, navigation commands (and their refusal
// from a foreign frame), sign-in pop-ups from a script and a clicked link,
// service answers only for the site's page that asked, the network error
// page, the window's size with and without the application's menu bar, sleep
// and wake from a stand-in logind on a private bus, and a second start
// handing its URL to the running client. Keeps screenshots.

#include <gio/gio.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/reader.h>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/gtk/GtkWebView.h"
#include "tests/desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/WebWindowGtkFixture.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "platform/process/Process.h"
#include "tests/support/standin/StandInPages.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"
#include "tests/support/SystemBusDaemon.h"

namespace {

using namespace std::chrono_literals;

std::optional<platform::Process> spawn(const std::vector<std::string>& arguments) {
    platform::LaunchOptions options;
    options.arguments = arguments;
    auto started = platform::Process::start(options);
    if (!started) return std::nullopt;
    return std::move(started).value();
}

int waitExit(std::optional<platform::Process>& process) {
    const auto status = process ? process->wait() : platform::Expected<platform::ExitStatus>(platform::Error{});
    return status ? status->shellStatus() : -1;
}

class WebWindowGtkTest : public webwindowtest::RealWebWindowTest, public KXWebViewWindowControllerDelegate {
protected:
    void open() {
        controller = KXWebViewWindowController::create();
        controller->setDelegate(this);
        controller->openWindowWithMode(1);
    }
    bool waitForText(const std::string& id, const std::string& text) {
        return runUntilEvery(
            100ms,
            [&] {
                return evaluate("document.getElementById('" + id + "') ? document.getElementById('" + id +
                                "').textContent : ''") == "\"" + text + "\"";
            },
            60s);  // a page's texts come over several slow answers on a loaded machine
    }
    // The view's element SELECTOR clicked as a person clicks it (a real
    // button event through GTK into the page).
    void clickElement(platform::ui::WebView& view, const std::string& selector) {
        const std::string rect =
            GtkTest::evaluate(view, "(function () { var r = document.querySelector('" + selector +
                                        "').getBoundingClientRect(); return Math.round(r.left + r.width / 2)"
                                        " + ',' + Math.round(r.top + r.height / 2); })()");
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(rect.c_str(), "\"%d,%d\"", &x, &y), 2) << selector;
        auto* native = dynamic_cast<platform::ui::gtk::GtkWebView*>(&view);
        ASSERT_NE(native, nullptr);
        click(native->widget(), x, y);
    }
    void webViewWindowControllerPreferences(KXWebViewWindowController&) override { ++preferencesAsked; }

    int preferencesAsked = 0;
};

TEST_F(WebWindowGtkTest, TheMainPageTalksToTheServiceThroughTheBridge) {
    open();
    ASSERT_TRUE(waitForText("bridge", "answers"));
    ASSERT_TRUE(waitForText("service", "running and answering"));
    EXPECT_TRUE(waitForText("locale", "en_US"));
    EXPECT_TRUE(waitForText("clientVersion", KXPreferences::bundleVersion()));
    EXPECT_TRUE(waitForText("version", "Korvex Rodeduz v" + KXPreferences::bundleVersion()));
    platform::EventLoop::main().runFor(300ms);
    GdkPixbuf* shot = keepScreenshot("webwindow-main-page.png");
    ASSERT_NE(shot, nullptr);
    g_object_unref(shot);
    // The forwarded request reached the service on the page-request session.
    EXPECT_FALSE(service.received("jsapi").empty());

    // Answers holding quotes, line breaks, separators and script arrive as exactly that text.
    evaluate(
        "window.__got = []; DaemonAPI.getInstance().communicator.onDaemonEvent = function (t) { window.__got.push(t); }; 1");
    const std::string tricky =
        "{\"id\":1,\"result\":\"it's \\\"q\\\"\\n\\\\ </script><script>window.__evil=1</script> \xE2\x80\xA8\xE2\x80\xA9\"}";
    controller->javascriptInvokeMethod(tricky);
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return evaluate("window.__got.length") == "1"; }, 10s));
    Json::Value got;
    Json::Reader().parse(evaluate("window.__got[0]"), got);
    EXPECT_EQ(got.asString(), tricky);
    EXPECT_EQ(evaluate("typeof window.__evil"), "\"undefined\"");

    // A local answer through a real InvokeNativeMethod call from the page.
    evaluate(
        "window.external.InvokeNativeMethod(JSON.stringify({name: 'EchoClient', args: {data: \"a'b\\n</script>\"}, id: 5}))");
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return evaluate("window.__got.length") == "2"; }, 10s));
    Json::Reader().parse(evaluate("window.__got[1]"), got);
    Json::Value answer;
    Json::Reader().parse(got.asString(), answer);
    EXPECT_EQ(answer["result"].asString(), "a'b\n</script>");
    EXPECT_EQ(answer["name"].asString(), "OnMethodResponse");

    // The synchronous function is gone from the page; window.external has exactly its members.
    EXPECT_EQ(evaluate("typeof window.__velmoraNativeCall"), "\"undefined\"");
    EXPECT_EQ(evaluate("Object.keys(window.external).length"), "23");
    EXPECT_EQ(evaluate("window.external.StorePersistent('music.credentials', 'x')"), "false");
    EXPECT_EQ(evaluate("window.external.SetClientWindowSize(1e300, -5)"), "\"OK\"");

    // A sub-frame of the same site is refused.
    evaluate("var f = document.createElement('iframe'); f.src = '/index.html'; document.body.appendChild(f); 1");
    ASSERT_TRUE(runUntilEvery(
        100ms,
        [&] { return evaluate("document.querySelector('iframe').contentDocument.readyState") == "\"complete\""; },
        10s));
    EXPECT_EQ(evaluate("typeof document.querySelector('iframe').contentWindow.__velmoraNativeCall"), "\"function\"");
    EXPECT_EQ(
        evaluate("document.querySelector('iframe').contentWindow.__velmoraNativeCall('GetClientAppVersion', '[]')"),
        "null");

    // A navigation command from the page.
    evaluate("location.href = 'korvex:preferences'; 1");
    EXPECT_TRUE(runUntil([&] { return preferencesAsked == 1; }, 10s));

    // A foreign page (another origin, still on loopback) gets no bridge.
    controller->loadURL(pages.site("localhost") + "/app");
    ASSERT_TRUE(waitForText("bridge", "not available"));
    EXPECT_EQ(evaluate("window.__velmoraNativeCall('GetClientAppVersion', '[]')"), "null");
    EXPECT_EQ(evaluate("window.__velmoraNativeCall('StorePersistent', '[\"k\",\"v\"]')"), "null");
}

// A real page's log line, through the page bridge, reaches the log scrubbed.
TEST_F(WebWindowGtkTest, ARealPagesLogTextIsScrubbed) {
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    const KX::Log::ScopedSink installed(KX::Log::Channel::Service, recorder);
    open();
    ASSERT_TRUE(waitForText("bridge", "answers"));
    evaluate("window.external.Log(2, 'page says: password=hunter2 and done'); 1");
    const auto logged = [&] {
        for (const auto& record : recorder->records())
            if (record.text.find("page says") != std::string::npos) return record.text;
        return std::string();
    };
    ASSERT_TRUE(runUntilEvery(
        50ms, [&] { return !logged().empty(); }, 10s));
    EXPECT_EQ(logged().find("hunter2"), std::string::npos) << logged();
    EXPECT_NE(logged().find("omitted from log"), std::string::npos) << logged();
}

TEST_F(WebWindowGtkTest, PagesOpenPopupsInARelatedViewAndTheClientLives) {
    open();
    ASSERT_TRUE(waitForText("bridge", "answers"));
    // A script opens a window: the pop-up shows its page in a window of its own.
    evaluate("window.open('/index.html?by=script', '_blank'); 1");
    ASSERT_TRUE(runUntil([&] { return controller->loginWindowController() != nullptr; }, 20s));
    auto popup = controller->loginWindowController();
    auto* popupView = dynamic_cast<platform::ui::gtk::GtkWebView*>(popup->webView().get());
    ASSERT_NE(popupView, nullptr);
    EXPECT_TRUE(runUntil(
        [&] {
            return popup->webView()->mainFrameURL() == pages.site() + "/index.html?by=script" &&
                   !popup->webView()->isLoading();
        },
        20s));
    EXPECT_TRUE(runUntil([&] { return popup->window()->isVisible(); }, 10s));
    EXPECT_EQ(popup->window()->frame().width, controller->window()->frame().width);
    EXPECT_NE(popup->webView()->userAgent().find(" Version/"), std::string::npos);
    EXPECT_NE(popup->webView()->userAgent().find(" Safari"), std::string::npos);

    // A person clicks a link with a target while the pop-up is open: the same
    // window shows the link's page in a new view.
    evaluate(
        "var a = document.createElement('a'); a.id = 'blank'; a.target = '_blank'; a.href = '/index.html?by=link';"
        "a.textContent = 'Sign in'; a.style = 'position:fixed;left:10px;top:10px;padding:20px;background:#fff';"
        "document.body.appendChild(a); 1");
    clickElement(*controller->webView(), "#blank");
    ASSERT_TRUE(runUntil(
        [&] {
            auto current = controller->loginWindowController();
            return current && current->webView()->mainFrameURL() == pages.site() + "/index.html?by=link";
        },
        20s));
    EXPECT_EQ(controller->loginWindowController(), popup);
    EXPECT_TRUE(popup->window()->isVisible());
    // The client still runs its main page.
    EXPECT_EQ(evaluate("window.external.GetClientAppVersion()"), "\"" + KXPreferences::bundleVersion() + "\"");
    keepScreenshot("webwindow-sign-in-popup.png");
}

TEST_F(WebWindowGtkTest, CommandsFromAForeignFrameAreRefused) {
    int restarts = 0;
    open();
    controller->setDaemonRestarter([&] { return ++restarts, true; });
    ASSERT_TRUE(waitForText("bridge", "answers"));
    // The frame's command goes first; the page around it then gives its own
    // "preferences", which the window obeys: once that arrived, the frame's
    // command has been decided.
    evaluate(
        "window.addEventListener('message', function (e) {"
        "  if (String(e.data).indexOf('command sent') === 0) location.href = 'korvex:preferences'; }); 1");
    int asked = 0;
    for (const char* command : {"close", "preferences", "startservice"}) {
        SCOPED_TRACE(command);
        evaluate("var f = document.createElement('iframe'); f.src = '" + pages.site("localhost") +
                 "/command-frame.html?command=" + command + "'; document.body.appendChild(f); 1");
        ASSERT_TRUE(runUntil([&] { return preferencesAsked == asked + 1 || controller->window()->isClosed(); }, 20s));
        asked = preferencesAsked;
        EXPECT_FALSE(controller->window()->isClosed());
        EXPECT_EQ(restarts, 0);
        // The page's own command leaves the page where it was.
        EXPECT_EQ(controller->webView()->mainFrameURL().rfind(pages.site() + "/app", 0), 0u);
    }
    EXPECT_EQ(preferencesAsked, 3);
    EXPECT_EQ(evaluate("window.external.GetClientAppVersion()"), "\"" + KXPreferences::bundleVersion() + "\"");
    // The main frame's own command still acts.
    evaluate("location.href = 'korvex:startservice'; 1");
    EXPECT_TRUE(runUntil([&] { return restarts == 1; }, 20s));
}

TEST_F(WebWindowGtkTest, ServiceAnswersReachOnlyTheSitesPageThatAsked) {
    // Answers come late, so that the page can change meanwhile.
    service.stop();
    testsupport::StandInService::Options slow;
    slow.slowMs = 2000;
    ASSERT_TRUE(service.start(slow));
    open();
    ASSERT_TRUE(waitForText("bridge", "answers"));
    evaluate("window.external.InvokeNativeMethod(JSON.stringify({name: 'EarlierPageRequest', args: {}, id: 90})); 1");
    ASSERT_TRUE(service.waitForRecord(
        [](const Json::Value& r) { return r.toStyledString().find("EarlierPageRequest") != std::string::npos; }, 10s));
    // Another page of the site: it hears its own answers, never the earlier page's.
    controller->loadURL(pages.site() + "/app?second");
    ASSERT_TRUE(runUntil(
        [&] {
            return controller->webView()->mainFrameURL().find("?second") != std::string::npos &&
                   !controller->webView()->isLoading();
        },
        20s));
    ASSERT_TRUE(waitForText("bridge", "answers"));
    evaluate(
        "window.__got = []; (function (c) { var f = c.onDaemonEvent;"
        " c.onDaemonEvent = function (t) { window.__got.push(t); f(t); }; })(DaemonAPI.getInstance().communicator); 1");
    ASSERT_TRUE(waitForText("service", "running and answering"));
    EXPECT_EQ(evaluate("window.__got.join().indexOf('EarlierPageRequest')"), "-1");

    // A page of another site gets no answers or events at all.
    controller->loadURL(pages.site("localhost") + "/app");
    ASSERT_TRUE(runUntil(
        [&] {
            return controller->webView()->mainFrameURL().rfind(pages.site("localhost"), 0) == 0 &&
                   !controller->webView()->isLoading();
        },
        20s));
    ASSERT_TRUE(waitForText("bridge", "not available"));
    evaluate(
        "window.__got = []; DaemonAPI.getInstance().communicator.onDaemonEvent = function (t) { window.__got.push(t); }; 1");
    controller->javascriptInvokeMethod("{\"id\":1,\"name\":\"OnServiceEvent\",\"result\":\"secret\"}");
    EXPECT_EQ(evaluate("window.__got.length"), "0");
}

TEST_F(WebWindowGtkTest, AFailedLoadShowsTheNetworkErrorPage) {
    open();
    ASSERT_TRUE(waitForText("bridge", "answers"));
    // A loopback port that nothing listens on (bound once, then let go).
    int port = 0;
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        close(fd);
    }
    controller->loadURL("http://127.0.0.1:" + std::to_string(port) + "/app");
    const auto showsOurPage = [&] {
        return controller->webView()->mainFrameURL().find("/NetworkError.html") != std::string::npos &&
               !controller->webView()->isLoading() &&
               evaluate("document.querySelector('a.button') ? document.querySelector('a.button').textContent : ''") ==
                   "\"Try again\"";
    };
    ASSERT_TRUE(runUntilEvery(100ms, showsOurPage, 20s))
        << controller->webView()->mainFrameURL() << " " << evaluate("document.body ? document.body.textContent : ''");
    keepScreenshot("webwindow-network-error.png");
    EXPECT_TRUE(showsOurPage());
    // "Try again" brings the main page back.
    clickElement(*controller->webView(), "a.button");
    EXPECT_TRUE(waitForText("bridge", "answers"));
}

TEST_F(WebWindowGtkTest, TheStandInPageFitsTheWindowAsItOpens) {
    open();
    ASSERT_TRUE(waitForText("bridge", "answers"));
    EXPECT_EQ(controller->window()->frame().width, 650);
    EXPECT_EQ(controller->window()->frame().height, 450);
    EXPECT_EQ(evaluate("window.innerWidth + 'x' + window.innerHeight"), "\"650x450\"");
    // Every action button lies whole inside the window, without scrolling.
    EXPECT_EQ(
        evaluate(
            "Array.prototype.every.call(document.querySelectorAll('a.button'), function (b) {"
            "  if (b.offsetParent === null) return true; var r = b.getBoundingClientRect();"
            "  return r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth; })"),
        "true");
    EXPECT_EQ(evaluate("document.scrollingElement.scrollHeight <= window.innerHeight"), "true");
}

TEST_F(WebWindowGtkTest, InTheRunningApplicationThePageGetsItsSizeBelowTheMenuBar) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run under dbus-run-session";
    // The window as the program shows it: a window of the running desktop
    // application, with the application's menu bar above the page.
    auto application = backend->createApplication("com.korvex.VelmoraClientWindowTest" + std::to_string(getpid()));
    struct Launched : platform::ui::ApplicationDelegate {
        std::function<void()> then;
        void applicationDidFinishLaunching(platform::ui::Application&) override { then(); }
    } launched;
    const auto check = [&] {
        open();
        ASSERT_TRUE(waitForText("bridge", "answers"));
        // The page's size follows the window's once the window has been laid out.
        EXPECT_TRUE(runUntilEvery(
            100ms, [&] { return evaluate("window.innerWidth + 'x' + window.innerHeight") == "\"650x450\""; }, 10s))
            << evaluate("window.innerWidth + 'x' + window.innerHeight");
        EXPECT_EQ(evaluate("Array.prototype.every.call(document.querySelectorAll('a.button'), function (b) {"
                           "  if (b.offsetParent === null) return true; var r = b.getBoundingClientRect();"
                           "  return r.bottom <= window.innerHeight && r.right <= window.innerWidth; })"),
                  "true");
        keepScreenshot("webwindow-in-application.png");
    };
    // The checks run inside the launch; the run ends after them.
    launched.then = [&] {
        platform::ui::MenuItem quit;
        quit.title = "Quit";
        quit.action = [&] { application->terminate(); };
        application->setMainMenu({{"Korvex Rodeduz", {quit}}});
        check();
        application->terminate();
    };
    application->setDelegate(&launched);
    application->run({});
    controller.reset();
}

// logind on a private bus: owns its name and announces sleep and wake.
class LogindStandIn {
public:
    explicit LogindStandIn(const std::string& address) {
        const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        if (!connection_) return;
        GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.login1", 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    ~LogindStandIn() {
        if (connection_) g_dbus_connection_close_sync(connection_, nullptr, nullptr), g_object_unref(connection_);
    }
    void prepareForSleep(bool sleeping) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                      "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    bool ok() const { return connection_ != nullptr; }

private:
    GDBusConnection* connection_ = nullptr;
};

TEST_F(WebWindowGtkTest, SleepAndWakeFromLogindReachThePage) {
    testsupport::SystemBusDaemon bus;
    const std::string address = bus.address();
    if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";
    {
        LogindStandIn logind(address);
        ASSERT_TRUE(logind.ok());
        open();
        ASSERT_TRUE(waitForText("bridge", "answers"));
        evaluate(
            "window.__events = []; window.external.OnComputerSleep = function () { window.__events.push('sleep'); };"
            "window.external.OnComputerWakeup = function () { window.__events.push('wake'); }; 1");
        logind.prepareForSleep(true);
        EXPECT_TRUE(runUntilEvery(
            50ms, [&] { return evaluate("window.__events.join()") == "\"sleep\""; }, 10s));
        EXPECT_FALSE(controller->daemonCheckTimerRunning());
        logind.prepareForSleep(false);
        EXPECT_TRUE(runUntilEvery(
            50ms, [&] { return evaluate("window.__events.join()") == "\"sleep,wake\""; }, 10s));
        EXPECT_TRUE(controller->daemonCheckTimerRunning());
        controller.reset();
    }
}

TEST_F(WebWindowGtkTest, ASecondStartHandsItsURLToTheRunningClient) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run under dbus-run-session";
    auto first = spawn({testsupport::tool("VelmoraClient"), "--run-for", "60"});
    ASSERT_TRUE(first);
    // The running client has opened its window's sessions.
    ASSERT_TRUE(service.waitForConnections("status", 1, 20s));
    auto second = spawn({testsupport::tool("VelmoraClient"), "korvex-connect://pairing"});
    EXPECT_EQ(waitExit(second), 0);
    const auto record = service.waitForRecord(
        [](const Json::Value& r) { return r.toStyledString().find("korvex-connect://pairing") != std::string::npos; },
        20s);
    EXPECT_TRUE(record.has_value());
    (void)first->signal(SIGTERM);
    EXPECT_EQ(waitExit(first), 0);
}

}  // namespace
