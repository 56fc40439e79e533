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
// The reference: ffmpeg decoding the same covers (from their JPEG files, one
// run for all, its one start-up counted) and scaling each to the thumbnail's
// 100 x 100 (area averaging) into raw RGBA. Ours does more: it finds each
// cover in its track's tag, keeps its caches and delivers on the main loop.
// Before any ratio each delivered thumbnail is checked against the
// reference's pixels: each row gets its 4 covers, every thumbnail 100 x 100
// and, block for block (the mean colour of each 10 x 10 block, taken as the
// picture arrives, so that no picture outlives its row: 300 bytes a picture,
// in the memory measured), within a mean difference of 3 (of 255, each
// colour) of one of its row's covers as ffmpeg scaled it, in every run; the
// comparison runs once the clock has stopped. (The covers are frames of one
// moving test pattern, a block print of one within 1.5 of the next: the
// check shows each thumbnail is a right thumbnail of such a cover, a wrong
// or empty picture far off, not which of its row's covers it is.) A wrong
// thumbnail prints no ratio and the test fails (the program ends with status
// 1). Processor time counts every thread (ours: the child's; the reference:
// ffmpeg's); the threads each side ran are printed, and the ratios (the
// reference's time over ours) of wall time and of processor time.
//
//   artwork_bench [--rows N]   (500 unless given)

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Verdict.h"
#include "desktop/Music/Sources/Artwork/KXArtworkDecoder.h"
#include "desktop/Music/Sources/Artwork/KXArtworksProvider.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"
#include "tests/desktop/Music/Sources/Artwork/ArtworkFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

constexpr int kTracksPerRow = 4;
constexpr int kSamples = 10;
constexpr int kSide = KXArtworkDecoder::kThumbnailSide;
constexpr std::size_t kThumbnailBytes = std::size_t(kSide) * kSide * 4;
// The most a thumbnail's colours may differ, on average, from ffmpeg's scaling of its cover.
constexpr double kMostMeanDifference = 3;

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

// ffmpeg's thumbnails of the covers (raw RGBA, kSide x kSide each, in the covers' order).
std::string referenceFile(const std::string& root) { return root + "/reference.rgba"; }

struct ReferenceFigures {
    double seconds = 0, cpuSeconds = 0;
    long threads = 0, peakKiB = 0;
    bool ok = false;
};

// The reference: one ffmpeg run decoding every cover and scaling it to a thumbnail.
ReferenceFigures runReference(const std::string& root, int covers) {
    platform::LaunchOptions options;
    options.arguments = {"ffmpeg",
                         "-nostdin",
                         "-v",
                         "error",
                         "-y",
                         "-i",
                         root + "/cover-%04d.jpg",
                         "-vf",
                         "scale=" + std::to_string(kSide) + ":" + std::to_string(kSide) + ":flags=area",
                         "-f",
                         "rawvideo",
                         "-pix_fmt",
                         "rgba",
                         referenceFile(root)};
    options.searchPath = true;
    options.standardError = platform::ChildStream::null();
    ReferenceFigures figures;
    const auto start = std::chrono::steady_clock::now();
    auto child = platform::Process::start(options);
    if (!child) return figures;
    benchsupport::MemoryWatch memory(child->pid());
    const auto ended = child->wait();
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ended) return figures;
    figures.cpuSeconds = ended->processorSeconds;
    figures.peakKiB = memory.peakKiB(ended->maxResidentKiB);
    figures.threads = memory.threadsPeak();
    std::ifstream made(referenceFile(root), std::ios::binary | std::ios::ate);
    figures.ok = ended->succeeded() && std::size_t(made.tellg()) == kThumbnailBytes * std::size_t(covers);
    return figures;
}

// A thumbnail's print: the mean colour (red, green, blue) of each of its
// kPrintSide x kPrintSide blocks; empty for a picture that is not kSide x kSide.
constexpr int kPrintSide = 10;
using Print = std::vector<uint8_t>;

