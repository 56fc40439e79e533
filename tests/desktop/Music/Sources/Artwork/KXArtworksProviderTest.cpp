// The artwork provider over track files that ffmpeg makes in this run: the
// look-up from the caches, the update pass on the queue, revisions from the
// local playlists manager's scans, and the cache limits.

#include "desktop/Music/Sources/Artwork/KXArtworksProvider.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Logging/Log.h"
#include "common/Logging/LogLevels.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/KorvexMacToolkit/KXHash.h"
#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "platform/base/EventLoop.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/desktop/Music/Sources/Artwork/ArtworkFixtures.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

using std::chrono::seconds;

class KXArtworksProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("artwork");
        store_ = std::make_unique<KXInternalPlaylistStore>(dir_ + "/playlists.db");
        manager_ = KXLocalPlaylistsManager::create(*store_);
        provider_ = KXArtworksProvider::create(manager_);
    }

    // DIR/NAME, a track whose cover is a WIDTH x HEIGHT picture of COLOUR
    // (JPEG, or PNG when asked); its file URL.
    std::string track(const std::string& name, int width, int height, const std::string& colour = "red",
                      const char* pictureType = "jpg") {
        const std::string cover = dir_ + "/" + name + "." + pictureType;
        EXPECT_TRUE(artworktest::makePicture(cover, width, height, colour));
        EXPECT_TRUE(artworktest::makeTrack(dir_ + "/" + name, cover));
        return url(name);
    }
    std::string url(const std::string& name) const { return KXMusicUtils::urlFromTrackFilePath(dir_ + "/" + name); }

    KXArtworkInfoPtr update(const std::vector<std::string>& urls, KXArtworksProvider* provider = nullptr) {
        KXArtworkInfoPtr delivered;
        (provider ? provider : provider_.get())
            ->updateArtworksForTrackURLs(nullptr, urls, [&](const KXArtworkInfoPtr& info) { delivered = info; });
        EXPECT_TRUE(platform::EventLoop::main().runUntil([&] { return delivered != nullptr; }, seconds(60)));
        return delivered;
    }

    static std::vector<std::pair<int, int>> sizes(const KXArtworkInfo& info) {
        std::vector<std::pair<int, int>> out;
        for (const auto& picture : info.images()) out.emplace_back(picture->width, picture->height);
        return out;
    }

    std::string dir_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXLocalPlaylistsManager> manager_;
    std::shared_ptr<KXArtworksProvider> provider_;
};

// A row's playlist: its listed tracks' local files, in order; the set
// answers for the very playlist object asked about.
TEST_F(KXArtworksProviderTest, PlaylistsAnswerFromTheirTracksLocalFiles) {
    using namespace enginetest;
    track("a.mp3", 400, 200, "red");
    track("b.m4a", 300, 300, "blue");
    auto onDisk = [&](const std::string& name) {
        return localTrack(meta(name), "H" + name, 1000, 0, dir_ + "/" + name);
    };
    const auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(
        Music::MergedPlaylist::create(localPlaylist("Mix", identity("mix"),
                                                    {{"a", onDisk("a.mp3")},
                                                     {"a", onDisk("a.mp3")},
                                                     {"x", localTrack(meta("X"), "HX", 1, 0, "")},
                                                     {"b", onDisk("b.m4a")}}),
                                      nullptr),
        true);
    ASSERT_TRUE(playlist);
    ASSERT_EQ(playlist->tracks().size(), 4u);

    const auto cached = provider_->artworksForPlaylist(playlist);
    EXPECT_EQ(cached->playlist(), playlist);
    EXPECT_TRUE(cached->isUpdateNeeded());
    EXPECT_TRUE(cached->images().empty());

    KXArtworkInfoPtr delivered;
    int nullCompletions = 0;
    provider_->updateArtworksForPlaylist(nullptr, [&](const KXArtworkInfoPtr&) { ++nullCompletions; });
    provider_->updateArtworksForPlaylist(playlist, [&](const KXArtworkInfoPtr& info) { delivered = info; });
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return delivered != nullptr; }, seconds(60)));
    EXPECT_EQ(delivered->playlist(), playlist);
    EXPECT_EQ(sizes(*delivered), (std::vector<std::pair<int, int>>{{100, 50}, {100, 100}}));
    EXPECT_FALSE(delivered->isUpdateNeeded());
    EXPECT_EQ(provider_->filesRead(), 2u);
    EXPECT_FALSE(provider_->artworksForPlaylist(playlist)->isUpdateNeeded());
    EXPECT_EQ(provider_->artworksForPlaylist(nullptr), nullptr);
    EXPECT_EQ(nullCompletions, 0);
}

