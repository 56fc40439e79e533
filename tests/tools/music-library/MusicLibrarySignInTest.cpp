// `music-library sign-in` against the real WebDAV server (Apache behind
// stunnel, TLS-PSK) and the web API stand-in: what it leaves for the client
// (the login in the per-user store the client restores it from, the ticks,
// the folders and the first-run pages done in the client's music settings),
// and the set-up errors that leave nothing behind or change no tick.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ClientCommon/Site/OAuth.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/Settings/KXSettingsText.h"
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

namespace fs = std::filesystem;
using testsupport::dav::DavServer;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class MusicLibrarySignInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = DavServer::start(&whyNot_);
        if (!server_) return;
        site_ = std::make_unique<testsupport::site::SiteStandIn>();
        if (!site_->start(&whyNot_)) return;
        site_->setTokens("sign-in-access", "sign-in-refresh");
        site_->setMusicWatch("AABBCCDDEEFF");
        dir_ = new std::string(testsupport::makeTempDir("signin"));
        fs::create_directories(music());
        made_ = audiotest::makeTone(music() + "/a.mp3", 2, 44100, 2, "");
        testsupport::writeFile(music() + "/Morning.m3u", "#EXTM3U\na.mp3\n");
        testsupport::writeFile(*dir_ + "/psk", server_->pskHex() + "\n");
    }
    // Both stopped by their ids.
    static void TearDownTestSuite() { site_.reset(), server_.reset(); }
    void SetUp() override {
        const bool up = server_ && site_ && site_->port() != 0;
        if (!up) GTEST_SKIP() << whyNot_;
        ASSERT_TRUE(made_) << "ffmpeg could not make the track";
        // Each test starts from a client that never signed in.
        fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora");
    }

    static std::string music() { return *dir_ + "/Music"; }

    static std::string tokenFile(const std::string& text) {
        const std::string path = *dir_ + "/tokens";
        testsupport::writeFile(path, text);
        ::chmod(path.c_str(), 0600);
        return path;
    }

    static testsupport::ToolRun signIn(const std::string& tokens, const std::vector<std::string>& playlists,
                                       const std::string& settings = "", const std::string& folder = music()) {
        return runCommand("sign-in", tokens, playlists, settings, folder);
    }
    static testsupport::ToolRun sync(const std::string& tokens) { return runCommand("sync", tokens, {}, "", music()); }
    static testsupport::ToolRun runCommand(const std::string& command, const std::string& tokens,
                                           const std::vector<std::string>& playlists, const std::string& settings,
                                           const std::string& folder) {
        std::vector<std::string> args = {"--folder",
                                         folder,
                                         command,
                                         "--token-file",
                                         tokens,
                                         "--site-api",
                                         "https://127.0.0.1:" + std::to_string(site_->port()),
                                         "--site-ca",
                                         site_->caFile(),
                                         "--address",
                                         server_->httpsURL(),
                                         "--psk-file",
                                         *dir_ + "/psk"};
        for (const auto& name : playlists) args.insert(args.end(), {"--playlist", name});
        if (!settings.empty()) args.insert(args.end(), {"--settings", settings});
        return testsupport::runTool("music-library", args);
    }

    // COMMAND ("sync" or "sign-in") with FOLDER: a sign-in ticks PLAYLIST, a
    // sync keeps its settings in OWN.
    static testsupport::ToolRun syncOrSignIn(const std::string& command, const std::string& playlist,
                                             const std::string& own, const std::string& folder) {
        const bool signingIn = command == "sign-in";
        return runCommand(command, tokenFile("sign-in-access\nsign-in-refresh\n"),
                          signingIn ? std::vector<std::string>{playlist} : std::vector<std::string>{},
                          signingIn ? "" : own, folder);
    }

    // The client's own music settings and login, as it reads them at its start
    // (the settings once: the domain is read once per process).
    static std::shared_ptr<KXMusicSettings> clientSettings() {
        return KXMusicSettings::create(platform::UserDefaults::forDomain(KXPreferences::kClientDomain));
    }
    static std::string clientSettingsFile() {
        return testsupport::readFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora/" +
                                     KXPreferences::kClientDomain + ".plist");
    }
    static bool clientSignedIn() { return KXAuthenticationManager::createPtr()->isAuthenticated(); }

    static inline std::unique_ptr<DavServer> server_;
    static inline std::unique_ptr<testsupport::site::SiteStandIn> site_;
    static inline std::string* dir_ = nullptr;
    static inline std::string whyNot_;
    static inline bool made_ = false;
};

