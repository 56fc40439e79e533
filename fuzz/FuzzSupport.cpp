/*
 * Turns one fuzz input into pieces and gives targets a folder to put them in as files. The reading
 * methods share the position at_, which only moves forward, so the order of a target's calls
 * decides which bytes each gets. Failing to make the folder or write a file goes through fuzzCheck
 * and ends the run like a failed property.
 */
#include "fuzz/FuzzSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzz {

void fuzzCheck(bool condition, const char* text) {
    if (condition) return;
    std::fprintf(stderr, "fuzz property failed: %s\n", text);
    std::abort();
}

namespace {

// Where the scratch folder goes: the RAM file system when there is one. The
// code under test syncs what it writes (fsync, as the product does), which on
// a disk of a busy machine takes up to a second a file and on tmpfs nothing.
std::string scratchBase() {
    constexpr const char* kMemory = "/dev/shm";
    if (::access(kMemory, W_OK | X_OK) == 0) return kMemory;
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = scratchBase() + "/velmora-fuzz-XXXXXX";
        fuzzCheck(mkdtemp(pattern.data()) != nullptr, "cannot make the scratch folder");
        // mkdtemp has replaced the X's in pattern in place, so the copy must come after it.
        path = pattern;
    }
    ~Scratch() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

}  // namespace

const std::string& scratchFolder() {
    // Built on the first call; abort() runs no static destructors, so a failed check leaves the
    // folder and its files behind.
    static Scratch scratch;
    return scratch.path;
}

void clearScratch() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), error))
        std::filesystem::remove_all(entry.path(), error);
}

void writeFile(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    fuzzCheck(fd >= 0, "cannot write a scratch file");
    std::size_t done = 0;
    // write() may take only part of the data, so the loop resumes at done; empty data leaves an
    // empty file.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        fuzzCheck(n > 0, "cannot write a scratch file");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

uint8_t FuzzInput::byte() { return at_ < size_ ? data_[at_++] : 0; }

std::string FuzzInput::piece(std::size_t limit) {
    std::size_t length = byte();
    if (limit > 255) length |= static_cast<std::size_t>(byte()) << 8;
    // With limit 300, bytes 0x2C 0x01 give 300, cut to 10 when 10 bytes remain; limits up to 255
    // use one length byte.
    length = std::min({length, limit, remaining()});
    std::string out(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return out;
}

std::string FuzzInput::rest() {
    std::string out(reinterpret_cast<const char*>(data_ + at_), remaining());
    at_ = size_;
    return out;
}

std::vector<std::string> FuzzInput::lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // The part after the last separator is kept even when empty: "a\n" gives "a" and "", and
        // empty text gives one empty string.
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

}  // namespace fuzz