// A playlist only on the watch lists its tracks, none with a local file.
TEST_F(KXArtworksProviderTest, TracksWithoutLocalFilesGiveAnEmptySetThatNeedsNoUpdate) {
    using namespace enginetest;
    auto onWatch = [](const std::string& t) { return remoteTrack(meta(t), "H" + t, "/personal/f/H" + t + ".sbc"); };
    const auto playlist = KXUniversalPlaylist::playlistWithMergedPlaylistIsVerified(
        Music::MergedPlaylist::create(nullptr, remotePlaylist("Watch", identity("w"), "/personal/f/playlist.jspf",
                                                              {{"w", onWatch("W")}, {"v", onWatch("V")}})),
        true);
    ASSERT_EQ(playlist->tracks().size(), 2u);
    const auto info = provider_->artworksForPlaylist(playlist);
    EXPECT_TRUE(info->images().empty());
    EXPECT_FALSE(info->isUpdateNeeded());
    KXArtworkInfoPtr delivered;
    provider_->updateArtworksForPlaylist(playlist, [&](const KXArtworkInfoPtr& info) { delivered = info; });
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return delivered != nullptr; }, seconds(60)));
    EXPECT_TRUE(delivered->images().empty());
    EXPECT_EQ(provider_->filesRead(), 0u);
}

// Only pictures larger than 100 in both directions are used; the longer
// side of a thumbnail is 100. MP3 and M4A, JPEG and PNG alike.
TEST_F(KXArtworksProviderTest, SizeRules) {
    struct Case {
        const char* name;
        int width, height;
        const char* pictureType;
        std::vector<std::pair<int, int>> expected;
    };
    for (const Case& c :
         {Case{"wide.mp3", 400, 200, "jpg", {{100, 50}}}, Case{"square.mp3", 101, 101, "jpg", {{100, 100}}},
          Case{"narrow.mp3", 100, 500, "jpg", {}}, Case{"png.mp3", 300, 150, "png", {{100, 50}}},
          Case{"cover.m4a", 200, 400, "jpg", {{50, 100}}}}) {
        SCOPED_TRACE(c.name);
        const auto info = update({track(c.name, c.width, c.height, "red", c.pictureType)});
        ASSERT_TRUE(info);
        EXPECT_EQ(sizes(*info), c.expected);
        EXPECT_FALSE(info->isUpdateNeeded());
    }
}

// A file listed twice is read once; files carrying byte-identical artwork
// give one picture and share one thumbnail; the set keeps track order.
TEST_F(KXArtworksProviderTest, EachFileOnceAndEachPictureOnce) {
    const std::string a = track("a.mp3", 400, 200, "red");
    const std::string same = url("same.m4a");
    ASSERT_TRUE(artworktest::makeTrack(dir_ + "/same.m4a", dir_ + "/a.mp3.jpg"));
    const std::string b = track("b.mp3", 200, 400, "blue");
    const std::vector<std::string> urls = {a, a, "", same, b, a};

    const auto first = provider_->artworksForTrackURLs(nullptr, urls);
    EXPECT_TRUE(first->images().empty());
    EXPECT_TRUE(first->isUpdateNeeded());

    const auto updated = update(urls);
    EXPECT_EQ(sizes(*updated), (std::vector<std::pair<int, int>>{{100, 50}, {50, 100}}));
    EXPECT_EQ(provider_->filesRead(), 3u);
    EXPECT_EQ(provider_->cachedItemsCount(), 3u);
    EXPECT_EQ(provider_->cachedImagesCount(), 2u);

    const auto cached = provider_->artworksForTrackURLs(nullptr, urls);
    EXPECT_FALSE(cached->isUpdateNeeded());
    EXPECT_EQ(cached->images(), updated->images());
}

