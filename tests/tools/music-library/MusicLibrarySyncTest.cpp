// `music-library sync` end to end: the music context driven headless as the
// music window drives it, against the real WebDAV server (Apache behind
// stunnel, TLS 1.2 with the pre-shared key) and the web API stand-in, with
// the three kinds of playlists this computer offers: an M3U file in a music
// folder, a playlist of the library XML and a user-made playlist, over MP3
// files that ffmpeg makes in the run. Checked on the server's disk and in its
// log: the exact files, no request of a sync that has nothing to do, what an
// untick removes, what a disk that went away does not remove; then faults (a
// refused booking, a watch that goes away mid-sync) that keep the user's
// ticks for the next run, a watch that stops answering, the table of the
// watch's faults shared with `watch-music sync` (WatchFaultTable.h), and
// Ctrl-C during an upload.
//
// The program runs in a network namespace of its own (loopback only).

#include <gtest/gtest.h>
#include <json/json.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/ClientCommon/Music/Engine/PersonalMusicCache.h"
#include "common/ClientCommon/Site/OktuService.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/desktop/Music/Sources/MusicLivePeers.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/mountns/OwnMounts.h"
#include "tests/support/site/SiteStandIn.h"
#include "tests/tools/watch-music/WatchFaultTable.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ToolRun;
using testsupport::dav::ChildProcess;
using testsupport::dav::DavServer;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The three playlists this computer offers, and the tracks each lists.
const std::map<std::string, std::vector<std::string>> kPlaylists = {
    {"Morning", {"a", "b"}},  // an M3U file; its tracks on a disk of their own
    {"Evening", {"c", "d"}},  // the library XML's
    {"Gym", {"e", "a"}},      // user-made
};

class MusicLibrarySyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers_ = musiclivetest::LivePeers::start({.names = {"a", "b", "c", "d", "e"},
                                                  .tags = {"-metadata", "artist=Tester"},
                                                  .prefix = "library",
                                                  .subfolder = "Disk"});
    }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        if (!peers_->beginTest()) return;
        peers_->signIn("e2e-access", "e2e-refresh");
        makeLibrary();
    }

    // The tracks live on a "disk" of their own (unplugged by renaming it).
    static std::string disk() { return peers_->folder; }
    static std::string track(const std::string& name) { return peers_->track(name); }
    static DavServer& server() { return *peers_->server; }
    static testsupport::site::SiteStandIn& site() { return *peers_->site; }

    // A music folder with Morning.m3u, a library XML with Evening, a store
    // with Gym; a token file and the watch's key file; fresh for each test.
    void makeLibrary() {
        root_ = testsupport::makeTempDir("run");
        music_ = musiclivetest::LivePeers::musicFolderIn(root_);
        std::string m3u = "#EXTM3U\n";
        for (const auto& t : kPlaylists.at("Morning")) m3u += "#EXTINF:3,Tester - Tone " + t + "\n" + track(t) + "\n";
        testsupport::writeFile(music_ + "/Morning.m3u", m3u);
        library_ = root_ + "/Library.xml";
        std::string tracks, items;
        int id = 1;
        for (const auto& t : kPlaylists.at("Evening")) {
            const std::string number = std::to_string(id++);
            tracks += "<key>" + number + "</key><dict><key>Persistent ID</key><string>P" + number +
                      "</string><key>Name</key><string>Tone " + t +
                      "</string><key>Track Type</key><string>File</string><key>Location</key><string>file://" +
                      track(t) + "</string></dict>";
            items += "<dict><key>Track ID</key><integer>" + number + "</integer></dict>";
        }
        testsupport::writeFile(
            library_,
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Library Persistent ID</key><string>L</string>"
            "<key>Tracks</key><dict>" +
                tracks +
                "</dict><key>Playlists</key><array><dict><key>Name</key>"
                "<string>Evening</string><key>Playlist Persistent ID</key><string>00000000000000EE</string>"
                "<key>Playlist Items</key><array>" +
                items + "</array></dict></array></dict></plist>");
        store_ = root_ + "/playlists.db";
        std::vector<std::string> make = {"--store", store_, "make", "Gym"};
        for (const auto& t : kPlaylists.at("Gym")) make.push_back(track(t));
        const ToolRun made = testsupport::runTool("music-library", make);
        ASSERT_EQ(made.status, 0) << made.err;
        tokens_ = root_ + "/tokens";
        testsupport::writeFile(tokens_, "e2e-access\ne2e-refresh\n");
        ::chmod(tokens_.c_str(), 0600);
        key_ = root_ + "/watch.key";
        testsupport::writeFile(key_, server().pskHex() + "\n");
        ::chmod(key_.c_str(), 0600);
        settings_ = root_ + "/settings.plist";
    }

    // The command line of a sync of this test's library to the watch at URL
    // (the server over TLS when empty), its ticks kept in the test's settings.
    std::vector<std::string> command(const std::vector<std::string>& extra, const std::string& url = "") const {
        std::vector<std::string> args = {"--folder",
                                         music_,
                                         "--library-xml",
                                         library_,
                                         "--store",
                                         store_,
                                         "sync",
                                         "--token-file",
                                         tokens_,
                                         "--site-api",
                                         "https://127.0.0.1:" + std::to_string(site().port()),
                                         "--site-ca",
                                         site().caFile(),
                                         "--settings",
                                         settings_};
        if (url.empty())
            args.insert(args.end(), {"--address", server().httpsURL(), "--psk-file", key_});
        else
            args.insert(args.end(), {"--address", url});
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    ToolRun sync(const std::vector<std::string>& extra, const std::string& url = "") const {
        return testsupport::runTool("music-library", command(extra, url));
    }
    static std::vector<std::string> ticks(const std::vector<std::string>& names) {
        std::vector<std::string> args;
        for (const auto& name : names) args.insert(args.end(), {"--playlist", name});
        return args;
    }

    using WatchState = enginetest::WatchState;
    static WatchState watch() { return enginetest::readWatch(server()); }
    static std::string relative(const std::string& watchPath) { return enginetest::relativeToPersonal(watchPath); }

    // The SBC stream track-transcode makes of a track.
    static std::string transcoded(const std::string& name) { return audiotest::transcodedByTool(track(name)); }

    // The watch holds exactly the shared files and the folders, playlist files
    // and whole tracks of the playlists NAMES.
    void expectExactly(const WatchState& state, const std::vector<std::string>& names) {
        ASSERT_EQ(state.playlists.size(), names.size());
        std::set<std::string> expected = {"playlists.jspf", "playlist.jspf"};
        for (const auto& name : names) {
            const auto playlist = state.byName(name);
            ASSERT_TRUE(playlist) << name;
            const std::string folder = relative(playlist->getPath().getParent().toString());
            expected.insert(folder + "/");
            expected.insert(folder + "/playlist.jspf");
            const auto paths = enginetest::trackPaths(playlist);
            const auto& tracks = kPlaylists.at(name);
            ASSERT_EQ(paths.size(), tracks.size()) << name;
            for (size_t i = 0; i < paths.size(); ++i) {
                expected.insert(relative(paths[i]));
                ASSERT_TRUE(state.files.count(relative(paths[i]))) << paths[i];
                EXPECT_EQ(state.files.at(relative(paths[i])), transcoded(tracks[i])) << name << " " << tracks[i];
            }
        }
        std::set<std::string> onDisk;
        for (const auto& [path, bytes] : state.files) onDisk.insert(path);
        EXPECT_EQ(onDisk, expected);
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    std::string root_, music_, library_, store_, tokens_, key_, settings_;
};

TEST_F(MusicLibrarySyncTest, ThreeTickedPlaylistsGoOnTheWatchAndASecondSyncSendsNothing) {
    ToolRun run = sync(ticks({"Morning", "Evening", "Gym"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char* line : {"row \"Morning\": WaitingForUpload", "uploading \"Evening\"...", "progress:", " left\n",
                             "uploaded \"Gym\": done", "sync done", "row \"Morning\": Synced",
                             "row \"Evening\": Synced", "row \"Gym\": Synced"})
        EXPECT_TRUE(has(run.out, line)) << line << "\n" << run.out;
    for (const std::string& secret : std::vector<std::string>{"e2e-refresh", server().pskHex()}) {
        EXPECT_FALSE(has(run.out, secret));
        EXPECT_FALSE(has(run.err, secret));
    }
    const WatchState first = watch();
    expectExactly(first, {"Morning", "Evening", "Gym"});

    // The ticks kept from the first run; the watch in sync: not one request that writes.
    const size_t before = server().requests().size();
    run = sync({});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "nothing to sync")) << run.out;
    EXPECT_TRUE(enginetest::writesSince(server(), before).empty());
    EXPECT_EQ(watch().files, first.files);
}

TEST_F(MusicLibrarySyncTest, AnUntickRemovesThatPlaylistAlone) {
    ASSERT_EQ(sync(ticks({"Morning", "Evening", "Gym"})).status, 0);
    const ToolRun run = sync({"--untick", "Gym"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.out, "row \"Gym\": WaitingForRemoval")) << run.out;
    EXPECT_TRUE(has(run.out, "removed \"Gym\": done")) << run.out;
    expectExactly(watch(), {"Morning", "Evening"});

    // Run again (as a script or a timer would): that untick is done already,
    // and the rest of the run's work still happens.
    const ToolRun again = sync({"--untick", "Gym", "--untick", "Evening"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(has(again.out, "\"Gym\" is not on the watch: already unticked")) << again.out;
    EXPECT_TRUE(has(again.out, "removed \"Evening\": done")) << again.out;
    expectExactly(watch(), {"Morning"});

    // A name found on neither side is a typo, not a playlist unticked already.
    const ToolRun typo = sync({"--untick", "Mornig"});
    EXPECT_EQ(typo.status, 1) << typo.out << typo.err;
    EXPECT_TRUE(has(typo.err, "no playlist \"Mornig\" on this computer or on the watch")) << typo.err;
    EXPECT_FALSE(has(typo.out, "already unticked")) << typo.out;
    expectExactly(watch(), {"Morning"});
}

// The disk of Morning's tracks goes away (renamed): the watch keeps every
// copy, and the row says why; back in place, nothing needs sending.
TEST_F(MusicLibrarySyncTest, ADiskThatWentAwayDeletesNothing) {
    ASSERT_EQ(sync(ticks({"Morning", "Evening", "Gym"})).status, 0);
    const WatchState first = watch();
    const std::string away = disk() + ".away";
    fs::rename(disk(), away);
    size_t before = server().requests().size();
    ToolRun run = sync(ticks({"Morning"}));
    fs::rename(away, disk());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const auto& line : enginetest::writesSince(server(), before))
        EXPECT_NE(line.rfind("DELETE", 0), 0u) << line << "\n" << run.out;
    EXPECT_EQ(watch().files, first.files);
    EXPECT_TRUE(has(run.out, "\"Morning\" waits: some of its songs are not found")) << run.out;

    before = server().requests().size();
    run = sync({});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(enginetest::writesSince(server(), before).empty());
    expectExactly(watch(), {"Morning", "Evening", "Gym"});
}

// A sync that fails on the web service or on the watch keeps the user's
// ticks: the next run, ticking nothing, completes it.
TEST_F(MusicLibrarySyncTest, AFailedSyncKeepsTheTicksForTheNextRun) {
    struct Case {
        const char* name;
        std::vector<std::string> proxy;  // none: straight to the server over TLS
        int siteStatus;                  // 0: the booking is answered as usual
        const char* says;
    };
    const Case cases[] = {
        {"booking refused: web service unavailable", {}, 503, "cannot be reached"},
        {"the watch goes away mid-upload",
         {"--methods", "PUT", "--path-contains", ".sbc", "--cut-after", "30000"},
         0,
         "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::removeBelow(server(), "/personal");
        ::unlink(settings_.c_str());
        std::unique_ptr<testsupport::dav::FaultProxy> proxy;
        if (!c.proxy.empty()) {
            proxy = server().startFaultProxy(server().httpPort(), c.proxy);
            ASSERT_TRUE(proxy);
        }
        if (c.siteStatus) {
            Json::Value fault;
            fault["path"] = std::string("/oktu/v1/") + Site::OktuService::EKCBCHJD_VOJLX_ID;
            fault["kind"] = "status";
            fault["status"] = c.siteStatus;
            fault["body"] = "";
            fault["times"] = -1;
            site().fault(fault);
        }
        ToolRun run = sync(ticks({"Evening", "Gym"}), proxy ? proxy->url() : "");
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(has(run.out, c.says)) << run.out;
        EXPECT_FALSE(has(run.out, "row \"Evening\": NotSelected")) << run.out;
        site().control("clear", Json::Value(Json::objectValue));
        proxy.reset();

        run = sync({});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.out, "uploaded \"Evening\": done")) << run.out;
        expectExactly(watch(), {"Evening", "Gym"});
    }
}

// A token file that is missing, is not a file, holds one line, or holds
// tokens the web service neither takes nor renews: a set-up error said with
// the file's path, the tokens never printed, the file left as it was, and
// not one write on the watch (though the run asks for an untick).
TEST_F(MusicLibrarySyncTest, AnUnusableTokenFileStopsTheRunBeforeTheWatchIsTouched) {
    ASSERT_EQ(sync(ticks({"Evening", "Gym"})).status, 0);
    const WatchState first = watch();
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file; "/": a folder in its place
        const char* says;
    };
    const Case cases[] = {
        {"missing", nullptr, "cannot read the token file "},
        {"a folder", "/", " is not a file"},
        {"one line", "expired-access\n", "the refresh token on its second"},
        {"expired, renewal refused", "expired-access\nexpired-refresh\n", "the web service refused the sign-in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = testsupport::makeTempDir("tokens") + "/tokens";
        if (c.content && std::string(c.content) == "/") {
            fs::create_directory(file);
        } else if (c.content) {
            testsupport::writeFile(file, c.content);
            ::chmod(file.c_str(), 0600);
        }
        auto args = command({"--untick", "Gym", "--playlist", "Morning"});
        *std::find(args.begin(), args.end(), tokens_) = file;
        const size_t before = server().requests().size();
        const Json::Value refreshesBefore = site().state()["refreshes"];
        const ToolRun run = testsupport::runTool("music-library", args);
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        EXPECT_TRUE(has(run.err, file)) << run.err;
        EXPECT_FALSE(has(run.err, "cannot be reached")) << run.err;
        for (const char* secret : {"expired-access", "expired-refresh", "e2e-access", "e2e-refresh"}) {
            EXPECT_FALSE(has(run.out, secret)) << secret;
            EXPECT_FALSE(has(run.err, secret)) << secret;
        }
        if (!c.content) {
            EXPECT_FALSE(fs::exists(file));
        } else if (*c.content != '/') {
            EXPECT_EQ(testsupport::readFile(file), c.content);
        }
        const bool askedTheService = site().state()["refreshes"] != refreshesBefore;
        EXPECT_EQ(askedTheService, std::string(c.says) == "the web service refused the sign-in");
        EXPECT_TRUE(enginetest::writesSince(server(), before).empty());
    }
    EXPECT_EQ(watch().files, first.files);
    expectExactly(watch(), {"Evening", "Gym"});
}

// A watch that stops answering mid-upload, its connections left open (our
// proxy gone silent): the sync fails within 90 s of the stall (a generous
// bound over the upload's three 25 s limits), says the watch stopped
// answering, its progress line said the transfer stalled, and the next sync
// repairs.
TEST_F(MusicLibrarySyncTest, AWatchThatStopsAnsweringFailsTheSyncWithin90Seconds) {
    auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "PUT", "--path-contains", ".sbc",
                                                                "--stall-after", "20000", "--silent-after-stall"});
    ASSERT_TRUE(proxy);
    std::vector<std::string> args = {testsupport::tool("music-library")};
    for (auto& a : command(ticks({"Evening"}), proxy->url())) args.push_back(a);
    const std::string log = testsupport::makeTempDir("out") + "/out.txt";
    auto child = ChildProcess::spawn(args, log);
    ASSERT_TRUE(child);
    proxy->waitForFault(std::chrono::seconds(120), [&] { return child->running(); });
    ASSERT_EQ(proxy->faults(), 1) << testsupport::readFile(log);
    for (int i = 0; i < 900 && child->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(child->running()) << "still running 90 s after the stall\n" << testsupport::readFile(log);
    EXPECT_EQ(child->wait(), 1) << testsupport::readFile(log);
    const std::string out = testsupport::readFile(log);
    EXPECT_TRUE(has(out, "sync failed: the watch stopped answering")) << out;
    EXPECT_TRUE(has(out, "stalled: nothing has moved for")) << out;
    proxy.reset();

    const ToolRun run = sync(ticks({"Evening"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    expectExactly(watch(), {"Evening"});
}

// The table of the watch's faults on this road, as `watch-music sync` runs
// it: each fault ridden out or its cause named, no partial track kept as
// whole, and a repair sync leaves the watch exact.
TEST_F(MusicLibrarySyncTest, EachFaultOfTheWatchIsRiddenOutOrNamedAndTheNextSyncRepairs) {
    // A short track in an M3U list of its own, so that the slowest link ends in reasonable time.
    const std::string bravo = testsupport::makeTempDir("short") + "/bravo.mp3";
    ASSERT_TRUE(audiotest::makeTone(bravo, 0.8, 44100, 2, "", {"-metadata", "title=Tone bravo"}));
    testsupport::writeFile(music_ + "/Bravo.m3u", "#EXTM3U\n#EXTINF:1,Tester - Tone bravo\n" + bravo + "\n");
    const std::string reference = audiotest::transcodedByTool(bravo);
    ASSERT_GT(reference.size(), 1000u);
    const std::string wrongKey = root_ + "/wrong.key";
    testsupport::writeFile(wrongKey, watchfaulttest::wrongKey(server().pskHex()) + "\n");
    ::chmod(wrongKey.c_str(), 0600);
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
                args = command(ticks({"Bravo"}), proxy->url());
                break;
            case watchfaulttest::WatchFault::Road::WrongKey:
                args = command(ticks({"Bravo"}));
                *std::find(args.begin(), args.end(), key_) = wrongKey;
                break;
            case watchfaulttest::WatchFault::Road::NothingListening:
                args = command(ticks({"Bravo"}),
                               "http://127.0.0.1:" + std::to_string(testsupport::dav::freeLoopbackPort()));
                break;
        }
        const ToolRun run = testsupport::runTool("music-library", args);
        const std::string said = run.out + run.err;
        EXPECT_EQ(run.status, fault.status) << said;
        if (!fault.says.empty()) {
            EXPECT_TRUE(has(said, fault.says)) << said;
        }
        EXPECT_FALSE(has(said, "full")) << said;
        if (fault.slow) {
            EXPECT_TRUE(watchfaulttest::progressMovedAboveZero(run.out)) << run.out;
        }
        watchfaulttest::expectNoPartialTrackKeptAsWhole(watch(), reference);
        proxy.reset();

        const ToolRun repair = sync(ticks({"Bravo"}));
        ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
        const WatchState state = watch();
        ASSERT_EQ(state.playlists.size(), 1u);
        const auto paths = enginetest::trackPaths(state.byName("Bravo"));
        ASSERT_EQ(paths.size(), 1u);
        EXPECT_TRUE(state.files.at(relative(paths[0])) == reference);
        EXPECT_EQ(state.files.size(), 5u) << "master, all tracks, the folder, its file and the track";
    }
}

TEST_F(MusicLibrarySyncTest, CtrlCDuringAnUploadEndsCleanlyAndTheNextSyncCompletes) {
    auto proxy = server().startFaultProxy(
        server().httpPort(), {"--methods", "PUT", "--path-contains", ".sbc", "--times", "1", "--stall-after", "20000"});
    ASSERT_TRUE(proxy);
    std::vector<std::string> args = {testsupport::tool("music-library")};
    for (auto& a : command(ticks({"Evening"}), proxy->url())) args.push_back(a);
    const std::string log = testsupport::makeTempDir("out") + "/out.txt";
    const size_t before = server().requests().size();
    auto child = ChildProcess::spawn(args, log);
    ASSERT_TRUE(child);
    ASSERT_TRUE(enginetest::awaitTrackUpload(server(), before, *child)) << testsupport::readFile(log);
    ASSERT_EQ(::kill(child->pid(), SIGINT), 0);
    EXPECT_EQ(child->wait(), 130) << testsupport::readFile(log);
    EXPECT_TRUE(has(testsupport::readFile(log), "sync cancelled")) << testsupport::readFile(log);

    const ToolRun run = sync(ticks({"Evening"}));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    expectExactly(watch(), {"Evening"});
}

// Every file in FOLDER with its bytes, by its path inside FOLDER.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = testsupport::readFile(entry.path().string());
    }
    return files;
}

