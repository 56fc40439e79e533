// The personal music cache on a watch of 100 playlists and 10,000 tracks,
// served by the real WebDAV peer over TLS with the pre-shared key: a reload
// from scratch and a saveChanges with one changed playlist (requests made,
// wall and processor time, the threads that ran, this process's peak
// memory); then the all-tracks file of the 10,000 tracks written and parsed
// by the engine, side by side with a bare parse and write of the same
// document by the JSON library (the engine's write also makes the file's
// identifier; both sides start from the same tracks and the same text).
//
// Before any figure is trusted the result is checked: the reload holds every
// playlist put on the watch with its name and tracks; after the save the
// watch, read back from the server, holds the changed playlist under its new
// name with its tracks and every other playlist as it was; the engine's
// written file is the text the engine wrote before, byte for byte, and its
// parse finds that file's identifier; the bare parse gives the document. A
// wrong result prints no ratio and fails the test (the program ends with
// status 1). The reload and save have no reference: they print no ratio.
//
// Medians (least-most) of 5 rounds, the cases taking turns, each round 4
// repetitions; the ratio is the bare library's time over the engine's (above
// 1: the engine is faster), of wall and of processor time.
//
//   build/bin/music_cache_bench [--playlists N]   (N playlists of 100 tracks, 100 unless given)

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

using namespace Music;
using namespace enginetest;
using Clock = std::chrono::steady_clock;

namespace {

int playlistCount() {
    static const int n = std::max(1, std::atoi(benchsupport::optionValue("--playlists").value_or("100").c_str()));
    return n;
}
constexpr int kTracksEach = 100;
constexpr int kRepetitions = 4;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The wall and processor time of a piece of work, with the threads it ran.
struct Timed {
    double seconds = 0, cpuSeconds = 0;
    long threads = 0;
};

template <class F>
Timed timed(F&& work) {
    const benchsupport::ThreadsAtWork threads;
    const double cpu = benchsupport::processorSecondsWithChildren();
    const auto start = Clock::now();
    work();
    return {seconds(start), benchsupport::processorSecondsWithChildren() - cpu, threads.count()};
}

// Whether the playlists of ACTUAL are the NAMES made, each with kTracksEach tracks.
bool holdsPlaylists(const RemotePlaylistsCollection& actual, const std::vector<std::string>& names) {
    std::size_t right = 0;
    for (const auto& [id, playlist] : actual)
        right += playlist && std::count(names.begin(), names.end(), playlist->getName()) == 1 &&
                 playlist->getContent().getTracks().size() == std::size_t(kTracksEach);
    right = benchsupport::spoiled(right);
    if (right != names.size() || actual.size() != names.size())
        std::fprintf(stderr, "%zu playlists, %zu of them as made (%zu made)\n", actual.size(), right, names.size());
    return right == names.size() && actual.size() == names.size();
}

}  // namespace

