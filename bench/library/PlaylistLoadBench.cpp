// Loading one long playlist, as the client does, at two lengths side by side
// in one run: an M3U list of 10,000 entries and one of 100,000, each entry a
// file of its own (a short WAV file). The load is the client's road from the
// list to the playlist it shows: the list parsed (Music::M3UPlaylist), then
// the shallow load and the deep load (Music::LocalPlaylistLoader) with a
// track reader provider that stats each file but decodes none, so that the
// figures are the load's own. The reference is the plain work beneath: a
// bare read of the list and a stat() of each file it names. Each length also
// as a list naming one file in every entry (all entries of one source).
// Printed per list, medians of ROUNDS with their least and most: time, CPU
// time and CPU time per entry (it varies with the machine's load too: a
// loaded machine's caches and frequency change it), peak memory whole and
// memory per entry (the peak above the reference's, divided by the entries);
// then the ratio of the median CPU time per entry of the long list to the
// short one's, which stays near 1 when loading is linear.
//
// Beside the load, what a person waits for: `music-library scan` of the
// folder of the N distinct files (the client's whole scan: search, load and
// every track's reader, which decodes), with its wall time, processor time
// (all its threads) and peak memory whole (memory files counted), ROUNDS
// times too. Each side runs in a process of its own, so its peak memory is
// its own. Fixture files are made in a temporary folder and removed
// afterwards. The time ratio is the reference's time over ours (above 1:
// ours is faster), in wall time and in processor time (every thread: the
// work on one core); threads are those running as the work ends.
//
// Before any ratio the counts are checked: every list loads each of its
// entries, the reference finds each file, each scan ends with status 0; a
// wrong count prints no ratio and ends the run with status 1.
//
//   playlist_load_bench [ROUNDS] [--short N] [--long N]   (5 rounds, 10,000 and 100,000 unless given)

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "bench/support/ChildRun.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/ShortWave.h"
#include "bench/support/CommandLine.h"
#include "bench/support/Verdict.h"
#include "common/ClientCommon/Music/Engine/LocalPlaylistLoader.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "common/ClientCommon/Music/TrackReaderProvider.h"
#include "platform/process/Process.h"

namespace {

std::size_t kShort = 10000;
std::size_t kLong = 100000;
constexpr std::size_t kFilesPerFolder = 1000;

// A short track: 10 ms of a quiet tone.
std::string wav(std::size_t seed) { return benchsupport::shortWave(80, seed); }

// FOLDER/list.m3u naming ENTRIES files of their own under FOLDER, and
// AGAIN/again.m3u naming the first of them ENTRIES times (outside FOLDER,
// so that a scan of FOLDER finds its N distinct files alone).
void makeList(const std::string& folder, const std::string& again, std::size_t entries) {
    std::string text = "#EXTM3U\n";
    for (std::size_t t = 0; t < entries; ++t) {
        const std::string sub = "Album " + std::to_string(t / kFilesPerFolder);
        if (t % kFilesPerFolder == 0) std::filesystem::create_directories(folder + "/" + sub);
        const std::string name = sub + "/Track " + std::to_string(t) + ".wav";
        std::ofstream(folder + "/" + name, std::ios::binary) << wav(t);
        text +=
            "#EXTINF:" + std::to_string(120 + t % 100) + ",Artist - Title " + std::to_string(t) + "\n" + name + "\n";
    }
    std::ofstream(folder + "/list.m3u", std::ios::binary) << text;
    // The same length naming one file over and over (a track queued again
    // and again): every entry shares one source id.
    std::string repeated = "#EXTM3U\n";
    for (std::size_t t = 0; t < entries; ++t) repeated += folder + "/Album 0/Track 0.wav\n";
    std::filesystem::create_directories(again);
    std::ofstream(again + "/again.m3u", std::ios::binary) << repeated;
}

// A bare read of the list NAME, then a stat() of each file it names.
std::size_t readAndStat(const std::string& folder, const std::string& name) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::size_t found = 0;
    struct stat info {};
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && line[0] != '#' &&
            ::stat((line[0] == '/' ? line : folder + "/" + line).c_str(), &info) == 0)
            ++found;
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
    return benchsupport::spoiled(deep ? deep->getContent().getItems().size() : 0);
}

struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    long threads = 0;
    std::size_t result = 0;
};

// The rounds of one case.
struct Measure {
    std::vector<double> seconds, cpuSeconds, peakKiB;
    long threads = 0;
    std::size_t result = 0;
    bool counted = true;  // every round's result was the one wanted

    void add(const Figures& figures, long peak, std::size_t wanted) {
        seconds.push_back(figures.seconds);
        cpuSeconds.push_back(figures.cpuSeconds);
        peakKiB.push_back(double(peak));
        threads = std::max(threads, figures.threads);
        result = figures.result;
        counted = counted && result == wanted;
    }
    std::string time() const {
        return benchsupport::describe(benchsupport::spreadOf(seconds)) + " (CPU " +
               benchsupport::describe(benchsupport::spreadOf(cpuSeconds)) + ")";
    }
    std::string peak() const { return benchsupport::describe(benchsupport::spreadOf(peakKiB), "KiB", 0); }
};

// One round of WORK in a child of its own, added to MEASURE; its result should be WANTED.
void once(Measure& measure, const std::function<std::size_t()>& work, std::size_t wanted) {
    const auto [figures, peak] = benchsupport::inChild([&] {
        const auto start = std::chrono::steady_clock::now();
        const double cpu = benchsupport::processorSecondsWithChildren();
        Figures out;
        out.result = work();
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.cpuSeconds = benchsupport::processorSecondsWithChildren() - cpu;
        out.threads = benchsupport::threadsNow();
        return out;
    });
    measure.add(figures, peak, wanted);
}

