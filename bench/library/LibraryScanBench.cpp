// The music library's scans side by side with the plain work beneath them, in
// one run: a music folder of 200 M3U playlists over 20,000 tracks (short WAV
// files), scanned as the client does (folder walk and parsing) against `find`
// listing the playlist files plus a bare read of each; and a library XML of
// 50,000 tracks in 100 playlists read into playlist records against a bare
// parse of the file by the XML library (pugixml) counting the playlists'
// entries.
// Then the local playlists manager's whole scan of each (search, metadata,
// track readers), a first scan and a second, unchanged one, with the files
// each opened: the rescan revalidates by size and modification time instead
// of reading every track again. Each side runs in a child process of its
// own, so its peak memory is its own. Files opened are counted by wrappers
// of open() and fopen() in this program (what the libraries open through
// them too; folder listings are not counted). The bare read is the floor a
// reader cannot go below: each file read whole into one 64 KiB buffer, its
// bytes counted and kept nowhere (as `cat FILE > /dev/null`). Every case runs
// ROUNDS times, the cases taking turns within a round; each figure is the
// median with its least and most, memory the child's whole (memory files
// counted). Fixture files are made in a temporary folder and removed
// afterwards. Ratios are the reference's time over ours (above 1: ours is
// faster). Processor time counts every thread and the children waited for
// (find); threads are those running as the work ends.
//
// Before any ratio the counts are checked against what was made: the
// entries each scan found, the playlists find listed, the entries of the
// bare parse; a wrong count prints no ratio and ends the run with status 1.
//
//   library_scan_bench [ROUNDS] [--playlists N]   (5 rounds, 200 playlists
//   (N x 100 tracks, a library of N x 250) unless given)

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "bench/support/ChildRun.h"
#include "bench/support/Rounds.h"
#include "bench/support/ShortWave.h"
#include "bench/support/CommandLine.h"
#include "bench/support/Verdict.h"
#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"

// Files opened by this process: every open() and fopen(), ours and the
// libraries' (this program's definitions come first for them).
namespace {
std::atomic<long> gOpens{0};

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t modeOf(int flags, va_list args) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}
}  // namespace

