// `watch-music sync` end to end: the tool as a person runs it, against the
// real WebDAV server (Apache behind stunnel, TLS 1.2 with the pre-shared key)
// and the web API stand-in, with MP3 files that ffmpeg makes in the run.
// Checked on the server's disk and in its log: the exact files, each
// playlist file, each track's SBC bytes (and its decoding by libsbc's
// sbcdec), the order of the requests, and the stand-in's last booking. Then
// second syncs (nothing changed, a rename, a track removed, a playlist
// removed), faults through the fault proxy (a cut connection, 507) each
// followed by a repairing sync, the table of the watch's faults shared with
// `music-library sync` (WatchFaultTable.h), and Ctrl-C during an upload.
//
// The program runs in a network namespace of its own (loopback only), so the
// engine's multicast DNS query for the watch never leaves it.

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/ClientCommon/Music/Engine/JSPF.h"
#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Site/OktuService.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/desktop/Music/Sources/MusicLivePeers.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"
#include "tests/tools/watch-music/WatchFaultTable.h"

namespace {

using testsupport::ToolRun;
using testsupport::dav::ChildProcess;
using testsupport::dav::DavServer;

struct Playlist {
    std::string name;
    std::string key;
    std::vector<std::string> tracks;  // fixture names ("a") or paths
};

using enginetest::trackPaths;
using enginetest::WatchState;

class WatchMusicSyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers_ = musiclivetest::LivePeers::start({.names = {"a", "b", "c", "d", "e", "f"},
                                                  .tags = {"-metadata", "artist=Tester", "-metadata", "album=Tones"}});
        if (!peers_->up()) return;
        peers_->signIn("e2e-access", "e2e-refresh");
        tokens_ = new std::string(peers_->folder + "/tokens");
        testsupport::writeFile(*tokens_, "e2e-access\ne2e-refresh\n");
        ::chmod(tokens_->c_str(), 0600);
    }
    static void TearDownTestSuite() { peers_.reset(); }
    void SetUp() override {
        if (!peers_->beginTest()) return;
    }

    static std::string track(const std::string& name) {
        return name.find('/') == std::string::npos ? peers_->track(name) : name;
    }
    static DavServer& server() { return *peers_->server; }
    static testsupport::site::SiteStandIn& site() { return *peers_->site; }

    static std::vector<std::string> command(const std::string& url, const std::vector<Playlist>& playlists,
                                            const std::vector<std::string>& extra = {},
                                            const std::string& tokens = "") {
        std::vector<std::string> args;
        if (url.rfind("https://", 0) == 0) args = {"--psk", server().pskHex()};
        args.insert(args.end(), {url, "sync", "--token-file", tokens.empty() ? *tokens_ : tokens, "--site-api",
                                 "https://127.0.0.1:" + std::to_string(site().port()), "--site-ca", site().caFile()});
        args.insert(args.end(), extra.begin(), extra.end());
        for (const auto& p : playlists) {
            args.insert(args.end(), {"--playlist", p.name});
            if (!p.key.empty()) args.insert(args.end(), {"--key", p.key});
            for (const auto& t : p.tracks) args.push_back(track(t));
        }
        return args;
    }

    static ToolRun sync(const std::vector<Playlist>& playlists, const std::vector<std::string>& extra = {},
                        const std::string& url = "") {
        return testsupport::runTool("watch-music", command(url.empty() ? server().httpsURL() : url, playlists, extra));
    }

    static WatchState watch() { return enginetest::readWatch(server()); }

    // The SBC stream track-transcode makes of a track (see track()).
    static std::string transcoded(const std::string& name) { return audiotest::transcodedByTool(track(name)); }

    static std::string relative(const std::string& watchPath) { return enginetest::relativeToPersonal(watchPath); }

    // A token file of its own (mode 0600) whose access token the web service
    // takes for expired once: the first call refreshes.
    static std::string tokenFileWithAnExpiredAccessToken() {
        const std::string tokens = testsupport::makeTempDir("tokens") + "/tokens";
        testsupport::writeFile(tokens, "e2e-access\ne2e-refresh\n");
        ::chmod(tokens.c_str(), 0600);
        Json::Value expired;
        expired["path"] = "/1/user/-/devices.json";
        expired["kind"] = "unauthorized";
        expired["times"] = 1;
        site().fault(expired);
        return tokens;
    }

    // The body of the stand-in's last storage booking.
    static Json::Value lastBooking() {
        Json::Value last;
        for (const auto& request : site().requests())
            if (request["method"].asString() == "POST" &&
                request["target"].asString().find("/storage") != std::string::npos)
                Json::Reader().parse(request["body"].asString(), last);
        return last;
    }

    // Every track file on the server holds the SBC stream of its source.
    void expectWholeTracks(const WatchState& state, const std::map<std::string, std::vector<std::string>>& sources) {
        for (const auto& [name, tracks] : sources) {
            const auto playlist = state.byName(name);
            ASSERT_TRUE(playlist) << name;
            const auto paths = trackPaths(playlist);
            ASSERT_EQ(paths.size(), tracks.size()) << name;
            for (size_t i = 0; i < paths.size(); ++i) {
                ASSERT_TRUE(state.files.count(relative(paths[i]))) << paths[i];
                EXPECT_EQ(state.files.at(relative(paths[i])), transcoded(tracks[i])) << name << " " << tracks[i];
            }
        }
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    static inline std::string* tokens_ = nullptr;
};

