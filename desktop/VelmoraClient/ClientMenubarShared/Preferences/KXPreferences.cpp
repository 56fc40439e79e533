#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/LoginItem/KXRunAtLoginHelper.h"
#include "platform/base/Paths.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/ProductVersion.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/launch/DesktopLauncher.h"
#include "platform/launch/ProcessSignal.h"
#include "platform/session/SessionBusName.h"

namespace {

// User-defaults keys.
const char* const kIsNotFirstStartKey = "isNotFirstStart";
const char* const kMenubarHelperNotKeepRunningKey = "menubarHelperNotKeepRunning";
const char* const kMenubarHelperShouldRestartKey = "menubarHelperShouldRestart";
const char* const kLastWindowModeKey = "lastWindowMode";
const char* const kCrashReportDialogChoiceKey = "crashReportDialogChoice";
const char* const kCrashReportUserNameKey = "crashReportUserName";
const char* const kCrashReportUserEmailKey = "crashReportUserEmail";
const char* const kUseOnlineLoginFromForMusicKey = "UseOnlineLoginFromForMusic";

// Options of the configuration file, all directly under its root.
const char* const kMainPageURLOption = "mainPageURL";
const char* const kCheckStatusURLOption = "checkStatusURL";
const char* const kCheckStatusDisabledOption = "checkStatusDisabled";
const char* const kAppNapDisabledOption = "appNapDisabled";
const char* const kSleepDisabledOption = "sleepDisabled";
const char* const kIgnoreActiveClientBgSyncCommandsOption = "ignoreActiveClientBgSyncCommands";
const char* const kMaxCrashDumpFilesCountOption = "maxCrashDumpFilesCount";
const char* const kVerboseHttpLoggingForMusicOption = "verboseHttpLoggingForMusic";
const char* const kHockeyRequestTimeoutOption = "hockeyRequestTimeout";
const char* const kCrashDumpFilesPathOption = "crashDumpFilesPath";
const char* const kWebAPIURLOption = "webAPIURL";
const char* const kWebAPICAFileOption = "webAPICAFile";

const char* const kCrashReportHost = "crashreports.korvex.com";
const char* const kCrashReportAppId = "c0ffee00a1b2c3d4e5f60718293a4b5c";

std::string& ownDomainOfSharedInstance() {
    static std::string domain = KXPreferences::kClientDomain;
    return domain;
}

// The primary language of a code or locale: "en" of "en-GB" and "en_GB".
std::string primaryLanguage(const std::string& code) { return code.substr(0, code.find_first_of("-_")); }

// The folder of this program's own executable.
std::string ownProgramFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : exe.substr(0, slash);
}

}  // namespace

// Hands the session's reports to the preferences object.
class KXPreferences::SessionDelegate : public KXLogSettingsManagerDelegate {
public:
    explicit SessionDelegate(KXPreferences& owner) : owner_(owner) {}
    void receivedLogSettings(KXLogSettingsManager& manager) override { owner_.receivedLogSettings(manager); }
    void logSettingsManagerDidFinish(KXLogSettingsManager& manager) override {
        owner_.logSettingsManagerDidFinish(manager);
    }

private:
    KXPreferences& owner_;
};

// What work handed to the main loop reaches: the object while it lives.
struct KXPreferences::Anchor {
    std::mutex mutex;
    KXPreferences* owner = nullptr;
    // Work handed to the main loop and not yet run.
    std::atomic<int> waiting{0};
};

KXPreferences::KXPreferences(std::string ownDomain)
    : ownDomain_(std::move(ownDomain)),
      sessionDelegate_(std::make_unique<SessionDelegate>(*this)),
      anchor_(std::make_shared<Anchor>()) {
    anchor_->owner = this;
    defaults_ = platform::UserDefaults::forDomain(ownDomain_);
    KXLanguageHelper::setDefaults(std::make_shared<KXDomainLanguageDefaults>(defaults_));
    menubarHelperPath_ = ownProgramFolder() + "/" + kMenubarProgramName;
    notFirstLaunch_ = true;
    isFirstStart();
    languageFormat_ = KXLanguageHelper::defaults().stringForKey(KXLanguageHelper::kAppleLocaleKey);
    actualLanguage_ = currentLanguage();
    // The session's connection lives on the main loop; last, so that the loop
    // never sees a half-made object.
    sessionPending_ = true;
    onMainThread([] {});
}

KXPreferences::~KXPreferences() {
    {
        std::lock_guard<std::mutex> lock(anchor_->mutex);
        anchor_->owner = nullptr;
    }
    if (logSettingsManager_) logSettingsManager_->setDelegate(nullptr);
}

