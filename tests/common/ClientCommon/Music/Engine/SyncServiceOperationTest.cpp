// The sync operation: its states, cancel and progress with a sender in
// memory, and whole playlist uploads against the real WebDAV server over
// TLS-PSK with tracks that ffmpeg makes in the test run, decoded and
// transcoded by the real audio chain; faults through our fault proxy.

#include "common/ClientCommon/Music/Engine/SyncServiceOperation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace enginetest;
using Music::SyncServiceOperation;
using testsupport::dav::DavServer;
using WebDav::Error;

// The reader supplies made-up bytes under the given hash, so the tests on states need neither
// audio files nor a decoder.
Music::LocalTrackPtr patternTrack(const std::string& title, const std::string& hash, uint64_t size) {
    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{meta(title), Music::TrackSourceInfo{"/music/" + title, ""}});
    builder.setReader(std::make_shared<PatternReader>(hash, size));
    return builder.buildLocalTrack();
}

// States, cancel and position with a sender in memory ------------------------

TEST(SyncServiceOperationTest, PrepareTwiceKeepsTheTree) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    auto local = localPlaylist("Mix", identity("P"), {{"a", patternTrack("a", "HA", 3000)}});
    auto op = SyncServiceOperation::createForUpload(local);
    // Without a playlist there is no operation; the factory returns null.
    EXPECT_FALSE(SyncServiceOperation::createForUpload(nullptr));
    EXPECT_TRUE(op->prepare(cache, sender));
    // False from a second call means that nothing new was prepared. The operation is still ready
    // to run, as the status below shows.
    EXPECT_FALSE(op->prepare(cache, sender));
    const auto status = op->getStatus();
    EXPECT_EQ(status.state, SyncServiceOperation::STATE_PREPARED);
    EXPECT_EQ(status.progress.total, 3000u);
    // Waiting tracks are listed by a key, not by title alone. The second entry of a playlist
    // further down is "0:b", so the leading 0 is not a position in the list.
    EXPECT_EQ(status.tracks.waitingTracks, std::set<std::string>{"0:a"});
}

TEST(SyncServiceOperationTest, InSyncFinishesAtOnceWithoutProgress) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    auto local = localPlaylist("Mix", identity("P"), {{"a", patternTrack("a", "HA", 3000)}});
    // The cache holds the same identity, content hash, size and title as the local playlist, so
    // the comparison finds nothing to send.
    cache->insertPlaylist(remotePlaylist("Mix", identity("P"), "/personal/f/playlist.jspf",
                                         {{"a", remoteTrack(meta("a"), "HA", "/personal/f/HA.sbc", 3000)}}));
    auto op = SyncServiceOperation::createForUpload(local);
    // False here means there is no work, not that something failed; execute below still returns no
    // error.
    EXPECT_FALSE(op->prepare(cache, sender));
    int calls = 0;
    EXPECT_FALSE(op->execute([&](const KX::Progress&) {
        ++calls;
        return KX::CONTINUE;
    }));
    // The callback must not be called even once, so a caller cannot count on a final progress
    // report for a playlist already in sync.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(op->getStatus().state, SyncServiceOperation::STATE_FINISHED);
    EXPECT_TRUE(sender->log.empty());
}

