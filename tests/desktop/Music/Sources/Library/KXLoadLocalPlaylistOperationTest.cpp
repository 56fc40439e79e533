/*
 * Runs KXLoadLocalPlaylistOperation from a stored record to a finished playlist, waiting on the
 * main event loop for its completion. The load helper collects the result and the number of
 * progress calls, which tell whether a first, shallow playlist was shown before the tracks were
 * checked. Cancelling is asked for before the start, so that its effect does not depend on timing.
 */
#include "desktop/Music/Sources/Library/KXLoadLocalPlaylistOperation.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Both files exist but hold no audio. A full check therefore gives UNREADABLE, while NO_FILE would
// mean that a file on disk was taken for a missing one.
Music::LocalPlaylistInfo record(const std::string& dir) {
    Music::LocalPlaylistInfo info;
    auto& id = info.description.identity;
    id.sourceDevice_ = "5c6d7e8f9a0b1c2d3e4f5a6b7c8d9e0f";
    id.sourceId_ = "U";
    id.sourceLocation_ = "database";
    id.buildUniqueIdentifier();
    info.description.name = "P";
    info.description.sourceType = Music::INTERNAL_SOURCE;
    for (const char* name : {"a.mp3", "b.mp3"}) {
        testsupport::writeFile(dir + "/" + name, "not audio");
        Music::LocalTrackInfo track;
        track.sourceInfo.filePath = dir + "/" + name;
        info.tracksInfo.push_back(track);
    }
    return info;
}

struct Outcome {
    Music::LocalPlaylistPtr result;
    int progress = 0;
};

// The before hook runs after the operation is built and before it starts. Completion is expected
// after a cancel too, so the wait below holds for every case, and the result is read only then.
Outcome load(const Music::LocalPlaylistInfo& info, const Music::LocalPlaylistPtr& existing,
             void (*before)(KXLoadLocalPlaylistOperation&) = nullptr) {
    auto operation = std::make_shared<KXLoadLocalPlaylistOperation>(
        info, existing, KXLocalTrackMetadataProvider::createPtr(), KXTrackReaderProvider::createPtr());
    Outcome outcome;
    bool completed = false;
    operation->setProgressBlock([&](const Music::LocalPlaylistPtr&) { ++outcome.progress; });
    if (before) before(*operation);
    operation->start(platform::TaskQueue::create("load"), [&] { completed = true; });
    EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return completed; }, std::chrono::seconds(60)));
    outcome.result = operation->result();
    return outcome;
}

std::vector<int> errors(const Music::LocalPlaylistPtr& playlist) {
    std::vector<int> out;
    for (const auto& item : playlist->getContent().getItems()) out.push_back(item->track->getError());
    return out;
}

TEST(KXLoadLocalPlaylistOperationTest, ShallowThenDeepAndAnExistingPlaylistSkipsTheShallowLoad) {
    const auto info = record(testsupport::makeTempDir("load"));
    const Outcome first = load(info, nullptr);
    ASSERT_TRUE(first.result);
    EXPECT_EQ(first.progress, 1) << "the shallow playlist is shown";
    // These errors come from the deep stage, so the result is the checked playlist and not the
    // shallow one.
    EXPECT_EQ(errors(first.result), (std::vector<int>{Music::LocalTrack::UNREADABLE, Music::LocalTrack::UNREADABLE}));
    const Outcome again = load(info, first.result);
    ASSERT_TRUE(again.result);
    // With a playlist already there to show, no shallow one is announced.
    EXPECT_EQ(again.progress, 0);
}

TEST(KXLoadLocalPlaylistOperationTest, SoftCancelDeliversAWholePlaylistAndCancelNothing) {
    const auto info = record(testsupport::makeTempDir("cancel"));
    // A soft cancel still delivers both tracks, even though it was asked for before any work
    // began.
    const Outcome soft = load(info, nullptr, [](KXLoadLocalPlaylistOperation& op) { op.softCancel(); });
    ASSERT_TRUE(soft.result);
    EXPECT_EQ(soft.result->getContent().getItems().size(), 2u);
    for (int error : errors(soft.result)) EXPECT_NE(error, Music::LocalTrack::NO_FILE) << "never read as missing";

    const Outcome cancelled = load(info, nullptr, [](KXLoadLocalPlaylistOperation& op) { op.cancel(); });
    // A full cancel completes with a null result and no progress call, so callers must test the
    // result before using it.
    EXPECT_FALSE(cancelled.result);
    EXPECT_EQ(cancelled.progress, 0);
}

}  // namespace
