// The client's web window against a bare WebKitGTK view, side by side in one
// run, on the stand-in service and the stand-in pages (both started here, on
// a private root and loopback):
//  - time from start to the main page's load-finished (client window, with its
//    loading page and status check, against a bare view loading the same URL),
//    and the processor time meanwhile of this process and every process below
//    it (the web views' web and network processes, the stand-ins: the bare
//    view's page is served by the same stand-in), with the threads that ran;
//  - bridge round trips per second: "EchoClient" answered locally, and a
//    request forwarded to the stand-in service and answered from there, with
//    the processor time per round trip of the same processes.
// Before any ratio the result is checked: each side's page loaded, its
// address the main page's and its title read back from the page, the client
// window's the same as the bare view's; and each round trip's answer, read
// back from the page, is the text its request sent (each request its own).
// A wrong result prints no ratio and the run ends with status 1.
// Rounds take turns, bare view first, after one load of the bare view not
// counted (the first view of a run starts the network process the later
// ones share); the round trips run in the last round.
// Ratios are bare / client (above 1: ours is faster; goal >= 0.83, the
// client window at most 1.2 times as long) in wall time and processor time
// (one core), and local / forwarded for the bridge.
//
//   xvfb-run -a build/bin/webwindow_bench [--rounds R] [--round-trips N]
// (5 rounds, 2,000 round trips of each kind unless given). Needs a display;
// not run by CI but at its smallest size by the benchmarks' own test.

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

#include <json/json.h>

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessTree.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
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

// The JSON text of a string answered by a script, as the string; "" when it is none.
std::string stringOf(const std::string& json) {
    Json::Value value;
    return Json::Reader().parse(json, value) && value.isString() ? value.asString() : std::string();
}

// What a page shows of itself: its address and its title.
std::string pageShown(platform::ui::WebView& view) {
    return stringOf(evaluate(view, "location.href + '\\n' + document.title"));
}

// N requests NAME sent by the page, each with a text of its own, all
// answered: the round trips per second, the processor time per round trip
// of this process and those below it, and whether each answer read back
// from the page (spoiled by --broken-on-purpose) is the text its request sent.
struct RoundTrips {
    double perSecond = 0, processorMsEach = 0;
    long threads = 0;
    bool answered = false;
};

RoundTrips roundTrips(platform::ui::WebView& view, const std::string& name, int n) {
    RoundTrips trips;
    evaluate(view,
             "window.__got = []; window.__n = 0; DaemonAPI.getInstance().communicator.onDaemonEvent = function (t) {"
             " var m = JSON.parse(t); window.__got[m.id] = m.name === 'OnMethodResponse' ? m.result : m.args.data;"
             " window.__n++; }; 1");
    const benchsupport::TreeAtWork work;
    const auto start = Clock::now();
    evaluate(view, "for (var i = 0; i < " + std::to_string(n) +
                       "; i++) window.external.InvokeNativeMethod("
                       "JSON.stringify({name: '" +
                       name + "', args: {data: 'trip ' + i + ' \\u00e9'}, id: i})); 1");
    platform::EventLoop::main().runUntil([&] { return evaluate(view, "window.__n") == std::to_string(n); }, 60s);
    trips.perSecond = n / std::chrono::duration<double>(Clock::now() - start).count();
    trips.processorMsEach = work.processorSeconds() * 1000 / n;
    trips.threads = work.threads();
    std::string answers = stringOf(evaluate(view, "window.__got.join('\\n')")), sent;
    for (int i = 0; i < n; ++i) sent += (i ? "\n" : "") + std::string("trip ") + std::to_string(i) + " \u00e9";
    benchsupport::spoil(answers);
    trips.answered = answers == sent;
    return trips;
}

// One side's loads: wall and processor times, the threads that ran, what each page showed.
struct Loads {
    std::vector<double> ms, processorMs;
    long threads = 0;
    std::vector<std::string> shown;

    template <class Load>
    void time(Load&& load) {
        const benchsupport::TreeAtWork work;
        const auto start = Clock::now();
        platform::ui::WebView& view = load();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        processorMs.push_back(work.processorSeconds() * 1000);
        threads = std::max(threads, work.threads());
        shown.push_back(pageShown(view));
    }
    std::string describe() const {
        return benchsupport::describe(benchsupport::spreadOf(ms), "ms", 1) + ", processor " +
               benchsupport::describe(benchsupport::spreadOf(processorMs), "ms", 1) + ", " + std::to_string(threads) +
               " threads";
    }
};

}  // namespace