#define VELMORA_COUNTED_OPEN(NAME)                                            \
    extern "C" int NAME(const char* path, int flags, ...) {                   \
        va_list args;                                                         \
        va_start(args, flags);                                                \
        const mode_t mode = modeOf(flags, args);                              \
        va_end(args);                                                         \
        static const auto real = next<int (*)(const char*, int, ...)>(#NAME); \
        const int fd = real(path, flags, mode);                               \
        if (fd >= 0) ++gOpens;                                                \
        return fd;                                                            \
    }
#define VELMORA_COUNTED_OPENAT(NAME)                                               \
    extern "C" int NAME(int dir, const char* path, int flags, ...) {               \
        va_list args;                                                              \
        va_start(args, flags);                                                     \
        const mode_t mode = modeOf(flags, args);                                   \
        va_end(args);                                                              \
        static const auto real = next<int (*)(int, const char*, int, ...)>(#NAME); \
        const int fd = real(dir, path, flags, mode);                               \
        if (fd >= 0) ++gOpens;                                                     \
        return fd;                                                                 \
    }
#define VELMORA_COUNTED_FOPEN(NAME)                                                \
    extern "C" FILE* NAME(const char* path, const char* mode) {                    \
        static const auto real = next<FILE* (*)(const char*, const char*)>(#NAME); \
        FILE* file = real(path, mode);                                             \
        if (file) ++gOpens;                                                        \
        return file;                                                               \
    }
VELMORA_COUNTED_OPEN(open)
VELMORA_COUNTED_OPEN(open64)
VELMORA_COUNTED_OPENAT(openat)
VELMORA_COUNTED_OPENAT(openat64)
VELMORA_COUNTED_FOPEN(fopen)
VELMORA_COUNTED_FOPEN(fopen64)

namespace {

int kPlaylists = 200;
constexpr int kTracksPerPlaylist = 100;
// The library: 250 tracks a playlist of the folder, in playlists of 500.
int libraryTracks() { return kPlaylists * 250; }
int libraryPlaylists() { return std::max(1, libraryTracks() / 500); }

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A short track: 50 ms of a quiet tone.
std::string wav(int seed) { return benchsupport::shortWave(400, std::size_t(seed)); }

void makeMusicFolder(const std::string& root) {
    for (int p = 0; p < kPlaylists; ++p) {
        const std::string folder = root + "/Artist " + std::to_string(p % 20) + "/Album " + std::to_string(p);
        std::filesystem::create_directories(folder);
        std::string text = "#EXTM3U\n";
        for (int t = 0; t < kTracksPerPlaylist; ++t) {
            const std::string name = "Track " + std::to_string(t) + ".wav";
            writeFile(folder + "/" + name, wav(p + t));
            text += "#EXTINF:" + std::to_string(120 + t) + ",Artist " + std::to_string(p) + " - Title " +
                    std::to_string(t) + "\n" + name + "\n";
        }
        writeFile(folder + "/list.m3u", text);
    }
}

// The library's track T: one of the music folder's files (each file is in
// the library two or three times over).
std::string trackURL(const std::string& music, int t) {
    const int p = (t / kTracksPerPlaylist) % kPlaylists;
    return music + "/Artist%20" + std::to_string(p % 20) + "/Album%20" + std::to_string(p) + "/Track%20" +
           std::to_string(t % kTracksPerPlaylist) + ".wav";
}

void makeLibrary(const std::string& path, const std::string& music) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>Library Persistent ID</key><string>0123456789ABCDEF</string>\n\t<key>Tracks</key>\n\t<dict>\n";
    for (int t = 0; t < libraryTracks(); ++t) {
        const std::string id = std::to_string(t);
        xml += "\t\t<key>" + id + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + id +
               "</integer>\n\t\t\t<key>Name</key><string>Title " + id +
               "</string>\n\t\t\t<key>Artist</key><string>Artist</string>\n\t\t\t<key>Album</key><string>Album</string>"
               "\n\t\t\t<key>Total Time</key><integer>215000</integer>\n\t\t\t<key>Persistent ID</key><string>P" +
               id +
               "</string>\n\t\t\t<key>Track Type</key><string>File</string>\n\t\t\t<key>Location</key><string>file://" +
               trackURL(music, t) + "</string>\n\t\t</dict>\n";
    }
    xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (int p = 0; p < libraryPlaylists(); ++p) {
        xml += "\t\t<dict><key>Name</key><string>List " + std::to_string(p) +
               "</string><key>Playlist Persistent ID</key><string>L" + std::to_string(p) +
               "</string><key>Playlist Items</key><array>\n";
        for (int t = p * 500; t < p * 500 + 500; ++t)
            xml += "\t\t\t<dict><key>Track ID</key><integer>" + std::to_string(t) + "</integer></dict>\n";
        xml += "\t\t</array></dict>\n";
    }
    xml += "\t</array>\n</dict>\n</plist>\n";
    writeFile(path, xml);
}

// The file read whole through one buffer, nothing kept: its bytes.
std::size_t bareRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    static char buffer[65536];
    std::size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) total += static_cast<std::size_t>(n);
    ::close(fd);
    return total;
}

// A bare parse of the library XML by pugixml: the entries of its playlists.
std::size_t bareParse(const std::string& path) {
    pugi::xml_document document;
    if (!document.load_file(path.c_str())) return 0;
    std::size_t entries = 0;
    for (const pugi::xml_node key : document.child("plist").child("dict").children("key"))
        if (std::string(key.text().get()) == "Playlists")
            for (const pugi::xml_node playlist : key.next_sibling("array").children("dict"))
                for (const pugi::xml_node field : playlist.children("key"))
                    if (std::string(field.text().get()) == "Playlist Items")
                        entries += std::size_t(std::distance(field.next_sibling("array").children("dict").begin(),
                                                             field.next_sibling("array").children("dict").end()));
    return entries;
}

// `find ROOT -type f ( -iname '*.m3u' -o -iname '*.m3u8' )`, then a bare read
// of each file found: the files read whole.
std::size_t findAndRead(const std::string& root) {
    platform::LaunchOptions options;
    options.arguments = {"find", root, "-type", "f", "(", "-iname", "*.m3u", "-o", "-iname", "*.m3u8", ")"};
    options.searchPath = true;
    options.standardOutput = platform::ChildStream::pipe();
    auto child = platform::Process::start(options);
    if (!child) return 0;
    const auto listed = child->readOutput();
    (void)child->wait();
    if (!listed) return 0;
    std::size_t total = 0;
    std::istringstream lines(*listed);
    for (std::string path; std::getline(lines, path);) total += bareRead(path) > 0;
    return total;
}

std::size_t scanFolder(const std::string& root) {
    std::size_t tracks = 0;
    Music::FolderWalk::Options options;
    options.wanted = Music::M3UPlaylist::hasPlaylistExtension;
    options.found = [&](const std::string& path) {
        if (auto info = Music::M3UPlaylist::load(path, "bench")) tracks += info->tracksInfo.size();
    };
    Music::FolderWalk::findFiles({root}, options);
    return benchsupport::spoiled(tracks);
}

std::size_t readLibrary(const std::string& path) {
    auto result = Music::LibraryXmlPlaylists::load(path, "bench");
    std::size_t tracks = 0;
    if (result)
        for (const auto& info : result->playlists) tracks += info.tracksInfo.size();
    return benchsupport::spoiled(tracks);
}

// What a child reports: up to two timed phases of one piece of work.
struct Figures {
    double seconds[2] = {0, 0};
    double cpuSeconds[2] = {0, 0};
    long opens[2] = {0, 0};
    long threads = 0;
    std::size_t results[2] = {0, 0};
};

// The rounds of one case: each phase's times, the children's peaks, the
// files opened and the result of the last round.
struct Measure {
    std::vector<double> seconds[2], cpuSeconds[2], peakKiB;
    long opens[2] = {0, 0};
    long threads = 0;
    std::size_t results[2] = {0, 0};

    void add(const Figures& figures, long peak) {
        for (int phase = 0; phase < 2; ++phase) {
            seconds[phase].push_back(figures.seconds[phase]);
            cpuSeconds[phase].push_back(figures.cpuSeconds[phase]);
            opens[phase] = figures.opens[phase];
        }
        peakKiB.push_back(double(peak));
        threads = std::max(threads, figures.threads);
        results[0] = figures.results[0];
        results[1] = figures.results[1];
    }
    // Whether each round's count of each phase was WANTED (the last round's kept; every round checked).
    bool counted = true;
    void expect(std::size_t wanted, int phases) {
        for (int phase = 0; phase < phases; ++phase) counted = counted && results[phase] == wanted;
    }
    double median(int phase = 0) const { return benchsupport::median(seconds[phase]); }
    std::string time(int phase = 0) const {
        return benchsupport::describe(benchsupport::spreadOf(seconds[phase])) + " (CPU " +
               benchsupport::describe(benchsupport::spreadOf(cpuSeconds[phase])) + ")";
    }
    std::string peak() const { return benchsupport::describe(benchsupport::spreadOf(peakKiB), "KiB", 0); }
};

using benchsupport::inChild;

// Times PHASE of WORK into FIGURES.
template <class Work>
std::size_t timed(Figures& figures, int phase, Work&& work) {
    const long opens = gOpens.load();
    const double cpu = benchsupport::processorSecondsWithChildren();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t result = work();
    figures.seconds[phase] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds[phase] = benchsupport::processorSecondsWithChildren() - cpu;
    figures.opens[phase] = gOpens.load() - opens;
    figures.results[phase] = result;
    figures.threads = std::max(figures.threads, benchsupport::threadsNow());
    return result;
}

// One round of WORK in a child of its own, added to MEASURE.
void once(Measure& measure, const std::function<std::size_t()>& work) {
    const auto [figures, peak] = inChild([&] {
        Figures out;
        timed(out, 0, work);
        return out;
    });
    measure.add(figures, peak);
}

using benchsupport::ratioOf;

double cpuMedian(const Measure& measure, int phase = 0) { return benchsupport::median(measure.cpuSeconds[phase]); }

void compare(benchsupport::Verdict& verdict, const char* what, const Measure& ours, const char* reference,
             const Measure& plain, const char* unit) {
    std::printf("%s: %s, peak %s, %ld threads, %ld files opened, %zu %s\n", what, ours.time().c_str(),
                ours.peak().c_str(), ours.threads, ours.opens[0], ours.results[0], unit);
    std::printf("  reference, %s: %s, peak %s, %ld threads, %ld files opened, %zu\n", reference, plain.time().c_str(),
                plain.peak().c_str(), plain.threads, plain.opens[0], plain.results[0]);
    verdict.ratio(
        "  time ratio (reference / ours, medians): %.2f, one core (processor time) %.2f; memory ratio: %.2f\n",
        ratioOf(plain.median(), ours.median()), ratioOf(cpuMedian(plain), cpuMedian(ours)),
        ratioOf(benchsupport::median(plain.peakKiB), benchsupport::median(ours.peakKiB)));
}

// The local playlists manager's scan with SETTINGS, then a second scan of
// the same unchanged files: time and files opened of each, tracks loaded.
Figures managerScans(const std::string& root, const KXLocalPlaylistsSettings& settings) {
    Figures figures;
    KXInternalPlaylistStore store(root + "/child-store-" + std::to_string(::getpid()) + ".db");
    auto manager = KXLocalPlaylistsManager::create(store);
    manager->setSettings(settings);
    auto scan = [&] {
        manager->scan();
        platform::EventLoop::main().runUntil([&] { return !manager->isScanning(); }, std::chrono::minutes(20));
        std::size_t tracks = 0;
        for (const auto& [id, playlist] : manager->playlists()) tracks += playlist->getContent().getItems().size();
        return tracks;
    };
    timed(figures, 0, scan);
    timed(figures, 1, scan);
    figures.results[0] = benchsupport::spoiled(figures.results[0]);
    figures.results[1] = benchsupport::spoiled(figures.results[1]);
    return figures;
}

void compareScans(benchsupport::Verdict& verdict, const char* what, const Measure& scans, const char* reference,
                  const Measure& plain) {
    std::printf("%s: %zu tracks loaded (rescan %zu), peak %s, %ld threads\n", what, scans.results[0], scans.results[1],
                scans.peak().c_str(), scans.threads);
    std::printf("  first scan: %s, %ld files opened\n", scans.time(0).c_str(), scans.opens[0]);
    std::printf("  second, unchanged scan: %s, %ld files opened\n", scans.time(1).c_str(), scans.opens[1]);
    std::printf("  reference, %s: %s, %ld files opened\n", reference, plain.time().c_str(), plain.opens[0]);
    verdict.ratio(
        "  ratios of the medians (reference / ours): first scan %.3f, rescan %.3f; one core (processor time) %.3f, "
        "%.3f; first / rescan %.1f\n",
        ratioOf(plain.median(), scans.median(0)), ratioOf(plain.median(), scans.median(1)),
        ratioOf(cpuMedian(plain), cpuMedian(scans, 0)), ratioOf(cpuMedian(plain), cpuMedian(scans, 1)),
        ratioOf(scans.median(0), scans.median(1)));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : benchsupport::kRounds;
    if (const auto n = benchsupport::optionValue("--playlists")) kPlaylists = std::max(2, std::atoi(n->c_str()));
    char root[] = "/tmp/velmora-library-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    const std::string music = std::string(root) + "/Music";
    const std::string library = std::string(root) + "/Library.xml";
    makeMusicFolder(music);
    makeLibrary(library, music);
    KXLocalPlaylistsSettings folders;
    folders.musicFolders = {music};
    KXLocalPlaylistsSettings itunes;
    itunes.searchITunes = true;
    itunes.libraryXmlPaths = {library};

    // The cases take turns within each round; the first round also warms the page cache.
    Measure scan, find, xml, parse, folderScans, xmlScans;
    const std::size_t folderEntries = std::size_t(kPlaylists * kTracksPerPlaylist);
    const std::size_t libraryEntries = std::size_t(libraryPlaylists() * 500);
    for (int i = 0; i < rounds; ++i) {
        once(find, [&] { return findAndRead(music); });
        find.expect(std::size_t(kPlaylists), 1);
        once(scan, [&] { return scanFolder(music); });
        scan.expect(folderEntries, 1);
        once(parse, [&] { return bareParse(library); });
        parse.expect(libraryEntries, 1);
        once(xml, [&] { return readLibrary(library); });
        xml.expect(libraryEntries, 1);
        const auto [folderFigures, folderPeak] = inChild([&] { return managerScans(root, folders); });
        folderScans.add(folderFigures, folderPeak);
        folderScans.expect(folderEntries, 2);
        const auto [xmlFigures, xmlPeak] = inChild([&] { return managerScans(root, itunes); });
        xmlScans.add(xmlFigures, xmlPeak);
        xmlScans.expect(libraryEntries, 2);
    }
    benchsupport::Verdict verdict;
    verdict.check(find.counted, "find listed each playlist made");
    verdict.check(scan.counted, "the folder scan found each entry made");
    verdict.check(parse.counted, "the bare parse counted each library entry made");
    verdict.check(xml.counted, "the library read found each entry made");
    verdict.check(folderScans.counted, "the manager's scans of the folder loaded each entry made");
    verdict.check(xmlScans.counted, "the manager's scans of the library loaded each entry made");
    const std::string folderName = std::to_string(kPlaylists) + " M3U files, " + std::to_string(folderEntries);
    const std::string libraryName =
        std::to_string(libraryTracks()) + " tracks, " + std::to_string(libraryPlaylists()) + " playlists of 500";
    std::printf("%d rounds, the cases taking turns; medians (least-most); ratios: the reference's time over ours\n",
                rounds);
    compare(verdict, ("music folder scan (" + folderName + " entries)").c_str(), scan,
            "find plus a bare read of each playlist", find, "entries");
    compare(verdict, ("library XML (" + libraryName + ")").c_str(), xml, "a bare parse by pugixml", parse, "entries");
    compareScans(verdict, ("manager, music folder (" + folderName + " tracks)").c_str(), folderScans,
                 "find plus a bare read of each playlist", find);
    compareScans(verdict, ("manager, library XML (" + libraryName + ")").c_str(), xmlScans, "a bare parse by pugixml",
                 parse);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return verdict.exitStatus();
}
