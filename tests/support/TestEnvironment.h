#pragma once
// Every test program runs in a sandbox of its own: a fresh temporary folder
// that is HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
// XDG_RUNTIME_DIR and VELMORA_ROOT, made before the first test and removed
// after the last. Nothing a test does reaches the real system's files.
// A program of its own that starts the fixtures (it defines its own main(),
// which takes the place of the tests' one) names their folder with useSandbox().

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The sandbox folder of this test program.
const std::string& sandboxDir();
// Makes DIR (an existing folder) the sandbox the fixtures make their folders
// in, for a program that is not a test; the environment is left as it is.
void useSandbox(const std::string& dir);
// A new empty folder inside the sandbox.
std::string makeTempDir(const std::string& prefix = "t");
// The build tree and the source tree (from CTest's environment).
std::string buildDir();
std::string sourceDir();
// Path of a program built by this project, e.g. tool("velmorad").
std::string tool(const std::string& name);

// The whole content of the file at PATH ("" when it cannot be read), and the
// file at PATH made to hold exactly BYTES (its missing folders made first).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The names in folder DIR, sorted (none when it cannot be read).
std::vector<std::string> namesIn(const std::string& dir);
// The type and permission bits of the file at PATH, links followed; 0 when
// there is no such file.
mode_t fileMode(const std::string& path);

// Starts a child that sleeps for SECONDS from a copy of /bin/sleep named NAME
// (its process name); answers its id, or -1. The caller reaps it.
int spawnSleeperNamed(const std::string& name, int seconds = 30);

}  // namespace testsupport
