#include "bench/engine/SyncRig.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/support/ProcessMemory.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace syncrig {

namespace {

// Counts the entries of /proc/PID/fd, leaving out "." and "..". A directory that cannot be opened
// counts as 0, which does no harm to the caller's running maximum.
size_t openDescriptors(pid_t pid) {
    DIR* dir = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (!dir) return 0;
    size_t count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// Splits a wait status so that a normal exit and a signal stay distinguishable: exit code 3 gives
// status 3 and signal 0, a SIGKILL gives status -1 and signal 9. The other fields of DONE are left
// as they were.
void reaped(int status, const rusage& usage, Finished& done) {
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    done.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    done.maxResidentKiB = usage.ru_maxrss;
}

// Waits for PID as finish() says, without the watch of its memory.
Finished waitFor(pid_t pid, bool watchDescriptors, std::optional<std::chrono::seconds> limit);

}  // namespace

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

pid_t start(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    platform::LaunchOptions options;
    options.arguments = args;
    options.searchPath = true;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = out.empty() ? platform::ChildStream::null() : platform::ChildStream::file(out);
    options.standardError = err.empty() ? platform::ChildStream::null() : platform::ChildStream::file(err, true);
    auto child = platform::Process::start(options);
    return child ? child->release() : -1;  // finish() reaps it, with its resource use
}

bool ended(pid_t pid, Finished& done) {
    int status = 0;
    rusage usage{};
    // WNOHANG makes this return 0 while the child still runs, so callers can poll.
    const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) reaped(status, usage, done);
    // An error other than EINTR, such as ECHILD for a process already reaped, also counts as
    // ended, or a polling loop would never stop. DONE is then left untouched.
    return r == pid || (r < 0 && errno != EINTR);
}

double processorSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return -1;
    // The fields after the command's name (in parentheses, which may hold
    // spaces): state is the 3rd field, utime the 14th and stime the 15th.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Skips fields 3 to 13, eleven in all, so the next two reads are utime and stime.
    for (int i = 3; i < 14 && fields >> field; ++i) {
    }
    unsigned long long user = 0, system = 0;
    if (!(fields >> user >> system)) return -1;
    // Both values are in clock ticks: 250 ticks at 100 per second give 2.5 seconds.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Finished finish(pid_t pid, bool watchDescriptors, std::optional<std::chrono::seconds> limit) {
    Finished done;
    // Catches the -1 of a failed start(), leaving the default status of -1. It must come before
    // any wait or kill, because to those calls -1 means any child, or every process that may be
    // signalled.
    if (pid <= 0) return done;
    // The program's own memory: until its exec the child holds this
    // process's, which the checks' decoding makes large.
    benchsupport::MemoryWatch memory(pid, true);
    // This replaces the whole of DONE, so the memory figures can only be filled in afterwards;
    // peakKiB() also needs the resident maximum that reaping delivers.
    done = waitFor(pid, watchDescriptors, limit);
    done.wholePeakKiB = memory.peakKiB(done.maxResidentKiB);
    done.memoryFilesKiB = memory.memoryFilesPeakKiB();
    done.mostThreads = memory.threadsPeak();
    return done;
}

