#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"
#include "platform/base/Paths.h"
#include "platform/base/EventLoop.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/launch/ProcessSignal.h"
#include "platform/session/SessionBusName.h"
#include "tests/common/ServiceCommon/ConfiguredLogLevel.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

namespace fs = std::filesystem;
using platform::UserDefaults;

namespace {

const char* const kClient = KXPreferences::kClientDomain;
const char* const kMenubar = KXPreferences::kMenubarHelperBundleId;

// A preferences object of its own, as a freshly started program has.
class Preferences : public KXPreferences {
public:
    explicit Preferences(const std::string& domain = kClient) : KXPreferences(domain) {}
};

// What "the other program" (or a later run) sees in DOMAIN's file.
std::shared_ptr<UserDefaults> fileOf(const char* domain) {
    return UserDefaults::atPath(platform::Paths::userDefaultsPath(domain));
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* domain : {kClient, kMenubar}) {
            fs::remove(platform::Paths::userDefaultsPath(domain));
            UserDefaults::forDomain(domain)->synchronize();
        }
        fs::remove(platform::Paths::configFilePath());
    }
};

void setOption(const std::string& name, const std::optional<std::string>& value) {
    VelmoraServiceCommon::ConfigurationFile file(platform::Paths::configFilePath());
    if (value)
        ASSERT_TRUE(file.setString(name, *value));
    else
        file.deleteSetting(name);
}

std::string str(bool v) { return v ? "YES" : "NO"; }

bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::current().runUntil(done, std::chrono::seconds(60));
}

}  // namespace

// The log level is read from the machine-wide configuration file once per
// process. These come first: the shared object must not exist before
// ReadOncePerProcess makes it.
namespace {

// A preferences object of its own, as a freshly started program would have.
class FreshPreferences : public KXPreferences {};

using servicecommontest::setConfiguredLevel;

}  // namespace

TEST(KXPreferencesLogLevel, ConfiguredValueOrInfo) {
    struct Case {
        std::optional<std::string> text;
        int expected;
    } cases[] = {
        {std::nullopt, 4}, {"0", 0}, {"3", 3}, {"5", 5}, {"7", 4}, {"-1", 4}, {"letters", 0}, {"2abc", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        setConfiguredLevel(c.text);
        FreshPreferences preferences;
        EXPECT_EQ(preferences.logLevel(), c.expected);
    }
}

TEST(KXPreferencesLogLevel, MalformedFileGivesInfo) {
    setConfiguredLevel(std::nullopt);
    platform::Paths::ensureDirectory(
        platform::Paths::configFilePath().substr(0, platform::Paths::configFilePath().find_last_of('/')), 0755);
    std::ofstream(platform::Paths::configFilePath()) << "<velmoraConfig><logLevel value=\"0\"";
    FreshPreferences preferences;
    EXPECT_EQ(preferences.logLevel(), 4);
}

TEST(KXPreferencesLogLevel, ReadOncePerProcess) {
    setConfiguredLevel("0");
    KXPreferences* shared = KXPreferences::sharedPreferences();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared, KXPreferences::sharedPreferences());
    EXPECT_EQ(shared->logLevel(), 0);
    setConfiguredLevel("5");
    EXPECT_EQ(shared->logLevel(), 0) << "a change takes effect only at the next start";
    setConfiguredLevel(std::nullopt);
    EXPECT_EQ(shared->logLevel(), 0);
}