TEST(MusicCacheBench, ReloadAndSaveOfALargeWatch) {
    KXHTTPClientInitGlobal();
    std::string whyNot;
    auto server = testsupport::dav::DavServer::start(&whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    std::vector<RemotePlaylistPtr> playlists;
    std::vector<std::string> names;
    for (int i = 0; i < playlistCount(); ++i) {
        playlists.push_back(
            watchPlaylist("p" + std::to_string(i), "Playlist " + std::to_string(i), std::to_string(i), kTracksEach));
        names.push_back("Playlist " + std::to_string(i));
        putPlaylist(*server, playlists.back());
    }
    server->putFile("/personal/playlists.jspf", masterText(playlists));
    server->putFile("/personal/playlist.jspf", allTracksText(playlists));

    benchsupport::Verdict verdict;
    auto client = std::make_unique<DavClient>(server->httpsURL(), server->pskHex());
    const long hwmBefore = benchsupport::statusKiB("VmHWM:");
    auto cache = PersonalMusicCache::createPtr();
    size_t mark = server->requests().size();
    bool reloaded = false;
    const Timed reload = timed([&] { reloaded = !cache->reloadPlaylists(client->api()).isError(); });
    const size_t reloadRequests = server->requests().size() - mark;
    verdict.check(reloaded && holdsPlaylists(cache->getSavedPlaylists(), names),
                  "the reload holds every playlist put on the watch, with its tracks");

    const int changedAt = playlistCount() / 2;
    const std::string newName = "Playlist " + std::to_string(changedAt) + " renamed";
    cache->insertPlaylist(
        watchPlaylist("p" + std::to_string(changedAt), newName, std::to_string(changedAt), kTracksEach));
    names[std::size_t(changedAt)] = newName;
    mark = server->requests().size();
    bool saved = false;
    const Timed save = timed([&] { saved = !cache->saveChanges(client->api()).isError(); });
    const size_t saveRequests = server->requests().size() - mark;
    const long hwmAfter = benchsupport::statusKiB("VmHWM:");
    verdict.check(saved && holdsPlaylists(readWatch(*server).playlists, names),
                  "the watch holds the changed playlist under its new name and every other as it was");

    std::printf("\nwatch of %d playlists, %d tracks, over TLS-PSK\n", playlistCount(), playlistCount() * kTracksEach);
    std::printf("  reloadPlaylists: %zu requests, %.3f s, processor time %.3f s, %ld threads\n", reloadRequests,
                reload.seconds, reload.cpuSeconds, reload.threads);
    std::printf("  saveChanges, one playlist changed: %zu requests, %.3f s, processor time %.3f s, %ld threads\n",
                saveRequests, save.seconds, save.cpuSeconds, save.threads);
    std::printf("  peak memory (VmHWM): %ld KiB before, %ld KiB after\n", hwmBefore, hwmAfter);
    // The client's HTTP session goes before the HTTP client's global state.
    client.reset();
    KXHTTPClientEndGlobal(0);
    EXPECT_EQ(verdict.exitStatus(), 0) << "the cache's result is wrong";
}

TEST(MusicCacheBench, AllTracksFileBesideTheJsonLibrary) {
    std::vector<RemoteTrackPtr> tracks;
    for (int p = 0; p < playlistCount(); ++p) {
        const auto playlist = watchPlaylist("p" + std::to_string(p), "Pl\xc3\xa4ylist " + std::to_string(p),
                                            std::to_string(p), kTracksEach);
        for (const auto& t : playlist->getContent().getTracks()) tracks.push_back(t);
    }
    const auto file = JSPF::AllTracksPlaylistSerializer::serialize(tracks, WebDav::Path("/personal"));
    const std::string text(file->data.begin(), file->data.end());
    Json::Value document;
    ASSERT_TRUE(JSPF::parseJSON(text, document));
    const std::string identifier = document["playlist"]["identifier"].asString();
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    Json::CharReaderBuilder reader;

    // Each side's last output of each round is checked; the cases take turns.
    const long hwmBefore = benchsupport::statusKiB("VmHWM:");
    std::vector<double> oursSeconds, oursCpu, bareSeconds, bareCpu;
    long oursThreads = 0, bareThreads = 0;
    bool oursWrote = true, oursParsed = true, bareParsed = true, bareWrote = true;
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        std::string written, hash;
        const Timed ours = timed([&] {
            for (int i = 0; i < kRepetitions; ++i) {
                const auto made = JSPF::AllTracksPlaylistSerializer::serialize(tracks, WebDav::Path("/personal"));
                written.assign(made->data.begin(), made->data.end());
                hash = JSPF::AllTracksPlaylistParser::parseHash(text);
            }
        });
        benchsupport::spoil(written);
        benchsupport::spoil(hash);
        oursWrote = oursWrote && written == text;
        oursParsed = oursParsed && !hash.empty() && hash == identifier;
        Json::Value parsed;
        std::string bareText;
        const Timed bare = timed([&] {
            for (int i = 0; i < kRepetitions; ++i) {
                bareText = Json::writeString(writer, document);
                std::string errors;
                std::unique_ptr<Json::CharReader> r(reader.newCharReader());
                parsed = Json::Value();
                r->parse(text.data(), text.data() + text.size(), &parsed, &errors);
            }
        });
        bareParsed = bareParsed && parsed == document;
        Json::Value again;
        bareWrote = bareWrote && JSPF::parseJSON(bareText, again) && again == document;
        oursSeconds.push_back(ours.seconds), oursCpu.push_back(ours.cpuSeconds);
        bareSeconds.push_back(bare.seconds), bareCpu.push_back(bare.cpuSeconds);
        oursThreads = std::max(oursThreads, ours.threads), bareThreads = std::max(bareThreads, bare.threads);
    }
    const long hwmAfter = benchsupport::statusKiB("VmHWM:");
    benchsupport::Verdict verdict;
    verdict.check(oursWrote, "the engine's written file is the text it wrote before, byte for byte");
    verdict.check(oursParsed, "the engine's parse finds the file's identifier");
    verdict.check(bareParsed && bareWrote, "the bare library's parse and write give the document");
    const auto describe = [](const std::vector<double>& samples) {
        return benchsupport::describe(benchsupport::spreadOf(samples), "s", 4);
    };
    std::printf(
        "\nall-tracks file of %zu tracks, %zu bytes; %d rounds of %d writes and parses, the sides taking "
        "turns; medians (least-most)\n",
        tracks.size(), text.size(), benchsupport::kRounds, kRepetitions);
    std::printf("  engine (write with identifier, parse): %s, processor time %s, %ld threads\n",
                describe(oursSeconds).c_str(), describe(oursCpu).c_str(), oursThreads);
    std::printf("  reference, bare jsoncpp (write, parse): %s, processor time %s, %ld threads\n",
                describe(bareSeconds).c_str(), describe(bareCpu).c_str(), bareThreads);
    verdict.ratio(
        "  ratio (bare jsoncpp's time / the engine's): %.2f (goal: at least 0.5), on one core (processor "
        "time) %.2f\n",
        benchsupport::ratioOf(benchsupport::median(bareSeconds), benchsupport::median(oursSeconds)),
        benchsupport::ratioOf(benchsupport::median(bareCpu), benchsupport::median(oursCpu)));
    std::printf("  peak memory (VmHWM): %ld KiB before, %ld KiB after\n", hwmBefore, hwmAfter);
    EXPECT_EQ(verdict.exitStatus(), 0) << "the all-tracks file is wrong: no ratio printed";
}
