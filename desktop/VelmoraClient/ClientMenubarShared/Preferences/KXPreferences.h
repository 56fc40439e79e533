#pragma once
// The one preferences object of a client program (the client and the menu-bar
// program both build it). It gathers the program's settings behind one
// interface:
// - keys of the program's own user-defaults domain, some of them written into
//   both programs' domains ("com.korvex.VelmoraClient", then
//   "com.korvex.VelmoraMenubar") so that each program reads the same choice
//   from its own domain;
// - options of the machine-wide configuration file, read through
//   VelmoraServiceCommon::ConfigurationFile afresh on every call (only the
//   log level is read once per process);
// - facts worked out on demand: whether the menu-bar program runs, whether it
//   starts at login, the program's version.
// It also owns the log-settings session to the sync service, and fixes at
// creation the user-interface language of this run.
//
// Guarantees:
// - Every user-defaults reader re-reads the domain first, so a value another
//   program wrote is seen at once; every writer has written the domain file
//   when it returns.
// - A missing or damaged domain file or configuration file gives the
//   defaults; nothing is reported.
// - Ending the menu-bar program signals only a live process of this user
//   that is still the menu-bar program at the moment of signalling; a stale,
//   missing (-1) or foreign process id is never signalled.
// - While the sync service does not run there is no log-settings session:
//   keepLog() is empty and the calls that send settings do nothing.
// - The log-settings session belongs to the main loop. The object opens it
//   when it is made: at once on the main thread, else on the main loop's next
//   pass. sendLocaleToDaemon() and setSleepDisabled() may be called from any
//   thread: off the main thread they are handed to the main loop, so the
//   service hears them after the session's opening, in the order they were
//   made.
// - logLevel() of the shared instance is the logger's own limit
//   (KXConfiguredLogLevel()); other instances read the file themselves, once.
//
// Thread use: sharedPreferences(), logLevel(), sendLocaleToDaemon() and
// setSleepDisabled() are safe from any thread. Everything else belongs to the
// main thread. An instance is destroyed on the main thread.
//
// The object keeps the one interface every program and the crash reporting
// read their settings through, so it has more than 40 methods; what they do
// lies in parts it owns, each of one job: the configuration file's options
// (KXConfigurationOptions), the menu-bar program (KXMenubarHelperControl) and
// the log-settings session (KXLogSettingsHolder). Its own work is the user
// defaults and the language of the run.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXConfigurationOptions.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXMenubarHelperControl.h"
#include "desktop/VelmoraClient/ClientMenubarShared/KXPreferencesConstants.h"
#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"

class KXLogSettingsHolder;
class KXLogSettingsManager;
namespace platform {
class UserDefaults;
}

class KXPreferencesDelegate {
public:
    virtual ~KXPreferencesDelegate() = default;
    // The service reported its log settings; keepLog() now tells them.
    virtual void logSettingsChanged() {}
};

// The crash-report prompt's stored choice.
enum KXCrashReportDialogChoice : int32_t {
    KXCrashReportDialogChoiceAsk = 0,
    KXCrashReportDialogChoiceAlwaysSend = 1,
    KXCrashReportDialogChoiceNeverSend = 2,
};

class KXPreferences : public KXPreferencesConstants {
public:
    // The level used when the file gives none.
    static constexpr int kDefaultLogLevel = kKXDefaultLogLevel;
    static constexpr unsigned kDefaultMaxCrashDumps = KXConfigurationOptions::kDefaultMaxCrashDumps;
    static constexpr double kDefaultHockeyRequestTimeout = KXConfigurationOptions::kDefaultHockeyRequestTimeout;

    // The one instance of this process, made on first use; never null.
    static KXPreferences* sharedPreferences();
    // The own domain of the shared instance: the client's unless set before
    // the first sharedPreferences() (the menu-bar program sets its own).
    static void setOwnDomain(const std::string& domain);

    // The log-level limit, 0 (alert) to 5 (extended): the "logLevel" option
    // of the configuration file (KXLogLevel.h), read once. A missing file, a
    // missing option or a value outside 0...5 gives 4 (info).
    int logLevel();

    KXPreferences(const KXPreferences&) = delete;
    KXPreferences& operator=(const KXPreferences&) = delete;

    KXPreferencesDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(KXPreferencesDelegate* delegate) { delegate_ = delegate; }

    const std::string& ownDomain() const { return ownDomain_; }

    // True for every call during the program's first run (the run that first
    // made this object with no first-start mark stored), false in later runs.
    bool isFirstStart();

    // Languages. Codes as the user defaults hold them ("en", "en-GB").
    // The first supported language the user prefers (the session's list),
    // else "en".
    std::string bundleLanguage();
    // The only element of "AppleLanguages" (own domain, else the session's
    // list) when it has exactly one, else bundleLanguage().
    std::string userDefaultLanguage();
    // The language this program should use; on the first run an English
    // choice follows the region of "AppleLocale" (en_NZ, en_AU, en_GB).
    std::string currentLanguage();
    // Stores LANGUAGE as the one-element "AppleLanguages" of the own domain
    // and of the menu-bar program's domain; nothing for an empty value.
    void setCurrentLanguage(const std::optional<std::string>& language);
    // The language of this run, fixed at creation.
    const std::string& actualLanguage() const { return actualLanguage_; }
    // Sends the locale of actualLanguage() to the service, when a session is
    // held. Any thread.
    void sendLocaleToDaemon();

