#pragma once
// What the fuzz targets share: a check that ends the run like a crash, a
// scratch folder for parsers that read files, and a reader that cuts one
// input into the pieces a target needs.
//
// Guarantees:
// - fuzzCheck() prints its text and aborts when the condition fails, so
//   libFuzzer keeps the input as a crash and a replay ends with a failure.
// - scratchFolder() is made once per process (mode 0700, on the RAM file
//   system /dev/shm when there is one, else below $TMPDIR or /tmp: what the
//   targets write is synced to disk as the product syncs it, which a disk
//   under load makes slow) and removed with everything in it when the
//   process ends normally.
// - FuzzInput never reads past the input: a piece asked for beyond its end
//   is shorter or empty. Nothing throws except std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

void fuzzCheck(bool condition, const char* text);

// The per-process scratch folder, without a final "/".
const std::string& scratchFolder();

// Empties the scratch folder (between inputs).
void clearScratch();

// Writes DATA to PATH whole (replacing it); aborts when it cannot.
void writeFile(const std::string& path, std::string_view data);

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t remaining() const { return size_ - at_; }
    // One byte (0 past the end).
    uint8_t byte();
    // A piece of at most LIMIT bytes whose length is the next byte or two
    // (little-endian) of the input.
    std::string piece(std::size_t limit = 255);
    // Everything not read yet.
    std::string rest();
    // The input's text cut at each LINE FEED (the separator of seed files).
    static std::vector<std::string> lines(std::string_view text);

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace fuzz