TEST_F(MusicLibrarySignInTest, LeavesTheLoginAndTheTicksForTheClient) {
    const auto run = signIn(tokenFile("sign-in-access\nsign-in-refresh\n"), {"Morning"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "ticked \"Morning\"")) << run.out;

    EXPECT_TRUE(clientSignedIn());
    const auto settings = clientSettings();
    EXPECT_TRUE(settings->isOnboardingFlowShown());
    EXPECT_TRUE(settings->isPlaylistsHintShown());
    EXPECT_EQ(settings->musicFolders(), std::vector<std::string>{music()});
    ASSERT_TRUE(settings->selectedPlaylists());
    ASSERT_EQ(settings->selectedPlaylists()->size(), 1u);
    EXPECT_TRUE(has(settings->selectedPlaylists()->front(), "Morning.m3u"));
    // The watch's address and key are the run's alone.
    EXPECT_FALSE(has(clientSettingsFile(), std::to_string(server_->tlsPort())));
}

TEST_F(MusicLibrarySignInTest, ErrorsLeaveNoLoginOrNoTick) {
    struct Case {
        const char* name;
        std::string tokens;  // the token file's text; "" for no file at all
        std::vector<std::string> playlists;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no token file", "", {"Morning"}, 2, "cannot read the token file"},
        {"one token only", "sign-in-access\n", {"Morning"}, 2, "must hold the access token"},
        {"refused tokens", "old-access\nold-refresh\n", {"Morning"}, 2, "refused the sign-in"},
        // Fails after the web service took the tokens and the watch was read.
        {"unknown playlist",
         "sign-in-access\nsign-in-refresh\n",
         {"Morning", "Nowhere"},
         1,
         "no playlist \"Nowhere\" on this computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora");
        const std::string tokens = c.tokens.empty() ? *dir_ + "/missing" : tokenFile(c.tokens);
        const auto run = signIn(tokens, c.playlists);
        EXPECT_EQ(run.status, c.status) << "signal " << run.signal << "\n" << run.out << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        // Nothing saved: no login, no tick, no folder, no first-run page done.
        EXPECT_FALSE(clientSignedIn());
        EXPECT_EQ(clientSettingsFile(), "") << "a failed sign-in changed the client's settings";
    }
}

// A music folder whose name is not UTF-8 (Latin-1 here) is kept byte for
// byte, as the client searches it, by sign-in in the client's settings and by
// sync in the settings of its own; its playlist's tick too.
TEST_F(MusicLibrarySignInTest, KeepsAFolderNamedInLatin1) {
    const std::string folder = *dir_ + "/Gr\xFCn";
    fs::create_directories(folder);
    testsupport::writeFile(folder + "/Evening.m3u", "#EXTM3U\n" + music() + "/a.mp3\n");
    const std::string own = *dir_ + "/latin1-settings.plist";
    for (const char* command : {"sync", "sign-in"}) {
        SCOPED_TRACE(command);
        const bool signingIn = std::string(command) == "sign-in";
        const auto run = syncOrSignIn(command, "Evening", own, folder);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Read afresh: this process read the client's domain once already.
        const auto settings = KXMusicSettings::create(platform::UserDefaults::atPath(
            signingIn
                ? std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora/" + KXPreferences::kClientDomain + ".plist"
                : own));
        EXPECT_EQ(settings->musicFolders(), std::vector<std::string>{folder});
        if (!signingIn) continue;
        ASSERT_TRUE(settings->selectedPlaylists());
        ASSERT_EQ(settings->selectedPlaylists()->size(), 1u);
        EXPECT_TRUE(
            has(KXSettingsText::bytesForStoredText(settings->selectedPlaylists()->front()), folder + "/Evening.m3u"));
    }
}

