#pragma once
// A small reader of minidump files, written from the file format, for the
// crash capture's tests: the streams the writer promises, bounds-checked
// (a field outside the file reads as absent).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct DumpThread {
    uint32_t tid = 0;
    uint64_t stackStart = 0;
    uint32_t stackSize = 0;
    uint32_t contextFlags = 0;
    uint64_t rsp = 0, rip = 0;
};

struct DumpModule {
    uint64_t base = 0;
    uint32_t size = 0;
    std::string name;
    uint32_t codeViewSignature = 0;
    std::string buildId;  // raw bytes
};

struct DumpException {
    uint32_t tid = 0, code = 0, flags = 0;
    uint64_t address = 0;
    std::vector<uint64_t> parameters;
    uint32_t contextRva = 0;
};

struct DumpMemory {
    uint64_t start = 0;
    uint32_t size = 0;
};

class MinidumpReader {
public:
    // Reads the file; false when it is not a minidump.
    bool read(const std::string& path);

    uint32_t version = 0;
    uint16_t architecture = 0;
    uint32_t platform = 0;
    std::optional<uint32_t> pid;
    std::vector<DumpThread> threads;
    std::vector<DumpModule> modules;
    std::vector<DumpMemory> memory;
    std::optional<DumpException> exception;
    std::map<uint32_t, std::string> rawStreams;  // every stream's bytes by type

    const DumpThread* thread(uint32_t tid) const;
    const DumpModule* moduleNamed(const std::string& path) const;
    bool memoryCovers(uint64_t address) const;

private:
    std::string bytes_;
};

// The GNU build id of the ELF file at PATH (raw bytes), "" when none.
std::string buildIdOfFile(const std::string& path);

}  // namespace testsupport
