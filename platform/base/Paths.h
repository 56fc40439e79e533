#pragma once
// Where the product's files live on this system. Every path the programs use
// is made here, so that tests can move the whole machine-wide tree with
// VELMORA_ROOT and the per-user tree with HOME and the XDG variables.
//
// A privileged program calls useTrustedEnvironment() first: from then on the
// environment is ignored and the real system paths are answered.

#include <string>

namespace platform::Paths {

// Ignore VELMORA_ROOT, HOME and XDG_* from now on (set-user-id programs).
void useTrustedEnvironment();

// The prefix of every machine-wide path: VELMORA_ROOT, or "" for the real system.
std::string machineRoot();

// "/var/run/com.korvex.velmorad.socket" below the machine root.
std::string serviceSocketPath();
// "/var/log/com.korvex.velmora.logs" below the machine root.
std::string serviceLogPath();
// The machine-wide configuration file "/etc/velmora/velmora_config.xml".
std::string configFilePath();

std::string homeDir();
// $XDG_CONFIG_HOME/velmora: user-defaults domains and per-user settings.
std::string userConfigDir();
// The user-defaults property list of DOMAIN: userConfigDir()/DOMAIN.plist.
std::string userDefaultsPath(const std::string& domain);
// $XDG_DATA_HOME/KorvexRudozed.
std::string userDataDir();
// $XDG_STATE_HOME/Korvex Rodeduz/Minidumps.
std::string crashDumpDir();
// $XDG_RUNTIME_DIR, or a private folder below /tmp named after the user id.
std::string runtimeDir();
// The XDG music folder ($XDG_MUSIC_DIR from user-dirs.dirs, else ~/Music).
std::string musicDir();
// The XDG desktop folder (the same way, else ~/Desktop).
std::string desktopDir();

// The folder of the running program's executable ("" when it cannot be read).
std::string programDir();
// The program's own read-only files, installed beside it: programDir()/../share/velmora
// (local web pages in "pages", window descriptions and the like).
std::string resourceDir();
// The web-engine extensions of the product: programDir()/../lib/velmora/web-extensions.
std::string webExtensionDir();
// Makes DIR and its missing parents with MODE; true when it exists afterwards.
bool ensureDirectory(const std::string& dir, unsigned mode = 0700);

}  // namespace platform::Paths
