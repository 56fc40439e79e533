/*
 * Answers questions about processes by parsing text files under /proc. Lookups by name walk the
 * numeric entries with forEachPid() and prefer the desktop-file id found in a process's
 * environment to its command name. Processes may end between two reads, so each reader returns
 * nothing on failure and the scans simply move on.
 */
#include "desktop/VelmoraClient/Sources/DaemonControl/KXRunningProcessHelper.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/launch/ProcessSignal.h"

namespace {

// Accepts decimal digits only, so /proc entries such as "self" are passed over. The bound is
// tested after each digit, which stops an overlong number early.
std::optional<pid_t> parsePid(const char* text) {
    if (!text || !*text) return std::nullopt;
    long value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + (*p - '0');
        if (value > 0x3fffffff) return std::nullopt;
    }
    if (value <= 0) return std::nullopt;
    return static_cast<pid_t>(value);
}

template <typename Visit>
void forEachPid(Visit visit) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return;
    while (dirent* entry = ::readdir(dir.get())) {
        if (auto pid = parsePid(entry->d_name)) {
            // The visitor returns false to end the scan and true to go on.
            if (!visit(*pid)) return;
        }
    }
}

// The value of KEY in a NUL-separated environment block, or nothing.
std::optional<std::string_view> environmentValue(std::string_view env, std::string_view key) {
    size_t pos = 0;
    while (pos < env.size()) {
        size_t end = env.find('\0', pos);
        if (end == std::string_view::npos) end = env.size();
        std::string_view entry = env.substr(pos, end - pos);
        // The '=' must follow the key directly. Otherwise a search for GIO_LAUNCHED_DESKTOP_FILE
        // would also match the entry GIO_LAUNCHED_DESKTOP_FILE_PID=12, where '_' comes next.
        if (entry.size() > key.size() && entry.substr(0, key.size()) == key && entry[key.size()] == '=')
            return entry.substr(key.size() + 1);
        pos = end + 1;
    }
    return std::nullopt;
}

// The desktop-file id PID was launched from. GIO puts the desktop file and
// the id of the process it started into that process's environment, and
// every process it starts in turn inherits both: only the process whose own
// id is recorded is the application.
std::string bundleIdentifierOf(pid_t pid) {
    // Bounded, so a huge environment costs little.
    auto env = platform::readProcFile(pid, "environ", 256 * 1024);
    if (!env) return {};
    auto launchedPid = environmentValue(*env, "GIO_LAUNCHED_DESKTOP_FILE_PID");
    // The value is copied to a string because a view has no terminating NUL of its own, which
    // parsePid() needs. A malformed id parses to nothing and so never equals pid.
    if (!launchedPid || parsePid(std::string(*launchedPid).c_str()) != pid) return {};
    auto path = environmentValue(*env, "GIO_LAUNCHED_DESKTOP_FILE");
    if (!path) return {};
    auto slash = path->find_last_of('/');
    // "/usr/share/applications/foo.desktop" gives "foo.desktop"; bundleMatches() accepts that for
    // the name "foo" too.
    return std::string(slash == std::string_view::npos ? *path : path->substr(slash + 1));
}

bool bundleMatches(const std::string& bundle, const std::string& name) {
    return !bundle.empty() && (bundle == name || bundle == name + ".desktop");
}

}  // namespace

std::optional<std::string> KXRunningProcessHelper::commandName(pid_t pid) {
    auto comm = platform::readProcFile(pid, "comm", 64);
    if (!comm || comm->empty()) return std::nullopt;
    if (comm->back() == '\n') comm->pop_back();
    return *comm;
}

std::optional<unsigned long long> KXRunningProcessHelper::startTime(pid_t pid) {
    auto stat = platform::readProcFile(pid, "stat", 4096);
    if (!stat) return std::nullopt;
    // The command name in parentheses may hold anything, so fields are
    // counted after its last ')'; that is field 2, start time is field 22.
    auto close = stat->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    const char* p = stat->c_str() + close + 1;
    // Each round skips one field, 3 to 21, and leaves p just before field 22. Text that ends
    // sooner gives nothing.
    for (int field = 3; field < 22; ++field) {
        while (*p == ' ') ++p;
        while (*p && *p != ' ') ++p;
        if (!*p) return std::nullopt;
    }
    while (*p == ' ') ++p;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(p, &end, 10);
    // No digits, an out-of-range value or trailing characters such as "12x" all count as
    // unreadable, so a damaged number is never passed on as a start time.
    if (end == p || errno != 0 || (*end != ' ' && *end != '\0' && *end != '\n')) return std::nullopt;
    return value;
}

std::optional<std::pair<uid_t, uid_t>> KXRunningProcessHelper::userIDs(pid_t pid) {
    auto status = platform::readProcFile(pid, "status", 16384);
    if (!status) return std::nullopt;
    // The leading newline ties the match to the start of a line. In "Uid: 1000 0 0 0" the first
    // number is the real id and the second the effective one, giving {1000, 0}.
    auto pos = status->find("\nUid:");
    if (pos == std::string::npos) return std::nullopt;
    const char* p = status->c_str() + pos + 5;
    char* end = nullptr;
    unsigned long real = std::strtoul(p, &end, 10);
    if (end == p) return std::nullopt;
    p = end;
    unsigned long effective = std::strtoul(p, &end, 10);
    if (end == p) return std::nullopt;
    return std::make_pair(static_cast<uid_t>(real), static_cast<uid_t>(effective));
}

std::optional<std::map<std::string, std::string>> KXRunningProcessHelper::infoForPID(pid_t pid) {
    std::string bundle = bundleIdentifierOf(pid);
    if (bundle.empty()) return std::nullopt;
    return std::map<std::string, std::string>{{"CFBundleIdentifier", bundle}};
}

std::vector<KXRunningProcessHelper::ProcessRecord> KXRunningProcessHelper::getBSDProcessList() {
    std::vector<ProcessRecord> list;
    forEachPid([&](pid_t pid) {
        auto comm = commandName(pid);
        auto ids = userIDs(pid);
        if (!comm || !ids) return true;  // ended while we looked
        std::string bundle = bundleIdentifierOf(pid);
        list.push_back({{"pid", std::to_string(pid)},
                        {"uid", std::to_string(ids->second)},
                        {"pname", bundle.empty() ? *comm : bundle}});
        return true;
    });
    return list;
}

// A desktop-file match ends the scan at once, while the first command-name match is only kept as a
// fallback. If process 300 matches by command and 900 by desktop-file id, the answer is 900.
int KXRunningProcessHelper::pidForProcess(const std::string& name) {
    if (name.empty()) return -1;
    int byBundle = -1;
    int byCommand = -1;
    forEachPid([&](pid_t pid) {
        std::string bundle = bundleIdentifierOf(pid);
        if (bundleMatches(bundle, name)) {
            byBundle = pid;
            return false;
        }
        // A process with a desktop-file id is named by it, not by its command.
        if (byCommand < 0 && bundle.empty() && commandName(pid) == name) byCommand = pid;
        return true;
    });
    return byBundle > 0 ? byBundle : byCommand;
}

bool KXRunningProcessHelper::isProcessRunning(const std::string& name) { return pidForProcess(name) > 0; }