namespace {

Finished waitFor(pid_t pid, bool watchDescriptors, std::optional<std::chrono::seconds> limit) {
    Finished done;
    // With nothing to sample and no deadline, one blocking wait is enough, repeated only when a
    // signal interrupts it.
    if (!watchDescriptors && !limit) {
        int status = 0;
        rusage usage{};
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        reaped(status, usage, done);
        return done;
    }
    const auto begin = Clock::now();
    while (!ended(pid, done)) {
        // Tested only after ended() has said no, so a child found finished is reported by its own
        // result even when the limit has just passed.
        if (limit && Clock::now() - begin > *limit) {
            ::kill(pid, SIGKILL);
            int status = 0;
            rusage usage{};
            ::wait4(pid, &status, 0, &usage);
            reaped(status, usage, done);
            // The child may have exited by itself just before the kill; the limit still decides
            // the result.
            done.status = -1;
            done.overLimit = true;
            return done;
        }
        // A sample, not a true maximum: descriptors opened and closed between two looks are
        // missed, and a child that ends before the first look reports 0.
        if (watchDescriptors) done.mostDescriptors = std::max(done.mostDescriptors, openDescriptors(pid));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done;
}

}  // namespace

bool makeTones(const std::string& folder, const std::vector<std::string>& names, double length, int firstHz) {
    // hardware_concurrency() may be 0 or 1, and half of that is 0, which the batch test below
    // would never match; hence the minimum of 1.
    const size_t width = std::max(1u, std::thread::hardware_concurrency() / 2);
    std::vector<pid_t> running;
    bool ok = true;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string frequency = std::to_string(firstHz + 7 * static_cast<int>(i));
        running.push_back(start({"ffmpeg",
                                 "-nostdin",
                                 "-v",
                                 "error",
                                 "-y",
                                 "-f",
                                 "lavfi",
                                 "-i",
                                 "sine=frequency=" + frequency + ":sample_rate=44100",
                                 "-t",
                                 std::to_string(length),
                                 "-ac",
                                 "2",
                                 "-metadata",
                                 "title=Tone " + frequency,
                                 "-metadata",
                                 "artist=Bench",
                                 "-metadata",
                                 "album=Tones",
                                 folder + "/" + names[i]}));
        // Works in batches: ten names at a width of 4 run as 4, 4 and 2. The second condition
        // collects the last, partly filled batch.
        if (running.size() == width || i + 1 == names.size()) {
            // finish() stands before "&& ok" so that every child is reaped even after an earlier
            // one failed.
            for (pid_t pid : running) ok = finish(pid).status == 0 && ok;
            running.clear();
        }
    }
    return ok;
}

bool startSite(testsupport::site::SiteStandIn& site, std::string* why) {
    if (!site.start(why)) return false;
    site.setTokens("rig-access", "rig-refresh");
    site.setMusicWatch("AABBCCDDEEFF");
    return true;
}

std::string writeTokenFile(const std::string& folder) {
    const std::string path = folder + "/tokens";
    testsupport::writeFile(path, "rig-access\nrig-refresh\n");
    ::chmod(path.c_str(), 0600);
    return path;
}

std::vector<std::string> syncCommand(const testsupport::dav::DavServer& server,
                                     const testsupport::site::SiteStandIn& site, const std::string& tokenFile,
                                     const std::vector<Playlist>& playlists, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {testsupport::tool("watch-music"),
                                     "--psk",
                                     server.pskHex(),
                                     server.httpsURL(),
                                     "sync",
                                     "--site-api",
                                     "https://127.0.0.1:" + std::to_string(site.port()),
                                     "--site-ca",
                                     site.caFile(),
                                     "--token-file",
                                     tokenFile};
    args.insert(args.end(), extra.begin(), extra.end());
    // A playlist's files follow its options as bare arguments: name A without a key and files x
    // and y becomes "--playlist A x y".
    for (const Playlist& p : playlists) {
        args.insert(args.end(), {"--playlist", p.name});
        if (!p.key.empty()) args.insert(args.end(), {"--key", p.key});
        args.insert(args.end(), p.files.begin(), p.files.end());
    }
    return args;
}

std::vector<std::string> librarySyncCommand(const testsupport::dav::DavServer& server,
                                            const testsupport::site::SiteStandIn& site, const std::string& tokenFile,
                                            const std::string& musicFolder, const std::string& keyFile,
                                            const std::vector<std::string>& names,
                                            const std::vector<std::string>& extra) {
    // Unlike syncCommand(), this passes the key as a file path and the playlists by name alone,
    // without track files.
    std::vector<std::string> args = {testsupport::tool("music-library"),
                                     "--folder",
                                     musicFolder,
                                     "sync",
                                     "--site-api",
                                     "https://127.0.0.1:" + std::to_string(site.port()),
                                     "--site-ca",
                                     site.caFile(),
                                     "--token-file",
                                     tokenFile,
                                     "--address",
                                     server.httpsURL(),
                                     "--psk-file",
                                     keyFile};
    for (const auto& name : names) args.insert(args.end(), {"--playlist", name});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

}  // namespace syncrig