KXPreferences* KXPreferences::sharedPreferences() {
    // Never destroyed: it may be asked for while the process exits.
    static KXPreferences* const instance = [] {
        auto* made = new KXPreferences(ownDomainOfSharedInstance());
        made->usesProcessLogLevel_ = true;
        return made;
    }();
    return instance;
}

void KXPreferences::setOwnDomain(const std::string& domain) { ownDomainOfSharedInstance() = domain; }

int KXPreferences::logLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loadedLogLevel_)
        loadedLogLevel_ = usesProcessLogLevel_ ? KXConfiguredLogLevel()
                                               : KXLogLevelFromConfigurationFile(platform::Paths::configFilePath());
    return *loadedLogLevel_;
}

void KXPreferences::onMainThread(std::function<void()> work) {
    // On the main thread the work runs at once, unless work of other threads
    // waits for the loop: then it queues behind, so the order holds.
    if (platform::isMainThread() && anchor_->waiting.load() == 0) {
        openPendingSession();
        work();
        return;
    }
    ++anchor_->waiting;
    platform::EventLoop::main().post([anchor = anchor_, work = std::move(work)] {
        std::lock_guard<std::mutex> lock(anchor->mutex);
        --anchor->waiting;
        if (!anchor->owner) return;
        anchor->owner->openPendingSession();
        work();
    });
}

void KXPreferences::openPendingSession() {
    if (sessionPending_) logSettingsManager();
}

platform::UserDefaults& KXPreferences::defaults() {
    defaults_->synchronize();
    return *defaults_;
}

template <class Write>
void KXPreferences::writeBothDomains(Write write) {
    for (const char* domain : {kClientDomain, kMenubarHelperBundleId}) {
        auto target = platform::UserDefaults::forDomain(domain);
        write(*target);
    }
}

// --- first start ---------------------------------------------------------

bool KXPreferences::isFirstStart() {
    if (defaults().boolForKey(kIsNotFirstStartKey).value_or(false)) return !notFirstLaunch_;
    defaults_->setBool(kIsNotFirstStartKey, true);
    notFirstLaunch_ = false;
    return true;
}

// --- languages -----------------------------------------------------------

std::string KXPreferences::bundleLanguage() {
    std::vector<std::string> shipped;
    const OptStrings supported = KXLanguageHelper::getSupportedLanguages();
    for (const std::string& locale : supported ? *supported : KXLanguageHelper::getDefaultSupportedLanguages())
        if (const OptString code = KXLanguageHelper::getLanguageCodeFromLocale(locale)) {
            shipped.push_back(*code);
            shipped.push_back(primaryLanguage(*code));
        }
    auto ships = [&](const std::string& code) {
        return std::find(shipped.begin(), shipped.end(), code) != shipped.end();
    };
    const OptStrings preferred = KXLanguageHelper::defaults().globalArrayForKey(KXLanguageHelper::kAppleLanguagesKey);
    for (const std::string& code : preferred ? *preferred : std::vector<std::string>{}) {
        if (ships(code)) return code;
        if (ships(primaryLanguage(code))) return primaryLanguage(code);
    }
    return "en";
}

std::string KXPreferences::userDefaultLanguage() {
    const OptStrings languages = KXLanguageHelper::defaults().arrayForKey(KXLanguageHelper::kAppleLanguagesKey);
    if (languages && languages->size() == 1 && !languages->front().empty()) return languages->front();
    return bundleLanguage();
}

std::string KXPreferences::currentLanguage() {
    std::string language = userDefaultLanguage();
    if (!isFirstStart()) return language;
    if (language == "en" && languageFormat_) {
        if (*languageFormat_ == "en_NZ")
            language = "en-NZ";
        else if (*languageFormat_ == "en_AU")
            language = "en-AU";
        else if (*languageFormat_ == "en_GB")
            language = "en-GB";
    }
    return language;
}

void KXPreferences::setCurrentLanguage(const std::optional<std::string>& language) {
    if (!language || language->empty()) return;
    const std::vector<std::string> value{*language};
    defaults_->setStringArray(KXLanguageHelper::kAppleLanguagesKey, value);
    platform::UserDefaults::forDomain(kMenubarHelperBundleId)->setStringArray(KXLanguageHelper::kAppleLanguagesKey, value);
}

void KXPreferences::sendLocaleToDaemon() {
    onMainThread([this] {
        if (!logSettingsManager_) return;
        const OptString locale = KXLanguageHelper::getLocaleFromLanguageCode(actualLanguage_);
        if (locale && !locale->empty()) logSettingsManager_->sendLocaleToDaemon(*locale);
    });
}

