// The sync run's queue: which operations a plan makes and which it takes
// over, their order, the run's progress, and the storage bookings, with
// operations prepared against a sender in memory.

#include "common/ClientCommon/Music/Engine/SyncOperationQueue.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"

namespace {

using namespace enginetest;
using Music::SyncOperationQueue;
using Music::SyncServiceOperation;
using Music::SyncServiceParams;
using WebDav::Error;

// The content key is "H" plus the title, so two tracks made with one title and size share their
// content, while different titles stand for different content.
Music::LocalTrackPtr sizedTrack(const std::string& title, uint64_t size) {
    Music::LocalTrack::Builder builder;
    builder.setLocalInfo(Music::LocalTrackInfo{meta(title), Music::TrackSourceInfo{"/music/" + title, ""}});
    builder.setReader(std::make_shared<PatternReader>("H" + title, size));
    return builder.buildLocalTrack();
}

// Calls with the same id give playlists of one identity but separate objects. A test that needs
// the very same local object must keep the returned pointer, because the queue tells the two cases
// apart.
Music::LocalPlaylistPtr upload(const std::string& id, uint64_t size = 100) {
    return localPlaylist(id, identity(id), {{"t" + id, sizedTrack(id, size)}});
}

// The counterpart of upload(id) on the watch: same identity, same content key "H" plus id, and a
// size of 100 that equals upload's default.
Music::RemotePlaylistPtr onWatch(const std::string& id) {
    return remotePlaylist(id, identity(id), "/personal/" + id + "/playlist.jspf",
                          {{"t" + id, remoteTrack(meta(id), "H" + id, "/personal/" + id + "/H" + id + ".sbc", 100)}});
}

// "U:id" for an upload, "D:id" for a delete.
std::vector<std::string> describe(const SyncOperationQueue::Operations& operations) {
    std::vector<std::string> out;
    // Operations are read in queue order and dereferenced unchecked, so a comparison with the
    // result tests order as well as membership, and the list must hold no null.
    for (const auto& operation : operations)
        out.push_back(std::string(operation->isUpload() ? "U:" : "D:") + operation->getPlaylistId());
    return out;
}

// getPlaylistId gives the identity's unique identifier and not the short name used in the tests,
// so expected strings have to go through here.
std::string idOf(const std::string& name) { return identity(name).uniqueIdentifier_; }

// Plans -------------------------------------------------------------------------

TEST(SyncOperationQueueTest, PlansMakeDeletesFirstAndOneOperationPerPlaylist) {
    // A exists on both sides, B only locally and C only on the watch, which lets the cases below
    // mix uploads, deletes and the conflict between them.
    const auto a = upload("A"), b = upload("B");
    const auto ra = onWatch("A"), rc = onWatch("C");
    struct Case {
        const char* name;
        SyncServiceParams plan;
        std::vector<std::string> expected;
    } cases[] = {
        {"uploads after deletes", {{rc}, {b, a}}, {"D:" + idOf("C"), "U:" + idOf("B"), "U:" + idOf("A")}},
        {"a playlist in both lists is only deleted", {{ra}, {a, b}}, {"D:" + idOf("A"), "U:" + idOf("B")}},
        {"repeats and nulls are skipped", {{rc, nullptr, rc}, {nullptr, b, b}}, {"D:" + idOf("C"), "U:" + idOf("B")}},
        {"an empty plan empties the queue", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing is running and nothing waits, so the outcome depends on the plan alone.
        EXPECT_EQ(describe(SyncOperationQueue::buildOperations(c.plan, nullptr, {})), c.expected);
    }
}

TEST(SyncOperationQueueTest, AnUnchangedPlanKeepsTheWaitingOperations) {
    const auto a = upload("A");
    const auto rc = onWatch("C");
    const SyncServiceParams plan{{rc}, {a}};
    // Deletes come first, so first[0] is the delete of C and first[1] the upload of A. The index
    // checks below rest on this order.
    const auto first = SyncOperationQueue::buildOperations(plan, nullptr, {});
    const auto second = SyncOperationQueue::buildOperations(plan, nullptr, first);
    ASSERT_EQ(second.size(), 2u);
    // Pointers are compared on purpose: a rebuilt operation would give the same describe() text,
    // but it would not be the waiting one.
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], first[1]);