// The look-up never opens a file: after a new scan starts it still answers,
// from the caches, with the old pictures, even for files that changed or are
// gone, and asks for an update; the update reads exactly those files again.
TEST_F(KXArtworksProviderTest, NewScanMakesEveryFileStale) {
    const std::string a = track("a.mp3", 400, 200, "red");
    const std::string b = track("b.mp3", 300, 300, "blue");
    const auto before = update({a, b});
    ASSERT_EQ(before->images().size(), 2u);
    EXPECT_EQ(provider_->revision(), 0u);

    KXLocalPlaylistsSettings settings;
    settings.musicFolders = {testsupport::makeTempDir("music")};
    manager_->setSettings(settings);
    manager_->scan();
    EXPECT_EQ(provider_->revision(), 1u);
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return !manager_->isScanning(); }, seconds(60)));

    // A changes its picture, B is gone.
    ASSERT_TRUE(artworktest::makePicture(dir_ + "/new.jpg", 300, 150, "yellow"));
    ASSERT_TRUE(artworktest::makeTrack(dir_ + "/a.mp3", dir_ + "/new.jpg"));
    std::filesystem::remove(dir_ + "/b.mp3");
    const uint64_t read = provider_->filesRead();
    const auto stale = provider_->artworksForTrackURLs(nullptr, {a, b});
    EXPECT_TRUE(stale->isUpdateNeeded());
    EXPECT_EQ(stale->images(), before->images());
    EXPECT_EQ(provider_->filesRead(), read);

    const auto after = update({a, b});
    EXPECT_EQ(provider_->filesRead(), read + 2);
    ASSERT_EQ(after->images().size(), 1u);
    EXPECT_NE(after->artworkImages()[0]->identifier(), before->artworkImages()[0]->identifier());
    EXPECT_EQ(sizes(*after), (std::vector<std::pair<int, int>>{{100, 50}}));
    EXPECT_FALSE(provider_->artworksForTrackURLs(nullptr, {a, b})->isUpdateNeeded());
    update({a, b});
    EXPECT_EQ(provider_->filesRead(), read + 2);  // nothing stale any more
}

// Files whose artwork cannot be used give no picture and are remembered as
// such until the next scan: a damaged picture, a non-picture attachment, a
// video stream that is no attached picture, a file that is no audio.
TEST_F(KXArtworksProviderTest, FilesWithoutUsableArtworkAreReadOncePerRevision) {
    const std::string audio = artworktest::untaggedMP3(dir_);
    testsupport::writeFile(dir_ + "/broken.mp3",
                           artworktest::withPictureTag(audio, "image/jpeg", "\xFF\xD8\xFF\xE0junk"));
    testsupport::writeFile(dir_ + "/attachment.mp3", artworktest::withPictureTag(audio, "application/pdf", "%PDF-1.4"));
    ASSERT_TRUE(artworktest::makeTrackWithVideo(dir_ + "/video.mp4"));
    testsupport::writeFile(dir_ + "/text.mp3", "not audio");
    const std::vector<std::string> urls = {url("broken.mp3"), url("attachment.mp3"), url("video.mp4"), url("text.mp3"),
                                           url("missing.mp3")};
    EXPECT_TRUE(update(urls)->images().empty());
    EXPECT_EQ(provider_->filesRead(), 5u);
    EXPECT_FALSE(provider_->artworksForTrackURLs(nullptr, urls)->isUpdateNeeded());
    update(urls);
    EXPECT_EQ(provider_->filesRead(), 5u);
    provider_->resetCache();
    EXPECT_TRUE(provider_->artworksForTrackURLs(nullptr, urls)->isUpdateNeeded());
    update(urls);
    EXPECT_EQ(provider_->filesRead(), 10u);
}

TEST_F(KXArtworksProviderTest, UpdateWithoutCompletionStillFillsTheCache) {
    const std::string a = track("a.mp3", 400, 200);
    provider_->updateArtworksForTrackURLs(nullptr, {a}, nullptr);
    ASSERT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return !provider_->artworksForTrackURLs(nullptr, {a})->isUpdateNeeded(); }, seconds(60)));
    EXPECT_EQ(provider_->artworksForTrackURLs(nullptr, {a})->images().size(), 1u);
}