// Every option: absent, and the values at the edges of its range rule. The
// file is read afresh on every call, so each row's change shows at once.
TEST_F(PreferencesTest, ConfigurationOptionsDefaultsAndRangeRules) {
    Preferences p;
    const std::string host = std::string("https://") + KXPreferences::kPageHost;
    using Getter = std::function<std::string()>;
    const Getter mainPage = [&] { return p.mainPageURL(); };
    const Getter checkStatus = [&] { return p.checkStatusURL(); };
    const Getter maxDumps = [&] { return std::to_string(p.maxCountOfCrashDumps()); };
    const Getter timeout = [&] { return std::to_string(p.hockeyRequestTimeout()); };
    const Getter dumpPath = [&] { return p.crashDumpFilesPath(); };
    const struct {
        const char* option;
        std::optional<std::string> value;
        Getter get;
        std::string expected;
    } rows[] = {
        {"mainPageURL", std::nullopt, mainPage, host + "/tracker/client/app"},
        {"mainPageURL", "", mainPage, host + "/tracker/client/app"},
        {"mainPageURL", "https://pages.test/app", mainPage, "https://pages.test/app"},
        {"checkStatusURL", std::nullopt, checkStatus, host + "/1/client/blacklist.json"},
        {"checkStatusURL", "", checkStatus, host + "/1/client/blacklist.json"},
        {"checkStatusURL", "http://127.0.0.1:1/s.json", checkStatus, "http://127.0.0.1:1/s.json"},
        {"checkStatusDisabled", std::nullopt, [&] { return str(p.checkStatusDisabled()); }, "NO"},
        {"checkStatusDisabled", "true", [&] { return str(p.checkStatusDisabled()); }, "YES"},
        {"checkStatusDisabled", "0", [&] { return str(p.checkStatusDisabled()); }, "NO"},
        {"appNapDisabled", "1", [&] { return str(p.appNapDisabled()); }, "YES"},
        {"sleepDisabled", "yes", [&] { return str(p.sleepDisabled()); }, "YES"},
        {"sleepDisabled", "no", [&] { return str(p.sleepDisabled()); }, "NO"},
        {"ignoreActiveClientBgSyncCommands", "T", [&] { return str(p.ignoreActiveClientBgSyncCommands()); }, "YES"},
        {"verboseHttpLoggingForMusic", std::nullopt, [&] { return str(p.verboseHttpLoggingForMusic()); }, "NO"},
        {"verboseHttpLoggingForMusic", "true", [&] { return str(p.verboseHttpLoggingForMusic()); }, "YES"},
        {"maxCrashDumpFilesCount", std::nullopt, maxDumps, "10"},
        {"maxCrashDumpFilesCount", "-3", maxDumps, "10"},
        {"maxCrashDumpFilesCount", "0", maxDumps, "0"},
        {"maxCrashDumpFilesCount", "25", maxDumps, "25"},
        {"hockeyRequestTimeout", std::nullopt, timeout, std::to_string(30.0)},
        {"hockeyRequestTimeout", "0", timeout, std::to_string(30.0)},
        {"hockeyRequestTimeout", "-5", timeout, std::to_string(30.0)},
        {"hockeyRequestTimeout", "45", timeout, std::to_string(45.0)},
        {"crashDumpFilesPath", std::nullopt, dumpPath, platform::Paths::crashDumpDir()},
        {"crashDumpFilesPath", "", dumpPath, ""},
        {"crashDumpFilesPath", "/srv/dumps", dumpPath, "/srv/dumps"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.option) + " = " + row.value.value_or("(absent)"));
        setOption(row.option, row.value);
        EXPECT_EQ(row.get(), row.expected);
    }

    // A damaged file gives every default.
    std::ofstream(platform::Paths::configFilePath(), std::ios::trunc) << "<velmoraConfig><maxCrashDumpFilesCount";
    EXPECT_EQ(p.maxCountOfCrashDumps(), 10u);
    EXPECT_EQ(p.mainPageURL(), host + "/tracker/client/app");
    EXPECT_FALSE(p.sleepDisabled());
}

TEST_F(PreferencesTest, ConstantsAndVersion) {
    EXPECT_EQ(KXPreferences::crashUploadURL().rfind("https://", 0), 0u);
    EXPECT_NE(KXPreferences::crashUploadURL().find("/api/2/apps/c0ffee00a1b2c3d4e5f60718293a4b5c/crashes/upload"),
              std::string::npos);
    EXPECT_EQ(KXPreferences::hockeyAppName(), "com.korvex.KorvexRudozed");
    EXPECT_EQ(KXPreferences::blowEncryptionKey().size(), 31u);
    EXPECT_FALSE(KXPreferences::bundleVersion().empty());
    EXPECT_EQ(KXPreferences::getSafariVersion(), std::nullopt);
}

