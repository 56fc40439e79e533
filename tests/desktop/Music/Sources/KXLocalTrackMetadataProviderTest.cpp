// Track metadata read with FFmpeg from tagged files (with cover art) that
// ffmpeg makes in this run; durations, including unknown and negative
// ones; files with no metadata.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(KXLocalTrackMetadataProviderTest, ReadsTagsAndDurationOfEveryFormat) {
    const std::string dir = testsupport::makeTempDir("metadata");
    const std::string cover = dir + "/cover.jpg";
    // One red frame of 64x64 pixels serves as the cover picture; without it the cases with a cover
    // could not be made.
    ASSERT_EQ(audiotest::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=red:s=64x64",
                              "-frames:v", "1", cover}),
              0);
    const std::vector<std::string> tags = {
        "-metadata", "title=Über – 東京 \"live\"", "-metadata", "artist=The Artist", "-metadata", "album=An Album"};
    struct Case {
        const char* name;
        const char* codec;
        bool withCover;
    };
    for (const Case& c : {Case{"tagged.mp3", "libmp3lame", true}, Case{"tagged.m4a", "aac", true},
                          Case{"tagged-alac.m4a", "alac", false}, Case{"tagged.wav", "pcm_s16le", false}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name;
        std::vector<std::string> extra;
        // The cover is the second input, hence 1:v. Naming one stream with -map turns off ffmpeg's
        // own choice, so the tone's audio has to be mapped as well.
        if (c.withCover)
            extra = {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "mjpeg", "-disposition:v", "attached_pic"};
        // The tags follow the cover's -i because ffmpeg applies options to the next file named;
        // ahead of it they would count as options of the picture.
        extra.insert(extra.end(), tags.begin(), tags.end());
        ASSERT_TRUE(audiotest::makeTone(file, 3.9, 44100, 2, c.codec, extra));
        auto provider = KXLocalTrackMetadataProvider::createPtr();
        const auto metadata = provider->getMetadata(file);
        ASSERT_TRUE(metadata.has_value());
        // The title goes unchecked for WAV too, while artist and duration are checked for all four
        // files.
        if (std::string(c.name) != "tagged.wav") {  // WAV keeps no album
            EXPECT_EQ(metadata->title, "Über – 東京 \"live\"");
            EXPECT_EQ(metadata->album, "An Album");
        }
        EXPECT_EQ(metadata->artist, "The Artist");
        EXPECT_EQ(metadata->duration, 3u);  // 3.9 s, truncated
    }
}

// Tags written in Latin-1 (a RIFF INFO chunk, an M4A text atom) come out as
// UTF-8; tags already in UTF-8 stay as they are.
TEST(KXLocalTrackMetadataProviderTest, Latin1TagsBecomeUTF8) {
    const std::string dir = testsupport::makeTempDir("latin1");
    struct Case {
        const char* name;
        const char* codec;
    };
    for (const Case& c : {Case{"latin1.wav", "pcm_s16le"}, Case{"latin1.m4a", "aac"}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name;
        // The title's lone byte e9 is é in Latin-1 but no valid UTF-8 before a space, so it has to
        // become c3 a9. The artist already holds c3 a9; converting it a second time would give c3
        // 83 c2 a9. In these literals a hex escape ends only at a character that is no hex digit,
        // here the space, the t or the closing quote.
        ASSERT_TRUE(audiotest::makeTone(file, 1.5, 44100, 2, c.codec,
                                        {"-metadata", "title=Caf\xe9 Song", "-metadata", "artist=\xc3\xa9t\xc3\xa9"}));
        const auto metadata = KXLocalTrackMetadataProvider::createPtr()->getMetadata(file);
        ASSERT_TRUE(metadata.has_value());
        EXPECT_EQ(metadata->title, "Caf\xc3\xa9 Song");
        EXPECT_EQ(metadata->artist, "\xc3\xa9t\xc3\xa9");
    }
}

TEST(KXLocalTrackMetadataProviderTest, FilesWithoutMetadata) {
    const std::string dir = testsupport::makeTempDir("nometadata");
    ASSERT_TRUE(audiotest::makeTone(dir + "/plain.m4a", 1.5, 48000, 1, "aac"));
    // Five bytes of text under an .mp3 name: the extension alone must not yield metadata.
    testsupport::writeFile(dir + "/text.mp3", "hello");
    auto provider = KXLocalTrackMetadataProvider::createPtr();
    const auto plain = provider->getMetadata(dir + "/plain.m4a");
    // A readable file without tags still has metadata, with an empty title and 1.5 s cut to 1; no
    // value at all is the answer for text, a missing file or a directory.
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->title, "");
    EXPECT_EQ(plain->duration, 1u);
    EXPECT_FALSE(provider->getMetadata(dir + "/text.mp3").has_value());
    EXPECT_FALSE(provider->getMetadata(dir + "/missing.mp3").has_value());
    EXPECT_FALSE(provider->getMetadata(dir).has_value());
    // Kept: the file now being valid changes nothing for this provider.
    ASSERT_TRUE(audiotest::makeTone(dir + "/text.mp3", 1, 44100, 2, "libmp3lame"));
    EXPECT_FALSE(provider->getMetadata(dir + "/text.mp3").has_value());
    // A new provider reads the file afresh, so the kept answer belongs to one provider and is not
    // shared.
    EXPECT_TRUE(KXLocalTrackMetadataProvider::createPtr()->getMetadata(dir + "/text.mp3").has_value());
}

TEST(KXLocalTrackMetadataProviderTest, DurationSeconds) {
    // Microseconds in, whole seconds out: 999999 gives 0 and 3900000 gives 3. Unknown and negative
    // durations give 0. 1 << 62 is about 4.6e12 seconds, more than 32 bits hold, so it stops at
    // UINT32_MAX instead of wrapping round.
    const std::pair<int64_t, uint32_t> cases[] = {
        {AV_NOPTS_VALUE, 0}, {-5000000, 0}, {0, 0}, {999999, 0}, {3900000, 3}, {int64_t(1) << 62, UINT32_MAX},
    };
    for (const auto& [micro, seconds] : cases) EXPECT_EQ(KXLocalTrackMetadataProvider::durationSeconds(micro), seconds);
}

}  // namespace