    // A newer local object of A is a new upload; a plan that deletes A does
    // not take the waiting upload over.
    const auto newer = SyncOperationQueue::buildOperations({{rc}, {upload("A")}}, nullptr, first);
    // Index 1 is the upload in both lists, since the delete of C still leads. Both would read as
    // an upload of A, yet the new local object demands a new operation.
    EXPECT_NE(newer[1], first[1]);
    // This plan no longer names C, so its waiting delete is dropped too and a single operation
    // remains.
    const auto deleted = SyncOperationQueue::buildOperations({{onWatch("A")}, {}}, nullptr, first);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_FALSE(deleted[0]->isUpload());
    EXPECT_NE(deleted[0], first[1]);
    // A waiting delete is taken over.
    const auto again = SyncOperationQueue::buildOperations({{onWatch("C")}, {}}, nullptr, first);
    // onWatch("C") is a new remote object here, so a waiting delete is matched by its playlist,
    // whereas a waiting upload is matched by its local object.
    EXPECT_EQ(again[0], first[0]);
}

TEST(SyncOperationQueueTest, TheRunningOperationStandsForItsOwnPlaylist) {
    const auto a = upload("A");
    // The running operation is handed over separately from the waiting list, which stays empty in
    // this test; whatever comes back is therefore newly made.
    const auto running = SyncServiceOperation::createForUpload(a);
    // The same object: nothing more. A newer object: a second upload after it.
    EXPECT_TRUE(SyncOperationQueue::buildOperations({{}, {a}}, running, {}).empty());
    EXPECT_EQ(describe(SyncOperationQueue::buildOperations({{}, {upload("A")}}, running, {})),
              std::vector<std::string>{"U:" + idOf("A")});
    // A delete of the uploading playlist comes after the upload.
    EXPECT_EQ(describe(SyncOperationQueue::buildOperations({{onWatch("A")}, {}}, running, {})),
              std::vector<std::string>{"D:" + idOf("A")});
    // A running delete stands for the delete of its playlist.
    const auto removing = SyncServiceOperation::createForDelete(onWatch("A"));
    // The two onWatch("A") objects differ, so the match goes by playlist and not by remote object.
    EXPECT_TRUE(SyncOperationQueue::buildOperations({{onWatch("A")}, {}}, removing, {}).empty());
}

// Order and progress -------------------------------------------------------------

