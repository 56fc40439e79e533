#pragma once
// The peers a live music suite starts once for all its tests, in the test
// program's own network namespace (loopback only): the real WebDAV server
// (Apache behind stunnel, TLS with the pre-shared key) as the watch, the web
// API stand-in, and a folder of tones that ffmpeg makes. The HTTP client's
// process-wide set-up runs first. The peers start in that order and stop at
// the first that does not come up, with the reason in whyNot (the suite's
// tests skip with it); the tones are made only when both peers are up. The
// stand-in stops before the server. Header only (the suites that use it link
// the peers, the audio fixtures and the engine tests' WatchFolder.cpp); use
// from the test's thread only.

#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"

namespace musiclivetest {

// The watch with music that the stand-in's account owns.
inline constexpr const char* kWireId = "AABBCCDDEEFF";

// Which tones a suite wants: NAME.mp3 titled "Tone NAME", 3, 4, 5... seconds
// long in the order named, stereo at 44.1 kHz, with TAGS (more "-metadata",
// "key=value" pairs) after the title; in a new folder PREFIX<n>, or in its
// subfolder SUBFOLDER when one is named.
struct Tones {
    std::vector<std::string> names = {};
    std::vector<std::string> tags = {};
    std::string prefix = "tracks";
    std::string subfolder = {};
};

struct LivePeers {
    explicit LivePeers(const Tones& tones) {
        if (!testsupport::netns::inOwnNetwork(&whyNot)) return;
        KXHTTPClientInitGlobal();
        server = testsupport::dav::DavServer::start(&whyNot);
        if (!server) return;
        site = std::make_unique<testsupport::site::SiteStandIn>();
        if (!site->start(&whyNot)) return;
        folder = testsupport::makeTempDir(tones.prefix);
        if (!tones.subfolder.empty()) folder += "/" + tones.subfolder;
        std::filesystem::create_directories(folder);
        tonesMade = true;
        int seconds = 3;
        for (const auto& name : tones.names) {
            std::vector<std::string> tags = {"-metadata", "title=Tone " + name};
            tags.insert(tags.end(), tones.tags.begin(), tones.tags.end());
            tonesMade = tonesMade && audiotest::makeTone(track(name), seconds++, 44100, 2, "", tags);
        }
    }

    static std::unique_ptr<LivePeers> start(const Tones& tones) { return std::make_unique<LivePeers>(tones); }

    // Both peers answer.
    bool up() const { return server && site && site->port() != 0; }
    // The tone NAME's file.
    std::string track(const std::string& name) const { return folder + "/" + name + ".mp3"; }

    // A test's start, from its SetUp(): the test skipped with the reason when
    // a peer is not up, or failed when ffmpeg made no tones (false: SetUp()
    // returns); else the watch's music folder gone and no fault or held
    // request left on the stand-in.
    bool beginTest() const {
        if (!up()) {
            [&] { GTEST_SKIP() << whyNot; }();
            return false;
        }
        if (!tonesMade) {
            [] { FAIL() << "ffmpeg could not make the tracks"; }();
            return false;
        }
        enginetest::removeBelow(*server, "/personal");
        site->control("clear", Json::Value(Json::objectValue));
        return true;
    }
    // The stand-in's account with the tokens ACCESS and REFRESH, owning the watch kWireId.
    void signIn(const std::string& access, const std::string& refresh) const {
        site->setTokens(access, refresh);
        site->setMusicWatch(kWireId);
    }

    // The folder "Music" made in ROOT, and its path.
    static std::string musicFolderIn(const std::string& root) {
        const std::string music = root + "/Music";
        std::filesystem::create_directories(music);
        return music;
    }
    // An M3U file MUSIC/NAME.m3u for each of PLAYLISTS, listing its tones by name.
    void writePlaylists(const std::string& music,
                        const std::map<std::string, std::vector<std::string>>& playlists) const {
        for (const auto& [name, tracks] : playlists) {
            std::string m3u = "#EXTM3U\n";
            for (const auto& t : tracks) m3u += "#EXTINF:3,Tone " + t + "\n" + track(t) + "\n";
            testsupport::writeFile(music + "/" + name + ".m3u", m3u);
        }
    }

    std::string whyNot;
    std::unique_ptr<testsupport::dav::DavServer> server;
    std::unique_ptr<testsupport::site::SiteStandIn> site;  // after the server: it stops first
    std::string folder;                                    // the tones'
    bool tonesMade = false;
};

}  // namespace musiclivetest