    // The menu-bar program: the owner of its application id
    // (kMenubarHelperBundleId) on this user's session bus, never a process
    // found by its name. Whether it runs (never cached).
    bool showsIcon() { return menubarHelper_.isRunning(); }
    // true: launches it from its desktop file when it does not run. false:
    // ends it (SIGTERM) when it runs. Nothing is reported; showsIcon() tells
    // the outcome.
    void setShowsIcon(bool shows) { menubarHelper_.setRunning(shows); }
    bool keepMenubarHelperRunning();
    void setKeepMenubarHelperRunning(bool keep);
    bool menubarHelperShouldRestart();
    void setMenubarHelperShouldRestart(bool restart);
    std::string menubarHelperBundleId() const { return kMenubarHelperBundleId; }
    // The menu-bar program's executable: next to this program's own.
    const std::string& menubarHelperPath() const { return menubarHelper_.path(); }
    bool startOnLogin() { return menubarHelper_.startsAtLogin(); }
    void setStartOnLogin(bool start) { menubarHelper_.setStartsAtLogin(start); }
    // Sends SIGTERM to PID only when it is positive, alive, of this user and,
    // checked just before, still the menu-bar program (the owner of its name
    // on this user's session bus). Answers whether the signal was sent.
    static bool terminateMenubarProcess(pid_t pid) { return KXMenubarHelperControl::terminate(pid); }

    // The log-settings session: the held one, else a new one (null while the
    // service does not run).
    std::shared_ptr<KXLogSettingsManager> logSettingsManager();
    void updateLogSettings();
    // The service's log switch as last reported; empty without a session.
    std::optional<bool> keepLog();
    void setKeepLog(const std::optional<bool>& keep);
    // Sends the sleep setting to the service, when a session is held. Any thread.
    void setSleepDisabled(bool disabled);

    // Stored choices.
    KXCrashReportDialogChoice crashReportDialogChoice();
    void setCrashReportDialogChoice(KXCrashReportDialogChoice choice);  // both domains
    std::optional<std::string> crashReportUserName();
    void setCrashReportUserName(const std::optional<std::string>& name);  // both domains; none removes
    std::optional<std::string> crashReportUserEmail();
    void setCrashReportUserEmail(const std::optional<std::string>& email);  // both domains; none removes
    // Empty when unset or below 1.
    std::optional<int> lastWindowMode();
    void setLastWindowMode(const std::optional<int>& mode);  // empty removes
    // true unless switched off.
    bool useOnlineLoginFromForMusic();
    void setUseOnlineLoginFromForMusic(bool use);

    // The program's version (the project's version).
    static std::string bundleVersion();

    // Options of the configuration file (defaults and range rules in
    // KXConfigurationOptions).
    std::string mainPageURL() { return KXConfigurationOptions::mainPageURL(kPageHost); }
    std::string checkStatusURL() { return KXConfigurationOptions::checkStatusURL(kPageHost); }
    // Where the music feature reaches the web API instead of its own hosts
    // ("https://HOST[:PORT]", a stand-in), and the certificates it then
    // trusts (a PEM file); empty when not set.
    std::string webAPIURL() { return KXConfigurationOptions::webAPIURL(); }
    std::string webAPICAFile() { return KXConfigurationOptions::webAPICAFile(); }
    bool checkStatusDisabled() { return KXConfigurationOptions::checkStatusDisabled(); }
    bool appNapDisabled() { return KXConfigurationOptions::appNapDisabled(); }
    bool sleepDisabled() { return KXConfigurationOptions::sleepDisabled(); }
    bool ignoreActiveClientBgSyncCommands() { return KXConfigurationOptions::ignoreActiveClientBgSyncCommands(); }
    unsigned maxCountOfCrashDumps() { return KXConfigurationOptions::maxCountOfCrashDumps(); }
    bool verboseHttpLoggingForMusic() { return KXConfigurationOptions::verboseHttpLoggingForMusic(); }
    double hockeyRequestTimeout() { return KXConfigurationOptions::hockeyRequestTimeout(); }
    std::string crashDumpFilesPath() { return KXConfigurationOptions::crashDumpFilesPath(); }

    static std::string crashUploadURL();
    static std::string hockeyAppName();
    static std::string blowEncryptionKey();
    // The version of a browser that has no counterpart on this system:
    // always empty.
    static std::optional<std::string> getSafariVersion();

protected:
    // A preferences object whose own domain is OWN_DOMAIN (tests make their
    // own; programs use sharedPreferences()).
    explicit KXPreferences(std::string ownDomain = kClientDomain);
    virtual ~KXPreferences();

private:
    platform::UserDefaults& defaults();
    // Writes into the client's and then the menu-bar program's domain.
    template <class Write>
    void writeBothDomains(Write write);

    const std::string ownDomain_;
    KXPreferencesDelegate* delegate_ = nullptr;
    bool notFirstLaunch_ = false;
    std::shared_ptr<platform::UserDefaults> defaults_;
    const KXMenubarHelperControl menubarHelper_;
    std::optional<std::string> languageFormat_;
    std::string actualLanguage_;
    // The log-settings session, made last by the constructor.
    std::unique_ptr<KXLogSettingsHolder> logSettings_;

    std::mutex mutex_;
    // The shared instance reports the logger's limit.
    bool usesProcessLogLevel_ = false;
    // The cached log level, empty until first read.
    std::optional<int32_t> loadedLogLevel_;
};
