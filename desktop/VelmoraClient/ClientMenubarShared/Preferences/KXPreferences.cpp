/*
 * Answers preference questions chiefly from a user-defaults domain, the log-settings session to
 * the sync service and built-in constants. The constructor ties these together: it opens the
 * program's own domain, lends it to KXLanguageHelper, settles first start and language, and
 * creates the session holder last. Getters of stored choices go through defaults(), which
 * synchronizes before the read, while setters write to defaults_ directly or, for choices kept for
 * both programs, to both domains. Log and sleep settings are not stored here but handed to the
 * session, and are dropped when there is none.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"

#include <unistd.h>

#include <climits>

#include "desktop/VelmoraClient/ClientMenubarShared/Languages/KXLanguageHelper.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXLogSettingsHolder.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"
#include "platform/base/Paths.h"
#include "platform/defaults/ProductVersion.h"
#include "platform/defaults/UserDefaults.h"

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

const char* const kCrashReportHost = "crashreports.korvex.com";
const char* const kCrashReportAppId = "c0ffee00a1b2c3d4e5f60718293a4b5c";

// A static inside a function is made at its first use, so it is ready even if start-up code of
// another source file asks for it first.
std::string& ownDomainOfSharedInstance() {
    static std::string domain = KXPreferences::kClientDomain;
    return domain;
}

// The primary language of a code or locale: "en" of "en-GB" and "en_GB".
std::string primaryLanguage(const std::string& code) { return code.substr(0, code.find_first_of("-_")); }

// The folder of this program's own executable.
std::string ownProgramFolder() {
    char path[PATH_MAX];
    // readlink() writes no ending zero byte, so the string is built from the returned length. For
    // "/opt/app/client" the folder is "/opt/app"; when the link cannot be read it is ".", the
    // current folder.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : exe.substr(0, slash);
}

}  // namespace

KXPreferences::KXPreferences(std::string ownDomain)
    : ownDomain_(std::move(ownDomain)), menubarHelper_(ownProgramFolder() + "/" + kMenubarProgramName) {
    // The order of these steps matters. languageFormat_ is read through the helper, which needs
    // defaults_ first; notFirstLaunch_ must be true before isFirstStart(), which clears it on a
    // first start; and currentLanguage() uses both that answer and languageFormat_.
    defaults_ = platform::UserDefaults::forDomain(ownDomain_);
    KXLanguageHelper::setDefaults(std::make_shared<KXDomainLanguageDefaults>(defaults_));
    notFirstLaunch_ = true;
    isFirstStart();
    languageFormat_ = KXLanguageHelper::defaults().stringForKey(KXLanguageHelper::kAppleLocaleKey);
    actualLanguage_ = currentLanguage();
    // The session's connection lives on the main loop; last, so that the loop
    // never sees a half-made object.
    logSettings_ = std::make_unique<KXLogSettingsHolder>([this] {
        // delegate_ is looked up when the service reports, not when the holder is made, so a
        // delegate set later is reached and a null one is skipped.
        if (delegate_) delegate_->logSettingsChanged();
    });
}

KXPreferences::~KXPreferences() = default;

KXPreferences* KXPreferences::sharedPreferences() {
    // Never destroyed: it may be asked for while the process exits.
    static KXPreferences* const instance = [] {
        // A local static is initialised once even when several threads ask together, and
        // usesProcessLogLevel_ is set before a caller can get the pointer.
        auto* made = new KXPreferences(ownDomainOfSharedInstance());
        made->usesProcessLogLevel_ = true;
        return made;
    }();
    return instance;
}

// Counts only before the first sharedPreferences(): the instance made there keeps its own copy of
// the domain, which a later change does not reach.
void KXPreferences::setOwnDomain(const std::string& domain) { ownDomainOfSharedInstance() = domain; }

int KXPreferences::logLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Loaded at the first call and then kept, so a later change of the configuration does not
    // alter this object's answer. The lock keeps two threads from loading at once.
    if (!loadedLogLevel_)
        loadedLogLevel_ = usesProcessLogLevel_ ? KXConfiguredLogLevel()
                                               : KXLogLevelFromConfigurationFile(platform::Paths::configFilePath());
    return *loadedLogLevel_;
}

platform::UserDefaults& KXPreferences::defaults() {
    defaults_->synchronize();
    return *defaults_;
}

template <class Write>
void KXPreferences::writeBothDomains(Write write) {
    // WRITE runs once per domain, so it must be repeatable and must not move from what it
    // captures. The two targets are fixed, whatever ownDomain_ is.
    for (const char* domain : {kClientDomain, kMenubarHelperBundleId}) {
        auto target = platform::UserDefaults::forDomain(domain);
        write(*target);
    }
}

// --- first start ---------------------------------------------------------

bool KXPreferences::isFirstStart() {
    // The answer holds for the life of the object, although the key is stored at once. In a fresh
    // domain the constructor's call stores true and clears notFirstLaunch_, so later calls find
    // the key and still answer true. On the next start the key is there while notFirstLaunch_
    // stays true, which gives false.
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
            // Each code goes in whole and as its primary language, so "pt-BR" also makes "pt"
            // count as shipped. Duplicates do no harm, as the list is only searched.
            shipped.push_back(*code);
            shipped.push_back(primaryLanguage(*code));
        }
    auto ships = [&](const std::string& code) {
        return std::find(shipped.begin(), shipped.end(), code) != shipped.end();
    };
    const OptStrings preferred = KXLanguageHelper::defaults().globalArrayForKey(KXLanguageHelper::kAppleLanguagesKey);
    for (const std::string& code : preferred ? *preferred : std::vector<std::string>{}) {
        // The user's order wins over an exact match: both forms of one preferred language are
        // tried before the next one. With only "pt-BR" shipped, a preferred "pt-PT" fails whole
        // but gives "pt", even if "pt-BR" comes second.
        if (ships(code)) return code;
        if (ships(primaryLanguage(code))) return primaryLanguage(code);
    }
    return "en";
}

std::string KXPreferences::userDefaultLanguage() {
    const OptStrings languages = KXLanguageHelper::defaults().arrayForKey(KXLanguageHelper::kAppleLanguagesKey);
    // A list of exactly one entry is what setCurrentLanguage() writes, so it is taken as a choice.
    // A longer, empty or missing list falls back to matching against the shipped languages.
    if (languages && languages->size() == 1 && !languages->front().empty()) return languages->front();
    return bundleLanguage();
}

std::string KXPreferences::currentLanguage() {
    std::string language = userDefaultLanguage();
    if (!isFirstStart()) return language;
    // Only a plain "en" on a first start is refined by the stored locale: "en_GB" turns it into
    // "en-GB", while "en_US" leaves it "en". Other languages pass unchanged.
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
    // Stored as a one-element list, the form userDefaultLanguage() accepts as a choice.
    // actualLanguage_ is not touched, so sendLocaleToDaemon() goes on sending the earlier
    // language.
    const std::vector<std::string> value{*language};
    defaults_->setStringArray(KXLanguageHelper::kAppleLanguagesKey, value);
    platform::UserDefaults::forDomain(kMenubarHelperBundleId)
        ->setStringArray(KXLanguageHelper::kAppleLanguagesKey, value);
}

void KXPreferences::sendLocaleToDaemon() {
    // The language is copied into the work, which may run on a later pass of the main loop. A code
    // without a locale sends nothing.
    logSettings_->whenHeld([language = actualLanguage_](KXLogSettingsManager& session) {
        const OptString locale = KXLanguageHelper::getLocaleFromLanguageCode(language);
        if (locale && !locale->empty()) session.sendLocaleToDaemon(*locale);
    });
}

// --- the menu-bar program's stored choices --------------------------------

bool KXPreferences::keepMenubarHelperRunning() {
    // The key holds the opposite of the answer, so a missing key means that the helper is kept
    // running.
    return !defaults().boolForKey(kMenubarHelperNotKeepRunningKey).value_or(false);
}

void KXPreferences::setKeepMenubarHelperRunning(bool keep) {
    defaults_->setBool(kMenubarHelperNotKeepRunningKey, !keep);
}

bool KXPreferences::menubarHelperShouldRestart() {
    return defaults().boolForKey(kMenubarHelperShouldRestartKey).value_or(false);
}

void KXPreferences::setMenubarHelperShouldRestart(bool restart) {
    defaults_->setBool(kMenubarHelperShouldRestartKey, restart);
}

// --- log settings ----------------------------------------------------------

std::shared_ptr<KXLogSettingsManager> KXPreferences::logSettingsManager() { return logSettings_->session(); }

void KXPreferences::updateLogSettings() {
    // session() opens a session when none is held, whereas whenHeld() uses only an existing one.
    // The service's report comes back through the holder's callback to logSettingsChanged().
    if (auto session = logSettingsManager()) session->retrieveLogSettings();
}

std::optional<bool> KXPreferences::keepLog() {
    auto session = logSettingsManager();
    // Null means that the state is unknown, for instance without a session; callers must not read
    // it as false.
    return session ? session->logEnabled() : std::nullopt;
}

void KXPreferences::setKeepLog(const std::optional<bool>& keep) {
    auto session = logSettingsManager();
    if (session && keep) session->setLogEnabled(*keep);
}

void KXPreferences::setSleepDisabled(bool disabled) {
    logSettings_->whenHeld([disabled](KXLogSettingsManager& session) { session.sendSleepDisabledToDaemon(disabled); });
}

// --- stored choices --------------------------------------------------------

KXCrashReportDialogChoice KXPreferences::crashReportDialogChoice() {
    // The stored number is checked before the cast, so that a value such as -1 or 7 reads as Ask
    // and does not become an enum value without a name. A missing key counts as 0.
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
        // Null removes the key from both domains, so neither keeps an old name. An empty string is
        // not null and is still written.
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
    // The stored integer may be wider than int, so its range is checked before the narrowing cast.
    // The setter does not check: a stored 0 or negative mode reads back as null.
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

// --- constants -----------------------------------------------------------

std::string KXPreferences::crashUploadURL() {
    return std::string("https://") + kCrashReportHost + "/api/2/apps/" + kCrashReportAppId + "/crashes/upload";
}

std::string KXPreferences::hockeyAppName() { return "com.korvex.KorvexRudozed"; }

std::string KXPreferences::blowEncryptionKey() { return "tqw5rzeb7hvkx2nlu0fyi3sjc8dmo4g"; }

// Null on every call, so callers need a path that does without a version.
std::optional<std::string> KXPreferences::getSafariVersion() { return std::nullopt; }