TEST(SyncServiceOperationTest, CancelBeforeAndDuringTheRunAndOnARemoval) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    auto local = localPlaylist("Mix", identity("P"),
                               {{"a", patternTrack("a", "HA", 3000)}, {"b", patternTrack("b", "HB", 3000)}});

    auto queued = SyncServiceOperation::createForUpload(local);
    // Cancelling before prepare finishes the operation at once, because there is no running work
    // to wait for.
    queued->cancel();
    EXPECT_EQ(queued->getStatus().state, SyncServiceOperation::STATE_FINISHED);
    EXPECT_EQ(queued->getStatus().error->code(), Error::CANCELLED);
    EXPECT_FALSE(queued->prepare(cache, sender));
    // execute returns no error on an operation that was cancelled earlier. The cancellation is
    // found in getStatus, so a caller who looks only at the return value would miss it.
    EXPECT_FALSE(queued->execute(nullptr));
    EXPECT_TRUE(sender->log.empty());

    auto running = SyncServiceOperation::createForUpload(local);
    running->prepare(cache, sender);
    std::optional<std::string> currentSeen;
    std::set<std::string> waitingSeen;
    // The callback runs inside execute and calls getStatus and cancel on the same operation, so
    // execute must not hold a lock those two need while it reports progress.
    auto error = running->execute([&](const KX::Progress& p) {
        // Past 1000 bytes the first 3000 byte track is still being sent. The test on currentSeen
        // makes the snapshot and the cancel happen once.
        if (p.completed > 1000 && !currentSeen) {
            const auto status = running->getStatus();
            currentSeen = status.tracks.currentTrack;
            waitingSeen = status.tracks.waitingTracks;
            running->cancel();
            EXPECT_TRUE(running->getStatus().cancelRequested);
        }
        // The callback goes on returning CONTINUE, so the stop can only come from cancel().
        return KX::CONTINUE;
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Error::CANCELLED);
    EXPECT_EQ(currentSeen, std::optional<std::string>("0:a"));
    EXPECT_EQ(waitingSeen, std::set<std::string>{"0:b"});
    const auto status = running->getStatus();
    EXPECT_EQ(status.state, SyncServiceOperation::STATE_FINISHED);
    // The request is cleared once the operation has finished; from then on the state and the error
    // tell what happened.
    EXPECT_FALSE(status.cancelRequested);
    EXPECT_FALSE(status.tracks.currentTrack);
    EXPECT_TRUE(status.tracks.waitingTracks.empty());
    // No line of the log may name HB.sbc, so the second track was not even attempted.
    EXPECT_EQ(std::count_if(sender->log.begin(), sender->log.end(),
                            [](const std::string& l) { return l.find("HB.sbc") != std::string::npos; }),
              0);

    // The identity Q keeps this playlist apart from P, which the earlier operations of this test
    // used with the same cache.
    auto remote = remotePlaylist("Mix", identity("Q"), "/personal/g/playlist.jspf",
                                 {{"a", remoteTrack(meta("a"), "HA", "/personal/g/HA.sbc", 3000)}});
    cache->insertPlaylist(remote);
    auto removal = SyncServiceOperation::createForDelete(remote);
    // Cancelling has no effect on a delete, either before or after prepare: the state stays as it
    // was and execute runs the removal to its end.
    removal->cancel();
    EXPECT_EQ(removal->getStatus().state, SyncServiceOperation::STATE_CREATED);
    EXPECT_TRUE(removal->prepare(cache, sender));
    removal->cancel();
    EXPECT_FALSE(removal->execute(nullptr));
    EXPECT_EQ(removal->getStatus().state, SyncServiceOperation::STATE_FINISHED);
}

TEST(SyncServiceOperationTest, FinishedOperationsAreReleased) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    auto local = localPlaylist("Mix", identity("P"),
                               {{"a", patternTrack("a", "HA", 3000)}, {"b", patternTrack("b", "HB", 3000)}});
    sender->putError = Error(Error::CONNECTION_ERROR);  // the tree stops before track b starts
    // A weak pointer watches the operation without keeping it alive.
    std::weak_ptr<SyncServiceOperation> weak;
    {
        auto op = SyncServiceOperation::createForUpload(local);
        weak = op;
        op->prepare(cache, sender);
        // The error is read without a check, so this line relies on the sender's failure reaching
        // the result.
        EXPECT_EQ(op->execute(nullptr)->code(), Error::CONNECTION_ERROR);
    }
    // Once op is gone nothing may hold the operation. A reference kept by the part of the tree
    // that never started would show up here.
    EXPECT_TRUE(weak.expired());
}

// Against the real server -----------------------------------------------------

class SyncOnWatchTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the server and the encoded tones are shared by its tests.
    // A failure is only noted here; SetUp acts on it.
    static void SetUpTestSuite() {
        // The raw pointer takes ownership from release(), and TearDownTestSuite deletes it. If the
        // server does not start it is null, and whyNot_ supplies the message for skipping.
        server_ = DavServer::start(&whyNot_).release();
        folder_ = new std::string(testsupport::makeTempDir("tracks"));
        made_ = true;
        // The tones last 3, 4 and 5 seconds, so the three files have different contents. After one
        // failure made_ stays false and the remaining calls are skipped.
        for (const auto& [name, seconds] : std::vector<std::pair<std::string, double>>{{"a", 3}, {"b", 4}, {"c", 5}})
            made_ = made_ && audiotest::makeTone(*folder_ + "/" + name + ".mp3", seconds, 44100, 2, "",
                                                 {"-metadata", "title=Tone " + name});
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // A server that cannot start skips the test, whereas tracks that could not be made fail
        // it.
        if (!server_) GTEST_SKIP() << whyNot_;
        ASSERT_TRUE(made_) << "ffmpeg could not make the tracks";
        // The server outlives each test, so whatever an earlier one left below /personal must go
        // first.
        removeBelow(*server_, "/personal");
    }

    static std::string track(const std::string& name) { return *folder_ + "/" + name + ".mp3"; }

    std::shared_ptr<WebDav::RequestsSender> sender(const std::string& url) {
        // The scheme of the URL decides on TLS, and the server's key is passed only for https. The
        // fault proxy's address can therefore use the same helper.
        const bool tls = url.rfind("https://", 0) == 0;
        auto connection = WebDav::Connection::createPtr(
            WebDav::ConnectionParams{url, tls ? server_->pskHex() : "", tls}, KXWebDavAPI::createPtr());
        // Connection and session are kept in the fixture until the test ends, since the caller is
        // given just the sender.
        connections_.push_back(connection);
        auto session = connection->createTransferSession();
        sessions_.push_back(session);
        return session->getSender();
    }

    Music::LocalPlaylistPtr load(const std::vector<std::string>& paths, const std::string& id = "MIX") {
        Music::LocalPlaylistInfo info;
        // The identity comes from the id, so loading again with the default id gives the same
        // playlist to the watch.
        info.description.identity = identity(id);
        info.description.name = "Mix " + id;
        info.description.sourceType = Music::ITUNES_SOURCE;
        // Only the path is filled in; the metadata is left empty for the loader and its provider.
        for (const auto& path : paths)
            info.tracksInfo.push_back({Music::TrackMetadata{}, Music::TrackSourceInfo{path, ""}});
        Music::LocalPlaylistLoader loader(KXLocalTrackMetadataProvider::createPtr(), readers_);
        return loader.deepLoadPlaylist(nullptr, info, {});
    }

    // A run as the sync service makes it: reload the watch, prepare, execute.
    std::optional<Error> sync(const std::shared_ptr<SyncServiceOperation>& op,
                              const std::shared_ptr<WebDav::RequestsSender>& through,
                              const KX::ProgressCallback& callback = {}) {
        // The new cache forgets earlier runs, so what an operation knows about the watch comes
        // from the server. It also replaces cache_, which means uploadedFolder answers for the
        // latest sync.
        cache_ = Music::PersonalMusicCache::createPtr();
        EXPECT_FALSE(cache_->reloadPlaylists(WebDav::API(through)).isError());
        // The result is ignored because false can simply mean that everything is in sync, in which
        // case execute returns without an error.
        op->prepare(cache_, through);
        return op->execute(callback);
    }

    // What track-transcode writes for FILE.
    static std::string transcoded(const std::string& file) {
        // Each call writes to a directory of its own, so the outputs of several files cannot
        // overwrite one another.
        const std::string out = testsupport::makeTempDir("sbc") + "/out.sbc";
        EXPECT_EQ(audiotest::run({testsupport::tool("track-transcode"), file, out}), 0);
        return testsupport::readFile(out);
    }

    // Whether any track file of content HASH lies on the server.
    bool holdsFile(const std::string& hash) {
        // The file's length is not looked at, so a partly uploaded file counts as held too.
        for (const auto& [path, bytes] : filesBelow(*server_, "/personal"))
            if (path.find(hash + ".sbc") != std::string::npos) return true;
        return false;
    }

    std::string uploadedFolder(const Music::LocalPlaylistPtr& local) {
        // The pending copy holds the playlist only after a sync has reached it; otherwise the
        // result is an empty string.
        auto remote = cache_->getPendingPlaylist(local->getId());
        return remote ? remote->getPath().getParent().toString() : std::string();
    }

    static DavServer* server_;
    static std::string whyNot_;
    static std::string* folder_;
    static bool made_;
    std::shared_ptr<KXTrackReaderProvider> readers_ = KXTrackReaderProvider::createPtr();
    Music::PersonalMusicCachePtr cache_;
    std::vector<std::shared_ptr<WebDav::Connection>> connections_;
    std::vector<std::shared_ptr<WebDav::Session>> sessions_;
};

