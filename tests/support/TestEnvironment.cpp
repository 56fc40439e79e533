/*
 * Gives test programs their main(), a sandbox folder around the whole run, and helpers for files
 * and processes. The sandbox's path lives in one string, set by the environment's SetUp() or by
 * useSandbox(); one of them must come before makeTempDir() or spawnSleeperNamed(), which build
 * their paths from it.
 */
#include "tests/support/TestEnvironment.h"
#include "tests/support/SandboxFolders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/Process.h"

namespace testsupport {
namespace {

// A static inside a function is built on first use, so it is ready whatever order other static
// objects start in.
std::string& sandboxStorage() {
    static std::string dir;
    return dir;
}

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

class SandboxEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp() writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/velmora-test-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        ASSERT_NE(dir, nullptr);
        sandboxStorage() = dir;
        pointUserFoldersAt(dir);
    }
    void TearDown() override {
        // Being set is enough to keep the folder, even with an empty value.
        if (std::getenv("VELMORA_KEEP_SANDBOX")) return;
        std::error_code ec;
        std::filesystem::remove_all(sandboxStorage(), ec);
    }
};

}  // namespace

const std::string& sandboxDir() { return sandboxStorage(); }

void useSandbox(const std::string& dir) { sandboxStorage() = dir; }

std::string makeTempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    // All prefixes share the counter: "a" and then "b" give "a0" and "b1". Being atomic, it hands
    // threads different numbers.
    const std::string dir = sandboxStorage() + "/" + prefix + std::to_string(counter++);
    std::filesystem::create_directories(dir);
    return dir;
}

std::string buildDir() { return envOr("VELMORA_BUILD_DIR", VELMORA_DEFAULT_BUILD_DIR); }
std::string sourceDir() { return envOr("VELMORA_SOURCE_DIR", VELMORA_DEFAULT_SOURCE_DIR); }
std::string tool(const std::string& name) { return buildDir() + "/bin/" + name; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    // Stepping with increment(error) avoids the exception that ++ could throw. An error ends the
    // loop and keeps the names found so far.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename());
    // Directory order is unspecified; sorting lets callers compare two listings directly.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t fileMode(const std::string& path) {
    struct stat st {};
    // A real file has type bits in its mode, so 0 cannot be mistaken for one with no permissions.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

int spawnSleeperNamed(const std::string& name, int seconds) {
    // Linux takes a process's name from the file it executes, hence the copy; it keeps 15
    // characters, so a longer NAME shows shortened.
    const std::string exe = makeTempDir("bin") + "/" + name;
    std::error_code error;
    std::filesystem::copy_file("/bin/sleep", exe, error);
    if (error || ::chmod(exe.c_str(), 0755) != 0) return -1;
    platform::LaunchOptions options;
    options.program = exe;
    options.arguments = {"sleep", std::to_string(seconds)};
    auto sleeper = platform::Process::start(options);
    return sleeper ? sleeper->release() : -1;
}

}  // namespace testsupport

// Weak: a program that starts the fixtures for people brings its own.
__attribute__((weak)) int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::SandboxEnvironment);
    // SetUp() runs inside this call, so no sandbox exists before it. GoogleTest owns the
    // environment added above and deletes it.
    return RUN_ALL_TESTS();
}