// Beyond their limits the caches drop the least recently used entries: a
// dropped file item is read again, and so is a file whose thumbnail was
// dropped (file items do not keep thumbnails in memory).
TEST_F(KXArtworksProviderTest, CachesStayWithinTheirLimits) {
    auto small = KXArtworksProvider::create(nullptr, {2, 1, 20});
    std::vector<std::string> urls;
    for (const char* colour : {"red", "green", "blue"})
        urls.push_back(track(std::string(colour) + ".mp3", 200, 200, colour));
    for (const auto& one : urls) ASSERT_EQ(update({one}, small.get())->images().size(), 1u);
    EXPECT_EQ(small->cachedItemsCount(), 2u);
    EXPECT_EQ(small->cachedImagesCount(), 1u);
    EXPECT_TRUE(small->artworksForTrackURLs(nullptr, {urls[0]})->isUpdateNeeded());
    EXPECT_TRUE(small->artworksForTrackURLs(nullptr, {urls[1]})->isUpdateNeeded());
    EXPECT_FALSE(small->artworksForTrackURLs(nullptr, {urls[2]})->isUpdateNeeded());
    const uint64_t read = small->filesRead();
    // The cached picture first: the set holds it while the others are read.
    EXPECT_EQ(update({urls[2], urls[0], urls[1]}, small.get())->images().size(), 3u);
    EXPECT_EQ(small->filesRead(), read + 2);

    // A set still held keeps its pictures, also beyond the cache's limit.
    const auto held = update({urls[0]}, small.get());
    update({urls[1]}, small.get());
    EXPECT_FALSE(small->artworksForTrackURLs(nullptr, {urls[0]})->isUpdateNeeded());
}

// A provider released while its passes run: they finish and still call back.
TEST_F(KXArtworksProviderTest, PassesOutliveTheProvider) {
    const std::string a = track("a.mp3", 400, 200);
    int delivered = 0;
    for (int i = 0; i < 5; ++i)
        provider_->updateArtworksForTrackURLs(nullptr, {a}, [&](const KXArtworkInfoPtr& info) {
            delivered += info && info->images().size() == 1 ? 1 : 100;
        });
    provider_.reset();
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return delivered >= 5; }, seconds(60)));
    EXPECT_EQ(delivered, 5);
}

// Once its decoding is cancelled (nobody will see the pictures), a pass
// still ends and calls back, with the pictures already made and without new
// ones.
TEST_F(KXArtworksProviderTest, CancelledDecodingEndsPassesWithoutNewPictures) {
    const std::string made = track("made.mp3", 400, 200), later = track("later.mp3", 300, 300, "blue");
    ASSERT_EQ(sizes(*update({made})), (std::vector<std::pair<int, int>>{{100, 50}}));
    provider_->cancelDecoding();
    EXPECT_EQ(sizes(*update({made, later})), (std::vector<std::pair<int, int>>{{100, 50}}));
}

// A cover shows whatever went wrong with the picture before it, each way a
// tagger's file can go wrong: a picture of a type FFmpeg does not take; one
// that FFmpeg cuts short (an ID3v2.3 tag unsynchronised as a whole, over a
// JPEG and a PNG); one over the size limit, one that does not decode and one
// that is no picture at all, each before a good one. The thumbnail shown is
// made of the good picture's very bytes.
TEST_F(KXArtworksProviderTest, ACoverShowsWhateverWentWrongWithAPictureBeforeIt) {
    ASSERT_TRUE(artworktest::makePicture(dir_ + "/good.jpg", 300, 200));
    ASSERT_EQ(audiotest::run({"convert", "-size", "300x200", "gradient:red-blue", dir_ + "/good.png"}), 0);
    const std::string jpeg = testsupport::readFile(dir_ + "/good.jpg");
    const std::string png = testsupport::readFile(dir_ + "/good.png");
    // Damaged inside, whole at its end.
    std::string damaged = jpeg;
    for (size_t i = damaged.size() / 2; i + 2 < damaged.size(); ++i) damaged[i] = char(0xFF - i % 7);
    ASSERT_FALSE(KXArtworkDecoder::thumbnailOfData(std::vector<uint8_t>(damaged.begin(), damaged.end())));
    const std::string oversized = jpeg + std::string(KXArtworkDecoder::kMaxArtworkBytes, '\0');
    const std::string mp3 = artworktest::untaggedMP3(dir_);
    using artworktest::pictureFrame;
    using artworktest::withTag;
    const struct {
        const char* name;
        std::string frames;
        bool unsynchronised;
        std::string good;
    } cases[] = {
        {"type-unknown.mp3", pictureFrame("application/octet-stream", jpeg), false, jpeg},
        {"unsynchronised-jpeg.mp3", pictureFrame("image/jpeg", jpeg), true, jpeg},
        {"unsynchronised-png.mp3", pictureFrame("image/png", png), true, png},
        {"oversized-first.mp3", pictureFrame("image/jpeg", oversized) + pictureFrame("image/jpeg", jpeg), false, jpeg},
        {"undecodable-first.mp3", pictureFrame("image/jpeg", damaged) + pictureFrame("image/png", png), false, png},
        {"no-picture-first.mp3", pictureFrame("image/jpeg", "not a picture") + pictureFrame("image/jpeg", jpeg), false,
         jpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = withTag(mp3, c.frames, 3, c.unsynchronised);
        if (c.unsynchronised) {
            ASSERT_GT(file.size(), withTag(mp3, c.frames).size()) << "nothing to undo";
        }
        testsupport::writeFile(dir_ + "/" + c.name, file);
        const auto info = update({url(c.name)});
        ASSERT_TRUE(info);
        EXPECT_EQ(info->artworkImages().size(), 1u) << "no cover shown";
        if (info->artworkImages().size() != 1) continue;
        const std::vector<uint8_t> good(c.good.begin(), c.good.end());
        EXPECT_EQ(info->artworkImages()[0]->identifier(), KXHash::md5HashOfData(good)) << "not the good picture";
        EXPECT_EQ(sizes(*info), (std::vector<std::pair<int, int>>{{100, 67}}));
    }
}

}  // namespace