// Two sign-ins at once against one settings file, each ticking a playlist of
// its own and unticking the one it ticked the round before: every round
// leaves both ticks of the round, and neither of the round before.
TEST_F(MusicLibrarySignInTest, TwoSignInsAtOnceKeepEachOthersTicks) {
    const std::string lists = *dir_ + "/Race";
    fs::create_directories(lists);
    constexpr int kRounds = 5;
    for (const char* side : {"Apple", "Zoo"})
        for (int round = 0; round < kRounds; ++round)
            testsupport::writeFile(lists + "/" + side + std::to_string(round) + ".m3u",
                                   "#EXTM3U\n" + music() + "/a.mp3\n");
    const std::string settings = *dir_ + "/race-settings.plist";
    const std::string tokens = tokenFile("sign-in-access\nsign-in-refresh\n");
    auto ticked = [&](const std::string& name) {
        const auto stored =
            platform::UserDefaults::atPath(settings)->stringArrayForKey(KXMusicSettings::kSelectedPlaylists);
        if (!stored) return false;
        return std::any_of(stored->begin(), stored->end(),
                           [&](const std::string& text) { return has(text, "/" + name + ".m3u"); });
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<testsupport::ToolRun> runs(2);
        std::vector<std::thread> both;
        int index = 0;
        for (const std::string side : {"Apple", "Zoo"}) {
            std::vector<std::string> args = {"--folder",
                                             lists,
                                             "sign-in",
                                             "--token-file",
                                             tokens,
                                             "--site-api",
                                             "https://127.0.0.1:" + std::to_string(site_->port()),
                                             "--site-ca",
                                             site_->caFile(),
                                             "--address",
                                             server_->httpsURL(),
                                             "--psk-file",
                                             *dir_ + "/psk",
                                             "--settings",
                                             settings,
                                             "--playlist",
                                             side + std::to_string(round)};
            if (round > 0) args.insert(args.end(), {"--untick", side + std::to_string(round - 1)});
            both.emplace_back([&runs, args, at = index++] { runs[at] = testsupport::runTool("music-library", args); });
        }
        for (auto& thread : both) thread.join();
        for (const auto& run : runs) {
            ASSERT_EQ(run.status, 0) << run.out << run.err;
        }
        for (const std::string side : {"Apple", "Zoo"}) {
            EXPECT_TRUE(ticked(side + std::to_string(round))) << side;
            if (round > 0) {
                EXPECT_FALSE(ticked(side + std::to_string(round - 1))) << side;
            }
        }
    }
}

