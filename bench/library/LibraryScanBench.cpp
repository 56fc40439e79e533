// The music library's scans side by side with the plain work beneath them, in
// one run: a music folder of 200 M3U playlists over 20,000 tracks, scanned
// as the client does (folder walk and parsing) against `find` listing the
// playlist files plus a bare read of each; and a library XML of 50,000
// tracks read into playlist records against a bare read of the file. Each
// side runs in a child process of its own, so its peak memory is its own.
// Fixture files are made in a temporary folder and removed afterwards.
//
//   library_scan_bench [ROUNDS]   (3 unless given; the best round counts)

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"

namespace {

constexpr int kPlaylists = 200;
constexpr int kTracksPerPlaylist = 100;
constexpr int kLibraryTracks = 50000;

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void makeMusicFolder(const std::string& root) {
    for (int p = 0; p < kPlaylists; ++p) {
        const std::string folder = root + "/Artist " + std::to_string(p % 20) + "/Album " + std::to_string(p);
        std::filesystem::create_directories(folder);
        std::string text = "#EXTM3U\n";
        for (int t = 0; t < kTracksPerPlaylist; ++t) {
            const std::string name = "Track " + std::to_string(t) + ".mp3";
            writeFile(folder + "/" + name, "");
            text += "#EXTINF:" + std::to_string(120 + t) + ",Artist " + std::to_string(p) + " - Title " +
                    std::to_string(t) + "\n" + name + "\n";
        }
        writeFile(folder + "/list.m3u", text);
    }
}

void makeLibrary(const std::string& path, const std::string& music) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "\t<key>Library Persistent ID</key><string>0123456789ABCDEF</string>\n\t<key>Tracks</key>\n\t<dict>\n";
    for (int t = 0; t < kLibraryTracks; ++t) {
        const std::string id = std::to_string(t);
        xml += "\t\t<key>" + id + "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" + id +
               "</integer>\n\t\t\t<key>Name</key><string>Title " + id +
               "</string>\n\t\t\t<key>Artist</key><string>Artist</string>\n\t\t\t<key>Album</key><string>Album</string>"
               "\n\t\t\t<key>Total Time</key><integer>215000</integer>\n\t\t\t<key>Persistent ID</key><string>P" + id +
               "</string>\n\t\t\t<key>Track Type</key><string>File</string>\n\t\t\t<key>Location</key><string>file://" +
               music + "/Track%20" + id + ".mp3</string>\n\t\t</dict>\n";
    }
    xml += "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
    for (int p = 0; p < 100; ++p) {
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

std::size_t bareRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string bytes;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return bytes.size();
}

// `find ROOT -name '*.m3u' -o -name '*.m3u8'`, then a bare read of each file found.
std::size_t findAndRead(const std::string& root) {
    const std::string command = "find '" + root + "' -type f \\( -iname '*.m3u' -o -iname '*.m3u8' \\)";
    FILE* pipe = ::popen(command.c_str(), "r");  // the benchmark's own fixture path, not outside input
    if (!pipe) return 0;
    std::size_t total = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string path(line);
        if (!path.empty() && path.back() == '\n') path.pop_back();
        total += bareRead(path);
    }
    ::pclose(pipe);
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
    return tracks;
}

std::size_t readLibrary(const std::string& path) {
    auto result = Music::LibraryXmlPlaylists::load(path, "bench");
    std::size_t tracks = 0;
    if (result)
        for (const auto& info : result->playlists) tracks += info.tracksInfo.size();
    return tracks;
}

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    std::size_t result = 0;
};

// WORK in a child of its own: its wall time, its peak memory and its answer.
Measure inChild(const std::function<std::size_t()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const auto start = std::chrono::steady_clock::now();
        const std::size_t result = work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const struct { double s; std::size_t r; } out{seconds, result};
        if (::write(fds[1], &out, sizeof out) != sizeof out) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    struct { double s; std::size_t r; } in{};
    const bool got = ::read(fds[0], &in, sizeof in) == sizeof in;
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!got) return {};
    return {in.s, usage.ru_maxrss, in.r};
}

Measure best(int rounds, const std::function<std::size_t()>& work) {
    Measure top;
    for (int i = 0; i < rounds; ++i) {
        const Measure m = inChild(work);
        if (i == 0 || m.seconds < top.seconds) top = m;
    }
    return top;
}

void compare(const char* what, const Measure& ours, const char* reference, const Measure& plain, const char* unit) {
    std::printf("%s: %.3f s, peak %ld KiB, %zu %s\n", what, ours.seconds, ours.peakKiB, ours.result, unit);
    std::printf("  reference, %s: %.3f s, peak %ld KiB\n", reference, plain.seconds, plain.peakKiB);
    std::printf("  time ratio (ours / reference): %.2f, memory ratio: %.2f\n",
                plain.seconds > 0 ? ours.seconds / plain.seconds : 0.0,
                plain.peakKiB > 0 ? static_cast<double>(ours.peakKiB) / static_cast<double>(plain.peakKiB) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char root[] = "/tmp/velmora-library-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    const std::string music = std::string(root) + "/Music";
    const std::string library = std::string(root) + "/Library.xml";
    makeMusicFolder(music);
    makeLibrary(library, music);

    // The first round of each side also warms the page cache for the others.
    const Measure scan = best(rounds, [&] { return scanFolder(music); });
    const Measure find = best(rounds, [&] { return findAndRead(music); });
    compare("music folder scan (200 M3U files, 20,000 entries)", scan, "find plus a bare read of each playlist", find,
            "tracks");
    const Measure xml = best(rounds, [&] { return readLibrary(library); });
    const Measure read = best(rounds, [&] { return bareRead(library); });
    compare("library XML (50,000 tracks, 100 playlists)", xml, "a bare read of the file", read, "tracks");
    std::printf("(rescans are not compared here: revalidating unchanged files belongs to the playlists manager)\n");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
