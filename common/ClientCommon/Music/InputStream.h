#pragma once
// Byte streams of the audio chain.
//
// `read` writes at most `length` bytes and answers their count; 0 means the
// end of the stream and a negative result (-1) a failure. `getOffset` counts
// the bytes delivered since the last successful `open`. A stream belongs to
// one caller (one thread) at a time.

#include <cstddef>
#include <cstdint>

namespace KX {

class InputStream {
public:
    virtual ~InputStream() = default;
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual int64_t read(uint8_t* buffer, size_t length) = 0;
    virtual uint64_t getOffset() = 0;
};

}  // namespace KX

namespace Music {

class AudioInputStream : public KX::InputStream {};

}  // namespace Music