TEST(SyncOperationQueueTest, ProgressCountsFinishedCurrentAndWaitingOperations) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    SyncOperationQueue queue;
    // The sizes differ so that a sum shows which operations went into it: 100 is A alone, 50 is B
    // alone and 150 is both.
    auto operations = SyncOperationQueue::buildOperations({{}, {upload("A", 100), upload("B", 50)}}, nullptr, {});
    // Preparing comes before the progress checks because an upload's total is known from its
    // prepared work. True means there is something to do.
    for (const auto& operation : operations) EXPECT_TRUE(operation->prepare(cache, sender));
    // The return value tells whether the waiting list changed, so handing in the same operations a
    // second time gives false.
    EXPECT_TRUE(queue.replacePending(operations));
    EXPECT_FALSE(queue.replacePending(operations));
    EXPECT_EQ(queue.computeProgress().total, 150u);
    EXPECT_EQ(queue.computeProgress().completed, 0u);

    // A moves from waiting to current. It leaves getPending but still counts in the progress.
    const auto first = queue.startNext();
    EXPECT_EQ(first, operations[0]);
    EXPECT_EQ(queue.getPending().size(), 1u);
    // execute returns an optional error, so a false value means success.
    EXPECT_FALSE(first->execute(nullptr));
    // A has run but is still the current operation, and its 100 bytes already count as completed.
    EXPECT_EQ(queue.computeProgress().completed, 100u);
    // The changed-watch mark appears once finishCurrent(true) is called, not when the operation's
    // own run ends.
    EXPECT_FALSE(queue.passChangedWatch());
    queue.finishCurrent(true);
    EXPECT_TRUE(queue.passChangedWatch());
    EXPECT_EQ(queue.getCompletedBefore(), 100u);
    EXPECT_EQ(queue.getFinished(), SyncOperationQueue::Operations{first});
    EXPECT_FALSE(queue.getCurrent());

    EXPECT_EQ(queue.startNext(), operations[1]);
    EXPECT_EQ(queue.computeProgress().total, 150u);
    EXPECT_EQ(queue.computeProgress().completed, 100u);
    KX::Progress last = queue.computeProgress();
    // The 100 bytes of finished A plus 20 of the current B give 120, while the total stays at 100
    // + 50 = 150.
    EXPECT_EQ(queue.progressWithCurrent(last, 20).completed, 120u);
    EXPECT_EQ(queue.progressWithCurrent(last, 20).total, 150u);
    // With nothing waiting, startNext returns null and leaves B as the current operation;
    // finishCurrent below relies on that to reach two finished operations.
    EXPECT_FALSE(queue.startNext());
    // The second was prepared but not run: its whole total still counts.
    queue.finishCurrent(false);
    EXPECT_EQ(queue.getFinished().size(), 2u);
    EXPECT_EQ(queue.getCompletedBefore(), 150u);
    queue.clearFinished();
    EXPECT_TRUE(queue.getFinished().empty());
    EXPECT_FALSE(queue.passChangedWatch());
    // clearFinished forgets the list and the changed-watch mark but keeps the byte count, so the
    // run's progress does not fall back. reset is what returns the total to 0.
    EXPECT_EQ(queue.getCompletedBefore(), 150u);
    queue.reset();
    EXPECT_EQ(queue.computeProgress().total, 0u);
    EXPECT_FALSE(queue.getCurrent());
}

TEST(SyncOperationQueueTest, CancelledWaitingUploadsAreDroppedAndADeleteCanGoFirst) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    SyncOperationQueue queue;
    auto operations = SyncOperationQueue::buildOperations({{}, {upload("A"), upload("B")}}, nullptr, {});
    for (const auto& operation : operations) operation->prepare(cache, sender);
    queue.replacePending(operations);
    // Both uploads are prepared, so there is nothing to drop yet and the call reports false.
    EXPECT_FALSE(queue.dropUnprepared());
    // A cancelled upload no longer counts as prepared, so the next dropUnprepared removes A,
    // reports the change and leaves B in place.
    operations[0]->cancel();
    EXPECT_TRUE(queue.dropUnprepared());
    EXPECT_EQ(describe(queue.getPending()), std::vector<std::string>{"U:" + idOf("B")});
    // The delete goes ahead of B although it was added later and has not been prepared. The null
    // that follows is ignored.
    queue.putFirst(SyncServiceOperation::createForDelete(onWatch("A")));
    queue.putFirst(nullptr);
    EXPECT_EQ(describe(queue.getPending()), (std::vector<std::string>{"D:" + idOf("A"), "U:" + idOf("B")}));
}

// Storage bookings ------------------------------------------------------------------