Print printOf(const uint8_t* rgba, std::size_t size) {
    if (size != kThumbnailBytes) return {};
    constexpr int block = kSide / kPrintSide;
    Print print;
    print.reserve(kPrintSide * kPrintSide * 3);
    for (int by = 0; by < kPrintSide; ++by)
        for (int bx = 0; bx < kPrintSide; ++bx)
            for (int channel = 0; channel < 3; ++channel) {
                unsigned total = 0;
                for (int y = by * block; y < (by + 1) * block; ++y)
                    for (int x = bx * block; x < (bx + 1) * block; ++x)
                        total += rgba[(std::size_t(y) * kSide + std::size_t(x)) * 4 + std::size_t(channel)];
                print.push_back(uint8_t(total / (block * block)));
            }
    return print;
}

Print printOf(const platform::ui::Picture& picture) {
    if (!picture.valid() || picture.width != kSide || picture.height != kSide) return {};
    return printOf(picture.rgba.data(), picture.rgba.size());
}

// The mean difference of two prints (255 when either is empty or they differ in length).
double meanDifference(const Print& ours, const Print& theirs) {
    if (ours.empty() || ours.size() != theirs.size()) return 255;
    double total = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) total += std::abs(int(ours[i]) - int(theirs[i]));
    return total / double(ours.size());
}

// The print of the reference's thumbnail of cover INDEX.
Print referencePrint(std::ifstream& reference, int index) {
    std::string theirs(kThumbnailBytes, '\0');
    reference.seekg(std::streamoff(std::size_t(index) * kThumbnailBytes));
    if (!reference.read(theirs.data(), std::streamsize(theirs.size()))) return {};
    return printOf(reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size());
}

// How many of PRINTS (a row's pictures, spoiled first when the bench is
// broken on purpose) are one of row ROW's covers as the reference scaled it,
// each cover once; WORST becomes the largest difference of a picture matched.
int rightPictures(std::ifstream& reference, std::vector<Print> prints, int row, double& worst) {
    std::vector<Print> covers;
    for (int k = 0; k < kTracksPerRow; ++k) covers.push_back(referencePrint(reference, row * kTracksPerRow + k));
    std::vector<bool> matched(kTracksPerRow, false);
    int right = 0;
    for (Print& print : prints) {
        benchsupport::spoil(print);
        for (int k = 0; k < kTracksPerRow; ++k) {
            const double difference = matched[std::size_t(k)] ? 255 : meanDifference(print, covers[std::size_t(k)]);
            if (difference <= kMostMeanDifference) {
                matched[std::size_t(k)] = true;
                worst = std::max(worst, difference);
                ++right;
                break;
            }
        }
    }
    return right;
}

