// Artwork thumbnails for a list of 500 playlist rows, as the playlists list
// asks for them when it is shown: each row looks up its pictures from the
// caches and, finding none, queues an update; the figure is the time until
// the last row's pictures arrive on the main loop. Each playlist has 4
// tracks, each track a 500 x 500 JPEG cover of its own (2,000 distinct
// pictures, so the thumbnail cache of 1,000 fills and evicts). The rows'
// sets are dropped once delivered, as rows scrolled out of sight are.
//
// Run first with the provider's own limits, then with the caches forced
// small (200 file items, 100 thumbnails) over the rows twice (a new scan
// between), to show the memory stays flat once the caches are full. Each
// run is a child process of its own, so its peak memory is its own; the
// resident memory is sampled as rows complete. Besides, one 50-megapixel
// cover (8000 x 6250) as JPEG and as PNG: the thumbnail's time and the
// child's peak memory, or the refusal. Fixture files are made by
// ffmpeg in the program's own sandbox folder.
//
//   artwork_bench [--rows N]   (500 unless given)

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"
#include "desktop/Music/Sources/Artwork/KXArtworksProvider.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Music/Sources/Artwork/ArtworkFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

constexpr int kTracksPerRow = 4;
constexpr int kSamples = 10;

using Rows = std::vector<std::vector<std::string>>;

// ROWS playlists of 4 track files each, every file with a cover of its own.
Rows makeRows(const std::string& root, int rows) {
    const std::string audio = artworktest::untaggedMP3(root);
    if (audio.empty() || !artworktest::makeDistinctPictures(root, "cover", rows * kTracksPerRow, 500, 500)) return {};
    Rows out(static_cast<std::size_t>(rows));
    for (int t = 0; t < rows * kTracksPerRow; ++t) {
        char name[32];
        std::snprintf(name, sizeof name, "/cover-%04d.jpg", t);
        const std::string picture = testsupport::readFile(root + name);
        const std::string track = root + "/track-" + std::to_string(t) + ".mp3";
        testsupport::writeFile(track, artworktest::withPictureTag(audio, "image/jpeg", picture));
        out[static_cast<std::size_t>(t / kTracksPerRow)].push_back(KXMusicUtils::urlFromTrackFilePath(track));
    }
    return out;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct Figures {
    double seconds[2] = {0, 0};
    double lookupSeconds = 0;
    int delivered[2] = {0, 0};
    int pictures = 0;
    uint64_t filesRead = 0;
    std::size_t items = 0, thumbnails = 0;
    int stillNeedingUpdate = 0;
    long startKiB = 0;
    long samples[2][kSamples] = {};
};

// Every row's look-up and update, all queued at once; ROUND's time to the
// last delivery, with the resident memory sampled as rows complete.
void showRows(KXArtworksProvider& provider, const Rows& rows, Figures& figures, int round) {
    const auto start = std::chrono::steady_clock::now();
    int delivered = 0, sampled = 0;
    const int total = static_cast<int>(rows.size());
    for (const auto& row : rows) {
        if (!provider.artworksForTrackURLs(nullptr, row)->isUpdateNeeded()) {
            ++delivered;
            continue;
        }
        provider.updateArtworksForTrackURLs(nullptr, row, [&](const KXArtworkInfoPtr& info) {
            ++delivered;
            figures.pictures += static_cast<int>(info->images().size());
            while (sampled < kSamples && delivered * kSamples >= (sampled + 1) * total)
                figures.samples[round][sampled++] = residentKiB();
        });
    }
    platform::EventLoop::main().runUntil([&] { return delivered == total; }, std::chrono::minutes(10));
    figures.seconds[round] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.delivered[round] = delivered;
}

Figures run(const Rows& rows, KXArtworksProviderLimits limits, int rounds) {
    Figures figures;
    figures.startKiB = residentKiB();
    auto provider = KXArtworksProvider::create(nullptr, limits);
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) provider->resetCache();
        showRows(*provider, rows, figures, round);
    }
    const auto start = std::chrono::steady_clock::now();
    for (const auto& row : rows)
        figures.stillNeedingUpdate += provider->artworksForTrackURLs(nullptr, row)->isUpdateNeeded();
    figures.lookupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.filesRead = provider->filesRead();
    figures.items = provider->cachedItemsCount();
    figures.thumbnails = provider->cachedImagesCount();
    return figures;
}