const std::vector<Playlist> kThree = {
    {"Morning", "", {"a", "b", "b", "missing"}},
    {"Evening", "", {"c", "d"}},
    {"Gym", "", {"e", "a"}},
};
const std::map<std::string, std::vector<std::string>> kThreeOnWatch = {
    {"Morning", {"a", "b", "b"}},
    {"Evening", {"c", "d"}},
    {"Gym", {"e", "a"}},
};

size_t countOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(WatchMusicSyncTest, FirstSyncOfThreePlaylistsLeavesExactlyTheirFilesInOrder) {
    const size_t before = server().requests().size();
    const ToolRun run = sync(kThree);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("skipped " + track("missing") + ": no such file"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("progress:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sync done"), std::string::npos) << run.out;

    const WatchState state = watch();
    ASSERT_EQ(state.playlists.size(), 3u);
    // Exactly the three playlists' folders, files and tracks, and the two shared files.
    std::set<std::string> expected = {"playlists.jspf", "playlist.jspf"};
    for (const auto& [name, tracks] : kThreeOnWatch) {
        const auto playlist = state.byName(name);
        ASSERT_TRUE(playlist) << name;
        const std::string folder = relative(playlist->getPath().getParent().toString());
        expected.insert(folder + "/");
        expected.insert(folder + "/playlist.jspf");
        for (const auto& path : trackPaths(playlist)) expected.insert(relative(path));
    }
    std::set<std::string> onDisk;
    for (const auto& [path, bytes] : state.files) onDisk.insert(path);
    EXPECT_EQ(onDisk, expected);
    // Two tracks, each of its own content, in "Morning" (the file added twice names one track file).
    const auto morning = trackPaths(state.byName("Morning"));
    ASSERT_EQ(morning.size(), 3u);
    EXPECT_NE(morning[0], morning[1]);
    EXPECT_EQ(morning[1], morning[2]);
    expectWholeTracks(state, kThreeOnWatch);

    // Each track decodes with libsbc's decoder to about its length of audio.
    int seconds = 3;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        const std::string file = testsupport::makeTempDir("sbc") + "/t.sbc";
        testsupport::writeFile(file, transcoded(name));
        const auto pcm = audiotest::sbcDecode(file, testsupport::makeTempDir("dec"));
        EXPECT_NEAR(static_cast<double>(pcm.size()), seconds++ * 44100.0 * 4, 44100.0 * 4 * 0.2) << name;
    }

    // Each playlist file in the engine's own form, naming its tracks in order.
    std::map<std::string, std::string> identifiers;  // playlist file -> its content identifier
    for (const auto& [name, tracks] : kThreeOnWatch) {
        const auto playlist = state.byName(name);
        const std::string file = relative(playlist->getPath().toString());
        const std::string bytes = state.files.at(file);
        EXPECT_EQ(bytes, enginetest::text(Music::JSPF::PersonalPlaylistSerializer::serialize(playlist))) << name;
        Json::Value root;
        ASSERT_TRUE(Music::JSPF::parseJSON(bytes, root)) << name;
        const Json::Value& list = root["playlist"];
        identifiers[file] = list["identifier"].asString();
        EXPECT_EQ(list["title"].asString(), name) << bytes;
        ASSERT_EQ(list["track"].size(), tracks.size()) << bytes;
        const auto paths = trackPaths(playlist);
        for (Json::ArrayIndex i = 0; i < list["track"].size(); ++i) {
            const Json::Value& entry = list["track"][i];
            // Locations are the file's name in the playlist's folder, named by the content's hash.
            EXPECT_EQ(entry["location"][0].asString(), WebDav::Path(paths[i]).getFilename()) << bytes;
            EXPECT_EQ(entry["location"][0].asString(), entry["identifier"].asString() + ".sbc") << bytes;
            EXPECT_EQ(entry["title"].asString(), "Tone " + tracks[i]) << bytes;
        }
    }
    // The master file lists the three playlist files in the order they came,
    // each with its content identifier.
    Json::Value master;
    ASSERT_TRUE(Music::JSPF::parseJSON(state.files.at("playlists.jspf"), master));
    const Json::Value& entries = master["playlist"]["track"];
    ASSERT_EQ(entries.size(), 3u) << master;
    Json::ArrayIndex at = 0;
    for (const std::string name : {"Morning", "Evening", "Gym"}) {
        const std::string file = relative(state.byName(name)->getPath().toString());
        EXPECT_EQ(entries[at]["title"].asString(), name) << master;
        EXPECT_EQ(entries[at]["location"][0].asString(), file) << master;
        EXPECT_EQ(entries[at]["identifier"].asString(), identifiers[file]) << master;
        ++at;
    }
    // The all-tracks file names each content once, at a file that is there.
    Json::Value allTracks;
    ASSERT_TRUE(Music::JSPF::parseJSON(state.files.at("playlist.jspf"), allTracks));
    const Json::Value& tracks = allTracks["playlist"]["track"];
    std::set<std::string> contents;
    for (const auto& entry : tracks) {
        EXPECT_TRUE(state.files.count(entry["location"][0].asString())) << entry;
        contents.insert(entry["identifier"].asString());
    }
    EXPECT_EQ(contents.size(), 5u) << allTracks;
    EXPECT_EQ(tracks.size(), 5u) << allTracks;
    EXPECT_EQ(allTracks["playlist"]["numTracks"].asUInt(), 5u) << allTracks;

    // The order of the writes: per playlist, its folder, the playlist files
    // in their desired state, then its tracks in order (the playlist file is
    // written again only when it then differs); the playlists one after the
    // other; nothing deleted.
    const auto written = enginetest::writesSince(server(), before);
    for (const auto& line : written) EXPECT_EQ(line.rfind("DELETE", 0), std::string::npos) << line;
    long previousLast = -1;
    for (const std::string name : {"Morning", "Evening", "Gym"}) {
        const auto playlist = state.byName(name);
        const std::string folder = playlist->getPath().getParent().toString();
        std::vector<long> mine;
        for (size_t i = 0; i < written.size(); ++i)
            if (written[i].find(" " + folder + "/") != std::string::npos || written[i] == "MKCOL " + folder)
                mine.push_back(static_cast<long>(i));
        ASSERT_FALSE(mine.empty()) << name;
        EXPECT_GT(mine.front(), previousLast) << name << " began before the playlist before it ended";
        previousLast = mine.back();
        EXPECT_EQ(written[size_t(mine.front())], "MKCOL " + folder);
        EXPECT_EQ(written[size_t(mine[1])], "PUT " + folder + "/playlist.jspf") << "desired state first";
        std::vector<std::string> trackPuts;
        for (long at : mine)
            if (written[size_t(at)].find(".sbc") != std::string::npos) trackPuts.push_back(written[size_t(at)]);
        std::vector<std::string> wanted;
        for (const auto& path : trackPaths(playlist))
            if (std::find(wanted.begin(), wanted.end(), "PUT " + path) == wanted.end()) wanted.push_back("PUT " + path);
        EXPECT_EQ(trackPuts, wanted) << name;
        EXPECT_GE(countOf(written, "PUT /personal/playlists.jspf"), 1u);
    }

    // The last booking is what the watch holds: every playlist's data and their number.
    const Json::Value booking = lastBooking();
    EXPECT_EQ(booking["reservedBytes"].asUInt64(), state.playlists.calculateTotalDataSize()) << booking;
    EXPECT_EQ(booking["numEntities"].asUInt64(), 3u) << booking;
    EXPECT_FALSE(site().state()["storageVersion"].asString().empty());
}

