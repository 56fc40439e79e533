// Embedded pictures read from track files that ffmpeg makes in this run, and
// thumbnails of pictures good, damaged, hostile and very large.

#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/desktop/Music/Sources/Artwork/ArtworkFixtures.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> fileBytes(const std::string& path) { return bytesOf(testsupport::readFile(path)); }

class KXArtworkDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::makeTempDir("decoder"); }
    std::string dir_;
};

// The first attached picture comes out byte for byte, from an ID3 tag and
// from an MP4 cover alike; files without one give nothing.
TEST_F(KXArtworkDecoderTest, ReadsTheAttachedPictureOfMP3AndM4A) {
    const std::string jpeg = dir_ + "/cover.jpg", png = dir_ + "/cover.png";
    ASSERT_TRUE(artworktest::makePicture(jpeg, 300, 200));
    ASSERT_TRUE(artworktest::makePicture(png, 200, 300, "blue"));
    struct Case {
        std::string track, cover;
    };
    for (const Case& c : {Case{"jpeg.mp3", jpeg}, Case{"png.mp3", png}, Case{"jpeg.m4a", jpeg}, Case{"png.m4a", png}}) {
        SCOPED_TRACE(c.track);
        ASSERT_TRUE(artworktest::makeTrack(dir_ + "/" + c.track, c.cover));
        const auto data = KXArtworkDecoder::artworkDataAtPath(dir_ + "/" + c.track);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(*data, fileBytes(c.cover));
    }
    ASSERT_TRUE(artworktest::makeTrack(dir_ + "/plain.mp3"));
    ASSERT_TRUE(artworktest::makeTrackWithVideo(dir_ + "/video.mp4"));
    testsupport::writeFile(dir_ + "/text.mp3", "not audio at all");
    for (const char* name : {"plain.mp3", "video.mp4", "text.mp3", "missing.mp3"})
        EXPECT_FALSE(KXArtworkDecoder::artworkDataAtPath(dir_ + "/" + name).has_value()) << name;
    // A tag whose picture is of a type FFmpeg does not know as a picture.
    testsupport::writeFile(dir_ + "/attachment.mp3",
                           artworktest::withPictureTag(artworktest::untaggedMP3(dir_), "text/plain", "hello"));
    EXPECT_FALSE(KXArtworkDecoder::artworkDataAtPath(dir_ + "/attachment.mp3").has_value());
}

bool isRed(const platform::ui::Picture& picture) {
    const size_t middle = (size_t(picture.height / 2) * size_t(picture.width) + size_t(picture.width / 2)) * 4;
    return picture.rgba[middle] > 230 && picture.rgba[middle + 1] < 25 && picture.rgba[middle + 2] < 25 &&
           picture.rgba[middle + 3] == 255;
}

// A WebP cover as taggers write it, which FFmpeg passes over: an ID3 picture
// frame of type "image/webp" (versions 2.3 and 2.4) and an MP4 cover of the
// implicit data type, beside a JPEG one. Its bytes come out as they are and
// give a thumbnail.
TEST_F(KXArtworkDecoderTest, ReadsWebPCoversThatTaggersWrite) {
    const std::string webp = dir_ + "/cover.webp";
    ASSERT_TRUE(artworktest::makePicture(webp, 300, 200));
    const std::string picture = testsupport::readFile(webp);
    const std::string mp3 = artworktest::untaggedMP3(dir_);
    const std::string m4a = dir_ + "/plain.m4a";
    ASSERT_TRUE(artworktest::makeTrack(m4a));
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"v3.mp3", artworktest::withPictureTag(mp3, "image/webp", picture, 3)},
                          Case{"v4.mp3", artworktest::withPictureTag(mp3, "image/webp", picture, 4)},
                          Case{"implicit.m4a", artworktest::withMP4Cover(testsupport::readFile(m4a), 0, picture)},
                          Case{"jpegtype.m4a", artworktest::withMP4Cover(testsupport::readFile(m4a), 13, picture)}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        testsupport::writeFile(dir_ + "/" + c.name, c.bytes);
        const auto data = KXArtworkDecoder::artworkDataAtPath(dir_ + "/" + c.name);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(*data, bytesOf(picture));
        const auto thumbnail = KXArtworkDecoder::thumbnailOfData(*data);
        ASSERT_TRUE(thumbnail.hasValue());
        EXPECT_EQ(thumbnail->width, 100);
        EXPECT_EQ(thumbnail->height, 67);
        EXPECT_TRUE(isRed(*thumbnail));
    }
}