// Shared choices land in both programs' domains; the others only in the own.
TEST_F(PreferencesTest, SharedChoicesGoToBothDomainsOthersToTheOwn) {
    Preferences p;
    p.setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    p.setCrashReportUserName("Ann <a&b>");
    p.setCrashReportUserEmail("ann@example.test");
    p.setKeepMenubarHelperRunning(false);
    p.setMenubarHelperShouldRestart(true);
    p.setLastWindowMode(3);
    for (const char* domain : {kClient, kMenubar}) {
        SCOPED_TRACE(domain);
        auto file = fileOf(domain);
        EXPECT_EQ(file->integerForKey("crashReportDialogChoice"), 2);
        EXPECT_EQ(file->stringForKey("crashReportUserName"), "Ann <a&b>");
        EXPECT_EQ(file->stringForKey("crashReportUserEmail"), "ann@example.test");
    }
    EXPECT_EQ(fileOf(kClient)->boolForKey("menubarHelperNotKeepRunning"), true);
    EXPECT_EQ(fileOf(kClient)->boolForKey("menubarHelperShouldRestart"), true);
    EXPECT_EQ(fileOf(kClient)->integerForKey("lastWindowMode"), 3);
    EXPECT_FALSE(fileOf(kMenubar)->contains("menubarHelperNotKeepRunning"));
    EXPECT_FALSE(fileOf(kMenubar)->contains("lastWindowMode"));

    EXPECT_EQ(p.crashReportDialogChoice(), KXCrashReportDialogChoiceNeverSend);
    EXPECT_FALSE(p.keepMenubarHelperRunning());
    EXPECT_TRUE(p.menubarHelperShouldRestart());
    EXPECT_EQ(p.lastWindowMode(), 3);

    // Removal from both domains.
    p.setCrashReportUserName(std::nullopt);
    EXPECT_FALSE(fileOf(kClient)->contains("crashReportUserName"));
    EXPECT_FALSE(fileOf(kMenubar)->contains("crashReportUserName"));
    EXPECT_EQ(p.crashReportUserName(), std::nullopt);

    // lastWindowMode below 1 reads as none; none removes the key.
    for (int stored : {0, -2}) {
        p.setLastWindowMode(stored);
        EXPECT_EQ(p.lastWindowMode(), std::nullopt) << stored;
    }
    p.setLastWindowMode(std::nullopt);
    EXPECT_FALSE(fileOf(kClient)->contains("lastWindowMode"));

    // Switching online login off removes the key, which reads as on again.
    EXPECT_TRUE(p.useOnlineLoginFromForMusic());
    p.setUseOnlineLoginFromForMusic(true);
    EXPECT_EQ(fileOf(kClient)->boolForKey("UseOnlineLoginFromForMusic"), true);
    p.setUseOnlineLoginFromForMusic(false);
    EXPECT_FALSE(fileOf(kClient)->contains("UseOnlineLoginFromForMusic"));
    EXPECT_TRUE(p.useOnlineLoginFromForMusic());

    // The menu-bar program's own object writes its own domain.
    Preferences menubar(kMenubar);
    menubar.setKeepMenubarHelperRunning(false);
    EXPECT_EQ(fileOf(kMenubar)->boolForKey("menubarHelperNotKeepRunning"), true);
    EXPECT_EQ(menubar.crashReportDialogChoice(), KXCrashReportDialogChoiceNeverSend);
}

// What the other program writes into this program's domain is read at once,
// and absent or odd values give the documented defaults.
TEST_F(PreferencesTest, ReadsWhatTheOtherProgramWrote) {
    Preferences p;
    EXPECT_EQ(p.crashReportDialogChoice(), KXCrashReportDialogChoiceAsk);
    EXPECT_TRUE(p.keepMenubarHelperRunning());
    EXPECT_FALSE(p.menubarHelperShouldRestart());

    auto other = fileOf(kClient);
    ASSERT_TRUE(other->setInteger("crashReportDialogChoice", 1));
    ASSERT_TRUE(other->setBool("menubarHelperShouldRestart", true));
    ASSERT_TRUE(other->setString("crashReportUserEmail", "x@y.test"));
    EXPECT_EQ(p.crashReportDialogChoice(), KXCrashReportDialogChoiceAlwaysSend);
    EXPECT_TRUE(p.menubarHelperShouldRestart());
    EXPECT_EQ(p.crashReportUserEmail(), "x@y.test");

    ASSERT_TRUE(other->setInteger("crashReportDialogChoice", 7));  // not a choice
    EXPECT_EQ(p.crashReportDialogChoice(), KXCrashReportDialogChoiceAsk);
}

