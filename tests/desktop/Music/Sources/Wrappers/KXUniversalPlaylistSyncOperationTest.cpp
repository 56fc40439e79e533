// The picture of a running transfer: kind, track in transfer, waiting tracks.

#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylistSyncOperation.h"

#include <gtest/gtest.h>

TEST(KXUniversalPlaylistSyncOperationTest, TakesTheTracksOfTheStatus) {
    Music::SyncServiceOperation::Status status;
    status.tracks.currentTrack = "0:a";
    status.tracks.waitingTracks = {"0:b", "1:b"};
    // Type 1 reads as an upload and type 2, further down, as a deletion.
    const auto upload = KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(1, status);
    EXPECT_TRUE(upload->isUploading());
    EXPECT_FALSE(upload->isDeleting());
    EXPECT_EQ(upload->currentTrackId(), std::optional<std::string>("0:a"));
    EXPECT_EQ(upload->waitingTracks(), (std::set<std::string>{"0:b", "1:b"}));
    EXPECT_TRUE(upload->isTrackWaitingForSync(std::string("1:b")));
    // The current track "0:a" is not part of the waiting set, so asking about it gives false, and
    // so does asking without an id.
    EXPECT_FALSE(upload->isTrackWaitingForSync(std::string("0:a")));
    EXPECT_FALSE(upload->isTrackWaitingForSync(std::nullopt));

    // An empty status is valid: the operation keeps its type, has no current track id and returns
    // an empty waiting set rather than failing.
    const auto removal = KXUniversalPlaylistSyncOperation::operationWithTypeOperationStatus(2, {});
    EXPECT_TRUE(removal->isDeleting());
    EXPECT_EQ(removal->operationType(), 2);
    EXPECT_FALSE(removal->currentTrackId());
    EXPECT_TRUE(removal->waitingTracks().empty());
}
