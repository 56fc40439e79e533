// `music-library sign-in` against the real WebDAV server (Apache behind
// stunnel, TLS-PSK) and the web API stand-in: what it leaves for the client
// (the login in the per-user store the client restores it from, the ticks,
// the folders and the first-run pages done in the client's music settings),
// and the set-up errors that leave nothing behind or change no tick.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/desktop/Music/AudioFixtures.h"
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

    static testsupport::ToolRun signIn(const std::string& tokens, const std::vector<std::string>& playlists) {
        std::vector<std::string> args = {"--folder", music(), "sign-in", "--token-file", tokens, "--site-api",
                                         "https://127.0.0.1:" + std::to_string(site_->port()), "--site-ca",
                                         site_->caFile(), "--address", server_->httpsURL(), "--psk-file",
                                         *dir_ + "/psk"};
        for (const auto& name : playlists) args.insert(args.end(), {"--playlist", name});
        return testsupport::runTool("music-library", args);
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
        bool signedIn;  // whether the sign-in itself got through
    };
    const std::vector<Case> cases = {
        {"no token file", "", {"Morning"}, 2, "cannot read the token file", false},
        {"one token only", "sign-in-access\n", {"Morning"}, 2, "must hold the access token", false},
        {"refused tokens", "old-access\nold-refresh\n", {"Morning"}, 2, "refused the sign-in", false},
        {"unknown playlist", "sign-in-access\nsign-in-refresh\n", {"Morning", "Nowhere"}, 1,
         "no playlist \"Nowhere\" on this computer", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/velmora");
        const std::string tokens = c.tokens.empty() ? *dir_ + "/missing" : tokenFile(c.tokens);
        const auto run = signIn(tokens, c.playlists);
        EXPECT_EQ(run.status, c.status) << "signal " << run.signal << "\n" << run.out << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        EXPECT_EQ(clientSignedIn(), c.signedIn);
        EXPECT_FALSE(has(clientSettingsFile(), KXMusicSettings::kSelectedPlaylists)) << "a failed run ticked a playlist";
    }
}

}  // namespace
