// Playlist identities, the metadata rules and both track kinds with their builders.

#include "common/ClientCommon/Music/Engine/Track.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

using namespace Music;
using enginetest::FakeReader;

// The identifier needs a device and at least one of id and location; otherwise it is empty. A
// missing part keeps its separator, as in "DEV::/m/list.m3u".
TEST(PlaylistIdentityTest, UniqueIdentifierFromItsParts) {
    struct Case {
        const char *device, *id, *location, *expected;
    } cases[] = {
        {"DEV", "ID", "LOC", "DEV:ID:LOC"},
        {"DEV", "", "/m/list.m3u", "DEV::/m/list.m3u"},
        {"DEV", "ID", "", "DEV:ID:"},
        {"DEV", "", "", ""},
        {"", "ID", "LOC", ""},
    };
    for (const Case& c : cases) {
        // The last field starts as "stale" so that the rows expecting an empty identifier prove
        // that an old value is cleared, not just left alone.
        PlaylistIdentity identity{c.device, c.id, c.location, "stale"};
        identity.buildUniqueIdentifier();
        EXPECT_EQ(identity.uniqueIdentifier_, c.expected) << c.device << "|" << c.id << "|" << c.location;
    }
}

TEST(TrackMetadataTest, EqualityAndNonEmptyFields) {
    TrackMetadata own{"T", "A", "B", 10};
    EXPECT_EQ(own, (TrackMetadata{"T", "A", "B", 10}));
    EXPECT_NE(own, (TrackMetadata{"T", "A", "B", 11}));
    // Empty strings leave the old text in place, but the number is taken even when it is 0: "T"
    // and "B" stay, "A" becomes "A2" and 10 becomes 0.
    own.setNonEmptyFieldsFrom(TrackMetadata{"", "A2", "", 0});
    EXPECT_EQ(own, (TrackMetadata{"T", "A2", "B", 0}));
    const LocalTrackInfo info{own, {"/f", "1"}};
    EXPECT_EQ(info, (LocalTrackInfo{TrackMetadata{"T", "A2", "B", 0}, {"/f", "1"}})) << "equal fields, equal infos";
    // This and the next two checks each change one value, so source id, path and metadata must
    // each count in the comparison.
    EXPECT_FALSE(info == (LocalTrackInfo{own, {"/f", "2"}}));
    EXPECT_FALSE(info == (LocalTrackInfo{own, {"/g", "1"}}));
    EXPECT_FALSE(info == (LocalTrackInfo{TrackMetadata{"T", "A", "B", 0}, {"/f", "1"}}));
}

TEST(LocalTrackTest, ErrorHashAndSizeFromTheReader) {
    struct Case {
        const char* file;
        int readerError;  // -1: no reader
        // Reader errors 1, 2 and 3 become 2, 3 and 4, and the unlisted 7 ends up as 3, the same as
        // reader error 2. Having no reader gives 1.
        int error;
        const char* hash;
        // Hash and size are empty and 0 when the reader is absent or reports an error, but a
        // missing path alone does not blank them.
        uint64_t size;
    } cases[] = {
        {"/m/a.mp3", 0, 0, "ABC", 500}, {"/m/a.mp3", -1, 1, "", 0},
        {"", 0, 2, "ABC", 500},  // no path: error 2 although the reader is fine
        {"/m/a.mp3", 1, 2, "", 0},      {"/m/a.mp3", 2, 3, "", 0},
        {"/m/a.mp3", 3, 4, "", 0},      {"/m/a.mp3", 7, 3, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " reader " + std::to_string(c.readerError));
        LocalTrack::Builder builder;
        builder.setLocalInfo({enginetest::meta("T"), {c.file, "sid"}});
        if (c.readerError >= 0) builder.setReader(std::make_shared<FakeReader>(c.readerError, "ABC", 500));
        const auto track = builder.buildLocalTrack();
        EXPECT_EQ(track->getError(), c.error);
        EXPECT_EQ(track->hasError(), c.error != 0);
        EXPECT_EQ(track->getHash(), c.hash);
        EXPECT_EQ(track->getSize(), c.size);
        // Metadata and source id come from the local info, so they remain readable on a track with
        // an error.
        EXPECT_EQ(track->getMetadata().title, "T");
        EXPECT_EQ(track->getSourceInfo().sourceId, "sid");
    }
}

TEST(LocalTrackTest, BuilderStartsAnewAfterHandingOut) {
    LocalTrack::Builder builder;
    builder.setLocalInfo({enginetest::meta("one"), {"/a", ""}});
    const auto first = builder.buildLocalTrack();
    // The second build gets nothing from the first: a new object with an empty title and neither
    // path nor reader. Local info must therefore be set again before each build.
    const auto second = builder.buildLocalTrack();
    EXPECT_NE(first, second);
    EXPECT_EQ(second->getMetadata().title, "");
    EXPECT_EQ(second->getError(), LocalTrack::NO_FILE);
}

TEST(RemoteTrackTest, StateFollowsThePathAndExistence) {
    struct Case {
        const char* path;
        bool exists;
        // State 0 needs both an existing file and a path that names something below the root; "/"
        // and "" give 2 even when exists is true.
        int state;
    } cases[] = {
        {"/personal/f/a.sbc", true, 0},
        {"/personal/f/a.sbc", false, 2},
        {"/", true, 2},
        {"", true, 2},
    };
    for (const Case& c : cases) {
        RemoteTrack::Builder builder;
        builder.setFilePath(WebDav::Path(c.path), c.exists);
        const auto track = builder.buildRemoteTrack();
        EXPECT_EQ(track->getState(), c.state) << c.path << " " << c.exists;
        EXPECT_EQ(track->hasError(), c.state != 0);
    }
    // A builder that was never given a path yields a MISSING track, not a null pointer.
    const auto fresh = RemoteTrack::Builder().buildRemoteTrack();
    EXPECT_EQ(fresh->getState(), RemoteTrack::MISSING);
    EXPECT_TRUE(fresh->getPath().empty());
    EXPECT_EQ(fresh->getSize(), 0u);
}

TEST(RemoteTrackTest, StartsFromALocalTrack) {
    const auto local = enginetest::localTrack(enginetest::meta("Song", 321, "Art", "Alb"), "H1");
    RemoteTrack::Builder builder(local);
    // remoteTrack() gives access to the track under construction, so fields can be changed until
    // buildRemoteTrack hands it out.
    builder.remoteTrack().setHash(local->getHash());
    const auto track = builder.buildRemoteTrack();
    EXPECT_EQ(track->getMetadata(), local->getMetadata());
    EXPECT_EQ(track->getHash(), "H1");
    // A null local track is accepted and leaves the metadata at its defaults.
    EXPECT_EQ(RemoteTrack::Builder(nullptr).buildRemoteTrack()->getMetadata(), TrackMetadata{});
}