// A damaged domain file gives the defaults and is kept for the user.
TEST_F(PreferencesTest, DamagedDomainGivesDefaultsAndIsKeptAside) {
    const std::string path = platform::Paths::userDefaultsPath(kClient);
    {
        Preferences p;
        p.setCrashReportDialogChoice(KXCrashReportDialogChoiceNeverSend);
    }
    std::ofstream(path, std::ios::trunc) << "<plist><dict><key>crashReportDialogChoice</key><integer>2";
    Preferences p;
    EXPECT_EQ(p.crashReportDialogChoice(), KXCrashReportDialogChoiceAsk);
    EXPECT_TRUE(p.keepMenubarHelperRunning());
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        aside += entry.path().filename().string().rfind(std::string(kClient) + ".plist.damaged-", 0) == 0;
    EXPECT_EQ(aside, 1);
}

// First run: the mark is set, the answer stays YES for the whole run, and an
// English choice follows the region; the next run takes the stored language.
TEST_F(PreferencesTest, FirstStartAndLanguageChoice) {
    ASSERT_TRUE(UserDefaults::forDomain(kClient)->setStringArray("AppleLanguages", {"en"}));
    ASSERT_TRUE(UserDefaults::forDomain(kClient)->setString("AppleLocale", "en_GB"));
    {
        Preferences first;
        EXPECT_TRUE(first.isFirstStart());
        EXPECT_TRUE(first.isFirstStart());
        EXPECT_EQ(first.actualLanguage(), "en-GB");
        EXPECT_EQ(first.currentLanguage(), "en-GB");
        EXPECT_EQ(fileOf(kClient)->boolForKey("isNotFirstStart"), true);
    }
    Preferences next;
    EXPECT_FALSE(next.isFirstStart());
    EXPECT_EQ(next.actualLanguage(), "en");

    // Other locales leave English alone on a first run.
    for (const auto& [locale, expected] : std::vector<std::pair<std::string, std::string>>{
             {"en_NZ", "en-NZ"}, {"en_AU", "en-AU"}, {"en_US", "en"}, {"de_DE", "en"}}) {
        ASSERT_TRUE(UserDefaults::forDomain(kClient)->remove("isNotFirstStart"));
        ASSERT_TRUE(UserDefaults::forDomain(kClient)->setString("AppleLocale", locale));
        EXPECT_EQ(Preferences().actualLanguage(), expected) << locale;
    }

    // A stored choice goes into both domains; nothing changes for none.
    next.setCurrentLanguage("fr");
    next.setCurrentLanguage(std::nullopt);
    next.setCurrentLanguage("");
    EXPECT_EQ(fileOf(kClient)->stringArrayForKey("AppleLanguages"), UserDefaults::StringArray{"fr"});
    EXPECT_EQ(fileOf(kMenubar)->stringArrayForKey("AppleLanguages"), UserDefaults::StringArray{"fr"});
    EXPECT_EQ(next.userDefaultLanguage(), "fr");
    EXPECT_EQ(next.actualLanguage(), "en") << "the language of a run never changes";

    // Not exactly one language: the program's own choice.
    ASSERT_TRUE(UserDefaults::forDomain(kClient)->setStringArray("AppleLanguages", {"de", "fr"}));
    EXPECT_EQ(next.userDefaultLanguage(), next.bundleLanguage());
    ASSERT_TRUE(UserDefaults::forDomain(kClient)->setStringArray("AppleLanguages", {}));
    EXPECT_EQ(next.userDefaultLanguage(), next.bundleLanguage());
}

