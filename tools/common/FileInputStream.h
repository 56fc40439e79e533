#pragma once
// A file read as an upload body: the bytes come off the disk as the transfer
// asks for them, so memory stays flat whatever the file's size.
//
// Guarantees: open() (re)starts from the file's beginning and answers false
// when the file cannot be opened; read() answers -1 when the stream is not
// open or the read fails. A read broken off by a signal is tried again unless
// the flag given at construction (the tool's interrupt flag) is set by then,
// when it fails instead. The descriptor is closed by close() and at the end.
// One thread at a time; nothing throws.

#include <atomic>
#include <cstdint>
#include <string>

#include "common/ClientCommon/Music/InputStream.h"

namespace tools {

class FileInputStream : public KX::InputStream {
public:
    explicit FileInputStream(std::string path, const std::atomic<int>* interrupted = nullptr)
        : path_(std::move(path)), interrupted_(interrupted) {}
    ~FileInputStream() override;
    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;

    bool open() override;
    void close() override;
    int64_t read(uint8_t* buffer, size_t length) override;
    uint64_t getOffset() override { return offset_; }

private:
    std::string path_;
    const std::atomic<int>* interrupted_;
    int fd_ = -1;
    uint64_t offset_ = 0;
};

}  // namespace tools
