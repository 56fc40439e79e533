#pragma once
// A byte stream that forwards to another one and counts the bytes read
// through it since its last open(): the upload counter of a streamed PUT.
//
// Guarantees: open() resets the count before it opens the wrapped stream;
// only positive read() answers are counted; close() and getOffset() forward.
// Like every stream, it belongs to one thread at a time (the one that
// reads); the count is read on that same thread.

#include <cstdint>
#include <memory>

#include "common/ClientCommon/Music/InputStream.h"

namespace WebDav {

class InputStreamProxy : public KX::InputStream {
public:
    // Null for a null STREAM.
    static std::shared_ptr<InputStreamProxy> createPtr(const std::shared_ptr<KX::InputStream>& stream);
    explicit InputStreamProxy(std::shared_ptr<KX::InputStream> stream);

    bool open() override;
    void close() override;
    int64_t read(uint8_t* buffer, size_t length) override;
    uint64_t getOffset() override;

    uint64_t bytesRead() const { return bytesRead_; }

private:
    std::shared_ptr<KX::InputStream> stream_;
    uint64_t bytesRead_ = 0;
};

}  // namespace WebDav