DavServer* SyncOnWatchTest::server_ = nullptr;
std::string SyncOnWatchTest::whyNot_;
std::string* SyncOnWatchTest::folder_ = nullptr;
bool SyncOnWatchTest::made_ = false;

TEST_F(SyncOnWatchTest, FirstSyncSendsEachContentOnceAsSBCThenNothingIsLeftToDo) {
    // b is listed twice to test that its content is sent once, and the last path names a file that
    // does not exist.
    auto local = load({track("a"), track("b"), track("b"), *folder_ + "/missing.mp3"});
    ASSERT_TRUE(local);
    const auto tls = sender(server_->httpsURL());
    // The number of requests so far marks the starting point, so that writesSince below leaves out
    // the clearing done in SetUp.
    const size_t before = server_->requests().size();
    EXPECT_FALSE(sync(SyncServiceOperation::createForUpload(local), tls));

    const std::string folder = uploadedFolder(local);
    ASSERT_FALSE(folder.empty());
    const auto& items = local->getContent().getItems();
    // The items follow the order of the paths given to load: 0 is a, 1 is b, 2 is b again.
    const std::string hashA = items[0]->track->getHash(), hashB = items[1]->track->getHash();
    // filesBelow gives paths relative to /personal, so the ten characters of "/personal/" are cut
    // off: "/personal/x" becomes "x".
    const std::string name = folder.substr(std::string("/personal/").size());
    const auto files = filesBelow(*server_, "/personal");
    std::set<std::string> names;
    for (const auto& [path, bytes] : files) names.insert(path);
    // The complete set is compared, so a stray file fails the test just as a missing one does.
    // Nothing appears for missing.mp3.
    EXPECT_EQ(names, (std::set<std::string>{name + "/", name + "/" + hashA + ".sbc", name + "/" + hashB + ".sbc",
                                            name + "/playlist.jspf", "playlist.jspf", "playlists.jspf"}));
    // The bytes the watch holds are the audio chain's own output.
    EXPECT_EQ(files.at(name + "/" + hashA + ".sbc"), transcoded(track("a")));
    EXPECT_EQ(files.at(name + "/" + hashB + ".sbc"), transcoded(track("b")));
    // The size the track announces must equal the real length of the transcoded file, because a
    // file on the watch is judged whole or broken off by that size.
    EXPECT_EQ(files.at(name + "/" + hashA + ".sbc").size(), items[0]->track->getSize());
    const std::string decodeDir = testsupport::makeTempDir("dec");
    EXPECT_FALSE(audiotest::sbcDecode(server_->diskPath(folder + "/" + hashA + ".sbc"), decodeDir).empty());
    // Both entries of the twice-added track name the one file.
    const std::string playlistFile = files.at(name + "/playlist.jspf");
    size_t count = 0;
    for (size_t at = playlistFile.find(hashB + ".sbc"); at != std::string::npos;
         at = playlistFile.find(hashB + ".sbc", at + 1))
        ++count;
    // At least two, not exactly two, so the playlist file may mention the name in other places as
    // well.
    EXPECT_GE(count, 2u);

    // The folder, then the playlist files in their desired state (master,
    // all tracks, the playlist's own), then the tracks one after the other.
    const auto written = writesSince(*server_, before);
    // Gives the index of the first matching line, or written.size() when there is none.
    auto at = [&](const std::string& line) {
        return std::find(written.begin(), written.end(), line) - written.begin();
    };
    const std::string playlistPut = "PUT " + folder + "/playlist.jspf";
    // A missing line would get the largest index and could pass as the later side of a comparison.
    // These two checks and the one on the last track rule that out.
    ASSERT_LT(at("MKCOL " + folder), static_cast<long>(written.size()));
    ASSERT_LT(at(playlistPut), static_cast<long>(written.size()));
    EXPECT_LT(at("MKCOL " + folder), at("PUT /personal/playlists.jspf"));
    EXPECT_LT(at("PUT /personal/playlists.jspf"), at("PUT /personal/playlist.jspf"));
    EXPECT_LT(at("PUT /personal/playlist.jspf"), at(playlistPut));
    EXPECT_LT(at(playlistPut), at("PUT " + folder + "/" + hashA + ".sbc"));
    EXPECT_LT(at("PUT " + folder + "/" + hashA + ".sbc"), at("PUT " + folder + "/" + hashB + ".sbc"));
    EXPECT_LT(at("PUT " + folder + "/" + hashB + ".sbc"), static_cast<long>(written.size()));
    EXPECT_EQ(std::count(written.begin(), written.end(), "PUT " + folder + "/" + hashB + ".sbc"), 1);
    // rfind with position 0 finds the text only at the start of the line, so npos means that the
    // line is not a deletion.
    for (const auto& line : written) EXPECT_EQ(line.rfind("DELETE", 0), std::string::npos) << line;

    // A second sync with nothing changed writes nothing.
    const size_t second = server_->requests().size();
    auto again = SyncServiceOperation::createForUpload(local);
    EXPECT_FALSE(sync(again, tls));
    EXPECT_TRUE(writesSince(*server_, second).empty());
    // Names and bytes are both compared, so a file rewritten with other content would be noticed
    // as well.
    EXPECT_EQ(filesBelow(*server_, "/personal"), files);

    // Removal takes the folder and the master's entry.
    auto removal = SyncServiceOperation::createForDelete(cache_->getPendingPlaylist(local->getId()));
    // The remote playlist was taken from the old cache_ before sync replaces it; the operation
    // keeps its own hold on it.
    EXPECT_FALSE(sync(removal, tls));
    const auto after = filesBelow(*server_, "/personal");
    EXPECT_FALSE(after.count(name + "/"));
    // at() also requires that the master file still exists, so removing a playlist must not remove
    // the master.
    EXPECT_EQ(after.at("playlists.jspf").find(name), std::string::npos);
}

