#pragma once
// A local audio file opened with FFmpeg's demuxers, for the decoder, the
// track reader and the metadata provider. Files are untrusted input:
//
// - Only a regular file is opened (a FIFO or device is refused without
//   waiting), through our own reads of its descriptor: no FFmpeg protocol
//   ever sees the name, so a name such as "http:..." or "concat:..." is
//   just a file name, and spaces, quotes and any bytes are kept as they are.
// - Only the containers the audio chain accepts are probed (MP4/M4A/MOV,
//   MP3, ADTS AAC, WAV, Wave64, CAF, AIFF); nothing refers to other files
//   or addresses.
// - A read error of the file is told apart from its end (`ioFailed`).
// - Size fields cannot make it take much memory: a RIFF WAVE chunk (other
//   than the audio data) that states more bytes than the file holds is
//   refused before FFmpeg reads it, and from the first open on FFmpeg may
//   allocate at most 256 MB in one block anywhere in the process (an
//   allocation beyond fails, and so does the opening or decoding).
// Opened with Reading::HeadersOnly, only the container's headers are read
// (tags and attached pictures are there): no packet is decoded, so a large
// cover picture is not decoded to learn its size.
// FFmpeg's own messages go to the client's log at its most verbose level. The first
// open holds glibc's mmap threshold at 64 KB for the process, so that the
// read buffer and the packet index of a file are given back when the file
// closes, and a scan of many files does not leave a hole in the heap per file.
// One thread at a time per object; objects share nothing. Nothing throws.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Expected.h"

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

class KXMediaFile {
public:
    enum class Reading { StreamInfo, HeadersOnly };

    static constexpr const char* kErrorDomain = "KXMediaFile";
    enum ErrorCode {
        kUnopenable = 1,  // no name, not there, not a regular file, or empty
        kDamaged,         // a size field states more than the file holds
        kOutOfMemory,
        kUnreadable,  // not a container this program reads, or its format unreadable
        kNoAudio,
    };

    // The opened file (never null) with its stream information read (or only
    // its headers); else an error whose message is a clear sentence naming the
    // file.
    static platform::Expected<std::unique_ptr<KXMediaFile>> open(const std::string& path,
                                                                 Reading reading = Reading::StreamInfo);
    // How many files this process has handed to FFmpeg's demuxers so far
    // (each `open` that reaches them counts once).
    static uint64_t openCount();
    ~KXMediaFile();
    KXMediaFile(const KXMediaFile&) = delete;
    KXMediaFile& operator=(const KXMediaFile&) = delete;

    AVFormatContext* context() const { return context_; }
    // The best audio stream (with HeadersOnly: the first), or null when the
    // file has none.
    AVStream* audioStream() const;
    // Whether reading the file failed (an I/O error, not its end).
    bool ioFailed() const { return ioFailed_; }
    const std::string& path() const { return path_; }
    // The open file's descriptor, for reading it again without opening it
    // again (pread: the demuxer's position is its own). Closed with the object.
    int descriptor() const { return fd_; }

    // FFmpeg's name of the container it was opened as ("mp3",
    // "mov,mp4,m4a,3gp,3g2,mj2", ...).
    std::string formatName() const;
    // The file's size in bytes now.
    uint64_t size() const;
    // LENGTH bytes of the file from OFFSET (fewer at its end), read beside
    // FFmpeg: its position in the file is not moved. An error when reading
    // fails.
    platform::Expected<std::vector<uint8_t>> readBytes(uint64_t offset, std::size_t length) const;

    // Whether a RIFF WAVE file's data chunk states more bytes than the file
    // holds (a truncated copy). Streamed files that state no size are not.
    bool isTruncatedWave() const;

    // Whether the file is protected: an encrypted or DRM sample entry
    // ('drms', 'drmi', 'enca', 'encv'), or encryption data on the stream.
    bool hasProtectedContent() const;

private:
    KXMediaFile() = default;
    // The first audio stream by its type alone (its parameters may not be
    // known before the stream information is read); -1 for none.
    int firstAudioStream() const;
    static int readPacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    std::string path_;
    int fd_ = -1;
    bool ioFailed_ = false;
    AVIOContext* io_ = nullptr;
    AVFormatContext* context_ = nullptr;
    int audioIndex_ = -1;
};