struct Figures {
    double seconds[2] = {0, 0};
    double cpuSeconds[2] = {0, 0};
    long threads[2] = {0, 0};
    int rightPictures[2] = {0, 0};
    double worstDifference[2] = {0, 0};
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
// last delivery, with the resident memory sampled as rows complete; each
// delivered picture's print is kept, and compared with the reference's once
// the clock has stopped.
void showRows(KXArtworksProvider& provider, const Rows& rows, const std::string& root, Figures& figures, int round) {
    std::vector<std::vector<Print>> prints(rows.size());
    for (auto& row : prints) row.reserve(kTracksPerRow);
    const benchsupport::ThreadsAtWork threads;
    const double cpu = benchsupport::processorSecondsWithChildren();
    const auto start = std::chrono::steady_clock::now();
    int delivered = 0, sampled = 0;
    const int total = static_cast<int>(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (!provider.artworksForTrackURLs(nullptr, row)->isUpdateNeeded()) {
            ++delivered;
            continue;
        }
        provider.updateArtworksForTrackURLs(nullptr, row, [&, r](const KXArtworkInfoPtr& info) {
            ++delivered;
            figures.pictures += static_cast<int>(info->images().size());
            for (const auto& image : info->images())
                if (image) prints[r].push_back(printOf(*image));
            while (sampled < kSamples && delivered * kSamples >= (sampled + 1) * total)
                figures.samples[round][sampled++] = residentKiB();
        });
    }
    platform::EventLoop::main().runUntil([&] { return delivered == total; }, std::chrono::minutes(10));
    figures.seconds[round] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds[round] = benchsupport::processorSecondsWithChildren() - cpu;
    figures.threads[round] = threads.count();
    figures.delivered[round] = delivered;
    std::ifstream reference(referenceFile(root), std::ios::binary);
    for (std::size_t r = 0; r < rows.size(); ++r)
        figures.rightPictures[round] +=
            rightPictures(reference, std::move(prints[r]), int(r), figures.worstDifference[round]);
}

Figures run(const Rows& rows, const std::string& root, KXArtworksProviderLimits limits, int rounds) {
    Figures figures;
    figures.startKiB = residentKiB();
    auto provider = KXArtworksProvider::create(nullptr, limits);
    for (int round = 0; round < rounds; ++round) {
        if (round > 0) provider->resetCache();
        showRows(*provider, rows, root, figures, round);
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

// Whether every round of RESULT delivered each row's covers as the reference scaled them.
void check(benchsupport::Verdict& verdict, const char* what, const std::pair<Figures, long>& result, int rounds,
           std::size_t rows) {
    for (int round = 0; round < rounds; ++round)
        verdict.check(result.first.delivered[round] == int(rows) &&
                          result.first.rightPictures[round] == int(rows) * kTracksPerRow,
                      std::string(what) + ", round " + std::to_string(round + 1) + ": " +
                          std::to_string(result.first.rightPictures[round]) +
                          " thumbnails as ffmpeg scaled their covers, of " +
                          std::to_string(rows * std::size_t(kTracksPerRow)));
}

// Prints RESULT's figures, each round's beside the reference's (through VERDICT, once every run is checked).
void report(benchsupport::Verdict& verdict, const char* what, const std::pair<Figures, long>& result, int rounds,
            std::size_t rows, const ReferenceFigures& reference) {
    const Figures& f = result.first;
    std::printf("%s\n", what);
    for (int round = 0; round < rounds; ++round) {
        const std::string when = round == 0 ? "first showing" : "after a new scan";
        std::printf(
            "  %s: %zu rows, %d delivered, time to the last thumbnail %.3f s (%.2f ms a row), processor "
            "time %.3f s, %ld threads\n",
            when.c_str(), rows, f.delivered[round], f.seconds[round],
            1000.0 * f.seconds[round] / static_cast<double>(std::max<std::size_t>(rows, 1)), f.cpuSeconds[round],
            f.threads[round]);
        std::printf("    thumbnails as ffmpeg scaled their covers: %d, the largest mean difference %.2f\n",
                    f.rightPictures[round], f.worstDifference[round]);
        verdict.ratio("    ratio (ffmpeg's time / ours): %.2f, on one core (processor time) %.2f\n",
                      benchsupport::ratioOf(reference.seconds, f.seconds[round]),
                      benchsupport::ratioOf(reference.cpuSeconds, f.cpuSeconds[round]));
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
    const ReferenceFigures reference = runReference(root, rows * kTracksPerRow);
    ASSERT_TRUE(reference.ok) << "ffmpeg could not scale the covers";
    std::printf(
        "reference, ffmpeg decoding the %d covers from their files and scaling each to %d x %d (area): "
        "%.3f s, processor time %.3f s, %ld threads, peak %ld KiB\n",
        rows * kTracksPerRow, kSide, kSide, reference.seconds, reference.cpuSeconds, reference.threads,
        reference.peakKiB);
    const char* const own = "provider's own limits (10,000 file items, 1,000 thumbnails, 20 passes at once)";
    const char* const small =
        "caches forced small (200 file items, 100 thumbnails), the rows shown twice with a new scan between";
    const auto ownRun = inChild([&] { return run(playlists, root, {}, 1); });
    const auto smallRun = inChild([&] { return run(playlists, root, {200, 100, 20}, 2); });
    benchsupport::Verdict verdict;
    check(verdict, own, ownRun, 1, playlists.size());
    check(verdict, small, smallRun, 2, playlists.size());
    report(verdict, own, ownRun, 1, playlists.size(), reference);
    report(verdict, small, smallRun, 2, playlists.size(), reference);
    EXPECT_EQ(verdict.exitStatus(), 0) << "the thumbnails are wrong: no ratio printed";
}
