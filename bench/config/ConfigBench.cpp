// Configuration reads and writes, each side by side in one run with the plain
// file operation it is built on: a read of one setting (the file read and
// parsed again, as every access of the configuration does) against a bare
// read of the file's bytes, and a write of one setting (under the file's
// lock, the file read again, then replaced atomically) against an atomic
// replacement of the same bytes (temporary file, fsync, rename). The
// references are the floors beneath ours: they neither parse nor lock, and
// no side starts anything. Runs in a temporary VELMORA_ROOT of its own, on
// a file of the size the programs keep. Five rounds, the cases taking turns;
// prints the median time per operation with its least and most, the
// processor time (every thread) and the threads each side ran, and two
// ratios, the reference's over ours: of wall time and of processor time.
//
// Before any ratio the results are checked: every read answered the value
// in the file (ours) or its bytes (the reference); every write succeeded and
// the file each side left holds, read back by the XML library, the last
// value written (ours) or the bytes written (the reference). A wrong result
// prints no ratio and ends the run with status 1.
//
//   config_bench [--operations N]   (2000 reads and 200 writes a round
//   unless given: N reads, N/10 writes)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <pugixml.hpp>

#include "bench/support/CommandLine.h"
#include "bench/support/TimedSide.h"
#include "common/ServiceCommon/ConfigurationFile.h"
#include "platform/base/Paths.h"

using VelmoraServiceCommon::ConfigurationFile;

namespace {

constexpr int kLogLevel = 4;

std::string configPath() { return platform::Paths::configFilePath(); }

// A file of the size the programs keep: a few dozen options and trackers.
void prepareFile() {
    ConfigurationFile file(configPath());
    ConfigurationFile::StringMap trackers;
    for (int i = 0; i < 30; ++i) file.setString("option" + std::to_string(i), "value-" + std::to_string(i));
    for (int i = 0; i < 5; ++i) trackers["Tracker " + std::to_string(i)] = "ID" + std::to_string(i);
    file.setAllKnownTrackers(trackers);
    file.setInt("logLevel", kLogLevel);
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[16384];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

bool atomicReplace(const std::string& target, const std::string& bytes) {
    const std::string tmp = target + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = fd >= 0 && ::fsync(fd) == 0 && ok;
    if (fd >= 0) ::close(fd);
    return ok && ::rename(tmp.c_str(), target.c_str()) == 0;
}

// The setting NAME of the configuration text BYTES, read by the XML library
// alone; nothing when the text does not parse or has no such setting.
std::optional<int> settingIn(const std::string& bytes, const char* name) {
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size())) return std::nullopt;
    const pugi::xml_attribute value = document.child("velmoraConfig").child(name).attribute("value");
    if (!value) return std::nullopt;
    return value.as_int();
}

}  // namespace

int main() {
    const auto operations = benchsupport::optionValue("--operations");
    const int reads = operations ? std::max(10, std::atoi(operations->c_str())) : 2000;
    const int writes = std::max(1, reads / 10);
    char root[] = "/tmp/velmora-config-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    ::setenv("VELMORA_ROOT", root, 1);
    prepareFile();
    const std::string plainTarget = configPath() + ".plain";

    ConfigurationFile file(configPath());
    benchsupport::TimedSide ourRead, plainRead, ourWrite, plainWrite;
    // What each side answered right, over every round.
    std::size_t ourReadsRight = 0, plainReadsRight = 0, ourWritesDone = 0, plainWritesDone = 0;
    int counter = 0;
    // The file as it stands: the bytes both sides read, and the reference writes.
    std::string bytes;
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        bytes = readBytes(configPath());
        ourReadsRight += ourRead.time([&] {
            std::size_t right = 0;
            for (int i = 0; i < reads; ++i) right += file.int32Value("logLevel") == kLogLevel;
            return right;
        });
        plainReadsRight += plainRead.time([&] {
            std::size_t right = 0;
            for (int i = 0; i < reads; ++i) right += readBytes(configPath()) == bytes;
            return right;
        });
        ourWritesDone += ourWrite.time([&] {
            std::size_t done = 0;
            for (int i = 0; i < writes; ++i) done += file.setInt("counter", ++counter);
            return done;
        });
        plainWritesDone += plainWrite.time([&] {
            std::size_t done = 0;
            for (int i = 0; i < writes; ++i) done += atomicReplace(plainTarget, bytes);
            return done;
        });
    }

    benchsupport::Verdict verdict;
    const std::size_t allReads = std::size_t(reads) * benchsupport::kRounds,
                      allWrites = std::size_t(writes) * benchsupport::kRounds;
    ourReadsRight = benchsupport::spoiled(ourReadsRight);
    verdict.check(ourReadsRight == allReads, "our reads answered the setting in the file " +
                                                 std::to_string(ourReadsRight) + " times of " +
                                                 std::to_string(allReads));
    verdict.check(plainReadsRight == allReads, "the bare reads answered the file's bytes " +
                                                   std::to_string(plainReadsRight) + " times of " +
                                                   std::to_string(allReads));
    verdict.check(ourWritesDone == allWrites && plainWritesDone == allWrites,
                  "every write succeeded (ours " + std::to_string(ourWritesDone) + ", the reference's " +
                      std::to_string(plainWritesDone) + " of " + std::to_string(allWrites) + ")");
    std::string ourFile = readBytes(configPath());
    benchsupport::spoil(ourFile);
    verdict.check(settingIn(ourFile, "counter") == counter && settingIn(ourFile, "logLevel") == kLogLevel,
                  "the file our writes left holds the last value written, " + std::to_string(counter) +
                      ", and the settings before");
    verdict.check(readBytes(plainTarget) == bytes, "the file the reference's writes left holds the bytes written");

    std::printf(
        "a configuration file of %zu bytes; %d reads and %d writes a round, %d rounds taking turns; "
        "medians (least-most) per operation\n",
        bytes.size(), reads, writes, benchsupport::kRounds);
    std::printf("  read, ours (the setting):              %s\n", ourRead.describe(reads * 1e-6, "us", 2).c_str());
    std::printf("  read, reference (the file's bytes):    %s\n", plainRead.describe(reads * 1e-6, "us", 2).c_str());
    std::printf("  write, ours (the setting, locked):     %s\n", ourWrite.describe(writes * 1e-6, "us", 1).c_str());
    std::printf("  write, reference (atomic replacement): %s\n", plainWrite.describe(writes * 1e-6, "us", 1).c_str());
    benchsupport::printRatio(verdict, "read", plainRead, ourRead);
    benchsupport::printRatio(verdict, "write", plainWrite, ourWrite);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return verdict.exitStatus();
}
