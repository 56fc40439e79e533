// The client's web window against a bare WebKitGTK view, side by side in one
// run, on the stand-in service and the stand-in pages (both started here, on
// a private root and loopback):
//  - time from start to the main page's load-finished (client window, with its
//    loading page and status check, against a bare view loading the same URL);
//  - bridge round trips per second: "EchoClient" answered locally, and a
//    request forwarded to the stand-in service and answered from there.
// Needs a display (run under xvfb-run); not run by CI.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/Rounds.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/gtk/GtkWebBackend.h"
#include "platform/process/Process.h"
#include "platform/ui/Backend.h"

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

using benchsupport::median;

// The peer ARGUMENTS names, or nothing when it cannot be started; it is
// killed when the bench leaves early.
std::optional<platform::Process> spawn(const std::vector<std::string>& arguments) {
    platform::LaunchOptions options;
    options.arguments = arguments;
    auto started = platform::Process::start(options);
    if (!started) return std::nullopt;
    return std::move(*started);
}

struct Loader : platform::ui::WebViewDelegate {
    bool finished = false;
    void webViewDidFinishLoad(platform::ui::WebView&) override { finished = true; }
};

std::string evaluate(platform::ui::WebView& view, const std::string& script) {
    std::string out;
    bool done = false;
    view.evaluateJavaScript(script, [&](std::optional<std::string> json, std::optional<platform::Error>) {
        out = json.value_or("");
        done = true;
    });
    platform::EventLoop::main().runUntil([&] { return done; }, 30s);
    return out;
}

// Round trips per second of N requests NAME sent by the page, each answered.
double roundTrips(platform::ui::WebView& view, const std::string& name, int n) {
    evaluate(view,
             "window.__n = 0; DaemonAPI.getInstance().communicator.onDaemonEvent = function () { window.__n++; }; 1");
    const auto start = Clock::now();
    evaluate(view, "for (var i = 0; i < " + std::to_string(n) +
                       "; i++) window.external.InvokeNativeMethod("
                       "JSON.stringify({name: '" +
                       name + "', args: {data: 'x'}, id: i})); 1");
    platform::EventLoop::main().runUntil([&] { return evaluate(view, "window.__n") == std::to_string(n); }, 60s);
    return n / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    char rootTemplate[] = "/tmp/velmora-bench-XXXXXX";
    const std::string root = mkdtemp(rootTemplate);
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
        setenv(v, (root + "/" + v).c_str(), 1), platform::Paths::ensureDirectory(root + "/" + v, 0700);
    setenv("VELMORA_ROOT", (root + "/root").c_str(), 1);
    platform::Paths::ensureDirectory(root + "/root/var/run", 0755);
    platform::Paths::ensureDirectory(root + "/root/etc/velmora", 0755);
    const std::string bin = platform::Paths::programDir();
    auto service = spawn({bin + "/velmorad", "--parent", std::to_string(getpid())});
    auto pages = spawn({bin + "/velmora-pages", "--port-file", root + "/port"});
    int port = 0;
    for (int i = 0; i < 100 && (port == 0 || access(platform::Paths::serviceSocketPath().c_str(), F_OK) != 0); ++i) {
        usleep(100000);
        std::ifstream(root + "/port") >> port;
    }
    const std::string site = "http://127.0.0.1:" + std::to_string(port);
    std::ofstream(platform::Paths::configFilePath())
        << "<?xml version=\"1.0\"?><velmoraConfig><mainPageURL value=\"" << site << "/app\"/><checkStatusURL value=\""
        << site << "/1/client/blacklist.json\"/></velmoraConfig>";
    auto backend = platform::ui::gtk::GtkWebBackend::create();
    if (!backend || port == 0) {
        std::fprintf(stderr,
                     "webwindow_bench: needs a display and the stand-ins (run under xvfb-run from build/bin)\n");
        return 1;
    }
    platform::ui::Backend::install(std::move(backend));
    auto& ui = platform::ui::Backend::current();
    const std::string mainURL = site + "/app?p_lcl=en_US";

    std::vector<double> bare, client;
    for (int round = 0; round < 5; ++round) {
        {
            const auto start = Clock::now();
            auto window = ui.createWindow({});
            auto view = ui.createWebView();
            Loader loader;
            view->setDelegate(&loader);
            window->setContentView(view);
            window->makeKeyAndOrderFront();
            view->loadURL(mainURL);
            platform::EventLoop::main().runUntil([&] { return loader.finished; }, 30s);
            bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            view->setDelegate(nullptr);
            window->close();
        }
        {
            const auto start = Clock::now();
            auto controller = KXWebViewWindowController::create();
            controller->openWindowWithMode(1);
            platform::EventLoop::main().runUntil(
                [&] { return controller->webView()->mainFrameURL() == mainURL && !controller->webView()->isLoading(); },
                30s);
            client.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (round == 4) {
                platform::EventLoop::main().runFor(500ms);
                const double local = roundTrips(*controller->webView(), "EchoClient", 2000);
                const double forwarded = roundTrips(*controller->webView(), "BenchForward", 2000);
                std::printf(
                    "bridge round trips/s: EchoClient (local) %.0f, forwarded to the stand-in service %.0f "
                    "(ratio %.2f)\n",
                    local, forwarded, forwarded / local);
            }
        }
        platform::EventLoop::main().runFor(200ms);
    }
    const double b = median(bare), c = median(client);
    std::printf(
        "start to main page load-finished (median of 5): client window %.1f ms, bare WebKitGTK view %.1f ms, "
        "ratio %.2f (goal <= 1.20)\n",
        c, b, c / b);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the UI process: %ld KiB\n", usage.ru_maxrss);
    for (auto* peer : {&service, &pages})
        if (*peer) (void)(*peer)->terminate(5s);
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return 0;
}