// --- the menu-bar program ------------------------------------------------

namespace {

// The menu-bar program is the owner of its single-instance name (its
// application id) on this user's session bus: a process that merely carries
// its name, another user's copy or one of another session never counts.
int menubarPid() {
    const auto owner = platform::sessionBusNameOwner(KXPreferences::kMenubarHelperBundleId);
    return owner ? owner->pid : -1;
}

bool isMenubarProcess(pid_t pid) { return menubarPid() == pid; }

}  // namespace

bool KXPreferences::showsIcon() { return menubarPid() > 0; }

void KXPreferences::setShowsIcon(bool shows) {
    const int pid = menubarPid();
    if (shows) {
        // A program that could not be started leaves the icon off, as
        // showsIcon() then tells.
        if (pid <= 0) (void)platform::launchDesktopApplication(kMenubarDesktopId);
    } else if (pid > 0) {
        terminateMenubarProcess(pid);
    }
}

bool KXPreferences::terminateMenubarProcess(pid_t pid) {
    return platform::signalProcessIf(pid, SIGTERM, isMenubarProcess);
}

bool KXPreferences::keepMenubarHelperRunning() {
    return !defaults().boolForKey(kMenubarHelperNotKeepRunningKey).value_or(false);
}

void KXPreferences::setKeepMenubarHelperRunning(bool keep) { defaults_->setBool(kMenubarHelperNotKeepRunningKey, !keep); }

bool KXPreferences::menubarHelperShouldRestart() {
    return defaults().boolForKey(kMenubarHelperShouldRestartKey).value_or(false);
}

void KXPreferences::setMenubarHelperShouldRestart(bool restart) {
    defaults_->setBool(kMenubarHelperShouldRestartKey, restart);
}

bool KXPreferences::startOnLogin() { return KXRunAtLoginHelper::willStartAtLogin(menubarHelperPath_); }

void KXPreferences::setStartOnLogin(bool start) { KXRunAtLoginHelper::setStartAtLogin(menubarHelperPath_, start); }

// --- log settings ----------------------------------------------------------

std::shared_ptr<KXLogSettingsManager> KXPreferences::logSettingsManager() {
    sessionPending_ = false;
    if (!logSettingsManager_) logSettingsManager_ = KXLogSettingsManager::create(sessionDelegate_.get());
    return logSettingsManager_;
}

void KXPreferences::updateLogSettings() {
    if (auto session = logSettingsManager()) session->retrieveLogSettings();
}

std::optional<bool> KXPreferences::keepLog() {
    auto session = logSettingsManager();
    return session ? session->logEnabled() : std::nullopt;
}

void KXPreferences::setKeepLog(const std::optional<bool>& keep) {
    auto session = logSettingsManager();
    if (session && keep) session->setLogEnabled(*keep);
}

void KXPreferences::setSleepDisabled(bool disabled) {
    onMainThread([this, disabled] {
        if (logSettingsManager_) logSettingsManager_->sendSleepDisabledToDaemon(disabled);
    });
}

void KXPreferences::receivedLogSettings(KXLogSettingsManager&) {
    if (delegate_) delegate_->logSettingsChanged();
}

void KXPreferences::logSettingsManagerDidFinish(KXLogSettingsManager& manager) {
    if (logSettingsManager_.get() != &manager) return;
    // The session is inside its own call: it goes on a later pass of the loop.
    logSettingsManager_->setDelegate(nullptr);
    platform::deleteSoon(std::move(logSettingsManager_));
    logSettingsManager_.reset();
}

// --- stored choices --------------------------------------------------------

KXCrashReportDialogChoice KXPreferences::crashReportDialogChoice() {
    const auto value = defaults().integerForKey(kCrashReportDialogChoiceKey).value_or(0);
    return value >= 0 && value <= 2 ? static_cast<KXCrashReportDialogChoice>(value) : KXCrashReportDialogChoiceAsk;
}

void KXPreferences::setCrashReportDialogChoice(KXCrashReportDialogChoice choice) {
    writeBothDomains([&](platform::UserDefaults& d) { d.setInteger(kCrashReportDialogChoiceKey, choice); });
}

std::optional<std::string> KXPreferences::crashReportUserName() {
    return defaults().stringForKey(kCrashReportUserNameKey);
}

void KXPreferences::setCrashReportUserName(const std::optional<std::string>& name) {
    writeBothDomains([&](platform::UserDefaults& d) {
        name ? d.setString(kCrashReportUserNameKey, *name) : d.remove(kCrashReportUserNameKey);
    });
}

