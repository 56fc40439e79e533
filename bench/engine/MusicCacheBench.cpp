// The personal music cache on a watch of 100 playlists and 10,000 tracks,
// served by the real WebDAV peer over TLS with the pre-shared key: a reload
// from scratch and a saveChanges with one changed playlist (requests made,
// wall time, this process's peak memory); then the all-tracks file of the
// 10,000 tracks written and parsed by the engine, side by side with a bare
// parse and write of the same document by the JSON library.

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/support/ProcessMemory.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

using namespace Music;
using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPlaylists = 100;
constexpr int kTracksEach = 100;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

template <class F>
double bestOf(int rounds, F&& work) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, seconds(start));
    }
    return best;
}

}  // namespace

TEST(MusicCacheBench, ReloadAndSaveOfALargeWatch) {
    KXHTTPClientInitGlobal();
    std::string whyNot;
    auto server = testsupport::dav::DavServer::start(&whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    std::vector<RemotePlaylistPtr> playlists;
    for (int i = 0; i < kPlaylists; ++i) {
        playlists.push_back(
            watchPlaylist("p" + std::to_string(i), "Playlist " + std::to_string(i), std::to_string(i), kTracksEach));
        putPlaylist(*server, playlists.back());
    }
    server->putFile("/personal/playlists.jspf", masterText(playlists));
    server->putFile("/personal/playlist.jspf", allTracksText(playlists));

    auto client = std::make_unique<DavClient>(server->httpsURL(), server->pskHex());
    const long hwmBefore = benchsupport::statusKiB("VmHWM:");
    auto cache = PersonalMusicCache::createPtr();
    size_t mark = server->requests().size();
    auto start = Clock::now();
    ASSERT_FALSE(cache->reloadPlaylists(client->api()).isError());
    const double reloadTime = seconds(start);
    const size_t reloadRequests = server->requests().size() - mark;
    ASSERT_EQ(cache->getSavedPlaylists().size(), static_cast<size_t>(kPlaylists));

    auto changed = watchPlaylist("p7", "Playlist 7 renamed", "7", kTracksEach);
    cache->insertPlaylist(changed);
    mark = server->requests().size();
    start = Clock::now();
    ASSERT_FALSE(cache->saveChanges(client->api()).isError());
    const double saveTime = seconds(start);
    const size_t saveRequests = server->requests().size() - mark;
    const long hwmAfter = benchsupport::statusKiB("VmHWM:");

    std::printf("\nwatch of %d playlists, %d tracks, over TLS-PSK\n", kPlaylists, kPlaylists * kTracksEach);
    std::printf("  reloadPlaylists: %zu requests, %.3f s\n", reloadRequests, reloadTime);
    std::printf("  saveChanges, one playlist changed: %zu requests, %.3f s\n", saveRequests, saveTime);
    std::printf("  peak memory (VmHWM): %ld KiB before, %ld KiB after\n", hwmBefore, hwmAfter);
    // The client's HTTP session goes before the HTTP client's global state.
    client.reset();
    KXHTTPClientEndGlobal(0);
}

TEST(MusicCacheBench, AllTracksFileBesideTheJsonLibrary) {
    std::vector<RemoteTrackPtr> tracks;
    for (int p = 0; p < kPlaylists; ++p) {
        const auto playlist = watchPlaylist("p" + std::to_string(p), "Pl\xc3\xa4ylist " + std::to_string(p),
                                            std::to_string(p), kTracksEach);
        for (const auto& t : playlist->getContent().getTracks()) tracks.push_back(t);
    }
    const auto file = JSPF::AllTracksPlaylistSerializer::serialize(tracks, WebDav::Path("/personal"));
    const std::string text(file->data.begin(), file->data.end());
    const long hwmBefore = benchsupport::statusKiB("VmHWM:");
    const int rounds = 20;
    size_t sink = 0;
    const double oursWrite = bestOf(rounds, [&] {
        sink += JSPF::AllTracksPlaylistSerializer::serialize(tracks, WebDav::Path("/personal"))->data.size();
    });
    const double oursParse = bestOf(rounds, [&] { sink += JSPF::AllTracksPlaylistParser::parseHash(text).size(); });
    Json::Value document;
    ASSERT_TRUE(JSPF::parseJSON(text, document));
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    Json::CharReaderBuilder reader;
    const double bareWrite = bestOf(rounds, [&] { sink += Json::writeString(writer, document).size(); });
    const double bareParse = bestOf(rounds, [&] {
        Json::Value parsed;
        std::string errors;
        std::unique_ptr<Json::CharReader> r(reader.newCharReader());
        sink += r->parse(text.data(), text.data() + text.size(), &parsed, &errors);
    });
    const long hwmAfter = benchsupport::statusKiB("VmHWM:");
    const double ours = oursWrite + oursParse, bare = bareWrite + bareParse;
    std::printf("\nall-tracks file of %zu tracks, %zu bytes (best of %d)\n", tracks.size(), text.size(), rounds);
    std::printf("  engine: write %.2f ms (with identifier), parse %.2f ms\n", oursWrite * 1e3, oursParse * 1e3);
    std::printf("  bare jsoncpp: write %.2f ms, parse %.2f ms\n", bareWrite * 1e3, bareParse * 1e3);
    std::printf("  speed of the engine relative to bare jsoncpp: %.2f (goal: at least 0.5)\n", bare / ours);
    std::printf("  peak memory (VmHWM): %ld KiB before, %ld KiB after (sink %zu)\n", hwmBefore, hwmAfter, sink % 10);
}