// This program's folder, where music-library is built beside it.
std::string programFolder() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// One round of `music-library --folder FOLDER --store STORE scan` (STORE not
// made: the scan reads no user-made playlists), added to MEASURE; its result
// is 1 when it ended with status 0.
void scanOnce(Measure& measure, const std::string& folder, const std::string& store) {
    platform::LaunchOptions options;
    options.arguments = {programFolder() + "/music-library", "--folder", folder, "--store", store, "scan"};
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::null();
    options.standardError = platform::ChildStream::null();
    const auto start = std::chrono::steady_clock::now();
    auto child = platform::Process::start(options);
    const pid_t pid = child ? child->release() : -1;
    if (pid <= 0) return;
    benchsupport::MemoryWatch memory(pid);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    Figures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.result = WIFEXITED(status) ? benchsupport::spoiled(WEXITSTATUS(status) == 0) : 0;
    const long peak = memory.peakKiB(usage.ru_maxrss);
    figures.threads = memory.threadsPeak();
    measure.add(figures, peak, 1);
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

// Prints the figures of one list; answers the median CPU time per entry in seconds.
double report(benchsupport::Verdict& verdict, const char* what, std::size_t entries, const Measure& ours,
              const Measure& plain) {
    const double perEntry = ratio(benchsupport::median(ours.cpuSeconds), double(entries));
    const auto perEntrySpread = benchsupport::spreadOf(ours.cpuSeconds);
    const double ourPeak = benchsupport::median(ours.peakKiB), plainPeak = benchsupport::median(plain.peakKiB);
    std::printf(
        "%s, %zu entries: loaded %zu in %s, %.2f us CPU per entry (%.2f-%.2f), peak %s"
        " (%.2f KiB per entry), %ld threads\n",
        what, entries, ours.result, ours.time().c_str(), perEntry * 1e6, perEntrySpread.least / double(entries) * 1e6,
        perEntrySpread.most / double(entries) * 1e6, ours.peak().c_str(), ratio(ourPeak - plainPeak, double(entries)),
        ours.threads);
    std::printf("  reference, a bare read of the list and a stat of each file: %s, peak %s, %zu files, %ld threads\n",
                plain.time().c_str(), plain.peak().c_str(), plain.result, plain.threads);
    verdict.ratio(
        "  time ratio (reference / ours, medians): %.2f, one core (processor time) %.2f; memory ratio (ours / "
        "reference): %.2f\n",
        ratio(benchsupport::median(plain.seconds), benchsupport::median(ours.seconds)),
        ratio(benchsupport::median(plain.cpuSeconds), benchsupport::median(ours.cpuSeconds)),
        ratio(ourPeak, plainPeak));
    return perEntry;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : benchsupport::kRounds;
    if (const auto n = benchsupport::optionValue("--short")) kShort = std::max(1L, std::atol(n->c_str()));
    if (const auto n = benchsupport::optionValue("--long")) kLong = std::max(1L, std::atol(n->c_str()));
    benchsupport::Verdict verdict;
    char root[] = "/tmp/velmora-playlist-load-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    std::printf("%d rounds, the cases taking turns; medians (least-most)\n", rounds);
    struct List {
        const char* what;
        const char* folder;  // after the length
        const char* name;
    };
    for (const List& list :
         {List{"a file per entry", "", "list.m3u"}, List{"one file in every entry", "-again", "again.m3u"}}) {
        double perEntry[2] = {0, 0};
        int at = 0;
        for (const std::size_t entries : {kShort, kLong}) {
            const std::string folder = std::string(root) + "/" + std::to_string(entries);
            const std::string again = folder + "-again";
            if (!std::filesystem::exists(folder)) makeList(folder, again, entries);
            const std::string listFolder = folder + list.folder;
            // The reference's first round also warms the page cache for the load.
            Measure plain, ours;
            for (int i = 0; i < rounds; ++i) {
                once(
                    plain, [&] { return readAndStat(listFolder, list.name); }, entries);
                once(
                    ours, [&] { return load(listFolder, list.name); }, entries);
            }
            verdict.check(plain.counted, std::string(list.what) + ": the reference found each file of the list");
            verdict.check(ours.counted, std::string(list.what) + ": the load loaded each entry");
            perEntry[at++] = report(verdict, list.what, entries, ours, plain);
        }
        verdict.ratio("%s: median CPU time per entry, ratio %zu entries / %zu entries: %.2f\n", list.what, kLong,
                      kShort, ratio(perEntry[1], perEntry[0]));
    }
    // What a person waits for: the client's whole scan of the N distinct files.
    for (const std::size_t entries : {kShort, kLong}) {
        Measure scan;
        for (int i = 0; i < rounds; ++i)
            scanOnce(scan, std::string(root) + "/" + std::to_string(entries), std::string(root) + "/store.db");
        verdict.check(scan.counted && int(scan.seconds.size()) == rounds,
                      "each music-library scan ended with status 0");
        std::printf(
            "music-library scan of %zu distinct files (the list's folder): %s, peak %s, %ld threads; "
            "%.2f us CPU per file\n",
            entries, scan.time().c_str(), scan.peak().c_str(), scan.threads,
            ratio(benchsupport::median(scan.cpuSeconds), double(entries)) * 1e6);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return verdict.exitStatus();
}
