// Loading one long playlist, as the client does, at two lengths side by side
// in one run: an M3U list of 10,000 entries and one of 100,000, each entry a
// file of its own (a short WAV file). The load is the client's road from the
// list to the playlist it shows: the list parsed (Music::M3UPlaylist), then
// the shallow load and the deep load (Music::LocalPlaylistLoader) with a
// track reader provider that stats each file but decodes none (the reading
// of the track files is linear work of its own, measured by
// library_scan_bench), so that the figures are the load's own. The
// reference is the plain work beneath: a bare read of the list and a stat()
// of each file it names. Each length also as a list naming one file in every
// entry (all entries of one source). Printed per list: time, CPU time and
// CPU time per entry (the machine's load does not change it), peak memory
// and memory per entry (the peak above the reference's, divided by the
// entries); then the ratio of the CPU time per entry of the long list to the
// short one's, which stays near 1 when loading is linear. Each side runs in
// a child process of its own, so its peak memory is its own. Fixture files
// are made in a temporary folder and removed afterwards.
//
//   playlist_load_bench [ROUNDS]   (3 unless given; the best round counts)

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/support/ChildRun.h"
#include "bench/support/ShortWave.h"
#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "common/ClientCommon/Music/TrackReaderProvider.h"

namespace {

constexpr std::size_t kShort = 10000;
constexpr std::size_t kLong = 100000;
constexpr std::size_t kFilesPerFolder = 1000;

// A short track: 10 ms of a quiet tone.
std::string wav(std::size_t seed) { return benchsupport::shortWave(80, seed); }

// FOLDER/list.m3u naming ENTRIES files of their own under FOLDER.
void makeList(const std::string& folder, std::size_t entries) {
    std::string text = "#EXTM3U\n";
    for (std::size_t t = 0; t < entries; ++t) {
        const std::string sub = "Album " + std::to_string(t / kFilesPerFolder);
        if (t % kFilesPerFolder == 0) std::filesystem::create_directories(folder + "/" + sub);
        const std::string name = sub + "/Track " + std::to_string(t) + ".wav";
        std::ofstream(folder + "/" + name, std::ios::binary) << wav(t);
        text += "#EXTINF:" + std::to_string(120 + t % 100) + ",Artist - Title " + std::to_string(t) + "\n" + name + "\n";
    }
    std::ofstream(folder + "/list.m3u", std::ios::binary) << text;
    // The same length naming one file over and over (a track queued again
    // and again): every entry shares one source id.
    std::string again = "#EXTM3U\n";
    for (std::size_t t = 0; t < entries; ++t) again += "Album 0/Track 0.wav\n";
    std::ofstream(folder + "/again.m3u", std::ios::binary) << again;
}

// A bare read of the list NAME, then a stat() of each file it names.
std::size_t readAndStat(const std::string& folder, const std::string& name) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::size_t found = 0;
    struct stat info {};
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && line[0] != '#' && ::stat((folder + "/" + line).c_str(), &info) == 0) ++found;
    return found;
}

// Readers for existing files that decode nothing: every file gets the stub.
class StatOnlyReaders : public Music::TrackReaderProvider {
protected:
    bool isValidFilePath(const std::string& path) override { return !path.empty(); }
    ReaderPtr createReader(const std::string&) override { return nullptr; }
};

// The list NAME in FOLDER parsed and loaded, shallow then deep: entries loaded.
std::size_t load(const std::string& folder, const std::string& name) {
    auto info = Music::M3UPlaylist::load(folder + "/" + name, "bench");
    if (!info) return 0;
    const Music::LocalPlaylistLoader loader(nullptr, std::make_shared<StatOnlyReaders>());
    const auto shallow = loader.shallowLoadPlaylist(*info);
    const auto deep = loader.deepLoadPlaylist(shallow.playlist, *info, nullptr);
    return deep ? deep->getContent().getItems().size() : 0;
}

struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    std::size_t result = 0;
};

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKiB = 0;
    std::size_t result = 0;
};

// User and system time of this process so far.
double cpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Measure best(int rounds, const std::function<std::size_t()>& work) {
    Measure top;
    for (int i = 0; i < rounds; ++i) {
        const auto [figures, peak] = benchsupport::inChild([&] {
            const auto start = std::chrono::steady_clock::now();
            const double cpu = cpuSeconds();
            Figures out;
            out.result = work();
            out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            out.cpuSeconds = cpuSeconds() - cpu;
            return out;
        });
        if (i == 0 || figures.seconds < top.seconds) top = {figures.seconds, figures.cpuSeconds, peak, figures.result};
    }
    return top;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// Prints the figures of one list; answers the CPU time per entry in seconds.
double report(const char* what, std::size_t entries, const Measure& ours, const Measure& plain) {
    const double perEntry = ratio(ours.cpuSeconds, double(entries));
    std::printf("%s, %zu entries: loaded %zu in %.3f s (CPU %.3f s, %.2f us per entry), peak %ld KiB"
                " (%.2f KiB per entry)\n",
                what, entries, ours.result, ours.seconds, ours.cpuSeconds, perEntry * 1e6, ours.peakKiB,
                ratio(double(ours.peakKiB - plain.peakKiB), double(entries)));
    std::printf("  reference, a bare read of the list and a stat of each file: %.3f s (CPU %.3f s), peak %ld KiB,"
                " %zu files\n",
                plain.seconds, plain.cpuSeconds, plain.peakKiB, plain.result);
    std::printf("  time ratio (ours / reference): %.2f, memory ratio: %.2f\n", ratio(ours.seconds, plain.seconds),
                ratio(double(ours.peakKiB), double(plain.peakKiB)));
    return perEntry;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char root[] = "/tmp/velmora-playlist-load-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    struct List {
        const char* what;
        const char* name;
    };
    for (const List& list : {List{"a file per entry", "list.m3u"}, List{"one file in every entry", "again.m3u"}}) {
        double perEntry[2] = {0, 0};
        int at = 0;
        for (const std::size_t entries : {kShort, kLong}) {
            const std::string folder = std::string(root) + "/" + std::to_string(entries);
            if (!std::filesystem::exists(folder)) makeList(folder, entries);
            // The reference's first round also warms the page cache for the load.
            const Measure plain = best(rounds, [&] { return readAndStat(folder, list.name); });
            const Measure ours = best(rounds, [&] { return load(folder, list.name); });
            perEntry[at++] = report(list.what, entries, ours, plain);
        }
        std::printf("%s: CPU time per entry, %zu entries / %zu entries: %.2f\n", list.what, kLong, kShort,
                    ratio(perEntry[1], perEntry[0]));
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
