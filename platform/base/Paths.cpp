/*
 * Builds path strings from environment variables, the user database and the location of the
 * executable. Every variable is read through one helper, so a single process-wide flag switches
 * them all off at once. Machine-wide paths hang off one root prefix, per-user paths off an XDG
 * folder or the home folder. Apart from ensureDirectory(), nothing here creates a folder, and
 * results are worked out anew on each call.
 */
#include "platform/base/Paths.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <pwd.h>

#include "platform/base/AtomicFile.h"

namespace platform::Paths {
namespace {

std::atomic<bool> trusted{false};

// Unset, empty and ignored variables all come back as "", so callers need only one fallback path.
std::string env(const char* name) {
    if (trusted.load()) return {};
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A relative value counts as unset: XDG_CONFIG_HOME=conf still gives ~/.config.
std::string xdg(const char* var, const char* fallbackBelowHome) {
    std::string v = env(var);
    if (!v.empty() && v[0] == '/') return v;
    return homeDir() + "/" + fallbackBelowHome;
}

}  // namespace

void useTrustedEnvironment() { trusted.store(true); }

std::string machineRoot() {
    std::string root = env("VELMORA_ROOT");
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    // Callers append "/var/..." themselves, so "/srv/t/" is cut to "/srv/t", and "/" becomes "" to
    // avoid a leading double slash.
    return root == "/" ? std::string() : root;
}

std::string serviceSocketPath() { return machineRoot() + "/var/run/com.korvex.velmorad.socket"; }
std::string serviceLogPath() { return machineRoot() + "/var/log/com.korvex.velmora.logs"; }
std::string configFilePath() { return machineRoot() + "/etc/velmora/velmora_config.xml"; }

std::string homeDir() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
    // Uses the real user id, so a set-user-id program gets the home of the user who started it.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string userConfigDir() { return xdg("XDG_CONFIG_HOME", ".config") + "/velmora"; }
std::string userDefaultsPath(const std::string& domain) { return userConfigDir() + "/" + domain + ".plist"; }
std::string userDataDir() { return xdg("XDG_DATA_HOME", ".local/share") + "/KorvexRudozed"; }
std::string crashDumpDir() { return xdg("XDG_STATE_HOME", ".local/state") + "/Korvex Rodeduz/Minidumps"; }

std::string runtimeDir() {
    std::string v = env("XDG_RUNTIME_DIR");
    if (!v.empty() && v[0] == '/') return v;
    return "/tmp/velmora-runtime-" + std::to_string(getuid());
}

namespace {
// The XDG user folder NAME ("MUSIC", "DESKTOP"): $XDG_<NAME>_DIR, else its
// line in user-dirs.dirs, else ~/FALLBACK.
std::string xdgUserDir(const std::string& name, const std::string& fallback) {
    const std::string variable = "XDG_" + name + "_DIR";
    std::string v = env(variable.c_str());
    if (!v.empty() && v[0] == '/') return v;
    // user-dirs.dirs holds lines like XDG_MUSIC_DIR="$HOME/Music".
    std::ifstream in(xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string key = variable + "=\"";
    while (std::getline(in, line)) {
        // The key ends in the opening quote, so the length check stops that quote from also
        // passing as the closing one.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // With home /home/u, "$HOME/Music" loses its first 5 characters and becomes /home/u/Music.
        if (value.rfind("$HOME", 0) == 0) value = homeDir() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return homeDir() + "/" + fallback;
}
}  // namespace

std::string musicDir() { return xdgUserDir("MUSIC", "Music"); }
std::string desktopDir() { return xdgUserDir("DESKTOP", "Desktop"); }

std::string programDir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    // readlink writes no terminating null, so the length must come from n.
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::string resourceDir() { return programDir() + "/../share/velmora"; }
std::string webExtensionDir() { return programDir() + "/../lib/velmora/web-extensions"; }

bool ensureDirectory(const std::string& dir, unsigned mode) { return AtomicFile::makeFolders(dir, mode); }

}  // namespace platform::Paths