// A TIFF cover compressed with JPEG, which FFmpeg's decoder leaves unpainted
// without an error, gives no thumbnail rather than a black one; the same
// picture without that compression, from the same kind of tag, is red.
TEST_F(KXArtworkDecoderTest, JPEGCompressedTIFFCoverGivesNoThumbnail) {
    struct Case {
        const char* compression;
        bool thumbnail;
    };
    for (const Case& c : {Case{"JPEG", false}, Case{"LZW", true}, Case{"None", true}}) {
        SCOPED_TRACE(c.compression);
        const std::string tiff = dir_ + "/" + c.compression + ".tiff";
        ASSERT_EQ(audiotest::run({"convert", "-size", "300x200", "xc:red", "-compress", c.compression, tiff}), 0);
        const std::string track = dir_ + "/" + c.compression + ".mp3";
        testsupport::writeFile(track, artworktest::withPictureTag(artworktest::untaggedMP3(dir_), "image/tiff",
                                                                  testsupport::readFile(tiff), 4));
        const auto data = KXArtworkDecoder::artworkDataAtPath(track);
        ASSERT_TRUE(data.has_value());
        const auto thumbnail = KXArtworkDecoder::thumbnailOfData(*data);
        ASSERT_EQ(thumbnail.hasValue(), c.thumbnail);
        if (thumbnail) {
            EXPECT_TRUE(isRed(*thumbnail));
        }
    }
}

TEST_F(KXArtworkDecoderTest, ThumbnailKeepsProportionsWithTheLongerSideAt100) {
    struct Case {
        const char* name;
        int width, height;
        int thumbWidth, thumbHeight;  // 0: no thumbnail
    };
    for (const Case& c : {Case{"wide.jpg", 400, 200, 100, 50}, Case{"square.jpg", 101, 101, 100, 100},
                          Case{"narrow.jpg", 100, 500, 0, 0}, Case{"small.png", 100, 100, 0, 0},
                          Case{"tall.png", 150, 600, 25, 100}, Case{"odd.bmp", 333, 222, 100, 67}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.name;
        ASSERT_TRUE(artworktest::makePicture(path, c.width, c.height));
        const auto thumbnail = KXArtworkDecoder::thumbnailOfData(fileBytes(path));
        ASSERT_EQ(thumbnail.hasValue(), c.thumbWidth != 0);
        if (!thumbnail) continue;
        EXPECT_TRUE(thumbnail->valid());
        EXPECT_EQ(thumbnail->width, c.thumbWidth);
        EXPECT_EQ(thumbnail->height, c.thumbHeight);
        // A red picture stays red and opaque (the middle pixel).
        const size_t middle =
            (size_t(thumbnail->height / 2) * size_t(thumbnail->width) + size_t(thumbnail->width / 2)) * 4;
        EXPECT_GT(thumbnail->rgba[middle], 240);
        EXPECT_LT(thumbnail->rgba[middle + 1], 15);
        EXPECT_LT(thumbnail->rgba[middle + 2], 15);
        EXPECT_EQ(thumbnail->rgba[middle + 3], 255);
    }
}

// GIF, TIFF and WebP covers give thumbnails as JPEG, PNG and BMP ones do, and
// so does a CMYK JPEG with subsampled colour large enough to be decoded at a
// reduced size, which FFmpeg offers only at full size for it.
TEST_F(KXArtworkDecoderTest, GIFTIFFWebPAndCMYKJPEGCoversGiveThumbnails) {
    for (const char* name : {"cover.gif", "cover.tiff", "cover.webp"})
        ASSERT_TRUE(artworktest::makePicture(dir_ + "/" + name, 300, 200)) << name;
    const std::string cmyk = dir_ + "/cmyk.jpg";
    ASSERT_EQ(audiotest::run({"convert", "-size", "600x400", "xc:red", "-colorspace", "CMYK", "-sampling-factor",
                              "2x2,1x1,1x1,1x1", cmyk}),
              0);
    ASSERT_NE(testsupport::readFile(cmyk).find("Adobe"), std::string::npos) << "a CMYK JPEG";
    for (const char* name : {"cover.gif", "cover.tiff", "cover.webp", "cmyk.jpg"}) {
        SCOPED_TRACE(name);
        const auto data = fileBytes(dir_ + "/" + name);
        const auto header = KXArtworkDecoder::headerOfData(data);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->width * 2, header->height * 3);
        const auto thumbnail = KXArtworkDecoder::thumbnailOfData(data);
        ASSERT_TRUE(thumbnail.hasValue());
        EXPECT_EQ(thumbnail->width, 100);
        EXPECT_EQ(thumbnail->height, 67);
        const size_t middle =
            (size_t(thumbnail->height / 2) * size_t(thumbnail->width) + size_t(thumbnail->width / 2)) * 4;
        EXPECT_GT(thumbnail->rgba[middle], 230) << "red";
        EXPECT_LT(thumbnail->rgba[middle + 1], 25);
        EXPECT_LT(thumbnail->rgba[middle + 2], 25);
        EXPECT_EQ(thumbnail->rgba[middle + 3], 255);
    }
}

