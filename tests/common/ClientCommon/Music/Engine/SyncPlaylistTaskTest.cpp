// The playlist's task tree over a sender in memory: the order of its work,
// deduplication of uploads and deletions, what each entry of the playlist
// names after a success, a failure and a full watch, and the mended cases (a
// broken-off file, content already on the watch for another entry).

#include "common/ClientCommon/Music/Engine/SyncPlaylistTask.h"
#include "common/ClientCommon/Music/Engine/Utils.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"

namespace {

using namespace enginetest;
using Music::SyncPlaylistTask;
using R = KX::Task::ExecutionResult;

// Title and hash are set separately, so tracks with different titles can share content. The
// default of 3000 bytes matches most remote tracks below; a smaller remote size stands for a
// broken-off file.
Music::LocalTrackPtr track(const std::string& title, const std::string& hash, uint64_t size = 3000) {
    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{meta(title), Music::TrackSourceInfo{"/music/" + title + ".mp3", ""}});
    builder.setReader(std::make_shared<PatternReader>(hash, size));
    return builder.buildLocalTrack();
}

// Keeps the log's order and filters by prefix, so a line such as "measure Ha", which readers can
// add to the same log, does not disturb the comparison.
std::vector<std::string> writes(const FakeSender& sender) {
    std::vector<std::string> out;
    for (const auto& line : sender.log)
        if (line.rfind("PUT ", 0) == 0 || line.rfind("DELETE ", 0) == 0) out.push_back(line);
    return out;
}

// Entry paths of PLAYLIST in order ("" for an empty entry).
std::vector<std::string> entryPaths(const Music::RemotePlaylistPtr& playlist) {
    std::vector<std::string> out;
    // A null playlist gives an empty list, the same result as a playlist without entries. Tests
    // that must tell them apart check the pointer itself.
    if (!playlist) return out;
    for (const auto& item : playlist->getContent().getItems())
        out.push_back(item->track ? item->track->getPath().toString() : "");
    return out;
}

// A reader whose ReplayGain preparations (queued measurements) are noted in LOG.
class MeasuredReader : public PatternReader {
public:
    // The reader writes through a plain pointer, so the log must outlive it. The size is fixed at
    // 3000 bytes.
    MeasuredReader(const std::string& hash, std::vector<std::string>* log)
        : PatternReader(hash, 3000), hash_(hash), log_(log) {}

protected:
    // The note goes to the log as soon as a preparation is asked for. When that log is also the
    // sender's, the order of measurements and uploads can be read from one list.
    std::shared_ptr<Music::ReplayGainPreparation> doPrepareReplayGain() const override {
        log_->push_back("measure " + hash_);
        return std::make_shared<Music::ReplayGainPreparation>();
    }

private:
    const std::string hash_;
    std::vector<std::string>* log_;
};

class SyncPlaylistTaskTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so sender and cache start fresh and no
    // test sees another's files.
    std::shared_ptr<FakeSender> sender = std::make_shared<FakeSender>();
    Music::PersonalMusicCachePtr cache = Music::PersonalMusicCache::createPtr();
    Music::PlaylistIdentity id = identity("P1");
};

