// VelmoraClient: the client program.
//
//   VelmoraClient [--run-for SECONDS] [--music] [korvex-connect://HOST]
//   VelmoraClient --no-window [--run-for SECONDS]
//
// With a display the program is a desktop application: one instance per
// session (a second start hands its korvex-connect URL to the running one),
// its main web window showing the product's pages, the menu bar with
// Region ▸ Language, and the preferences window.
//
// With --no-window (or without a display) it runs only its link to the sync
// service: it opens the service sessions the window and the preferences hold
// (status, log settings, page requests), logs and sends analytics through
// the service, and prints what each session does on standard output. While
// the service is absent it looks for it again every second, as the web
// window does.
//
// --music opens the window in its music mode (as korvex-connect://music does).
//
// Either way it runs until SIGINT or SIGTERM, or for SECONDS when given.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "common/Messages/ClientMessage.pb.h"
#include "common/Logging/KXLog.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "desktop/VelmoraClient/Sources/ServiceLink/KXMessengerFactory.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Sleep/KXSleepManagement.h"
#include "desktop/VelmoraClient/ClientMenubarShared/URLCommands/KXURLCommands.h"
#include "platform/base/Paths.h"
#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"
#include "platform/base/TerminationSignals.h"
#include "platform/defaults/ProductVersion.h"
#include "platform/gtk/GtkWebBackend.h"
#include "platform/gtk/GtkScriptEngine.h"
#include "platform/ui/Backend.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/Application/AppDelegate.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"

namespace {

void say(const std::string& line) {
    std::printf("VelmoraClient: %s\n", line.c_str());
    std::fflush(stdout);
}

const char* transportName(int transport) {
    switch (transport) {
        case 1: return "USB dongle";
        case 2: return "Bluetooth LE";
        case 3: return "tracker on USB";
        default: return "unknown";
    }
}

// The sessions the web window and the preferences object hold, without the
// window: made while the service runs, dropped when it goes, made again when
// it comes back.
class ServiceLink : public KXDaemonStatusListenerDelegate,
                    public KXDaemonCommunicationManagerDelegate,
                    public KXPreferencesDelegate {
public:
    ServiceLink() {
        KXPreferences::sharedPreferences()->setDelegate(this);
        checkService();
        timer_ = platform::EventLoop::main().addTimer(std::chrono::seconds(1), [this] {
            checkService();
            return true;
        });
    }

    ~ServiceLink() override {
        // No work of ours may still run while statics go away at exit.
        background_->postAndWait([] {});
        platform::EventLoop::main().remove(timer_);
        KXPreferences::sharedPreferences()->setDelegate(nullptr);
    }

    ServiceLink(const ServiceLink&) = delete;
    ServiceLink& operator=(const ServiceLink&) = delete;

private:
    void checkService() {
        if (statusListener_) return;
        statusListener_ = KXDaemonStatusListener::create(this);
        if (!statusListener_) {
            if (!reportedAbsent_) say("the sync service does not run; looking again every second");
            reportedAbsent_ = true;
            return;
        }
        reportedAbsent_ = false;
        say("status session open");
        KXLogInfo("[VelmoraClient] Connected to the sync service");

        auto* preferences = KXPreferences::sharedPreferences();
        // A new log-settings session asks for the settings as it opens.
        preferences->logSettingsManager();
        preferences->sendLocaleToDaemon();
        say("log-settings session: asked for the log settings, sent the locale of \"" + preferences->actualLanguage() +
            "\"");

        const std::string& language = preferences->actualLanguage();
        pageRequests_ = KXDaemonCommunicationManager::create(
            KXMessengerFactory::messengerForCurrentConfig(), std::nullopt,
            {language, KXLanguageHelper::getLocaleFromLanguageCode(language)}, this);
        if (pageRequests_) sendPageRequest();

        // A record made off the main thread reaches the service after the
        // main thread's records, in main-queue order.
        background_->post([] { KXLogInfo("[VelmoraClient] Service link checked from a worker thread"); });
        KXAnalytics::sharedInstance().trackWithFeature(std::string("Client"), std::string("Service Link"), std::nullopt,
                                                       kKXAnalyticsAction_Shown, std::nullopt, std::nullopt);
        say("analytics event sent from the analytics thread");
    }

    void sendPageRequest() {
        Json::Value request(Json::objectValue);
        request["method"] = "GetConfigFileOption";
        request["args"]["option"] = "logLevel";
        request["id"] = ++requestId_;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        VelmoraMessages::ClientMessage message;
        message.set_messagetype(VelmoraMessages::ClientMessage::JSAPI_REQUEST);
        message.mutable_jsapirequest()->set_request(Json::writeString(writer, request));
        // As the web window does: the request frame goes out on the session's
        // messenger as it is, with nothing added.
        std::string payload;
        if (!message.SerializeToString(&payload) || !pageRequests_->messenger()->startSendingData(std::move(payload))) {
            say("page request could not be sent");
            return;
        }
        say("page request sent: " + message.jsapirequest().request());
    }

    // KXDaemonStatusListenerDelegate
    void daemonStatusListenerStatusChanged(KXDaemonStatusListener& listener) override {
        const auto count = listener.dongles() ? listener.dongles()->size() : 0;
        say("status: " + std::to_string(count) + " dongle(s), " +
            (listener.performingBackgroundSync() ? "background sync running" : "no background sync") + ", transport " +
            transportName(listener.syncTransport()));
    }

    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override {
        say("status session closed by the service");
        platform::deleteSoon(std::move(statusListener_));
        platform::deleteSoon(std::move(pageRequests_));
    }

    // KXDaemonCommunicationManagerDelegate
    void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager&, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) override {
        say("page answer: " + response.response());
    }

