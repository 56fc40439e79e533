#include "platform/base/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>

namespace platform::Paths {
namespace {

std::atomic<bool> trusted{false};

std::string env(const char* name) {
    if (trusted.load()) return {};
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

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
    return root == "/" ? std::string() : root;
}

std::string serviceSocketPath() { return machineRoot() + "/var/run/com.korvex.velmorad.socket"; }
std::string serviceLogPath() { return machineRoot() + "/var/log/com.korvex.velmora.logs"; }
std::string configFilePath() { return machineRoot() + "/etc/velmora/velmora_config.xml"; }
std::string machineLockDir() { return machineRoot() + "/run/lock/velmora"; }

std::string homeDir() {
    std::string home = env("HOME");
    if (!home.empty()) return home;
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

std::string musicDir() {
    std::string v = env("XDG_MUSIC_DIR");
    if (!v.empty() && v[0] == '/') return v;
    // user-dirs.dirs holds lines like XDG_MUSIC_DIR="$HOME/Music".
    std::ifstream in(xdg("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_MUSIC_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) value = homeDir() + value.substr(5);
        if (!value.empty() && value[0] == '/') return value;
    }
    return homeDir() + "/Music";
}

bool ensureDirectory(const std::string& dir, unsigned mode) {
    if (dir.empty()) return false;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        const std::string parent = dir.substr(0, slash);
        // Parents we create ourselves get the same mode.
        if (stat(parent.c_str(), &st) != 0 && !ensureDirectory(parent, mode)) return false;
    }
    if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return false;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace platform::Paths