namespace {

bool alive(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    return false;
}

}  // namespace

// The menu-bar program is the owner of its name on the user's session bus:
// the real program, on this test's own session bus, launched from its desktop
// file.
class MenubarPresenceTest : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the menu-bar program needs a display";
        if (testsupport::privateSessionBus().empty()) GTEST_SKIP() << "no dbus-daemon for a session bus";
    }
    // LIMIT only ends a wait whose state never comes.
    static bool waitFor(const std::function<bool()>& done) {
        return platform::EventLoop::current().runUntil(done, std::chrono::minutes(2));
    }
};

// A process of this user that merely has the program's name is neither
// counted nor ended; nor are the missing (-1) or group (0) ids, this
// process or init. The program itself is counted, launched once and ended.
TEST_F(MenubarPresenceTest, OnlyTheUsersOwnMenubarProgramCounts) {
    Preferences p;
    EXPECT_FALSE(KXPreferences::terminateMenubarProcess(-1));
    EXPECT_FALSE(KXPreferences::terminateMenubarProcess(0));
    EXPECT_FALSE(KXPreferences::terminateMenubarProcess(getpid()));
    EXPECT_FALSE(KXPreferences::terminateMenubarProcess(1));

    const pid_t namesake = testsupport::spawnSleeperNamed(KXPreferences::kMenubarProgramName, 600);
    ASSERT_GT(namesake, 0);
    ASSERT_TRUE(
        waitFor([&] { return KXRunningProcessHelper::commandName(namesake) == KXPreferences::kMenubarProgramName; }));
    EXPECT_FALSE(p.showsIcon()) << "a process with the program's name was taken for it";
    EXPECT_FALSE(KXPreferences::terminateMenubarProcess(namesake));
    p.setShowsIcon(false);
    EXPECT_TRUE(alive(namesake));

    const std::string apps = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    fs::create_directories(apps);
    std::ofstream(apps + "/" + KXPreferences::kMenubarDesktopId)
        << "[Desktop Entry]\nType=Application\nName=Menu bar\nExec=" << testsupport::tool("VelmoraMenubar") << "\n";
    // The launched program is nobody's child; as its subreaper this test
    // reaps it, and nothing launched here outlives the test.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    struct Cleanup {
        pid_t namesake;
        ~Cleanup() {
            if (const auto owner = platform::sessionBusNameOwner(KXPreferences::kMenubarHelperBundleId))
                if (kill(owner->pid, SIGKILL) == 0) waitpid(owner->pid, nullptr, 0);
            if (kill(namesake, SIGKILL) == 0) waitpid(namesake, nullptr, 0);
            int status = 0;
            while (waitpid(-1, &status, WNOHANG) > 0) {
            }
            prctl(PR_SET_CHILD_SUBREAPER, 0);
        }
    } cleanup{namesake};

    p.setShowsIcon(true);
    ASSERT_TRUE(waitFor([&] { return p.showsIcon(); })) << "the program never took its name";
    const auto owner = platform::sessionBusNameOwner(KXPreferences::kMenubarHelperBundleId);
    ASSERT_TRUE(owner);
    EXPECT_EQ(platform::executableName(owner->pid).valueOr(""), KXPreferences::kMenubarProgramName);
    p.setShowsIcon(true);  // it runs: nothing more is launched
    EXPECT_EQ(platform::sessionBusNameOwner(KXPreferences::kMenubarHelperBundleId)->pid, owner->pid);

    p.setShowsIcon(false);
    int status = 0;
    ASSERT_EQ(waitpid(owner->pid, &status, 0), owner->pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "it ends in order on SIGTERM";
    EXPECT_TRUE(waitFor([&] { return !p.showsIcon(); }));
    EXPECT_TRUE(alive(namesake));
}

namespace {

class CountingDelegate : public KXPreferencesDelegate {
public:
    int changes = 0;
    void logSettingsChanged() override { ++changes; }
};

}  // namespace