// 8000 x 6250 (50 megapixels) in JPEG is decoded at an eighth of its size.
TEST_F(KXArtworkDecoderTest, FiftyMegapixelJPEGGivesAThumbnail) {
    const std::string path = dir_ + "/large.jpg";
    ASSERT_TRUE(artworktest::makePicture(path, 8000, 6250, "green"));
    const auto data = fileBytes(path);
    ASSERT_LT(data.size(), KXArtworkDecoder::kMaxArtworkBytes);
    const auto header = KXArtworkDecoder::headerOfData(data);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 8000);
    EXPECT_EQ(header->height, 6250);
    const auto thumbnail = KXArtworkDecoder::thumbnailOfData(data);
    ASSERT_TRUE(thumbnail.hasValue());
    EXPECT_EQ(thumbnail->width, 100);
    EXPECT_EQ(thumbnail->height, 78);
}

// Damaged or hostile bytes give nothing, and pictures whose header states too
// many pixels are refused before anything is decoded.
TEST_F(KXArtworkDecoderTest, RefusesDamagedAndOversizedPictures) {
    const std::string jpeg = dir_ + "/good.jpg";
    ASSERT_TRUE(artworktest::makePicture(jpeg, 300, 300));
    std::string damaged = testsupport::readFile(jpeg);
    for (size_t i = damaged.size() / 2; i < damaged.size(); ++i) damaged[i] = char(0xFF - i % 7);
    std::string truncated = testsupport::readFile(jpeg).substr(0, 200);
    // A start-of-frame segment stating 60000 x 60000.
    const std::string bomb = std::string(
        "\xFF\xD8\xFF\xC0\x00\x11\x08\xEA\x60\xEA\x60\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
        "\xFF\xDA",
        23);
    // A PNG header stating 5000 x 4000 (20 megapixels; PNG is decoded whole).
    const std::string pngHeader =
        std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x13\x88\x00\x00\x0F\xA0\x08\x06\x00\x00\x00", 29);
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"damaged", damaged}, Case{"truncated", truncated}, Case{"text", "hello, world"},
                          Case{"empty", ""}, Case{"jpeg signature only", "\xFF\xD8\xFF"},
                          Case{"60000 x 60000 JPEG", bomb}, Case{"20 MP PNG", pngHeader + std::string(64, '\0')}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(KXArtworkDecoder::thumbnailOfData(bytesOf(c.bytes)).hasValue());
    }
    const auto header = KXArtworkDecoder::headerOfData(bytesOf(bomb));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 60000);
}

// Pictures with bytes changed at random (a fixed seed) never crash the
// reader of headers or the decoder; whatever comes out is a whole thumbnail.
TEST_F(KXArtworkDecoderTest, MutatedPicturesGiveAThumbnailOrNothing) {
    std::mt19937 random(20261213);
    for (const char* name : {"m.jpg", "m.png", "m.bmp", "m.gif", "m.tiff", "m.webp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(artworktest::makePicture(dir_ + "/" + name, 240, 180, "orange"));
        const auto original = fileBytes(dir_ + "/" + name);
        for (int round = 0; round < 150; ++round) {
            auto bytes = original;
            const int changes = 1 + int(random() % 8);
            for (int i = 0; i < changes; ++i) bytes[random() % bytes.size()] = uint8_t(random());
            if (round % 5 == 0) bytes.resize(random() % bytes.size());
            const auto thumbnail = KXArtworkDecoder::thumbnailOfData(bytes);
            if (!thumbnail) continue;
            EXPECT_TRUE(thumbnail->valid());
            EXPECT_LE(std::max(thumbnail->width, thumbnail->height), KXArtworkDecoder::kThumbnailSide);
        }
    }
}

}  // namespace
