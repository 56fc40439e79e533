#pragma once
// What the hand-run music sync programs share (the benchmark beside the plain
// pipeline, the kill-and-repair soak): programs started without a shell and
// waited for, tones made by ffmpeg, the web API stand-in set up as a signed-in
// owner of one watch with music at 127.0.0.1, and the command line of
// `watch-music sync` against the real WebDAV server over TLS-PSK.
//
// Guarantees: every program gets /dev/null as its standard input and the
// caller's environment; a program that outlives its limit is killed (SIGKILL)
// and reaped, and reported so. Use from one thread.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"

namespace syncrig {

using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since);

// One finished program: its exit status (-1 after a signal, a limit, or when
// it could not start), the signal that ended it (0 for none), its largest
// resident set, its largest whole memory (memory files counted, sampled every
// 10 ms: benchsupport::MemoryWatch), the largest memory files in it, and its
// most open descriptors (when watched).
struct Finished {
    int status = -1;
    int signal = 0;
    bool overLimit = false;
    long maxResidentKiB = 0;
    long wholePeakKiB = 0;
    long memoryFilesKiB = 0;
    size_t mostDescriptors = 0;
    long mostThreads = 0;  // sampled every 10 ms
};

// Starts ARGS: standard output to OUT (or /dev/null), standard error
// appended to ERR (or /dev/null). The process id, or -1.
pid_t start(const std::vector<std::string>& args, const std::string& out = "", const std::string& err = "");
// Waits for PID (killed once LIMIT has passed, when given); with
// WATCHDESCRIPTORS, counts its open descriptors every 20 ms meanwhile.
Finished finish(pid_t pid, bool watchDescriptors = false, std::optional<std::chrono::seconds> limit = std::nullopt);
// Whether PID has ended; when it has, DONE holds how (the process is reaped).
bool ended(pid_t pid, Finished& done);
// The processor time (user and system, all its threads) the running PID has
// used so far, from /proc; -1 when it cannot be read.
double processorSeconds(pid_t pid);

// Tones of SECONDS each, one per name in FOLDER (an MP3 file NAME), each of
// its own pitch from FIRSTHZ up in steps of 7 Hz, tagged; several at a time.
bool makeTones(const std::string& folder, const std::vector<std::string>& names, double seconds, int firstHz = 220);

// The stand-in with the tokens "rig-access"/"rig-refresh" and one watch with
// music at 127.0.0.1; false with WHY when it did not start.
bool startSite(testsupport::site::SiteStandIn& site, std::string* why);
// A token file (mode 0600) in FOLDER for the stand-in's tokens; its path.
std::string writeTokenFile(const std::string& folder);

struct Playlist {
    std::string name;
    std::string key;  // none: the name
    std::vector<std::string> files;
};

// `watch-music --psk HEX URL sync` of PLAYLISTS to SERVER over TLS with its
// key, booking at SITE; EXTRA options go before the playlists.
std::vector<std::string> syncCommand(const testsupport::dav::DavServer& server,
                                     const testsupport::site::SiteStandIn& site, const std::string& tokenFile,
                                     const std::vector<Playlist>& playlists,
                                     const std::vector<std::string>& extra = {});

// `music-library --folder MUSICFOLDER sync` of the playlists NAMES found in
// MUSICFOLDER to SERVER over TLS with the key in KEYFILE, booking at SITE,
// its settings in a file of its own run; EXTRA options go last.
std::vector<std::string> librarySyncCommand(const testsupport::dav::DavServer& server,
                                            const testsupport::site::SiteStandIn& site, const std::string& tokenFile,
                                            const std::string& musicFolder, const std::string& keyFile,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& extra = {});

}  // namespace syncrig