TEST_F(SyncOnWatchTest, ABrokenOffTrackFileIsRepairedByTheNextSync) {
    auto local = load({track("a"), track("c")});
    const auto tls = sender(server_->httpsURL());
    EXPECT_FALSE(sync(SyncServiceOperation::createForUpload(local), tls));
    const std::string folder = uploadedFolder(local);
    // Index 1 is track c, the second path given to load.
    const std::string file = folder + "/" + local->getContent().getItems()[1]->track->getHash() + ".sbc";
    const std::string whole = testsupport::readFile(server_->diskPath(file));
    // Makes sure there is a real file to cut, so that half of it is truly shorter than the whole.
    ASSERT_GT(whole.size(), 1000u);
    server_->putFile(file, whole.substr(0, whole.size() / 2));  // what a dropped link leaves

    const size_t before = server_->requests().size();
    // sync reloads the watch and so meets the shortened file; the operation then sends it again in
    // full.
    EXPECT_FALSE(sync(SyncServiceOperation::createForUpload(local), tls));
    EXPECT_EQ(testsupport::readFile(server_->diskPath(file)), whole);
    const auto written = writesSince(*server_, before);
    // One PUT in the second run shows that the file was replaced in a single upload.
    EXPECT_EQ(std::count(written.begin(), written.end(), "PUT " + file), 1);
}