using benchsupport::inChild;

void report(const char* what, const std::pair<Figures, long>& result, int rounds, std::size_t rows) {
    const Figures& f = result.first;
    std::printf("%s\n", what);
    for (int round = 0; round < rounds; ++round) {
        std::printf("  %s: %zu rows, %d delivered, time to the last thumbnail %.3f s (%.2f ms a row)\n",
                    round == 0 ? "first showing" : "after a new scan", rows, f.delivered[round], f.seconds[round],
                    1000.0 * f.seconds[round] / static_cast<double>(std::max<std::size_t>(rows, 1)));
        std::printf("    resident KiB at each tenth of the rows:");
        for (long sample : f.samples[round]) std::printf(" %ld", sample);
        std::printf("\n");
    }
    std::printf("  pictures delivered %d, files read %llu, cached: %zu file items, %zu thumbnails\n", f.pictures,
                static_cast<unsigned long long>(f.filesRead), f.items, f.thumbnails);
    std::printf("  look-up of every row from the caches afterwards: %.3f ms, %d rows still asking for an update\n",
                1000.0 * f.lookupSeconds, f.stillNeedingUpdate);
    std::printf("  resident at start %ld KiB, peak %ld KiB\n", f.startKiB, result.second);
}

struct LargeFigures {
    double seconds = 0;
    int width = 0, height = 0;
    bool made = false;
};

void reportLarge(const char* what, const std::string& path, long baseKiB) {
    const std::string bytes = testsupport::readFile(path);
    const auto [f, peak] = inChild([&] {
        LargeFigures out;
        const std::vector<uint8_t> data(bytes.begin(), bytes.end());
        const auto start = std::chrono::steady_clock::now();
        const auto thumbnail = KXArtworkDecoder::thumbnailOfData(data);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.made = thumbnail.hasValue();
        if (thumbnail) out.width = thumbnail->width, out.height = thumbnail->height;
        return out;
    });
    if (f.made)
        std::printf(
            "  %s, %zu bytes: thumbnail %d x %d in %.3f s, peak %ld KiB (%ld KiB above a child that only holds the bytes)\n",
            what, bytes.size(), f.width, f.height, f.seconds, peak, peak - baseKiB);
    else
        std::printf(
            "  %s, %zu bytes: refused in %.3f s, peak %ld KiB (%ld KiB above a child that only holds the bytes)\n",
            what, bytes.size(), f.seconds, peak, peak - baseKiB);
}

}  // namespace

// One 50-megapixel cover, decoded for its thumbnail in a child of its own.
TEST(ArtworkBench, FiftyMegapixelCovers) {
    const std::string root = testsupport::makeTempDir("artwork-large");
    ASSERT_TRUE(artworktest::makeDistinctPictures(root, "large", 1, 8000, 6250));
    ASSERT_TRUE(artworktest::makePicture(root + "/large.png", 8000, 6250, "green"));
    const std::string bytes = testsupport::readFile(root + "/large-0000.jpg");
    const long baseKiB = inChild([&] {
                             const std::vector<uint8_t> data(bytes.begin(), bytes.end());
                             return data.size();
                         }).second;
    std::printf("\n50-megapixel covers (8000 x 6250)\n");
    reportLarge("JPEG (test pattern)", root + "/large-0000.jpg", baseKiB);
    reportLarge("PNG (one colour)", root + "/large.png", baseKiB);
}

TEST(ArtworkBench, ThumbnailsForPlaylistRows) {
    const int rows = std::max(1, std::atoi(benchsupport::optionValue("--rows").value_or("500").c_str()));
    const std::string root = testsupport::makeTempDir("artwork-bench");
    const Rows playlists = makeRows(root, rows);
    ASSERT_FALSE(playlists.empty()) << "could not make the fixture files (is ffmpeg installed?)";
    std::printf("\nartwork thumbnails: %d rows of %d tracks, %d distinct 500 x 500 JPEG covers\n", rows, kTracksPerRow,
                rows * kTracksPerRow);
    report("provider's own limits (10,000 file items, 1,000 thumbnails, 20 passes at once)",
           inChild([&] { return run(playlists, {}, 1); }), 1, playlists.size());
    report("caches forced small (200 file items, 100 thumbnails), the rows shown twice with a new scan between",
           inChild([&] {
               return run(playlists, {200, 100, 20}, 2);
           }),
           2, playlists.size());
}