// The paths whose bytes differ between BEFORE and AFTER (added and removed ones too).
template <class Files>
std::set<std::string> changed(const Files& before, const Files& after) {
    std::set<std::string> paths;
    for (const auto& [path, bytes] : before)
        if (!after.count(path) || after.at(path) != bytes) paths.insert(path);
    for (const auto& [path, bytes] : after)
        if (!before.count(path)) paths.insert(path);
    return paths;
}

// The home's data folder (the kept ReplayGain measurements), the settings
// and a store of user-made playlists on a small file system of the test's
// own, filled up once the first runs made their files. Each command that writes there then says its write
// failed, naming the file and why; one whose lost write loses the user's
// choice (a tick) fails, changing nothing on the watch; one that loses a
// cache entry only (a measured gain) does its work; and every old file there
// stays as it was, byte for byte.
TEST_F(MusicLibrarySyncTest, OnAFullDiskEachLostWriteIsSaidAndTheOldFilesStayWhole) {
    std::string whyNot;
    if (!testsupport::mountns::inOwnMounts(&whyNot)) GTEST_SKIP() << whyNot;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(dataHome);
    const std::string full = std::string(dataHome) + "/KorvexRudozed";
    fs::create_directories(full);
    const auto mount = testsupport::ScratchMount::make(full, 1 << 20, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    const std::string gains = full + "/TrackGains.json";
    const std::string settings = full + "/settings.plist";
    std::vector<std::string> args = command(ticks({"Morning"}));
    *std::find(args.begin(), args.end(), settings_) = settings;

    const std::string store = full + "/playlists.db";

    // The first runs make the files: a measured gain, a tick, a user-made playlist.
    const std::string out = testsupport::makeTempDir("sbc") + "/out.sbc";
    ToolRun made = testsupport::runTool("track-transcode", {"--replaygain", track("a"), out});
    ASSERT_EQ(made.status, 0) << made.err;
    made = testsupport::runTool("music-library", args);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    made = testsupport::runTool("music-library", {"--store", store, "make", "Walk", track("a")});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    for (const std::string& file : {gains, settings, store}) ASSERT_FALSE(testsupport::readFile(file).empty()) << file;
    ASSERT_TRUE(mount->fill(full + "/filler"));

    struct Case {
        const char* name;
        const char* tool;
        std::vector<std::string> args;
        int status;
        std::string lost;  // the file whose write is said lost
        std::string made;  // a file the command makes all the same; "" for none
    };
    std::vector<std::string> tickEvening = command(ticks({"Evening"}));
    *std::find(tickEvening.begin(), tickEvening.end(), settings_) = settings;
    std::vector<std::string> signIn = command(ticks({"Gym"}));
    *std::find(signIn.begin(), signIn.end(), settings_) = settings;
    *std::find(signIn.begin(), signIn.end(), "sync") = "sign-in";
    const Case cases[] = {
        {"a measured gain: a cache entry, the track is made",
         "track-transcode",
         {"--replaygain", track("b"), out},
         0,
         gains,
         out},
        {"a tick: the user's choice, the watch left as it was", "music-library", tickEvening, 1, settings, ""},
        {"a sign-in's tick and login", "music-library", signIn, 1, settings, ""},
        {"a user-made playlist", "music-library", {"--store", store, "make", "Run", track("b")}, 1, store, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = filesIn(full);
        const WatchState watched = watch();
        if (!c.made.empty()) fs::remove(c.made);
        const ToolRun run = testsupport::runTool(c.tool, c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        EXPECT_TRUE(has(run.err, c.lost) && has(run.err, "No space left on device")) << run.err;
        EXPECT_EQ(changed(before, filesIn(full)), std::set<std::string>());
        EXPECT_EQ(changed(watched.files, watch().files), std::set<std::string>());
        if (!c.made.empty()) {
            EXPECT_FALSE(testsupport::readFile(c.made).empty()) << c.made;
        }
    }
}

}  // namespace