    void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override {
        say("page-request session closed");
        platform::deleteSoon(std::move(pageRequests_));
    }

    // KXPreferencesDelegate
    void logSettingsChanged() override {
        const auto keep = KXPreferences::sharedPreferences()->keepLog();
        say(std::string("log settings: the service keeps a log: ") + (!keep ? "unknown" : *keep ? "yes" : "no"));
    }

    platform::EventLoop::SourceId timer_ = 0;
    std::shared_ptr<KXDaemonStatusListener> statusListener_;
    std::shared_ptr<KXDaemonCommunicationManager> pageRequests_;
    std::shared_ptr<platform::TaskQueue> background_ =
        platform::TaskQueue::create("com.korvex.VelmoraClient.background");
    bool reportedAbsent_ = false;
    int requestId_ = 0;
};

constexpr const char* kUsage =
    "usage: VelmoraClient [--run-for SECONDS] [--music] [korvex-connect://HOST]\n"
    "       VelmoraClient --no-window [--run-for SECONDS]\n"
    "  Opens the client's window (with --music, its music window), or runs without one.\n"
    "  --run-for SECONDS  end after SECONDS (default: run until Quit)\n"
    "Exit status: 0 ended, 2 a wrong command line.\n";

// The usage asked for: on standard output, status 0.
int help() {
    std::fputs(kUsage, stdout);
    return 0;
}

// A wrong command line: WHAT is wrong and the usage on standard error, status 2.
int usage(const std::string& what) {
    std::fprintf(stderr, "VelmoraClient: %s\n%s", what.c_str(), kUsage);
    return 2;
}

// The desktop application: crash objects, language, then the application's run.
int runApplication(std::unique_ptr<platform::ui::gtk::GtkBackend> backend, const std::optional<double>& runFor,
                   const std::vector<std::string>& urls) {
    // The web engine's script engine installs fault handlers of its own as it
    // starts: started first, it leaves the crash handler made next in front.
    platform::ui::gtk::startScriptEngine();
    // Start-up order: file access, archiver, log copier, the store "client",
    // the sender and the batch sender, then the crash handler over the dump
    // folder and the store (let go first at the end).
    ClientCrashObjects crashObjects;
    KXLanguageHelper::chooseStartupLanguage(KXPreferences::kClientDomain, true);
    platform::ui::Backend::install(std::move(backend));
    auto application = platform::ui::Backend::current().createApplication(AppDelegate::kApplicationId);
    int status = 0;
    {
        AppDelegate delegate(application);
        // From the quit on, what is on the wire gets its grace and no more,
        // however long the windows take to close.
        platform::onTerminationSignal([application](int signal) {
            say(std::string("ending on ") + strsignal(signal));
            KXHTTPClientQuitting();
            application->terminate();
        });
        if (runFor)
            platform::EventLoop::main().postDelayed(std::chrono::milliseconds(static_cast<long long>(*runFor * 1000)),
                                                    [application] {
                                                        KXHTTPClientQuitting();
                                                        application->terminate();
                                                    });
        status = application->run(urls);
        KXHTTPClientQuitting();
    }
    platform::EventLoop::main().drain();
    KXAnalytics::stopSharedSender();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<double> runFor;
    bool noWindow = false;
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return help();
        if (std::strcmp(argv[i], "--no-window") == 0) {
            noWindow = true;
        } else if (std::strcmp(argv[i], "--music") == 0) {
            urls.push_back(KXURLCommands::musicCommandURL());
        } else if (std::strncmp(argv[i], "korvex-connect:", 15) == 0) {
            urls.emplace_back(argv[i]);
        } else if (std::strcmp(argv[i], "--run-for") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const double seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(seconds > 0) || seconds > 86400.0)
                return usage("--run-for takes a number of seconds above 0, up to 86400");
            runFor = seconds;
        } else {
            return usage(std::string("unknown argument \"") + argv[i] + "\"");
        }
    }

    if (noWindow && !urls.empty()) return usage("--no-window opens no address");
    // The program's records go to the sync service, and so does the sleep
    // setting while a part of the program holds the system awake.
    KXLogging::installServiceSink();
    KXSleepManagement::setSleepDisabledObserver(
        [](bool disabled) { KXPreferences::sharedPreferences()->setSleepDisabled(disabled); });
    // Before any thread or transfer exists. Its clean-up comes last, once the
    // music engine's threads and the transfers on the pool have ended.
    KXHTTPClientInitGlobal();
    if (!noWindow) {
        if (auto backend = platform::ui::gtk::GtkWebBackend::create())
            return KXHTTPClientEndGlobal(runApplication(std::move(backend), runFor, urls));
        say("no display: running the service link without a window");
    }
    say("version " + platform::productVersion() + ", service socket " + platform::Paths::serviceSocketPath());
    auto& loop = platform::EventLoop::main();
    platform::onTerminationSignal([&loop](int signal) {
        say(std::string("ending on ") + strsignal(signal));
        KXHTTPClientQuitting();
        loop.quit();
    });
    if (runFor)
        loop.postDelayed(std::chrono::milliseconds(static_cast<long long>(*runFor * 1000)), [&loop] { loop.quit(); });

    {
        ServiceLink link;
        loop.run();
    }
    // Records posted from other threads reach the service before the end,
    // and so do the analytics events; no thread of ours outlives main().
    loop.drain();
    KXAnalytics::stopSharedSender();
    say("done");
    return KXHTTPClientEndGlobal(0);
}