TEST_F(WatchMusicSyncTest, SecondSyncWritesNothingAndChangesFollowThePlaylists) {
    ASSERT_EQ(sync(kThree).status, 0);
    const WatchState first = watch();

    // Nothing changed: no PUT, no DELETE, the same files.
    size_t before = server().requests().size();
    ToolRun run = sync(kThree);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(enginetest::writesSince(server(), before).empty());
    EXPECT_EQ(watch().files, first.files);

    // A rename (the same key, another name) rewrites playlist files only.
    std::vector<Playlist> renamed = kThree;
    renamed[1] = {"Late evening", "Evening", {"c", "d"}};
    before = server().requests().size();
    run = sync(renamed);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    WatchState state = watch();
    EXPECT_FALSE(state.byName("Evening"));
    ASSERT_TRUE(state.byName("Late evening"));
    EXPECT_EQ(state.byName("Late evening")->getId(), first.byName("Evening")->getId());
    for (const auto& line : enginetest::writesSince(server(), before)) {
        EXPECT_EQ(line.find(".sbc"), std::string::npos) << line;
        EXPECT_EQ(line.rfind("DELETE", 0), std::string::npos) << line;
    }
    expectWholeTracks(state, {{"Late evening", {"c", "d"}}});

    // A track taken out: its file goes, nothing is sent.
    renamed[1].tracks = {"c"};
    before = server().requests().size();
    run = sync(renamed);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    state = watch();
    const auto evening = state.byName("Late evening");
    ASSERT_TRUE(evening);
    EXPECT_EQ(trackPaths(evening).size(), 1u);
    const std::string dropped = trackPaths(first.byName("Evening"))[1];
    EXPECT_FALSE(state.files.count(relative(dropped)));
    const auto written = enginetest::writesSince(server(), before);
    EXPECT_EQ(countOf(written, "DELETE " + dropped), 1u);
    for (const auto& line : written)
        EXPECT_EQ(line.find(".sbc"), line.rfind("DELETE", 0) == 0 ? line.find(".sbc") : std::string::npos) << line;
    expectWholeTracks(state, {{"Morning", {"a", "b", "b"}}, {"Late evening", {"c"}}, {"Gym", {"e", "a"}}});

    // A playlist not given is left alone: nothing goes that was not asked to.
    before = server().requests().size();
    run = sync({kThree[0]});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(watch().files, state.files);
    EXPECT_TRUE(enginetest::writesSince(server(), before).empty());

    // A playlist deselected: its folder goes, the others stay as they were.
    const std::string gymFolder = relative(state.byName("Gym")->getPath().getParent().toString());
    run = sync({kThree[0], renamed[1]}, {"--remove", "Gym"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    state = watch();
    EXPECT_EQ(state.playlists.size(), 2u);
    EXPECT_FALSE(state.byName("Gym"));
    for (const auto& [path, bytes] : state.files) EXPECT_NE(path.rfind(gymFolder + "/", 0), 0u) << path;
    expectWholeTracks(state, {{"Morning", {"a", "b", "b"}}, {"Late evening", {"c"}}});
    EXPECT_EQ(lastBooking()["numEntities"].asUInt64(), 2u);
    EXPECT_EQ(lastBooking()["reservedBytes"].asUInt64(), state.playlists.calculateTotalDataSize());

    // --remove-others takes every playlist not given.
    run = sync({kThree[0]}, {"--remove-others"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    state = watch();
    EXPECT_EQ(state.playlists.size(), 1u);
    expectWholeTracks(state, {{"Morning", {"a", "b", "b"}}});
    EXPECT_EQ(lastBooking()["numEntities"].asUInt64(), 1u);
}

// A fault of the watch or of the web service during the first sync ends the
// run with a failure; the next sync, with both well again, completes it.
TEST_F(WatchMusicSyncTest, FaultsFailTheRunAndTheNextSyncRepairs) {
    struct Case {
        const char* name;
        std::vector<std::string> proxy;  // none: straight to the server over TLS
        Json::Value siteFault;           // null: none
        const char* says;
        std::vector<std::string> tracks = {"c", "d", "e"};
    };
    Json::Value refused;
    refused["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
    refused["kind"] = "status";
    refused["status"] = 400;
    refused["body"] = R"({"error":{"errorCode":1011,"message":"not enough space"}})";
    refused["times"] = -1;
    Json::Value unavailable = refused;
    unavailable["status"] = 503;
    unavailable["body"] = "";
    const std::vector<Case> cases = {
        // Every track's body is cut off, the sender's retry on a new connection too.
        {"connection cut mid-PUT",
         {"--methods", "PUT", "--path-contains", ".sbc", "--cut-after", "30000"},
         {},
         "failed"},
        {"507 to a track",
         {"--methods", "PUT", "--path-contains", ".sbc", "--times", "1", "--answer", "507"},
         {},
         "failed"},
        // More than is booked already, so that the upload must book.
        {"booking refused for lack of space", {}, refused, "the watch is full", {"c", "d", "e", "f"}},
        {"web service unavailable", {}, unavailable, "cannot be reached", {"a", "c", "d", "e", "f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::removeBelow(server(), "/personal");
        std::unique_ptr<testsupport::dav::FaultProxy> proxy;
        if (!c.proxy.empty()) {
            proxy = server().startFaultProxy(server().httpPort(), c.proxy);
            ASSERT_TRUE(proxy);
        }
        if (!c.siteFault.isNull()) site().fault(c.siteFault);
        const std::vector<Playlist> playlists = {{"Faulty", "", c.tracks}};
        ToolRun run = sync(playlists, {}, proxy ? proxy->url() : "");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
        site().control("clear", Json::Value(Json::objectValue));

        run = sync(playlists);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const WatchState state = watch();
        expectWholeTracks(state, {{"Faulty", c.tracks}});
        EXPECT_EQ(state.files.size(), 2u + 2u + c.tracks.size())
            << "master, all tracks, the folder, its file and the tracks";
        EXPECT_EQ(lastBooking()["reservedBytes"].asUInt64(), state.playlists.calculateTotalDataSize());
    }
}

// The table of the watch's faults on this road: a reset partway through an
// upload is a lost connection, retried (once: the sync completes; always: it
// fails saying so, never that the watch is full); a slow link is slow, not
// gone (the sync completes, its progress moving); a 500 to every listing, a
// wrong key and nothing listening each name their cause. No partial track is
// kept as whole, and a repair sync leaves the watch exact.
TEST_F(WatchMusicSyncTest, EachFaultOfTheWatchIsRiddenOutOrNamedAndTheNextSyncRepairs) {
    // A short track, so that the slowest link ends in reasonable time.
    const std::string bravo = testsupport::makeTempDir("short") + "/bravo.mp3";
    ASSERT_TRUE(audiotest::makeTone(bravo, 0.8, 44100, 2, "", {"-metadata", "title=Tone bravo"}));
    const std::string reference = audiotest::transcodedByTool(bravo);
    ASSERT_GT(reference.size(), 1000u);
    const std::vector<Playlist> playlists = {{"Bravo", "", {bravo}}};
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    for (const auto& fault : watchfaulttest::watchFaults(reference.size(), random)) {
        SCOPED_TRACE(fault.name + " (seed " + std::to_string(seed) + ")");
        enginetest::removeBelow(server(), "/personal");
        std::unique_ptr<testsupport::dav::FaultProxy> proxy;
        std::vector<std::string> args;
        switch (fault.road) {
            case watchfaulttest::WatchFault::Road::Proxy:
                proxy = server().startFaultProxy(server().httpPort(), fault.proxy);
                ASSERT_TRUE(proxy);
                args = command(proxy->url(), playlists);
                break;
            case watchfaulttest::WatchFault::Road::WrongKey:
                args = command(server().httpsURL(), playlists);
                ASSERT_EQ(args.at(0), "--psk");
                args[1] = watchfaulttest::wrongKey(server().pskHex());
                break;
            case watchfaulttest::WatchFault::Road::NothingListening:
                args = command("http://127.0.0.1:" + std::to_string(testsupport::dav::freeLoopbackPort()), playlists);
                break;
        }
        const ToolRun run = testsupport::runTool("watch-music", args);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, fault.status) << said;
        if (!fault.says.empty()) {
            EXPECT_NE(said.find(fault.says), std::string::npos) << said;
        }
        EXPECT_EQ(said.find("full"), std::string::npos) << said;
        if (fault.slow) {
            EXPECT_TRUE(watchfaulttest::progressMovedAboveZero(run.out)) << run.out;
        }
        watchfaulttest::expectNoPartialTrackKeptAsWhole(watch(), reference);
        if (run.status == 0) expectWholeTracks(watch(), {{"Bravo", {bravo}}});
        proxy.reset();

        const ToolRun repair = sync(playlists);
        ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
        const WatchState state = watch();
        expectWholeTracks(state, {{"Bravo", {bravo}}});
        EXPECT_EQ(state.files.size(), 5u) << "master, all tracks, the folder, its file and the track";
    }
}

// A playlist file the watch refuses to hand over (403 to its GET, in the
// refresh and in the sync) is not taken for a missing playlist: its sync fails
// with that error, no second copy is uploaded, the booking keeps its bytes;
// the next sync updates the one copy.
TEST_F(WatchMusicSyncTest, AnUnreadPlaylistIsNeitherCopiedNorUnbooked) {
    const std::vector<Playlist> before = {{"Kept", "", {"a", "b"}}};
    ASSERT_EQ(sync(before).status, 0);
    const WatchState first = watch();
    const auto kept = first.byName("Kept");
    ASSERT_TRUE(kept);
    const uint64_t bytes = first.playlists.calculateTotalDataSize();
    ASSERT_EQ(lastBooking()["reservedBytes"].asUInt64(), bytes);

    const std::vector<Playlist> after = {{"Kept", "", {"a", "b", "c"}}};
    {
        auto proxy = server().startFaultProxy(
            server().httpPort(),
            {"--methods", "GET", "--path-contains", kept->getPath().toString(), "--times", "2", "--answer", "403"});
        ASSERT_TRUE(proxy);
        const ToolRun run = sync(after, {}, proxy->url());
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("uploading \"Kept\" failed: HTTP_STATUS_ERROR (4), HTTP 403"), std::string::npos)
            << run.out;
    }
    const WatchState unread = watch();
    std::vector<std::string> names, namesBefore;
    for (const auto& [name, content] : unread.files) names.push_back(name);
    for (const auto& [name, content] : first.files) namesBefore.push_back(name);
    EXPECT_EQ(names, namesBefore) << "nothing written beside the unread playlist";
    const std::string file = relative(kept->getPath().toString());
    EXPECT_EQ(unread.files.at(file), first.files.at(file)) << "nor in its place";
    EXPECT_EQ(lastBooking()["reservedBytes"].asUInt64(), bytes) << "its bytes stay booked";

    // The key from a file, as a person keeps it off the command line.
    const std::string key = testsupport::makeTempDir("key") + "/watch.key";
    testsupport::writeFile(key, server().pskHex() + "\n");
    std::vector<std::string> args = command(server().httpsURL(), after);
    ASSERT_EQ(args.at(0), "--psk");
    args[0] = "--psk-file";
    args[1] = key;
    const ToolRun run = testsupport::runTool("watch-music", args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const WatchState state = watch();
    ASSERT_EQ(state.playlists.size(), 1u);
    EXPECT_EQ(state.byName("Kept")->getPath(), kept->getPath());
    expectWholeTracks(state, {{"Kept", {"a", "b", "c"}}});
}

// Writes the watch refuses while the engine goes on (a track's PUT answered
// 403, every PUT of the master answered 507) fail the playlist: each refused
// track or file is named and the exit status is 1. The other tracks are on
// the watch, and the next sync completes.
TEST_F(WatchMusicSyncTest, RefusedWritesAreReportedAndFailTheSync) {
    struct Case {
        const char* name;
        std::vector<std::string> proxy;
        const char* says;
        size_t tracksOnWatch;
    };
    const std::vector<Case> cases = {
        {"403 to one track",
         {"--methods", "PUT", "--path-contains", ".sbc", "--times", "1", "--answer", "403"},
         "  refused: track /personal/",
         2},
        {"507 to the master",
         {"--methods", "PUT", "--path-contains", "playlists.jspf", "--times", "1000", "--answer", "507"},
         "  refused: file /personal/playlists.jspf: OUT_OF_SPACE (6)",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::removeBelow(server(), "/personal");
        const std::vector<Playlist> playlists = {{"Refused", "", {"c", "d", "e"}}};
        {
            auto proxy = server().startFaultProxy(server().httpPort(), c.proxy);
            ASSERT_TRUE(proxy);
            const ToolRun run = sync(playlists, {}, proxy->url());
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.out.find("uploading \"Refused\" failed: the watch refused 1 of its writes"),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("uploaded \"Refused\": done"), std::string::npos) << run.out;
        }
        size_t tracks = 0;
        for (const auto& [path, content] : enginetest::filesBelow(server(), "/personal"))
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".sbc") == 0) ++tracks;
        EXPECT_EQ(tracks, c.tracksOnWatch) << "the engine went on with the other tracks";

        const ToolRun run = sync(playlists);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        expectWholeTracks(watch(), {{"Refused", {"c", "d", "e"}}});
    }
}

TEST_F(WatchMusicSyncTest, CtrlCDuringAnUploadEndsCleanlyAndTheNextSyncCompletes) {
    // The proxy holds the first track's upload after a few kilobytes, so the
    // signal surely arrives during a PUT.
    auto proxy = server().startFaultProxy(
        server().httpPort(), {"--methods", "PUT", "--path-contains", ".sbc", "--times", "1", "--stall-after", "20000"});
    ASSERT_TRUE(proxy);
    const std::vector<Playlist> playlists = {{"Interrupted", "", {"d", "e", "f"}}};
    std::vector<std::string> args = {testsupport::tool("watch-music")};
    for (auto& a : command(proxy->url(), playlists)) args.push_back(a);
    const std::string log = testsupport::makeTempDir("run") + "/out.txt";
    const size_t before = server().requests().size();
    auto child = ChildProcess::spawn(args, log);
    ASSERT_TRUE(child);
    ASSERT_TRUE(enginetest::awaitTrackUpload(server(), before, *child)) << testsupport::readFile(log);
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    const int status = child->wait();
    EXPECT_EQ(status, 130) << testsupport::readFile(log);
    EXPECT_NE(testsupport::readFile(log).find("sync cancelled"), std::string::npos) << testsupport::readFile(log);

    const ToolRun run = sync(playlists);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    expectWholeTracks(watch(), {{"Interrupted", {"d", "e", "f"}}});
}

TEST_F(WatchMusicSyncTest, TokensTheWebServiceRenewsAreKeptInTheTokenFileAlone) {
    const std::string tokens = tokenFileWithAnExpiredAccessToken();
    const ToolRun run =
        testsupport::runTool("watch-music", command(server().httpsURL(), {{"Renewed", "", {"a"}}}, {}, tokens));
    const Json::Value state = site().state();
    site().setTokens("e2e-access", "e2e-refresh");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_GE(state["refreshes"].asInt(), 1);
    ASSERT_NE(state["access"].asString(), "e2e-access");
    EXPECT_EQ(testsupport::readFile(tokens), state["access"].asString() + "\n" + state["refresh"].asString() + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(tokens.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const std::string& secret :
         {state["access"].asString(), state["refresh"].asString(), std::string("e2e-refresh")}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos);
        EXPECT_EQ(run.err.find(secret), std::string::npos);
    }
    expectWholeTracks(watch(), {{"Renewed", {"a"}}});
}

// A refresh the token endpoint refuses is a sign-in problem, not an
// unreachable watch: said so with what to do, exit status 2 as the help
// gives it, and the token file left for the person to replace.
TEST_F(WatchMusicSyncTest, ARefusedSignInSaysSoAndWhatToDo) {
    const std::string tokens = tokenFileWithAnExpiredAccessToken();
    Json::Value refused;
    refused["path"] = "/oauth2/token";
    refused["kind"] = "status";
    refused["status"] = 400;
    refused["body"] = R"({"errors":[{"errorType":"invalid_grant"}]})";
    refused["times"] = 1;
    site().fault(refused);
    const ToolRun run =
        testsupport::runTool("watch-music", command(server().httpsURL(), {{"Refused", "", {"a"}}}, {}, tokens));
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const size_t said = run.err.find("the web service refused the sign-in");
    EXPECT_NE(said, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("the web service refused the sign-in", said + 1), std::string::npos)
        << "said once: " << run.err;
    EXPECT_NE(run.err.find("put the new access token on the first line of " + tokens), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("cannot be reached"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readFile(tokens), "e2e-access\ne2e-refresh\n");
    EXPECT_EQ(enginetest::filesBelow(server(), "/personal").size(), 0u) << "nothing reached the watch";
}

TEST_F(WatchMusicSyncTest, WrongCommandLinesAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::string url = server().httpsURL();
    const std::vector<Case> cases = {
        {{"--psk", server().pskHex(), url, "sync", "--playlist", "A", track("a")}, "--token-file is needed"},
        {{"--psk", server().pskHex(), url, "sync", "--token-file", *tokens_}, "nothing to do"},
        {{"--psk", server().pskHex(), url, "sync", "--token-file", *tokens_, "--site-api", "http://x", "--playlist",
          "A"},
         "--site-api takes https://HOST[:PORT]"},
        {{"--psk", server().pskHex(), url, "sync", "--token-file", *tokens_, "--playlist", "A", "--playlist", "A"},
         "two playlists with the key 'A'"},
        {{"--psk", server().pskHex(), url, "sync", "--token-file", *tokens_, "--frobnicate"}, "unknown option"},
        {{"--psk", server().pskHex(), url, "sync", "--token-file", *tokens_, "stray", "--playlist", "A"},
         "'stray' belongs to no --playlist"},
        {{"--psk", server().pskHex(), url, "sync", "--token-file", *tokens_, "--playlist", "A", "--remove", "A"},
         "both given and to be removed"},
    };
    for (const auto& c : cases) {
        const ToolRun run = testsupport::runTool("watch-music", c.args);
        EXPECT_EQ(run.status, 2) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // An unusable token file is a set-up error, and nothing reaches the watch.
    const std::string empty = testsupport::makeTempDir("tokens") + "/empty";
    testsupport::writeFile(empty, "only-one-line\n");
    const size_t before = server().requests().size();
    const ToolRun run = testsupport::runTool(
        "watch-music", {"--psk", server().pskHex(), url, "sync", "--token-file", empty, "--playlist", "A", track("a")});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("refresh token on its second"), std::string::npos) << run.err;
    EXPECT_EQ(server().requests().size(), before);
    // --help tells the sync's options.
    const ToolRun help = testsupport::runTool("watch-music", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--playlist NAME [--key KEY] FILE...", "--remove KEY", "--remove-others", "--token-file", "--site-api", "130",
          "--psk-file FILE", "every user of this\nmachine can read it", "refuses its tokens"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