int main() {
    int rounds = benchsupport::kRounds, tripCount = 2000;
    if (const auto n = benchsupport::optionValue("--rounds")) rounds = std::max(1, std::atoi(n->c_str()));
    if (const auto n = benchsupport::optionValue("--round-trips")) tripCount = std::max(10, std::atoi(n->c_str()));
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

    Loads bare, client;
    RoundTrips local, forwarded;
    // The bare view's load, once before the rounds not counted: the first
    // view of a run starts the network process the later ones share.
    const auto loadBare = [&](Loads& loads) {
        std::shared_ptr<platform::ui::Window> window;
        std::shared_ptr<platform::ui::WebView> view;
        Loader loader;
        loads.time([&]() -> platform::ui::WebView& {
            window = ui.createWindow({});
            view = ui.createWebView();
            view->setDelegate(&loader);
            window->setContentView(view);
            window->makeKeyAndOrderFront();
            view->loadURL(mainURL);
            platform::EventLoop::main().runUntil([&] { return loader.finished; }, 30s);
            return *view;
        });
        view->setDelegate(nullptr);
        window->close();
    };
    Loads warmUp;
    loadBare(warmUp);
    for (int round = 0; round < rounds; ++round) {
        loadBare(bare);
        {
            std::shared_ptr<KXWebViewWindowController> controller;
            client.time([&]() -> platform::ui::WebView& {
                controller = KXWebViewWindowController::create();
                controller->openWindowWithMode(1);
                platform::EventLoop::main().runUntil(
                    [&] {
                        return controller->webView()->mainFrameURL() == mainURL && !controller->webView()->isLoading();
                    },
                    30s);
                return *controller->webView();
            });
            benchsupport::spoil(client.shown.back());
            if (round == rounds - 1) {
                platform::EventLoop::main().runFor(500ms);
                local = roundTrips(*controller->webView(), "EchoClient", tripCount);
                forwarded = roundTrips(*controller->webView(), "BenchForward", tripCount);
            }
        }
        platform::EventLoop::main().runFor(200ms);
    }
    benchsupport::Verdict verdict;
    const std::string& reference = bare.shown.front();
    verdict.check(reference.rfind(mainURL + "\n", 0) == 0 && reference.size() > mainURL.size() + 1,
                  "the bare view showed the main page with its title: \"" + reference + "\"");
    for (size_t i = 0; i < client.shown.size(); ++i) {
        verdict.check(bare.shown[i] == reference, "the bare view showed the same page each round");
        verdict.check(client.shown[i] == reference,
                      "the client window showed the page the bare view showed: \"" + client.shown[i] + "\"");
    }
    verdict.check(local.answered, "each EchoClient answer is the text its request sent");
    verdict.check(forwarded.answered, "each forwarded request's answer is the text it sent");
    using benchsupport::ratioOf;
    std::printf("start to main page load-finished, %d rounds taking turns, medians (least-most):\n", rounds);
    std::printf("  client window (ours): %s\n  bare WebKitGTK view (reference): %s\n", client.describe().c_str(),
                bare.describe().c_str());
    verdict.ratio("  ratio bare / client: %.2f (goal >= 0.83), on one core (processor time) %.2f\n",
                  ratioOf(median(bare.ms), median(client.ms)),
                  ratioOf(median(bare.processorMs), median(client.processorMs)));
    std::printf(
        "bridge round trips (%d of each): EchoClient (local) %.0f/s, %.3f ms of processor each, %ld threads; "
        "forwarded to the stand-in service %.0f/s, %.3f ms each, %ld threads\n",
        tripCount, local.perSecond, local.processorMsEach, local.threads, forwarded.perSecond,
        forwarded.processorMsEach, forwarded.threads);
    verdict.ratio("  ratio local / forwarded: %.2f in wall time, %.2f on one core (processor time)\n",
                  ratioOf(forwarded.perSecond, local.perSecond),
                  ratioOf(local.processorMsEach, forwarded.processorMsEach));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory of the UI process: %ld KiB\n", usage.ru_maxrss);
    for (auto* peer : {&service, &pages})
        if (*peer) (void)(*peer)->terminate(5s);
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return verdict.exitStatus();
}