TEST_F(SyncPlaylistTaskTest, NewPlaylistWithADuplicateAndAnUnreadableTrack) {
    auto a = track("a", "HA", 3000);
    auto b = track("b", "HB", 2000);
    // Same hash and size as b under another title: a second entry, but not a second file.
    auto b2 = track("b again", "HB", 2000);
    // This track has an empty hash, no size and a decode failure, so it cannot be uploaded and
    // must not stop the others.
    auto broken = localTrack(meta("broken"), "", 0, Music::TrackReader::kCannotDecode);
    auto local = localPlaylist("Mix", id, {{"a", a}, {"b", b}, {"b2", b2}, {"x", broken}});
    // A null remote side makes this a playlist that is new to the watch.
    auto task = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(local, nullptr), cache, sender);
    ASSERT_TRUE(task);
    const std::string path = task->getPlaylistPath().toString();
    ASSERT_TRUE(Music::Utils::Personal::isPlaylistFilePath(task->getPlaylistPath())) << path;
    const std::string folder = task->getPlaylistPath().getParent().toString();
    // The content HA counts 3000 and HB 2000; b2 adds nothing because its bytes are already
    // counted under b.
    EXPECT_EQ(task->progress().total, 5000u);  // each content once
    EXPECT_EQ(task->getTrackTasks().size(), 3u);

    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    const std::vector<std::string> expected = {
        // desired state before any track
        "PUT /personal/playlists.jspf", "PUT /personal/playlist.jspf", "PUT " + path,
        "PUT " + folder + "/HA.sbc",    "PUT " + folder + "/HB.sbc",
    };
    const auto seen = writes(*sender);
    // This must hold before the range below is taken, as begin() + expected.size() would otherwise
    // run past the end.
    ASSERT_GE(seen.size(), expected.size());
    // Only the leading writes are compared, so later updates of the playlist files are allowed.
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + expected.size()), expected);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "PUT " + folder + "/HB.sbc"), 1);
    EXPECT_EQ(sender->files[folder + "/HA.sbc"].size(), 3000u);
    EXPECT_EQ(entryPaths(task->getCurrentPaylist()),
              (std::vector<std::string>{folder + "/HA.sbc", folder + "/HB.sbc",
                                        folder + "/HB.sbc"}));  // the unreadable one is left out
    // The pointers are equal: the cache's pending entry is the very object the task reports as its
    // current playlist.
    EXPECT_EQ(cache->getPendingPlaylist(local->getId()), task->getCurrentPaylist());
}

// Each upload queues its own track's measurement, then those of the next two
// uploads, before it sends: the next tracks are measured while it uploads.
TEST_F(SyncPlaylistTaskTest, EachUploadQueuesItsMeasurementAndTheNextTwo) {
    std::vector<LocalEntry> tracks;
    // Four tracks are enough to show the window of three both full and shrinking at the end of the
    // playlist.
    for (const std::string name : {"a", "b", "c", "d"}) {
        Music::LocalTrack::Builder builder;
        builder.setLocalInfo(Music::LocalTrackInfo{meta(name), Music::TrackSourceInfo{"/music/" + name + ".mp3", ""}});
        // The readers note into the sender's own log, which puts measurements and PUT lines into
        // one sequence.
        builder.setReader(std::make_shared<MeasuredReader>("H" + name, &sender->log));
        tracks.push_back({name, builder.buildLocalTrack()});
    }
    auto task = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(localPlaylist("Mix", id, tracks), nullptr),
                                             cache, sender);
    ASSERT_TRUE(task);
    const std::string folder = task->getPlaylistPath().getParent().toString();
    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    std::vector<std::string> seen;
    // Playlist files are filtered out, leaving the measurements and the track uploads.
    for (const auto& line : sender->log)
        if (line.rfind("measure ", 0) == 0 || (line.rfind("PUT ", 0) == 0 && line.find(".sbc") != std::string::npos))
            seen.push_back(line);
    const std::string put = "PUT " + folder + "/H";
    // Uploading a asks for a, b and c; b asks for b, c and d; c has just d after it; d asks for
    // itself alone. The log notes requests, so Hc appears three times although it is one track.
    EXPECT_EQ(seen, (std::vector<std::string>{"measure Ha", "measure Hb", "measure Hc", put + "a.sbc",  //
                                              "measure Hb", "measure Hc", "measure Hd", put + "b.sbc",  //
                                              "measure Hc", "measure Hd", put + "c.sbc",                //
                                              "measure Hd", put + "d.sbc"}));
}

