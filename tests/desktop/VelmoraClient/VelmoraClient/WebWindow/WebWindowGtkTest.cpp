// The main window on real WebKitGTK under Xvfb, against the stand-in service
// and the stand-in pages: the bridge from a real page (local and forwarded
// answers, answers holding quotes, line breaks and script), the refusal of a
// foreign page and of a sub-frame, a navigation command, sleep and wake from
// a stand-in logind on a private bus, and a second start handing its URL to
// the running client. Keeps a screenshot of the main page.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <json/reader.h>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The pointers in argv lead into the strings of arguments, which outlive the call. posix_spawn
// does not search PATH, so the first argument has to be a path to the program. Gives -1 on
// failure; otherwise the caller has to reap the child, as with waitExit.
pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // Follows the shell's convention: a normal end gives the exit code, and death by a signal
    // gives 128 plus its number, so SIGTERM (15) shows as 143 and cannot be mistaken for a clean
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The stand-in pages on a free loopback port.
class StandInPages {
public:
    // The port is not known beforehand. The child reports it through a file, which is read again
    // and again until it holds a positive number or 10 seconds have passed.
    bool start() {
        const std::string portFile = testsupport::makeTempDir("pages") + "/port";
        pid_ = spawn({testsupport::tool("velmora-pages"), "--port-file", portFile});
        return platform::EventLoop::main().runUntil(
            [&] {
                // atoi gives 0 for empty text, which keeps the wait going until the port has been
                // written.
                port_ = std::atoi(testsupport::readFile(portFile).c_str());
                return port_ > 0;
            },
            10s);
    }
    ~StandInPages() {
        // The check matters beyond a failed start: kill with pid -1 would signal every process
        // this user may signal. Waiting after the signal keeps the ended child from staying behind
        // as a zombie.
        if (pid_ > 0) kill(pid_, SIGTERM), waitExit(pid_);
    }
    std::string site(const std::string& host = "127.0.0.1") const { return "http://" + host + ":" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The fixture is itself the controller's delegate, so a command that reaches the delegate can be
// counted in a test. Service, pages and configuration are ready before open() creates the
// controller.
class WebWindowGtkTest : public gtktest::GtkTest, public KXWebViewWindowControllerDelegate {
protected:
    void SetUp() override {
        GtkTest::SetUp();
        // A skip in the base class returns from the base's SetUp only, so it has to be looked for
        // here before anything is started.
        if (IsSkipped()) return;
        ASSERT_TRUE(service.start());
        ASSERT_TRUE(pages.start());
        platform::Paths::ensureDirectory(platform::Paths::machineRoot() + "/etc/velmora", 0755);
        testsupport::writeFile(platform::Paths::configFilePath(),
                               "<?xml version=\"1.0\"?><velmoraConfig><mainPageURL value=\"" + pages.site() +
                                   "/app\"/><checkStatusURL value=\"" + pages.site() +
                                   "/1/client/blacklist.json\"/></velmoraConfig>");
    }
    void TearDown() override {
        // The controller goes first, and the loop then runs for a moment so that work queued by
        // its end can be carried out before the base class takes its own set-up down.
        controller.reset();
        platform::EventLoop::main().runFor(100ms);
        GtkTest::TearDown();
    }
    void open() {
        controller = KXWebViewWindowController::create();
        // Set before the window opens, so that no command from the page can come while there is no
        // delegate.
        controller->setDelegate(this);
        controller->openWindowWithMode(1);
    }
    // The page's answer to SCRIPT as JSON text ("" on error).
    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        bool done = false;
        controller->webView()->evaluateJavaScript(script, [&](std::optional<std::string> json, std::optional<platform::Error>) {
            result = json;
            done = true;
        });
        // Turns the asynchronous call into a synchronous one by running the event loop until the
        // callback has set done.
        runUntil([&] { return done; }, 10s);
        // An error, a missing value and a timeout all end as "". An empty JavaScript string is
        // different: as JSON text it is two quote characters.
        return result.value_or("");
    }
    // Compares with the JSON form of the text, so the expected text is wrapped in quotes and must
    // itself hold no character that JSON escapes. An element that is not there yet counts as empty
    // text, so the wait can begin while the page is still loading.
    bool waitForText(const std::string& id, const std::string& text) {
        return runUntilEvery(100ms, [&] {
            return evaluate("document.getElementById('" + id + "') ? document.getElementById('" + id + "').textContent : ''") ==
                   "\"" + text + "\"";
        }, 20s);
    }
    void webViewWindowControllerPreferences(KXWebViewWindowController&) override { ++preferencesAsked; }

    testsupport::StandInService service;
    StandInPages pages;
    std::shared_ptr<KXWebViewWindowController> controller;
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
    // The picture handed back is a reference held by this test, so it is released here.
    g_object_unref(shot);
    // The forwarded request reached the service on the page-request session.
    EXPECT_FALSE(service.received("jsapi").empty());

    // Answers holding quotes, line breaks, separators and script arrive as exactly that text.
    evaluate("window.__got = []; DaemonAPI.getInstance().communicator.onDaemonEvent = function (t) { window.__got.push(t); }; 1");
    // After C++ unescaping, the quotes and the line break inside the result are still JSON
    // escapes, backslash and letter, while the last six bytes are the raw separators U+2028 and
    // U+2029. Older JavaScript treats those two as line ends inside a string literal. If the
    // script element were ever run, window.__evil would exist.
    const std::string tricky = "{\"id\":1,\"result\":\"it's \\\"q\\\"\\n\\\\ </script><script>window.__evil=1</script> \xE2\x80\xA8\xE2\x80\xA9\"}";
    controller->javascriptInvokeMethod(tricky);
    // The event reaches the page asynchronously, so its arrival is awaited. The number comes back
    // as JSON text, hence "1" without inner quotes.
    ASSERT_TRUE(runUntilEvery(50ms, [&] { return evaluate("window.__got.length") == "1"; }, 10s));
    Json::Value got;
    // evaluate gives the string as a JSON literal; parsing takes off that one layer, and what
    // remains must equal the sent text byte for byte.
    Json::Reader().parse(evaluate("window.__got[0]"), got);
    EXPECT_EQ(got.asString(), tricky);
    EXPECT_EQ(evaluate("typeof window.__evil"), "\"undefined\"");

    // A local answer through a real InvokeNativeMethod call from the page.
    evaluate("window.external.InvokeNativeMethod(JSON.stringify({name: 'EchoClient', args: {data: \"a'b\\n</script>\"}, id: 5}))");
    // Two, because the list still holds the event from the step before.
    ASSERT_TRUE(runUntilEvery(50ms, [&] { return evaluate("window.__got.length") == "2"; }, 10s));
    // Two layers are taken off here: the first parse gives the string the page received, the
    // second reads that string as the answer object. The escaped line break in the script has by
    // then become a real one, which is what the expected text holds.
    Json::Reader().parse(evaluate("window.__got[1]"), got);
    Json::Value answer;
    Json::Reader().parse(got.asString(), answer);
    EXPECT_EQ(answer["result"].asString(), "a'b\n</script>");
    EXPECT_EQ(answer["name"].asString(), "OnMethodResponse");

    // The synchronous function is gone from the page; window.external has exactly its members.
    EXPECT_EQ(evaluate("typeof window.__velmoraNativeCall"), "\"undefined\"");
    // An exact count: adding or removing a member of window.external means changing this number
    // too.
    EXPECT_EQ(evaluate("Object.keys(window.external).length"), "23");
    // The call is answered with false for this key, even though it comes from the main page
    // itself.
    EXPECT_EQ(evaluate("window.external.StorePersistent('music.credentials', 'x')"), "false");
    // A width far beyond any integer type and a negative height must still be answered in the
    // ordinary way.
    EXPECT_EQ(evaluate("window.external.SetClientWindowSize(1e300, -5)"), "\"OK\"");

    // A sub-frame of the same site is refused.
    evaluate("var f = document.createElement('iframe'); f.src = '/index.html'; document.body.appendChild(f); 1");
    ASSERT_TRUE(runUntilEvery(100ms, [&] {
        return evaluate("document.querySelector('iframe').contentDocument.readyState") == "\"complete\"";
    }, 10s));
    // The function does exist in the sub-frame, so the null below is the bridge's refusal and not
    // a missing function.
    EXPECT_EQ(evaluate("typeof document.querySelector('iframe').contentWindow.__velmoraNativeCall"), "\"function\"");
    EXPECT_EQ(evaluate("document.querySelector('iframe').contentWindow.__velmoraNativeCall('GetClientAppVersion', '[]')"),
              "null");

    // A navigation command from the page.
    evaluate("location.href = 'korvex:preferences'; 1");
    // The count is raised by the delegate method of this fixture, so the command has gone from the
    // page's navigation through the controller to its delegate.
    EXPECT_TRUE(runUntil([&] { return preferencesAsked == 1; }, 10s));

    // A foreign page (another origin, still on loopback) gets no bridge.
    controller->loadURL(pages.site("localhost") + "/app");
    ASSERT_TRUE(waitForText("bridge", "not available"));
    // "null" is a real answer. Had the function been missing, the script would have thrown and
    // evaluate would have given "" instead.
    EXPECT_EQ(evaluate("window.__velmoraNativeCall('GetClientAppVersion', '[]')"), "null");
    EXPECT_EQ(evaluate("window.__velmoraNativeCall('StorePersistent', '[\"k\",\"v\"]')"), "null");
}

// logind on a private bus: owns its name and announces sleep and wake.
class LogindStandIn {
public:
    explicit LogindStandIn(const std::string& address) {
        const auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        // Opens a connection of its own to the given address. The message-bus flag makes GLib
        // greet the bus first, without which a bus daemon accepts no other calls.
        connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
        if (!connection_) return;
        // The name has to be owned because a subscription that gives org.freedesktop.login1 as its
        // sender matches signals from that name's owner alone.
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
        // Emitting a signal merely queues it; the flush sends it out before the test begins to
        // wait for its effect.
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }
    bool ok() const { return connection_ != nullptr; }

private:
    GDBusConnection* connection_ = nullptr;
};

TEST_F(WebWindowGtkTest, SleepAndWakeFromLogindReachThePage) {
    // The private bus's set-up takes the display and session bus from the
    // environment; the web processes still need them.
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string savedSession = session ? session : "";
    const std::string savedDisplay = std::getenv("DISPLAY");
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    const std::string address = g_test_dbus_get_bus_address(bus) ? g_test_dbus_get_bus_address(bus) : "";
    // Put back as soon as the private bus is up and before open(), so that the window and its web
    // processes find the ordinary session bus.
    if (!savedSession.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", savedSession.c_str(), 1);
    setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (address.empty()) {
        g_test_dbus_down(bus);
        g_object_unref(bus);
        GTEST_SKIP() << "dbus-daemon is not available";
    }
    // GLib takes the address of the system bus from this variable when it connects, so it has to
    // be set before the window is opened.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    {
        LogindStandIn logind(address);
        ASSERT_TRUE(logind.ok());
        open();
        ASSERT_TRUE(waitForText("bridge", "answers"));
        // Both handlers add to one list, so its joined text shows the order and would also show an
        // event that came twice.
        evaluate("window.__events = []; window.external.OnComputerSleep = function () { window.__events.push('sleep'); };"
                 "window.external.OnComputerWakeup = function () { window.__events.push('wake'); }; 1");
        logind.prepareForSleep(true);
        EXPECT_TRUE(runUntilEvery(50ms, [&] { return evaluate("window.__events.join()") == "\"sleep\""; }, 10s));
        // Sleep has to stop the periodic check of the service and wake has to start it again,
        // beside telling the page.
        EXPECT_FALSE(controller->daemonCheckTimerRunning());
        logind.prepareForSleep(false);
        EXPECT_TRUE(runUntilEvery(50ms, [&] { return evaluate("window.__events.join()") == "\"sleep,wake\""; }, 10s));
        EXPECT_TRUE(controller->daemonCheckTimerRunning());
        controller.reset();
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    g_test_dbus_down(bus);
    g_object_unref(bus);
    // Shutting the test bus down clears these variables again, and later tests in the same process
    // need them.
    setenv("DISPLAY", savedDisplay.c_str(), 1);
    if (!savedSession.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", savedSession.c_str(), 1);
}

TEST_F(WebWindowGtkTest, ASecondStartHandsItsURLToTheRunningClient) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus: run under dbus-run-session";
    const pid_t first = spawn({testsupport::tool("VelmoraClient"), "--run-for", "60"});
    ASSERT_GT(first, 0);
    // The running client has opened its window's sessions.
    ASSERT_TRUE(service.waitForConnections("status", 1, 20s));
    const pid_t second = spawn({testsupport::tool("VelmoraClient"), "korvex-connect://pairing"});
    // The second program gets no signal and no time limit, so its end with 0 shows that it did not
    // stay as another running client.
    EXPECT_EQ(waitExit(second), 0);
    // Searches the whole record as text, so the test does not depend on the session or field that
    // carries the URL.
    const auto record = service.waitForRecord(
        [](const Json::Value& r) { return r.toStyledString().find("korvex-connect://pairing") != std::string::npos; }, 20s);
    EXPECT_TRUE(record.has_value());
    kill(first, SIGTERM);
    EXPECT_EQ(waitExit(first), 0);
}

}  // namespace