TEST_F(SyncOnWatchTest, CancelledMidUploadThenRepaired) {
    auto local = load({track("a"), track("b"), track("c")});
    const auto tls = sender(server_->httpsURL());
    auto op = SyncServiceOperation::createForUpload(local);
    auto error = sync(op, tls, [&](const KX::Progress& p) {
        // The condition stays true after the first hit, so cancel may be called several times and
        // has to bear that.
        if (p.completed > 20000) op->cancel();
        return KX::CONTINUE;
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Error::CANCELLED);
    // Index 2 is c, the last track. Tracks go up one after the other, so after a cancel this early
    // it must not be on the server.
    const std::string lastHash = local->getContent().getItems()[2]->track->getHash();
    EXPECT_FALSE(holdsFile(lastHash));

    EXPECT_FALSE(sync(SyncServiceOperation::createForUpload(local), tls));
    const std::string folder = uploadedFolder(local);
    for (const char* name : {"a", "b", "c"}) {
        // The letter gives the index: 'a' - 'a' is 0, 'b' is 1 and 'c' is 2, in the order the
        // paths were loaded.
        const auto& item = local->getContent().getItems()[name[0] - 'a'];
        EXPECT_EQ(testsupport::readFile(server_->diskPath(folder + "/" + item->track->getHash() + ".sbc")),
                  transcoded(track(name)))
            << name;
    }
}

TEST_F(SyncOnWatchTest, FaultsMidPutEndTheRunAndTheNextSyncRepairs) {
    struct Case {
        const char* name;
        std::vector<std::string> proxyArgs;
        std::vector<Error::CODE> accepted;
    };
    const std::vector<Case> cases = {
        // Every track's body is cut off, also on the sender's retries. A link
        // dropped while a body is sent may read as a full watch (the watch may
        // close the connection when full); telling the two apart is left to
        // the sync service, which probes the connection first.
        {"cut",
         {"--methods", "PUT", "--path-contains", ".sbc", "--cut-after", "30000"},
         {Error::OUT_OF_SPACE, Error::COMMUNICATION_ERROR, Error::CONNECTION_ERROR}},
        {"507",
         {"--methods", "PUT", "--path-contains", ".sbc", "--times", "1", "--answer", "507"},
         {Error::OUT_OF_SPACE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp clears the server once per test and not once per case, so files of the previous
        // case have to be removed here.
        removeBelow(*server_, "/personal");
        auto local = load({track("a"), track("b")});
        // The proxy stands before the plain HTTP port, and its address is used without TLS; the
        // faults are chosen by method and path.
        auto proxy = server_->startFaultProxy(server_->httpPort(), c.proxyArgs);
        ASSERT_TRUE(proxy);
        auto op = SyncServiceOperation::createForUpload(local);
        auto error = sync(op, sender(proxy->url()));
        ASSERT_TRUE(error);
        // The code has to be one of those the case accepts, and the error's name is printed if it
        // is not.
        EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), error->code()), c.accepted.end()) << error->name();
        // The second track must not be there at all: the error on the first ends the run and does
        // not move on to the next file.
        EXPECT_FALSE(holdsFile(local->getContent().getItems()[1]->track->getHash()));  // the run stopped

        // The repair goes straight to the server over TLS and not through the proxy, so the fault
        // cannot strike again.
        EXPECT_FALSE(sync(SyncServiceOperation::createForUpload(local), sender(server_->httpsURL())));
        for (const char* name : {"a", "b"}) {
            const auto& item = local->getContent().getItems()[name[0] - 'a'];
            EXPECT_EQ(
                testsupport::readFile(server_->diskPath(uploadedFolder(local) + "/" + item->track->getHash() + ".sbc")),
                transcoded(track(name)))
                << name;
        }
    }
}

}  // namespace