TEST_F(SyncPlaylistTaskTest, ContentAlreadyOnTheWatchIsNamedNotUploaded) {
    const std::string folder = "/personal/f";
    auto onWatch = remoteTrack(meta("a"), "HA", folder + "/HA.sbc", 3000);
    auto remote = remotePlaylist("Mix", id, folder + "/playlist.jspf", {{"a", onWatch}});
    // The watch knows one entry with content HA, while the local playlist has two. The second
    // needs an entry in the playlist file but no bytes.
    auto local = localPlaylist("Mix", id, {{"a", track("a", "HA")}, {"a2", track("a2", "HA")}});
    auto task = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(local, remote), cache, sender);
    // Progress counts track bytes to send, and here there are none even though playlist files may
    // still be written.
    EXPECT_EQ(task->progress().total, 0u);
    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    // The search covers deletions as well as uploads, so the existing track file must be left
    // entirely alone.
    for (const auto& line : writes(*sender)) EXPECT_EQ(line.find(".sbc"), std::string::npos) << line;
    EXPECT_EQ(entryPaths(task->getCurrentPaylist()),
              (std::vector<std::string>{folder + "/HA.sbc", folder + "/HA.sbc"}));
}

TEST_F(SyncPlaylistTaskTest, TheTargetFileIsKeptWhenAnOldCopyLiesElsewhere) {
    const std::string folder = "/personal/f";
    // This file already lies where an upload of HA would go, the folder plus hash plus ".sbc", but
    // its title differs from the local one. Changed metadata must not cost the file.
    auto atTarget = remoteTrack(meta("old title"), "HA", folder + "/HA.sbc", 3000);
    auto elsewhere = remoteTrack(meta("a2"), "HA", folder + "/old.sbc", 3000);
    auto remote = remotePlaylist("Mix", id, folder + "/playlist.jspf", {{"a", atTarget}, {"a2", elsewhere}});
    auto local = localPlaylist("Mix", id, {{"a", track("a", "HA")}, {"a2", track("a2", "HA")}});
    auto task = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(local, remote), cache, sender);
    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    const auto seen = writes(*sender);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "DELETE " + folder + "/HA.sbc"), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "PUT " + folder + "/HA.sbc"), 0);
    // Each entry goes on naming the copy it had, so a2 stays with old.sbc and is not redirected to
    // the target file.
    EXPECT_EQ(entryPaths(task->getCurrentPaylist()),
              (std::vector<std::string>{folder + "/HA.sbc", folder + "/old.sbc"}));
}

TEST_F(SyncPlaylistTaskTest, ABrokenOffFileIsSentAgain) {
    const std::string folder = "/personal/f";
    // Same hash as the local track but 1200 of 3000 bytes, so only the size reveals that the file
    // is incomplete.
    auto shortFile = remoteTrack(meta("a"), "HA", folder + "/HA.sbc", 1200);
    auto remote = remotePlaylist("Mix", id, folder + "/playlist.jspf", {{"a", shortFile}});
    auto local = localPlaylist("Mix", id, {{"a", track("a", "HA", 3000)}});
    auto merged = Music::MergedPlaylist::create(local, remote);
    EXPECT_EQ(merged->getSyncStatus(), Music::SyncStatus::TO_UPDATE);
    EXPECT_EQ(merged->getTracks().front()->getSyncStatus(), Music::SyncStatus::TO_UPLOAD);
    auto task = SyncPlaylistTask::createTask(merged, cache, sender);
    // The whole file is sent again, so the total is 3000 and not the missing 1800.
    EXPECT_EQ(task->progress().total, 3000u);
    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    EXPECT_EQ(sender->files[folder + "/HA.sbc"].size(), 3000u);
    const auto current = task->getCurrentPaylist();
    ASSERT_TRUE(current);
    // The entry must carry the new size; with the old 1200 the next comparison would take the file
    // for broken off again.
    EXPECT_EQ(current->getContent().getItems().front()->track->getSize(), 3000u);

    // A whole file of the same content is in sync.
    auto whole = remotePlaylist("Mix", id, folder + "/playlist.jspf",
                                {{"a", remoteTrack(meta("a"), "HA", folder + "/HA.sbc", 3000)}});
    EXPECT_EQ(Music::MergedPlaylist::create(local, whole)->getSyncStatus(), Music::SyncStatus::IN_SYNC);
}