// Without the service there is no session, and nothing fails.
TEST_F(PreferencesTest, WithoutTheServiceLogSettingsAreEmpty) {
    Preferences p;
    EXPECT_EQ(p.logSettingsManager(), nullptr);
    EXPECT_EQ(p.keepLog(), std::nullopt);
    p.setKeepLog(true);
    p.updateLogSettings();
    p.setSleepDisabled(true);
    p.sendLocaleToDaemon();
}

// The session opened at creation reports the service's log switch, sends the
// settings, and is made again after the service drops it.
TEST_F(PreferencesTest, LogSettingsThroughTheService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(UserDefaults::forDomain(kClient)->setStringArray("AppleLanguages", {"de"}));
    Preferences p;
    CountingDelegate delegate;
    p.setDelegate(&delegate);
    ASSERT_NE(p.logSettingsManager(), nullptr);
    ASSERT_TRUE(runUntil([&] { return delegate.changes == 1; }));
    EXPECT_EQ(p.keepLog(), true);

    p.setKeepLog(false);
    p.setKeepLog(std::nullopt);  // nothing to send
    EXPECT_EQ(p.keepLog(), true) << "only the service's next answer changes it";
    p.updateLogSettings();
    ASSERT_TRUE(runUntil([&] { return delegate.changes == 2; }));
    EXPECT_EQ(p.keepLog(), false);

    p.setSleepDisabled(true);
    p.sendLocaleToDaemon();
    // Only this object's connection counts.
    std::vector<Json::Value> frames;
    ASSERT_TRUE(runUntil([&] {
        frames.clear();
        for (const auto& frame : service.received("log-settings"))
            if (frame["conn"] == service.received("log-settings")[0]["conn"]) frames.push_back(frame);
        return frames.size() >= 6;
    }));
    // Opening frame, GET, SET loggingEnabled, GET, SET sleepDisabled, SET locale.
    EXPECT_EQ(frames[0]["messageType"].asInt(), 1);
    EXPECT_EQ(frames[1]["type"].asInt(), 1);
    EXPECT_EQ(frames[2]["type"].asInt(), 3);
    EXPECT_EQ(frames[2]["loggingEnabled"].asBool(), false);
    EXPECT_EQ(frames[4]["sleepDisabled"].asBool(), true);
    EXPECT_FALSE(frames[4].isMember("loggingEnabled"));
    EXPECT_EQ(frames[5]["locale"].asString(), "de_DE");

    // The service drops the connection: the next use makes a new session.
    std::weak_ptr<KXLogSettingsManager> old = p.logSettingsManager();
    EXPECT_EQ(service.command("close-all").rfind("ok", 0), 0u);
    ASSERT_TRUE(runUntil([&] { return old.lock() != p.logSettingsManager(); }));
    ASSERT_TRUE(runUntil([&] { return delegate.changes == 3; }));
    EXPECT_EQ(p.keepLog(), false);
}

// Made on another thread, the object still opens its session, on the main
// loop; settings sent from any thread reach the service after the opening, in
// the order they were made.
TEST_F(PreferencesTest, MadeOffTheMainThreadItsSettingsStillReachTheService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(UserDefaults::forDomain(kClient)->setStringArray("AppleLanguages", {"de"}));
    std::unique_ptr<Preferences> p;
    std::thread([&] {
        p = std::make_unique<Preferences>();
        p->setSleepDisabled(true);
        p->sendLocaleToDaemon();
    }).join();
    p->setSleepDisabled(false);  // on the main thread, after the two above
    std::vector<Json::Value> frames;
    ASSERT_TRUE(runUntil([&] {
        frames = service.received("log-settings");
        return frames.size() >= 5;
    }));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0]["messageType"].asInt(), 1);
    EXPECT_EQ(frames[1]["type"].asInt(), 1);
    EXPECT_EQ(frames[2]["sleepDisabled"].asBool(), true);
    EXPECT_EQ(frames[3]["locale"].asString(), "de_DE");
    EXPECT_EQ(frames[4]["sleepDisabled"].asBool(), false);
    for (const auto& frame : frames) EXPECT_EQ(frame["conn"], frames[0]["conn"]);
    EXPECT_NE(p->logSettingsManager(), nullptr);
}
