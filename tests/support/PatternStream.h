#pragma once
// A made-up upload body: SIZE bytes of a fixed pattern, made as they are read,
// so a test can send gigabytes without holding them. pattern(N) is the same
// bytes as one text, for comparing what arrived.
//
// - open() starts again from the first byte and counts itself (`opens`);
//   close() sets `closed`. Both may be read from another thread.
// - With FAILAT, every read from that offset on fails (-1), as a disk that
//   goes away in the middle of a file.
// Header-only.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "common/ClientCommon/Music/InputStream.h"

namespace testsupport {

inline uint8_t patternByte(uint64_t offset) { return static_cast<uint8_t>((offset * 131 + 7) >> 3); }

inline std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(patternByte(i));
    return bytes;
}

class PatternStream : public KX::InputStream {
public:
    explicit PatternStream(uint64_t size, int64_t failAt = -1) : size_(size), failAt_(failAt) {}
    bool open() override {
        offset_ = 0;
        ++opens;
        return true;
    }
    void close() override { closed = true; }
    int64_t read(uint8_t* buffer, size_t length) override {
        if (failAt_ >= 0 && offset_ >= static_cast<uint64_t>(failAt_)) return -1;
        const uint64_t n = std::min<uint64_t>(length, size_ - offset_);
        for (uint64_t i = 0; i < n; ++i) buffer[i] = patternByte(offset_ + i);
        offset_ += n;
        return static_cast<int64_t>(n);
    }
    uint64_t getOffset() override { return offset_; }

    std::atomic<int> opens{0};
    std::atomic<bool> closed{false};

private:
    uint64_t size_;
    int64_t failAt_;
    uint64_t offset_ = 0;
};

}  // namespace testsupport