namespace {

// The process's peak resident memory (VmHWM), in bytes; starting again from
// what it holds now after resetPeakMemory().
uint64_t peakMemory() {
    std::istringstream status(testsupport::readFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// PICTURE is REFERENCE (RGBA bytes of its size) within what two good
// scalings of one picture differ by.
void expectLooksLike(const platform::ui::Picture& picture, const std::vector<uint8_t>& reference) {
    ASSERT_EQ(picture.rgba.size(), reference.size());
    uint64_t total = 0;
    int worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const int difference = std::abs(int(picture.rgba[i]) - int(reference[i]));
        total += uint64_t(difference);
        worst = std::max(worst, difference);
    }
    EXPECT_LE(double(total) / double(reference.size()), 1.5) << "mean difference per channel";
    EXPECT_LE(worst, 16) << "largest difference of a channel";
}

}  // namespace

// Progressive JPEG covers, whose decoder keeps every coefficient of the
// picture at full size whatever the reduction, from 36 megapixels to 81 (under
// the 100-megapixel limit), with and without colour subsampling: each is
// shown, decoded at a reduced scale, and its thumbnail is the picture.
TEST_F(KXArtworksProviderTest, LargeProgressiveCoversAreShownAsThePicture) {
    struct Case {
        const char* name;
        int width, height;
        bool subsampled;
        std::pair<int, int> thumbnail;
    };
    for (const Case& c :
         {Case{"36mp-444", 7200, 5000, false, {100, 69}}, Case{"81mp-420", 9000, 9000, true, {100, 100}},
          Case{"81mp-444", 9000, 9000, false, {100, 100}}}) {
        SCOPED_TRACE(c.name);
        const std::string cover = dir_ + "/" + c.name + ".jpg", reference = dir_ + "/" + c.name + "-reference.jpg";
        const std::string name = std::string(c.name) + ".mp3";
        ASSERT_TRUE(artworktest::makeProgressiveJPEG(cover, reference, c.width, c.height, c.subsampled));
        ASSERT_TRUE(artworktest::makeTrack(dir_ + "/" + name, cover));
        const auto info = update({url(name)});
        ASSERT_TRUE(info);
        ASSERT_EQ(sizes(*info), (std::vector<std::pair<int, int>>{c.thumbnail}));
        expectLooksLike(*info->images()[0], artworktest::scaledRGBA(reference, c.thumbnail.first, c.thumbnail.second));
        for (const std::string& file : {cover, reference, dir_ + "/" + name}) std::filesystem::remove(file);
    }
}

// Twenty 36-megapixel progressive covers asked for at once, as many as the
// provider decodes at once: every one is shown, and the process's peak
// memory stays within the budget over what it held before (and the bytes of
// the pictures that wait beside it).
TEST_F(KXArtworksProviderTest, CoversDecodedAtOnceShareOneMemoryBudget) {
    const KXArtworksProviderLimits limits;
    const std::string cover = dir_ + "/cover.jpg";
    ASSERT_TRUE(artworktest::makeProgressiveJPEG(cover, dir_ + "/reference.jpg", 7200, 5000, false));
    const std::string picture = testsupport::readFile(cover), mp3 = artworktest::untaggedMP3(dir_);
    const int covers = int(limits.width);
    std::vector<std::string> urls;
    for (int i = 0; i < covers; ++i) {
        const std::string name = "track-" + std::to_string(i) + ".mp3";
        testsupport::writeFile(
            dir_ + "/" + name,
            artworktest::withPictureTag(mp3, "image/jpeg",
                                        artworktest::withJPEGComment(picture, "cover " + std::to_string(i))));
        urls.push_back(url(name));
    }
    ASSERT_TRUE(resetPeakMemory());
    const uint64_t base = peakMemory();
    ASSERT_GT(base, 0u);
    std::vector<KXArtworkInfoPtr> delivered;
    for (const std::string& u : urls)
        provider_->updateArtworksForTrackURLs(nullptr, {u},
                                              [&](const KXArtworkInfoPtr& info) { delivered.push_back(info); });
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return delivered.size() == urls.size(); }, seconds(600)));
    const uint64_t peak = peakMemory();
    for (const auto& info : delivered) EXPECT_EQ(sizes(*info), (std::vector<std::pair<int, int>>{{100, 69}}));
    const uint64_t waiting = uint64_t(covers) * 4 * picture.size() + (32 << 20);
    EXPECT_LE(peak, base + limits.memory + waiting)
        << "peak " << (peak >> 20) << " MB over a base of " << (base >> 20) << " MB";
}

