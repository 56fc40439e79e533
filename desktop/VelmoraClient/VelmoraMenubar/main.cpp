// VelmoraMenubar: the menu-bar program.
//
//   VelmoraMenubar [--run-for SECONDS]
//
// Shows the sync service's state as a status item in the desktop's panel,
// with a menu to start and stop the service and to open the client's
// screens. One instance runs per user session: a second start ends at once.
// It needs a display. It runs until Quit, SIGINT or SIGTERM, or for SECONDS
// when given.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/Sources/Logging/KXServiceLogSink.h"
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXAppDelegate.h"
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXMenubarCrashReporting.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/base/TerminationSignals.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/ui/Backend.h"

namespace {

int usage(FILE* out, int status) {
    std::fprintf(out,
                 "usage: VelmoraMenubar [--run-for SECONDS]\n"
                 "  Shows the sync service's state in the desktop's panel, with a menu to\n"
                 "  start and stop the service and to open the client's screens.\n"
                 "  --run-for SECONDS  end after SECONDS (default: run until Quit)\n"
                 "Exit status: 0 ended, 2 a wrong command line.\n");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<double> runFor;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return usage(stdout, 0);
        if (std::strcmp(argv[i], "--run-for") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const double seconds = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(seconds > 0) || seconds > 86400.0) {
                std::fprintf(stderr, "VelmoraMenubar: --run-for takes a number of seconds above 0, up to 86400\n");
                return usage(stderr, 2);
            }
            runFor = seconds;
        } else {
            std::fprintf(stderr, "VelmoraMenubar: unknown argument \"%s\"\n", argv[i]);
            return usage(stderr, 2);
        }
    }

    // The program's records go to the sync service.
    KXLogging::installServiceSink();
    KXPreferences::setOwnDomain(KXPreferences::kMenubarHelperBundleId);
    makeMenubarCrashObjects();
    KXLanguageHelper::chooseStartupLanguage(KXPreferences::kMenubarHelperBundleId, false);
    auto backend = platform::ui::gtk::GtkBackend::create();
    if (!backend) {
        std::fprintf(stderr, "VelmoraMenubar: no display to show the status item on\n");
        destroyMenubarCrashObjects();
        return 1;
    }
    platform::ui::Backend::install(std::move(backend));
    auto application = platform::ui::Backend::current().createApplication(KXAppDelegate::kApplicationId);
    int status = 0;
    {
        KXStatusMenuController::Options options;
        options.iconFolder = platform::Paths::resourceDir() + "/icons";
        options.quit = [application] { application->terminate(); };
        KXAppDelegate delegate(options);
        application->setDelegate(&delegate);
        application->hold();
        platform::onTerminationSignal([application](int) { application->terminate(); });
        if (runFor)
            platform::EventLoop::main().postDelayed(std::chrono::milliseconds(static_cast<long long>(*runFor * 1000)),
                                                    [application] { application->terminate(); });
        status = application->run({});
        application->setDelegate(nullptr);
    }
    platform::EventLoop::main().drain();
    destroyMenubarCrashObjects();
    return status;
}
