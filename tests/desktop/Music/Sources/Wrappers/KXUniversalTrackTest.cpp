// Texts, file URL and error flags of a wrapped merged track.

#include "desktop/Music/Sources/Wrappers/KXUniversalTrack.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace enginetest;

TEST(KXUniversalTrackTest, EmptyPointerGivesNoWrapper) { EXPECT_EQ(KXUniversalTrack::create(nullptr), nullptr); }

TEST(KXUniversalTrackTest, TextsComeFromTheLocalTrackWhenThereIsOne) {
    // The two sides differ in title, artist, album and duration, so each expected value shows
    // which side it was taken from.
    const auto local = localTrack(meta("Local", 61, "LA", "LB"), "H", 10, 0, "/music/My Song.mp3");
    const auto remote = remoteTrack(meta("Watch", 99, "WA", "WB"), "H", "/personal/f/H.sbc");

    const auto both = KXUniversalTrack::create(Music::MergedTrack::create(Music::TrackIdentity("s", 1), local, remote));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->title(), "Local");
    EXPECT_EQ(both->artist(), "LA");
    EXPECT_EQ(both->album(), "LB");
    EXPECT_EQ(both->duration(), 61u);
    // The id puts the number before the string, so TrackIdentity("s", 1) becomes "1:s".
    EXPECT_EQ(both->trackId(), "1:s");
    EXPECT_EQ(both->localFilePath(), "/music/My Song.mp3");
    // The path is returned as it is, but the URL percent-encodes it: the space in "My Song.mp3"
    // becomes %20.
    EXPECT_EQ(both->localURL(), "file:///music/My%20Song.mp3");

    // Without a local track the texts and duration fall back to the watch track. Path and URL have
    // no such fallback and are empty strings, so the watch path never appears as a local file.
    const auto watchOnly =
        KXUniversalTrack::create(Music::MergedTrack::create(Music::TrackIdentity("s", 0), nullptr, remote));
    EXPECT_EQ(watchOnly->title(), "Watch");
    EXPECT_EQ(watchOnly->album(), "WB");
    EXPECT_EQ(watchOnly->duration(), 99u);
    EXPECT_EQ(watchOnly->localFilePath(), "");
    EXPECT_EQ(watchOnly->localURL(), "");
}

TEST(KXUniversalTrackTest, ErrorFlagsFollowTheMergedCodes) {
    const auto present = remoteTrack(meta("T"), "H", "/personal/f/H.sbc");
    // The final false marks the file as missing on the watch, while the remote track object itself
    // still exists.
    const auto missing = remoteTrack(meta("T"), "H", "/personal/f/H.sbc", 0, false);
    // Error codes are 0 for none and 2 for a missing file. The reader error 1 given to the local
    // track does not pass through unchanged but surfaces as 2. A remote track whose file is
    // missing and a null remote track give the same result: remote error 2 and TO_UPLOAD. A lost
    // local file with the watch copy present gives TO_DELETE.
    struct Case {
        const char* name;
        Music::LocalTrackPtr local;
        Music::RemoteTrackPtr remote;
        int localError, remoteError;
        Music::SyncStatus::Value status;
    } cases[] = {
        {"in sync", localTrack(meta("T"), "H"), present, 0, 0, Music::SyncStatus::IN_SYNC},
        {"local file gone", localTrack(meta("T"), "H", 0, 1), present, 2, 0, Music::SyncStatus::TO_DELETE},
        {"watch file gone", localTrack(meta("T"), "H"), missing, 0, 2, Music::SyncStatus::TO_UPLOAD},
        {"not on the watch", localTrack(meta("T"), "H"), nullptr, 0, 2, Music::SyncStatus::TO_UPLOAD},
    };
    for (const Case& c : cases) {
        const auto track =
            KXUniversalTrack::create(Music::MergedTrack::create(Music::TrackIdentity("s", 0), c.local, c.remote));
        EXPECT_EQ(track->localError(), c.localError) << c.name;
        EXPECT_EQ(track->remoteError(), c.remoteError) << c.name;
        // The boolean flags must agree with the codes, so they are derived from the same row
        // instead of having columns of their own.
        EXPECT_EQ(track->hasLocalError(), c.localError != 0) << c.name;
        EXPECT_EQ(track->hasRemoteError(), c.remoteError != 0) << c.name;
        EXPECT_EQ(track->hasError(), c.localError != 0 || c.remoteError != 0) << c.name;
        EXPECT_EQ(track->syncStatus(), c.status) << c.name;
    }
}