// A cover left dark is said once in the log, with its file and why: one whose
// decode needs more than the whole budget, one that does not decode, one too
// small. Read again after a new scan, none is said twice.
TEST_F(KXArtworksProviderTest, ACoverLeftDarkIsSaidOnceWithWhy) {
    KXArtworksProviderLimits limits;
    limits.memory = 16 << 20;
    const auto provider = KXArtworksProvider::create(nullptr, limits);
    ASSERT_TRUE(artworktest::makeProgressiveJPEG(dir_ + "/large.jpg", dir_ + "/reference.jpg", 2000, 2000, false));
    ASSERT_TRUE(artworktest::makePicture(dir_ + "/small.jpg", 80, 80));
    ASSERT_TRUE(artworktest::makePicture(dir_ + "/good.jpg", 300, 200));
    std::string damaged = testsupport::readFile(dir_ + "/good.jpg");
    for (size_t i = damaged.size() / 2; i + 2 < damaged.size(); ++i) damaged[i] = char(0xFF - i % 7);
    const std::string mp3 = artworktest::untaggedMP3(dir_);
    const struct {
        const char* name;
        std::string picture;
        const char* why;
    } cases[] = {
        {"large.mp3", testsupport::readFile(dir_ + "/large.jpg"), "more than the 16 MB the covers may take at once"},
        {"damaged.mp3", damaged, "do not decode"},
        {"small.mp3", testsupport::readFile(dir_ + "/small.jpg"), "80 x 80 pixels are too few"},
    };
    std::vector<std::string> urls;
    for (const auto& c : cases) {
        testsupport::writeFile(dir_ + "/" + c.name, artworktest::withPictureTag(mp3, "image/jpeg", c.picture));
        urls.push_back(url(c.name));
    }
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    for (int round = 0; round < 2; ++round) {
        const auto info = update(urls, provider.get());
        ASSERT_TRUE(info);
        EXPECT_TRUE(info->images().empty());
        provider->resetCache();
    }
    EXPECT_EQ(provider->filesRead(), 2 * urls.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int said = 0;
        for (const auto& record : recorder->records())
            if (record.text.find(dir_ + "/" + c.name) != std::string::npos) {
                ++said;
                EXPECT_NE(record.text.find(c.why), std::string::npos) << record.text;
                EXPECT_EQ(record.level, LogLevelWarning);
            }
        EXPECT_EQ(said, 1);
    }
}
