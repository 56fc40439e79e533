// Opening untrusted sound files: size fields that would make FFmpeg take
// gigabytes are refused before it reads them, and no FFmpeg allocation in
// the process can grow past the cap once a file was opened.

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include "desktop/Music/Sources/KXMediaFile.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

TEST(KXMediaFileTest, AChunkLargerThanItsFileIsRefusedBeforeFFmpegReadsIt) {
    const std::string dir = testsupport::makeTempDir("mediafile");
    const std::string wave = dir + "/huge-list.wav";
    testsupport::writeFile(wave, audiotest::waveWithHugeListChunk());
    const auto damaged = KXMediaFile::open(wave);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code, KXMediaFile::kDamaged);
    EXPECT_NE(
        damaged.error().message.find("is damaged: its 'LIST' chunk states 4143972388 bytes, more than the file's 570"),
        std::string::npos)
        << damaged.error().message;
    // A sound file whose chunks all fit still opens.
    ASSERT_TRUE(audiotest::makeTone(dir + "/tone.wav", 0.5, 44100, 2, "pcm_s16le", {"-metadata", "title=Tone"}));
    const auto opened = KXMediaFile::open(dir + "/tone.wav");
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_NE(*opened, nullptr);
}

TEST(KXMediaFileTest, FFmpegAllocationsAreCappedOnceAFileWasOpened) {
    const std::string dir = testsupport::makeTempDir("mediafile");
    ASSERT_TRUE(audiotest::makeTone(dir + "/tone.wav", 0.5, 44100, 2, "pcm_s16le"));
    const auto opened = KXMediaFile::open(dir + "/tone.wav");
    ASSERT_TRUE(opened) << opened.error().message;
    void* huge = av_malloc(size_t(1) << 30);
    EXPECT_EQ(huge, nullptr) << "FFmpeg may still allocate a gigabyte in one block";
    av_free(huge);
    void* fair = av_malloc(size_t(16) << 20);
    EXPECT_NE(fair, nullptr);
    av_free(fair);
}

}  // namespace
