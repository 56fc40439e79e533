#pragma once
// The folders a program of ours finds through its environment, all made
// inside one folder: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
// XDG_RUNTIME_DIR (0700) and VELMORA_ROOT. For the test sandbox and for fuzz
// targets that run the programs' code. Header-only: it links nothing.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

// Makes the folders below DIR and points the environment at them.
inline void pointUserFoldersAt(const std::string& dir) {
    std::error_code error;
    for (const char* sub : {"/home", "/home/.config", "/home/.local/share", "/home/.local/state", "/run", "/root"})
        std::filesystem::create_directories(dir + sub, error);
    ::chmod((dir + "/run").c_str(), 0700);
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir + "/home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir + "/home/.local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir + "/home/.local/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    ::setenv("VELMORA_ROOT", (dir + "/root").c_str(), 1);
}

}  // namespace testsupport