TEST(SyncOperationQueueTest, BookingsFollowThePlaylistsOnTheWatch) {
    Music::RemotePlaylistsCollection pending;
    pending.insertPlaylist(onWatch("A"));
    pending.insertPlaylist(onWatch("C"));
    // B is not among the two playlists, so the booking grows to 2 + 1 = 3 entities, and the 500
    // bytes come on top of the present data.
    const auto forNew = Music::reservationForUpload(pending, idOf("B"), 500);
    EXPECT_EQ(forNew.dataSize, pending.calculateTotalDataSize() + 500);
    EXPECT_EQ(forNew.entityCount, 3u);
    // A is already counted, so updating it keeps the entity count at 2.
    const auto forUpdate = Music::reservationForUpload(pending, idOf("A"), 500);
    EXPECT_EQ(forUpdate.entityCount, 2u);
    const auto after = Music::reservationForPlaylists(pending);
    EXPECT_EQ(after.dataSize, pending.calculateTotalDataSize());
    EXPECT_EQ(after.entityCount, 2u);
    EXPECT_EQ(Music::reservationForPlaylists({}).dataSize, 0u);

    const Site::OktuService::BaseInfo current{Site::OktuService::EKCBCHJD_VOJLX_ID, "Music", 700, 2};
    // The wanted values equal the current 700 bytes and 2 entities, so no request is made.
    EXPECT_FALSE(Music::makeStorageRequest(current, {700, 2}));
    const auto request = Music::makeStorageRequest(current, {900, 3});
    ASSERT_TRUE(request);
    EXPECT_EQ(request->serviceId, current.serviceId);
    EXPECT_EQ(request->serviceName, "Music");
    EXPECT_EQ(request->allocatedBytes, 900u);
    EXPECT_EQ(request->numEntities, 3u);
}

TEST(SyncOperationQueueTest, RefusedBookingsBecomeTheRunsErrors) {
    // Cancellation and lack of space keep their own meaning because the run treats them apart; the
    // other five errors listed here all become a connection error.
    const std::pair<Site::Error, Error::CODE> cases[] = {
        {Site::Error::CANCELLED, Error::CANCELLED},
        {Site::Error::NOT_ENOUGH_SPACE, Error::OUT_OF_SPACE},
        {Site::Error::CONNECTION_ERROR, Error::CONNECTION_ERROR},
        {Site::Error::BAD_REQUEST, Error::CONNECTION_ERROR},
        {Site::Error::HTTP_STATUS_ERROR, Error::CONNECTION_ERROR},
        {Site::Error::UNAUTHORIZED, Error::CONNECTION_ERROR},
        {Site::Error::INVALID_RESPONSE, Error::CONNECTION_ERROR},
    };
    for (const auto& [site, webdav] : cases) {
        SCOPED_TRACE(Site::errorName(site));
        EXPECT_EQ(Music::reservationFailure(site).code(), webdav);
    }
}

TEST(SyncOperationQueueTest, OnlyAPlaylistNewToTheWatchLosesItsCancelledUpload) {
    // {on the watch when the run began, when the upload began, in the cache now} -> remove
    const std::pair<std::array<bool, 3>, bool> cases[] = {
        {{false, false, true}, true}, {{true, true, true}, false},    {{true, false, true}, false},
        {{false, true, true}, false}, {{false, false, false}, false},
    };
    // Just the first row asks for removal. In {true, false, true} the playlist was there when the
    // run began, so it stays although it was missing when the upload began.
    for (const auto& [when, remove] : cases) {
        SCOPED_TRACE(testing::Message() << when[0] << when[1] << when[2]);
        EXPECT_EQ(Music::shouldRemovePartialUpload(when[0], when[1], when[2]), remove);
    }
}

TEST(SyncOperationQueueTest, AnOperationStoppedBeforeItRanKeepsItsError) {
    auto sender = std::make_shared<FakeSender>();
    auto cache = Music::PersonalMusicCache::createPtr();
    auto operation = SyncServiceOperation::createForUpload(upload("A"));
    operation->prepare(cache, sender);
    // Recording an error does not finish the operation: its state stays prepared and the error can
    // be read beside it.
    operation->recordError(Error(Error::CONNECTION_ERROR));
    const auto status = operation->getStatus();
    EXPECT_EQ(status.state, SyncServiceOperation::STATE_PREPARED);
    ASSERT_TRUE(status.error);
    EXPECT_EQ(status.error->code(), Error::CONNECTION_ERROR);
}

}  // namespace