TEST_F(SyncPlaylistTaskTest, RemovedTrackAndRemovedPlaylist) {
    const std::string folder = "/personal/f";
    auto keep = remoteTrack(meta("a"), "HA", folder + "/HA.sbc", 3000);
    auto gone = remoteTrack(meta("b"), "HB", folder + "/HB.sbc", 3000);
    auto remote = remotePlaylist("Mix", id, folder + "/playlist.jspf", {{"a", keep}, {"b", gone}});
    auto local = localPlaylist("Mix", id, {{"a", track("a", "HA")}});
    // HB is on the remote side alone, so the merge turns it into a deletion, while HA matches and
    // keeps its file.
    auto task = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(local, remote), cache, sender);
    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    auto seen = writes(*sender);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "DELETE " + folder + "/HB.sbc"), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "DELETE " + folder + "/HA.sbc"), 0);
    EXPECT_EQ(entryPaths(task->getCurrentPaylist()), std::vector<std::string>{folder + "/HA.sbc"});

    // The first run's writes are cleared so that seen.front() below is the first write of the
    // removal.
    sender->log.clear();
    // A null local side means the whole playlist is to go. The task then has no tracks to upload.
    auto removal = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(nullptr, remote), cache, sender);
    EXPECT_TRUE(removal->getTrackTasks().empty());
    EXPECT_EQ(removal->execute(nullptr), R::RESULT_SUCCESS);
    seen = writes(*sender);
    ASSERT_FALSE(seen.empty());
    // The playlist's own file is deleted before anything else is written.
    EXPECT_EQ(seen.front(), "DELETE " + folder + "/playlist.jspf");
    EXPECT_FALSE(removal->getCurrentPaylist());
    EXPECT_FALSE(cache->getPendingPlaylist(remote->getId()));
}

TEST_F(SyncPlaylistTaskTest, AFailedTrackStaysEmptyAFullWatchStopsTheTree) {
    auto local = localPlaylist("Mix", id, {{"a", track("a", "HA")}, {"b", track("b", "HB")}, {"c", track("c", "HC")}});
    sender->putError = WebDav::Error(WebDav::Error::TRANSFER_ERROR);
    // The fault strikes 1000 bytes into a 3000 byte track, so the upload has begun when it fails.
    sender->failAfter = 1000;
    auto task = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(local, nullptr), cache, sender);
    const std::string folder = task->getPlaylistPath().getParent().toString();
    // A transfer error costs only the track it hits. HA's entry stays empty, HB and HC are still
    // sent, and the tree as a whole counts as a success.
    EXPECT_EQ(task->execute(nullptr), R::RESULT_SUCCESS);
    EXPECT_EQ(entryPaths(task->getCurrentPaylist()),
              (std::vector<std::string>{"", folder + "/HB.sbc", folder + "/HC.sbc"}));
    // The sender holds no leftover of the failed upload, which agrees with the empty entry.
    EXPECT_FALSE(sender->files.count(folder + "/HA.sbc"));

    // A sender and a cache of its own keep the files and the pending playlist of the first run out
    // of this one.
    auto full = std::make_shared<FakeSender>();
    full->putError = WebDav::Error(WebDav::Error::OUT_OF_SPACE);
    full->failAfter = 1000;
    auto cache2 = Music::PersonalMusicCache::createPtr();
    auto stopped = SyncPlaylistTask::createTask(Music::MergedPlaylist::create(local, nullptr), cache2, full);
    // A full watch is fatal for the tree, unlike the transfer error above, since the tracks that
    // follow would not fit either.
    EXPECT_EQ(stopped->execute(nullptr), R::RESULT_FATAL_FAILURE);
    EXPECT_EQ(stopped->getError()->code(), WebDav::Error::OUT_OF_SPACE);
    const auto seen = writes(*full);
    // Attempts are counted, not successes: the PUT of HA is in the log, and those of HB and HC
    // must not be.
    EXPECT_EQ(std::count_if(
                  seen.begin(), seen.end(),
                  [](const std::string& l) { return l.find(".sbc") != std::string::npos && l.rfind("PUT", 0) == 0; }),
              1);
    // Nothing was achieved: the pending copy holds no playlist.
    EXPECT_FALSE(stopped->getCurrentPaylist());
    EXPECT_FALSE(cache2->getPendingPlaylist(local->getId()));
}

}  // namespace