std::optional<std::string> KXPreferences::crashReportUserEmail() {
    return defaults().stringForKey(kCrashReportUserEmailKey);
}

void KXPreferences::setCrashReportUserEmail(const std::optional<std::string>& email) {
    writeBothDomains([&](platform::UserDefaults& d) {
        email ? d.setString(kCrashReportUserEmailKey, *email) : d.remove(kCrashReportUserEmailKey);
    });
}

std::optional<int> KXPreferences::lastWindowMode() {
    const auto value = defaults().integerForKey(kLastWindowModeKey);
    if (!value || *value < 1 || *value > INT_MAX) return std::nullopt;
    return static_cast<int>(*value);
}

void KXPreferences::setLastWindowMode(const std::optional<int>& mode) {
    mode ? defaults_->setInteger(kLastWindowModeKey, *mode) : defaults_->remove(kLastWindowModeKey);
}

bool KXPreferences::useOnlineLoginFromForMusic() {
    return defaults().boolForKey(kUseOnlineLoginFromForMusicKey).value_or(true);
}

void KXPreferences::setUseOnlineLoginFromForMusic(bool use) {
    use ? defaults_->setBool(kUseOnlineLoginFromForMusicKey, true) : defaults_->remove(kUseOnlineLoginFromForMusicKey);
}

std::string KXPreferences::bundleVersion() { return platform::productVersion(); }

// --- configuration-file options ---------------------------------------------

std::optional<std::string> KXPreferences::stringOption(const char* name) {
    VelmoraServiceCommon::ConfigurationFile file(platform::Paths::configFilePath());
    return file.stringValue(name);
}

std::optional<int32_t> KXPreferences::intOption(const char* name) {
    VelmoraServiceCommon::ConfigurationFile file(platform::Paths::configFilePath());
    return file.int32Value(name);
}

bool KXPreferences::boolOption(const char* name) {
    VelmoraServiceCommon::ConfigurationFile file(platform::Paths::configFilePath());
    return file.boolValue(name).value_or(false);
}

std::string KXPreferences::mainPageURL() {
    const auto value = stringOption(kMainPageURLOption);
    return value && !value->empty() ? *value : std::string("https://") + kPageHost + "/tracker/client/app";
}

std::string KXPreferences::checkStatusURL() {
    const auto value = stringOption(kCheckStatusURLOption);
    return value && !value->empty() ? *value : std::string("https://") + kPageHost + "/1/client/blacklist.json";
}

std::string KXPreferences::webAPIURL() { return stringOption(kWebAPIURLOption).value_or(std::string()); }
std::string KXPreferences::webAPICAFile() { return stringOption(kWebAPICAFileOption).value_or(std::string()); }

bool KXPreferences::checkStatusDisabled() { return boolOption(kCheckStatusDisabledOption); }
bool KXPreferences::appNapDisabled() { return boolOption(kAppNapDisabledOption); }
bool KXPreferences::sleepDisabled() { return boolOption(kSleepDisabledOption); }
bool KXPreferences::ignoreActiveClientBgSyncCommands() { return boolOption(kIgnoreActiveClientBgSyncCommandsOption); }
bool KXPreferences::verboseHttpLoggingForMusic() { return boolOption(kVerboseHttpLoggingForMusicOption); }

unsigned KXPreferences::maxCountOfCrashDumps() {
    const auto value = intOption(kMaxCrashDumpFilesCountOption);
    return value && *value >= 0 ? static_cast<unsigned>(*value) : kDefaultMaxCrashDumps;
}

double KXPreferences::hockeyRequestTimeout() {
    const auto value = intOption(kHockeyRequestTimeoutOption);
    return value && *value > 0 ? static_cast<double>(*value) : kDefaultHockeyRequestTimeout;
}

std::string KXPreferences::crashDumpFilesPath() {
    // A present value counts, also when empty.
    return stringOption(kCrashDumpFilesPathOption).value_or(platform::Paths::crashDumpDir());
}

std::string KXPreferences::crashUploadURL() {
    return std::string("https://") + kCrashReportHost + "/api/2/apps/" + kCrashReportAppId + "/crashes/upload";
}

std::string KXPreferences::hockeyAppName() { return "com.korvex.KorvexRudozed"; }

std::string KXPreferences::blowEncryptionKey() { return "tqw5rzeb7hvkx2nlu0fyi3sjc8dmo4g"; }

std::optional<std::string> KXPreferences::getSafariVersion() { return std::nullopt; }
