/*
 * Drives the client application from launch to exit: it creates the main and preferences windows
 * on demand, builds the main menu, routes URL commands, restarts the program after a language
 * change and runs log exports. The two window controllers are held only while their windows are
 * open, and an empty webViewController_ is what tells the quit and relaunch paths that the main
 * window has closed. The music context has to exist before the first main window, which receives
 * it on creation. Callbacks arrive on the main thread, and objects that are reporting to this one
 * are released through deleteSoon rather than on the spot.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Application/AppDelegate.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "common/ClientCommon/Text/NameOrder.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRelaunchHelperLauncher.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/URLCommands/KXURLCommands.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }
constexpr const char* kRelaunchHelperName = "VelmoraRelaunchHelper";
constexpr const char* kHelpURL = "https://www.korvex.com/help";

// The web API's transport: to the address the configuration file names, when it names one.
std::shared_ptr<KXSiteRequestHandler> webAPITransport() {
    // Three cases: no configured URL gives the default handler, a URL that parseAddress() rejects
    // logs an error and also gives the default handler, and an accepted one gives a handler for
    // that address with the configured CA file. A bad setting therefore does not stop the launch.
    const std::string url = preferences().webAPIURL();
    if (url.empty()) return KXSiteRequestHandler::create();
    const auto address = KXSiteRequestHandler::parseAddress(url);
    if (!address) {
        KXLogError("%s: the configured web API address is not https://HOST[:PORT]; its own hosts are used", __func__);
        return KXSiteRequestHandler::create();
    }
    KXLogInfo("%s: the web API is reached at %s", __func__, url.c_str());
    return KXSiteRequestHandler::create(KXSiteRequestHandler::optionsReaching(address, preferences().webAPICAFile()));
}

}  // namespace

// The parameter is moved from in the initializer list, so the body has to go through application_;
// the parameter itself is empty by then.
AppDelegate::AppDelegate(std::shared_ptr<platform::ui::Application> application)
    : application_(std::move(application)) {
    application_->setDelegate(this);
}

// The application and the controllers are shared objects that may outlive this one, so each is
// told to forget its delegate pointer before that pointer dangles.
AppDelegate::~AppDelegate() {
    application_->setDelegate(nullptr);
    if (webViewController_) webViewController_->setDelegate(nullptr);
    if (preferencesController_) preferencesController_->setDelegate(nullptr);
}

// ---- Launching ----

void AppDelegate::applicationWillFinishLaunching(platform::ui::Application&) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // The music sign-in talks to the web API over our transport and keeps its
    // tokens and records in the per-user store, from which the login comes back.
    KXMusicContext::Options options;
    options.authentication = KXAuthenticationManager::createPtr();
    options.requestHandler = webAPITransport();
    // webViewController() hands musicContext_ over once, when it creates the controller, so the
    // context is made here, before applicationDidFinishLaunching() opens a window.
    musicContext_ = KXMusicContext::initWithEnvinronment(KXMusicContext::environmentForURL(preferences().mainPageURL()),
                                                         std::move(options));
    // Clears a helper copy that an earlier relaunch may have left in the runtime directory.
    removeRelaunchHelper();
}

void AppDelegate::applicationDidFinishLaunching(platform::ui::Application&) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // The items have to exist before setupLanguageMenu(), which checks the current language among
    // them and then builds the whole menu from them.
    addLanguageMenuItem();
    setupLanguageMenu();
    // The flag is set when the person dismisses the restart prompt after a language change. It is
    // cleared even when no icon is shown, so the request is dealt with once and does not carry
    // over to later launches.
    if (preferences().menubarHelperShouldRestart()) {
        if (preferences().showsIcon()) relaunchMenubarHelper();
        preferences().setMenubarHelperShouldRestart(false);
    }
    if (preferences().keepMenubarHelperRunning()) preferences().setShowsIcon(true);
    diagnosticGenerator_ = std::make_unique<CrashDiagnosticLogsGenerator>();
    // The sender is given a raw pointer to an object owned here, so applicationWillTerminate()
    // withdraws it before destroying the generator.
    if (gBunchCrashDumpSender_) gBunchCrashDumpSender_->SetCrashDiagnosticLogsGenerator(diagnosticGenerator_.get());
    preferences().sendLocaleToDaemon();
    // launched_ is already true when a URL command was carried out before this point. Its window
    // then stands, and the default main window is not opened as well.
    if (launched_) return startProcessingCrashDumps();
    if (preferences().isFirstStart()) preferences().setCurrentLanguage(preferences().currentLanguage());
    openWebViewWindowControllerWithMode(1);
    prepareCrashDumpsForClientStart();
}

void AppDelegate::applicationWillTerminate(platform::ui::Application&) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // Lets the music context finish its outstanding writes before the process ends.
    if (musicContext_) musicContext_->waitForPendingWrites();
    // Withdraw the pointer first, then destroy the generator; in the other order the sender would
    // briefly hold a dangling pointer.
    if (gBunchCrashDumpSender_) gBunchCrashDumpSender_->SetCrashDiagnosticLogsGenerator(nullptr);
    diagnosticGenerator_.reset();
}

void AppDelegate::applicationOpenURLs(platform::ui::Application&, const std::vector<std::string>& urls) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    for (const auto& url : urls) getUrl(url);
}

void AppDelegate::getUrl(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    if (url.empty()) return;
    // The URL comes from outside and can have any length, so the log takes its first 256
    // characters at most.
    KXLogInfo("%s: %s", __func__, url.substr(0, 256).c_str());
    std::string mode;
    switch (KXURLCommands::commandForURL(url, &mode)) {
        case KXURLCommands::Main: openWebViewWindowControllerWithMode(1); break;
        case KXURLCommands::Preferences: showPreferencesAction(); break;
        case KXURLCommands::PageMode:
            // A page command without a mode returns before launched_ is set, as an unknown command
            // does, so during launch the default window still opens.
            if (mode.empty()) return;
            openWebViewWindowControllerWithCustomMode(mode);
            break;
        case KXURLCommands::Music: showMusicWindow(); break;
        default: return;
    }
    launched_ = true;
}

// ---- Quitting ----

bool AppDelegate::applicationShouldTerminate() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    if (preferencesController_) preferencesController_->window()->performClose();
    if (webViewController_) webViewController_->performClose();
    return webViewController_ == nullptr;
}

void AppDelegate::quit() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    if (applicationShouldTerminate()) application_->terminate();
}

// ---- Windows ----

std::shared_ptr<KXWebViewWindowController> AppDelegate::webViewController() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    if (!webViewController_) {
        webViewController_ = KXWebViewWindowController::create();
        webViewController_->setMusicContext(musicContext_);
        webViewController_->setDelegate(this);
    }
    return webViewController_;
}

std::shared_ptr<KXPreferencesController> AppDelegate::preferencesController() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    if (!preferencesController_) {
        preferencesController_ = KXPreferencesController::create();
        preferencesController_->setDelegate(this);
    }
    return preferencesController_;
}

void AppDelegate::openWebViewWindowControllerWithMode(int mode) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // A mode kept across a restart wins over the requested one and is cleared at once, so it
    // applies a single time. With 3 kept, a call with mode 1 opens mode 3, and the next call with
    // 1 opens 1.
    if (const auto kept = preferences().lastWindowMode()) {
        mode = *kept;
        preferences().setLastWindowMode(std::nullopt);
    }
    webViewController()->openWindowWithMode(mode);
}

void AppDelegate::openWebViewWindowControllerWithCustomMode(const std::string& mode) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    webViewController()->openWindowWithCustomMode(mode);
}

void AppDelegate::showPreferencesAction() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    preferencesController()->showWindow();
}

void AppDelegate::openHelp() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    platform::ui::Backend::current().openURL(platform::localized(kHelpURL));
}

void AppDelegate::webViewWindowControllerWindowWillClose(KXWebViewWindowController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // The delegate link is cut first so that the closing controller makes no further calls here
    // during its teardown.
    controller.setDelegate(nullptr);
    // The controller is still running the code that called this method, so it is destroyed on a
    // later turn of the loop. Moving the pointer out empties the member now, which
    // applicationShouldTerminate() reads straight after performClose().
    if (webViewController_.get() == &controller) platform::deleteSoon(std::move(webViewController_));
    if (musicContext_) musicContext_->loginManager().logOutAndReset(false);
}

void AppDelegate::preferencesControllerWindowWillClose(KXPreferencesController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    controller.setDelegate(nullptr);
    // Same pattern as for the main window: the member is emptied at once for the next
    // preferencesController() call, while the caller itself lives until the loop turns.
    if (preferencesController_.get() == &controller) platform::deleteSoon(std::move(preferencesController_));
}

void AppDelegate::startProcessingCrashDumps() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // Does nothing without a main window, for example when a URL command at launch opened only the
    // preferences.
    if (webViewController_) webViewController_->startProcessingCrashDumps();
}

void AppDelegate::stopProcessingCrashDumps() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    if (webViewController_) webViewController_->stopProcessingCrashDumps();
}

void AppDelegate::displayErrorMessage(const std::string& message, const std::string& description) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    platform::ui::Alert alert;
    alert.messageText = message;
    alert.informativeText = description;
    platform::ui::Backend::current().runModalAlert(alert);
}

// ---- Menus and languages ----

void AppDelegate::addLanguageMenuItem() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // Falls back to the built-in default list when the supported languages cannot be obtained.
    const auto supported =
        KXLanguageHelper::getSupportedLanguages().value_or(KXLanguageHelper::getDefaultSupportedLanguages());
    std::vector<std::string> names;
    for (const auto& entry : supported)
        if (const auto name = KXLanguageHelper::getLanguageNameForLocale(entry)) names.push_back(*name);
    // Sorting serves the menu order and also the next step: std::unique drops only neighbouring
    // duplicates. Locales that give Deutsch, English, Deutsch become Deutsch, Deutsch, English and
    // then two items.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return KX::NameOrder::comesBefore(a, b); });
    names.erase(std::unique(names.begin(), names.end()), names.end());
    languageItems_.clear();
    // Each handler captures its name by value, because the names vector is gone by the time an
    // item is chosen.
    for (const auto& name : names)
        languageItems_.push_back({name, [this, name] { languageChangedAction(name); }, true, false, {}, {}});
}

void AppDelegate::setupLanguageMenu() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    const auto name = KXLanguageHelper::getLanguageNameForLanguageCode(preferences().currentLanguage());
    // When the current language has no known name, no item is checked. The comparison is by
    // display name, the same text that serves as the item's title.
    for (auto& item : languageItems_) item.checked = name && item.title == *name;
    buildMainMenu();
}

void AppDelegate::buildMainMenu() {
    using platform::ui::MenuItem;
    const auto L = [](const char* text) { return platform::localized(text); };
    // languageItems_ is copied into the submenu here, so a later change to a check mark shows only
    // after this method runs again.
    MenuItem region{L("Region"), {}, true, false, {MenuItem{L("Language"), {}, true, false, languageItems_, {}}}, {}};
    std::vector<MenuItem> appItems = {
        {L("Open Main Window"), [this] { openWebViewWindowControllerWithMode(1); }, true, false, {}, {}},
        {L("Preferences…"), [this] { showPreferencesAction(); }, true, false, {}, {}},
        region,
        {L("Help"), [this] { openHelp(); }, true, false, {}, {}},
        // Ctrl+Q asks each window as its close button does.
        {L("Quit Korvex Rodeduz"), [this] { quit(); }, true, false, {}, "<Primary>q"},
    };
    application_->setMainMenu({{L("Korvex Rodeduz"), appItems}});
}

void AppDelegate::languageChangedAction(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    const auto code = KXLanguageHelper::getLanguageCodeFromLanguageName(title);
    if (!code) return;
    // The choice is stored before the person is asked, so it holds even if the restart is
    // dismissed.
    preferences().setCurrentLanguage(*code);
    const auto item = std::find_if(languageItems_.begin(), languageItems_.end(),
                                   [&](const platform::ui::MenuItem& i) { return i.title == title; });
    // The check mark is set in setupLanguageMenu(), not here, so it still shows the language the
    // menu was last set up with. After picking another language and dismissing the prompt, picking
    // the checked one again stores it and asks nothing.
    if (item != languageItems_.end() && item->checked) return;
    platform::ui::Alert alert;
    alert.style = platform::ui::AlertStyle::Informational;
    alert.informativeText =
        platform::localized("In order to change the language we will need to restart the application.");
    alert.addButtonWithTitle(platform::localized("Restart")).addButtonWithTitle(platform::localized("Dismiss"));
    // The sheet needs a parent: the main window if there is one, else the preferences window, else
    // a main window controller created for the purpose.
    platform::ui::Window* window = webViewController_       ? webViewController_->window().get()
                                   : preferencesController_ ? preferencesController_->window().get()
                                                            : webViewController()->window().get();
    window->beginSheet(alert, [this](int code) {
        // Restart was added first, so it is the first button; any other answer counts as Dismiss.
        // This code is the sheet's answer and hides the language code outside the lambda.
        if (code == platform::ui::kAlertFirstButtonReturn) {
            // The mode is read before relaunch(), which closes the window and empties
            // webViewController_. The next openWebViewWindowControllerWithMode() picks it up;
            // without a main window 1 is kept.
            preferences().setLastWindowMode(webViewController_ ? webViewController_->mode() : 1);
            relaunch();
        } else {
            preferences().setMenubarHelperShouldRestart(true);
        }
    });
}

// ---- Relaunch ----

void AppDelegate::relaunch() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // The copy first: closing the last window ends the application, so the
    // windows close only once the relaunch can go ahead.
    removeRelaunchHelper();
    // relaunchHelperPath_, when set, takes the place of the installed helper's path.
    const std::string helperPath = relaunchHelperPath_.empty()
                                       ? KXDaemonController::auxiliaryExecutablePath(kRelaunchHelperName)
                                       : relaunchHelperPath_;
    const std::string copy = KXRelaunchHelperLauncher::makePrivateCopy(helperPath);
    if (copy.empty()) {
        KXLogError("%s: Error when copying relaunch helper to temporary directory: %s", __func__, "copy failed");
        return;
    }
    // The run must outlive its last window until the helper has started.
    application_->hold();
    // The windows' guards next: a refused close leaves everything running.
    if (!applicationShouldTerminate()) {
        KXLogInfo("%s: the main window stays open; no relaunch", __func__);
        // Undoes the two preparations, the copied helper and the hold, so the application goes on
        // and can again end with its last window.
        unlink(copy.c_str());
        application_->release();
        return;
    }
    // With the menu bar icon shown the list is the menu bar program and then this client;
    // otherwise it holds just this client.
    std::vector<std::string> desktopIds;
    const bool menubarRuns = preferences().showsIcon();
    if (menubarRuns) desktopIds.push_back(KXPreferences::kMenubarDesktopId);
    desktopIds.push_back(kDesktopId);
    if (!startRelaunchHelperWithArguments(copy, desktopIds)) {
        KXLogError("%s: the relaunch helper did not start; the client goes on", __func__);
        // The windows are closed by now, so the main one is opened again, in the mode kept by
        // languageChangedAction() if there is one. This comes before release(), because without
        // the hold an application with no window would end.
        openWebViewWindowControllerWithMode(1);
        application_->release();
        return;
    }
    // The icon is switched off only once the helper has started, so a failed start leaves it as it
    // was. The hold is not released on this path, as the application ends anyway.
    if (menubarRuns) preferences().setShowsIcon(false);
    application_->terminate();
}

bool AppDelegate::startRelaunchHelperWithArguments(const std::string& copy,
                                                   const std::vector<std::string>& desktopIds) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // A launcher set in relaunchLauncher_ replaces the real start. The copy is then deleted here
    // whatever the launcher answers.
    if (relaunchLauncher_) {
        const bool started = relaunchLauncher_(copy, desktopIds);
        unlink(copy.c_str());
        return started;
    }
    return KXRelaunchHelperLauncher::startCopy(copy, desktopIds);
}

void AppDelegate::removeRelaunchHelper() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    const std::string path = platform::Paths::runtimeDir() + "/" + kRelaunchHelperName;
    // A missing file is the usual case and counts as success; other errors are logged and the
    // caller carries on.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        KXLogError("%s: error when deleting relaunch helper from temporary directory: %s", __func__, strerror(errno));
}

void AppDelegate::relaunchMenubarHelper() {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // End it by a signal and start it again from its desktop file.
    if (preferences().showsIcon()) preferences().setShowsIcon(false);
    preferences().setShowsIcon(true);
}

// ---- Log export ----

void AppDelegate::webViewWindowControllerExportLogs(KXWebViewWindowController& controller) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // logCollector_ doubles as the mark of an export in progress. It is set before the save panel
    // appears and emptied on cancel, failure or completion, so a second request is refused even
    // while the panel is still open.
    if (logCollector_) {
        displayErrorMessage(platform::localized("Logs are being exported"),
                            platform::localized("Please wait until log export is complete."));
        return;
    }
    logCollector_ = std::make_shared<KXLogCollector>(this);
    // The person chooses where the file goes.
    char name[64];
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // The name is made of the local date, hour and minute: at five past two in the afternoon it
    // ends in -1405, and .zip is added below. The result has 24 characters, well within the
    // buffer.
    strftime(name, sizeof name, "Korvex Log %Y%m%d-%H%M", &local);
    exportPanel_ = platform::ui::Backend::current().createSavePanel(
        {platform::localized("Export Korvex Log"), platform::Paths::desktopDir(), std::string(name) + ".zip", {"zip"}});
    const auto& window = controller.window();
    // The panel is this object's own: dropped with it, it never answers.
    exportPanel_->begin(window && !window->isClosed() ? window.get() : nullptr,
                        [this](std::optional<std::string> path) {
                            exportPanel_.reset();
                            exportDaemonLogs(path);
                        });
}

void AppDelegate::exportDaemonLogs(const std::optional<std::string>& path) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // No value means the panel was cancelled: the collector is dropped without a message. An empty
    // path is reported as an error below. Both ways empty logCollector_, without which later
    // exports would be refused.
    if (!path) return logCollector_.reset();
    if (path->empty()) {
        displayErrorMessage(platform::localized("Empty destination path"),
                            platform::localized("Please select file to save daemon's logs to."));
        return logCollector_.reset();
    }
    // On success the collector stays in the member, because it reports later through one of the
    // two logCollector methods, and those release it.
    if (!logCollector_->startCollectingToFileAtPath(*path)) {
        displayErrorMessage(platform::localized("Unable to create diagnostic file"), "");
        logCollector_.reset();
    }
}

void AppDelegate::logCollectorSavedLogsToFileAtPath(KXLogCollector&, const std::string& path) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // The collector is reporting: it goes on the next turn of the loop.
    platform::deleteSoon(std::move(logCollector_));
    platform::ui::Backend::current().openURL("file://" + path.substr(0, path.rfind('/')));
}

void AppDelegate::logCollectorFailedWithStatus(KXLogCollector&, int) {
    VELMORA_ASSERT_MAIN_THREAD("AppDelegate");
    // Emptying the member ends the export as far as webViewWindowControllerExportLogs() is
    // concerned, so a new attempt is accepted. The status value is not used; the same message is
    // shown for each failure.
    platform::deleteSoon(std::move(logCollector_));
    displayErrorMessage(platform::localized("Unable to create diagnostic file"),
                        platform::localized("Make sure you have write permissions for destination directory and "
                                            "destination disk is not full."));
}