// A sign-in with other folders names each ticked playlist it no longer
// finds and keeps its tick; an untick by its id drops it.
TEST_F(MusicLibrarySignInTest, ASignInWithNewFoldersNamesTheTicksItNoLongerFinds) {
    const std::string other = *dir_ + "/Other";
    fs::create_directories(other);
    testsupport::writeFile(other + "/Evening.m3u", "#EXTM3U\n" + music() + "/a.mp3\n");
    const std::string tokens = tokenFile("sign-in-access\nsign-in-refresh\n");
    const std::string settingsPath =
        std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora/" + KXPreferences::kClientDomain + ".plist";
    // The ticks as stored, read afresh: this process read the client's domain once already.
    const auto ticks = [&] {
        const auto stored =
            platform::UserDefaults::atPath(settingsPath)->stringArrayForKey(KXMusicSettings::kSelectedPlaylists);
        return stored.value_or(std::vector<std::string>{});
    };
    const auto first = signIn(tokens, {"Morning"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_EQ(ticks().size(), 1u);
    const std::string morning = KXSettingsText::bytesForStoredText(ticks().front());

    const auto moved = signIn(tokens, {"Evening"}, "", other);
    ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
    EXPECT_TRUE(has(moved.out, "ticked \"Evening\"")) << moved.out;
    EXPECT_TRUE(has(moved.out, "ticked \"Morning\" (" + morning + ") is not found on this computer")) << moved.out;
    EXPECT_TRUE(has(moved.out, "its tick is kept, and it goes to the watch once it is found again (--untick " +
                                   morning + " drops it)"))
        << moved.out;
    EXPECT_EQ(ticks().size(), 2u) << "the tick of the playlist not found is kept";

    const auto dropped = runCommand("sign-in", tokens, {}, "", other);
    ASSERT_EQ(dropped.status, 0) << dropped.out << dropped.err;
    EXPECT_TRUE(has(dropped.out, "is not found on this computer")) << "said again while kept: " << dropped.out;
    std::vector<std::string> args = {"--folder",
                                     other,
                                     "sign-in",
                                     "--token-file",
                                     tokens,
                                     "--site-api",
                                     "https://127.0.0.1:" + std::to_string(site_->port()),
                                     "--site-ca",
                                     site_->caFile(),
                                     "--address",
                                     server_->httpsURL(),
                                     "--psk-file",
                                     *dir_ + "/psk",
                                     "--untick",
                                     morning};
    const auto unticked = testsupport::runTool("music-library", args);
    ASSERT_EQ(unticked.status, 0) << unticked.out << unticked.err;
    EXPECT_FALSE(has(unticked.out, "is not found on this computer")) << unticked.out;
    ASSERT_EQ(ticks().size(), 1u);
    EXPECT_TRUE(has(ticks().front(), "Evening.m3u"));
}

// What the sign-in says it leaves is what the client finds: the ticked
// playlists the watch does not hold are listed as ticked, and those it holds
// already (their tick is done) as on the watch, each in its own list.
TEST_F(MusicLibrarySignInTest, SaysWhichTickedPlaylistsTheWatchHoldsAlready) {
    const std::string folder = *dir_ + "/Ticks";
    fs::create_directories(folder);
    for (const char* name : {"Walk", "Run"})
        testsupport::writeFile(folder + "/" + name + ".m3u", "#EXTM3U\n" + music() + "/a.mp3\n");
    const std::string tokens = tokenFile("sign-in-access\nsign-in-refresh\n");
    const std::string own = *dir_ + "/ticks-sync.plist";
    const auto put = runCommand("sync", tokens, {"Walk"}, own, folder);
    ASSERT_EQ(put.status, 0) << put.out << put.err;

    const struct {
        std::vector<std::string> tick;
        std::string says;  // the run's last lines
    } cases[] = {
        {{"Walk"},
         "the client opens signed in, with no playlist ticked to put on the watch\n"
         "already on the watch, where the client keeps them:\n  \"Walk\"\n"},
        {{"Walk", "Run"},
         "the client opens signed in, with these playlists ticked:\n  \"Run\"\n"
         "already on the watch, where the client keeps them:\n  \"Walk\"\n"},
        {{"Run"}, "the client opens signed in, with these playlists ticked:\n  \"Run\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tick));
        fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora");
        const auto run = signIn(tokens, c.tick, "", folder);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_GE(run.out.size(), c.says.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - c.says.size()), c.says) << run.out;
    }
    // The watch as the other tests expect it: without the playlist.
    const auto removed =
        testsupport::runTool("music-library", {"--folder", folder, "sync", "--token-file", tokens, "--site-api",
                                               "https://127.0.0.1:" + std::to_string(site_->port()), "--site-ca",
                                               site_->caFile(), "--address", server_->httpsURL(), "--psk-file",
                                               *dir_ + "/psk", "--settings", own, "--untick", "Walk"});
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
}

// A file that nobody, root included, may replace, or a folder nobody may
// change, while the object lives.
class ImmutableFile {
public:
    explicit ImmutableFile(std::string path) : path_(std::move(path)) { set_ = setFlag(true); }
    ~ImmutableFile() {
        if (set_) setFlag(false);
    }
    bool isSet() const { return set_; }

private:
    bool setFlag(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    const std::string path_;
    bool set_ = false;
};

// The client's own store, of another account than the token file's: a sync,
// whether the web service takes its tokens or refuses them, leaves it byte
// for byte as it was.
TEST_F(MusicLibrarySignInTest, SyncLeavesTheClientsSignInAlone) {
    UserPersistentStore store(UserPersistentStore::defaultPath());
    ASSERT_TRUE(store.storePersistentValue(KXAuthenticationManager::kCredentials,
                                           Site::OAuth("client-access", "client-refresh").serialize()));
    ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kTrackerInfo, "{\"wireId\":\"112233445566\"}"));
    ASSERT_TRUE(store.storePersistentValue(KXSiteDataStorage::kUserInfo, "{\"userId\":\"client-user\"}"));
    const std::string before = testsupport::readFile(UserPersistentStore::defaultPath());
    for (const std::string tokens : {"sign-in-access\nsign-in-refresh\n", "old-access\nold-refresh\n"}) {
        SCOPED_TRACE(tokens);
        const auto run = sync(tokenFile(tokens));
        EXPECT_EQ(run.status, tokens.rfind("sign-in", 0) == 0 ? 0 : 2) << run.out << run.err;
        EXPECT_EQ(testsupport::readFile(UserPersistentStore::defaultPath()), before);
    }
}

// A sign-in whose login or ticks could not be written says so and fails:
// the client's store, the settings file or the settings' folder cannot be
// changed.
TEST_F(MusicLibrarySignInTest, ASignInThatCouldNotBeSavedFails) {
    const std::string folder = *dir_ + "/settings";
    const std::string settings = folder + "/settings.plist";
    const struct {
        const char* name;
        std::string locked;  // made immutable
        std::string said;    // named in the error
    } cases[] = {
        {"the store cannot be written", UserPersistentStore::defaultPath(), UserPersistentStore::defaultPath()},
        {"the settings cannot be written", settings, settings},
        {"the settings' folder cannot be written", folder, settings},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora");
        fs::remove_all(folder);
        fs::create_directories(folder);
        UserPersistentStore store(UserPersistentStore::defaultPath());
        ASSERT_TRUE(store.storePersistentValue("page.key", "kept"));
        ASSERT_TRUE(platform::UserDefaults::atPath(settings)->setBool("other.key", true));
        ImmutableFile locked(c.locked);
        if (!locked.isSet()) GTEST_SKIP() << "this file system cannot make a file immutable";
        const auto run = signIn(tokenFile("sign-in-access\nsign-in-refresh\n"), {"Morning"}, settings);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(has(run.err, "the sign-in could not be saved")) << run.err;
        EXPECT_TRUE(has(run.err, c.said)) << run.err;
        EXPECT_FALSE(has(run.out, "the client opens signed in")) << run.out;
    }
}

// A damaged sign-in store or settings file (zero bytes a crash left) is set
// aside, said on standard error with the copy's name, and the sign-in goes
// on in fresh ones.
TEST_F(MusicLibrarySignInTest, DamagedFilesAreSetAsideAndSaid) {
    const std::string config = std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora";
    const std::string settingsPath = config + "/" + KXPreferences::kClientDomain + ".plist";
    fs::create_directories(config);
    ::chmod(config.c_str(), 0700);
    const std::string zeros(256, '\0'), zerosFirst("\0\0idid", 6);
    testsupport::writeFile(UserPersistentStore::defaultPath(), zeros);
    testsupport::writeFile(settingsPath, zerosFirst);
    const auto run = signIn(tokenFile("sign-in-access\nsign-in-refresh\n"), {"Morning"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(clientSignedIn());
    EXPECT_TRUE(has(clientSettingsFile(), "Morning.m3u"));
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(config)) {
        const std::string name = entry.path().string();
        if (has(name, ".malformed") || has(name, ".damaged-")) copies.push_back(name);
    }
    ASSERT_EQ(copies.size(), 2u) << run.err;
    for (const std::string& copy : copies) {
        EXPECT_TRUE(has(run.err, "kept as " + copy)) << run.err;
        EXPECT_EQ(testsupport::readFile(copy), has(copy, ".malformed") ? zeros : zerosFirst) << copy;
    }
}

// A music folder named relative to the working folder is kept as the
// client, started anywhere, finds it: absolute, in the client's settings by
// sign-in and in the settings of its own by sync.
TEST_F(MusicLibrarySignInTest, KeepsARelativeFolderAbsolute) {
    const std::string relative = fs::relative(music(), fs::current_path()).string() + "/./";
    const std::string own = *dir_ + "/sync-settings.plist";
    for (const char* command : {"sync", "sign-in"}) {
        SCOPED_TRACE(command);
        const bool signingIn = std::string(command) == "sign-in";
        const auto run = syncOrSignIn(command, "Morning", own, relative);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Read from the file: this process read the settings' domain once already.
        const std::string file = signingIn ? clientSettingsFile() : testsupport::readFile(own);
        EXPECT_TRUE(has(file, ">" + music() + "<")) << file;
        EXPECT_FALSE(has(file, relative)) << file;
    }
}

}  // namespace
