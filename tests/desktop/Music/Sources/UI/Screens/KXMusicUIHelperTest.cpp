// Track texts of the tracks table: lengths with counted hours, the local and
// watch error texts on screen and for analytics, and the track status images.
#include "desktop/Music/Sources/UI/Screens/KXMusicUIHelper.h"
#include "desktop/Music/Sources/UI/Views/KXTrackUIStatus.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

using namespace enginetest;

// A track known only on this computer: the other side of the merge is null, so its length comes
// from the local metadata.
KXUniversalTrackPtr trackOf(uint32_t seconds) {
    return KXUniversalTrack::create(
        Music::MergedTrack::create(Music::TrackIdentity("s", 0), localTrack(meta("t", seconds), "H"), nullptr));
}

TEST(KXMusicUIHelper, DurationsCountHours) {
    // The hours appear from 3600 seconds on, and the minutes are padded to two digits only behind
    // them: 3725 is 1 hour, 2 minutes and 5 seconds, "1:02:05". The largest 32-bit value is
    // 1193046 hours and 1695 seconds, so "28:15" follows and the hours are not cut off.
    const std::pair<uint32_t, std::string> cases[] = {
        {0, "0:00"},
        {187, "3:07"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {13 * 3600, "13:00:00"},
        {0xFFFFFFFFu, "1193046:28:15"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(KXMusicUIHelper::durationTextForTrack(trackOf(seconds)), text) << seconds;
    // No track gives no text at all, unlike a track of length 0, which gives "0:00".
    EXPECT_EQ(KXMusicUIHelper::durationTextForTrack(nullptr), std::nullopt);
    EXPECT_EQ(KXMusicUIHelper::durationTextForSeconds(-30), "0:00") << "a negative length shows as 0";
}

TEST(KXMusicUIHelper, ErrorTexts) {
    struct Case {
        int error;
        std::optional<std::string> local, localAnalytics, remote;
    };
    const std::string missing = "Can\u2019t find file. Tap gear icon then Add Folders.";
    const std::string interrupted = "Not synced. Transfer interrupted.";
    // Code 0 is no error and gives no text. Only code 4 is worded differently for analytics, and
    // -1 shares the text of 3. On the watch's side each failure reads the same.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, std::nullopt},
        {2, missing, missing, interrupted},
        {4, "Encrypted file. Can\u2019t transfer.", "DRM-encrypted file. Can\u2019t transfer.", interrupted},
        {3, "Unsupported file type.", "Unsupported file type.", interrupted},
        {-1, "Unsupported file type.", "Unsupported file type.", interrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KXMusicUIHelper::errorTextForLocalTrackError(c.error), c.local) << c.error;
        EXPECT_EQ(KXMusicUIHelper::errorTextForLocalTrackErrorNonLocalized(c.error), c.localAnalytics) << c.error;
        EXPECT_EQ(KXMusicUIHelper::errorTextForRemoteTrackError(c.error), c.remote) << c.error;
        // Checked against the same column as the line before: the watch's texts have no separate
        // wording for analytics.
        EXPECT_EQ(KXMusicUIHelper::errorTextForRemoteTrackErrorNonLocalized(c.error), c.remote) << c.error;
    }
}

TEST(KXTrackUIStatus, ImagesByIcon) {
    EXPECT_EQ(KXTrackUIStatus::statusWithIcon(1).imageName(), "TrackStatusEnabled");
    EXPECT_EQ(KXTrackUIStatus::statusWithIcon(2).imageName(), "TrackStatusSynced");
    EXPECT_EQ(KXTrackUIStatus::statusWithIconText(3, "x").imageName(), "TrackStatusError");
    // Icons 0 and 4 have no picture: the name is absent and the image empty, which callers have to
    // expect.
    EXPECT_EQ(KXTrackUIStatus::statusWithIcon(0).imageName(), std::nullopt);
    EXPECT_TRUE(KXTrackUIStatus::statusWithIcon(4).image().empty());
    EXPECT_NE(KXTrackUIStatus::statusWithIcon(2).image().path.find("/music/TrackStatusSynced.svg"), std::string::npos);
}

}  // namespace
