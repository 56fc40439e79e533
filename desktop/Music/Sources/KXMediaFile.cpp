#include "desktop/Music/Sources/KXMediaFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Logging/KXLog.h"

namespace {

constexpr int kIOBufferSize = 64 * 1024;
constexpr int kLargeBlock = kIOBufferSize;
// The most FFmpeg may allocate in one block. A sound file needs far less (a
// packet index of a 20-hour book, a large cover picture); a size field that asks
// for more is damage, and must fail rather than take gigabytes. The largest
// block a cover's decode asks for is the brightness coefficients of a
// progressive JPEG of 100 megapixels (200 MB); the artwork provider's budget
// bounds what the covers take together.
constexpr size_t kMaxAllocation = 256 * 1024 * 1024;
// The chunks of a RIFF file looked at before it is opened.
constexpr int kMaxRiffChunks = 4096;
// The containers the audio chain accepts, as FFmpeg names its demuxers.
constexpr const char* kFormatWhitelist = "mov,mp3,aac,wav,w64,caf,aiff";

std::atomic<uint64_t> openedFiles{0};

void logFromFFmpeg(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(object, level, format, arguments, line, sizeof line, &prefix);
    KXLogExtended("[FFmpeg] %s", line);
}

// Once per process: FFmpeg's messages to the log, and large blocks
// kept out of the heap. A container's packet index grows with the track (an
// MP4 file's sample table: about 1 MB per 10 minutes) and a track is opened
// several times one after the other (reader, analysis, upload); glibc would
// raise its threshold after the first such block is freed and then carve
// the later ones out of the heap, where they pile up. The threshold is held
// at the size of a file's read buffer (kIOBufferSize, which FFmpeg's own
// alignment makes a little larger): a scan opens thousands of files one
// after the other and keeps a few hundred bytes of each, and a read buffer
// freed inside the heap leaves a hole that those small blocks split, so that
// the next buffer no longer fits and the heap grows by a buffer per file
// (tens of KB a track, more or less from one run to the next). Mapped
// instead, each buffer goes back to the system when its file closes.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(logFromFFmpeg);
        av_max_alloc(kMaxAllocation);
        ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    });
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::string ffError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24)); }

// A chunk of a RIFF WAVE file whose size field reaches past the end of the
// file, described for people; empty when there is none. FFmpeg allocates
// what such a field states (a LIST chunk of 4 GB in a file of 600 bytes),
// so it is refused before FFmpeg reads it. The data chunk may run past the
// end (a truncated copy, see isTruncatedWave) and ends the walk.
std::string oversizedWaveChunk(int fd, uint64_t fileSize) {
    uint8_t head[12];
    if (::pread(fd, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return {};
    uint64_t at = 12;
    for (int chunks = 0; chunks < kMaxRiffChunks && at + 8 <= fileSize; ++chunks) {
        uint8_t chunk[8];
        if (::pread(fd, chunk, sizeof chunk, off_t(at)) != ssize_t(sizeof chunk)) return {};
        const uint64_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0 && (length == 0 || length == 0xFFFFFFFFu || at + 8 + length > fileSize))
            return {};  // streamed or truncated audio: the decoder's length checks decide
        if (at + 8 + length > fileSize) {
            std::string name;
            for (int i = 0; i < 4; ++i) name += (chunk[i] >= 0x20 && chunk[i] < 0x7F) ? char(chunk[i]) : '?';
            return "its '" + name + "' chunk states " + std::to_string(length) + " bytes, more than the file's " +
                   std::to_string(fileSize);
        }
        at += 8 + length + (length & 1);
    }
    return {};
}

}  // namespace

int KXMediaFile::readPacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<KXMediaFile*>(opaque);
    ssize_t got;
    do {
        got = ::read(self->fd_, buffer, size_t(size));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        self->ioFailed_ = true;
        return AVERROR(errno);
    }
    return got == 0 ? AVERROR_EOF : int(got);
}

int64_t KXMediaFile::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<KXMediaFile*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->fd_, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

platform::Expected<std::unique_ptr<KXMediaFile>> KXMediaFile::open(const std::string& path, Reading reading) {
    initialiseOnce();
    using Answer = platform::Expected<std::unique_ptr<KXMediaFile>>;
    auto fail = [](ErrorCode code, std::string text) -> Answer {
        return platform::Error{kErrorDomain, code, std::move(text)};
    };
    if (path.empty() || path.find('\0') != std::string::npos) return fail(kUnopenable, "no file name");
    std::unique_ptr<KXMediaFile> file(new KXMediaFile);
    file->path_ = path;
    file->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file->fd_ < 0) return fail(kUnopenable, "cannot open " + quoted(path) + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(file->fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return fail(kUnopenable, quoted(path) + " is not a regular file");
    ::fcntl(file->fd_, F_SETFL, ::fcntl(file->fd_, F_GETFL) & ~O_NONBLOCK);
    if (st.st_size == 0) return fail(kUnopenable, quoted(path) + " is empty");
    if (const std::string damage = oversizedWaveChunk(file->fd_, uint64_t(st.st_size)); !damage.empty())
        return fail(kDamaged, quoted(path) + " is damaged: " + damage);

    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    if (!buffer) return fail(kOutOfMemory, "out of memory opening " + quoted(path));
    file->io_ =
        avio_alloc_context(buffer, kIOBufferSize, 0, file.get(), &KXMediaFile::readPacket, nullptr, &KXMediaFile::seek);
    if (!file->io_) {
        av_free(buffer);
        return fail(kOutOfMemory, "out of memory opening " + quoted(path));
    }
    file->context_ = avformat_alloc_context();
    if (!file->context_) return fail(kOutOfMemory, "out of memory opening " + quoted(path));
    file->context_->pb = file->io_;
    file->context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormatWhitelist, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    openedFiles.fetch_add(1, std::memory_order_relaxed);
    int r = avformat_open_input(&file->context_, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (r < 0) {
        file->context_ = nullptr;  // freed by avformat_open_input
        return fail(kUnreadable, quoted(path) + " is not an audio file this program reads (" + ffError(r) + ")");
    }
    if (reading == Reading::StreamInfo) {
        r = avformat_find_stream_info(file->context_, nullptr);
        if (r < 0)
            return fail(kUnreadable, "cannot read the audio format of " + quoted(path) + " (" + ffError(r) + ")");
    }
    file->audioIndex_ = reading == Reading::StreamInfo
                            ? av_find_best_stream(file->context_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                            : file->firstAudioStream();
    if (file->audioIndex_ < 0 && !file->hasProtectedContent()) {
        // Protected streams may have no decodable codec; they are still
        // reported, as protected, by the caller.
        return fail(kNoAudio, quoted(path) + " holds no audio");
    }
    return file;
}

uint64_t KXMediaFile::openCount() { return openedFiles.load(std::memory_order_relaxed); }

KXMediaFile::~KXMediaFile() {
    if (context_) avformat_close_input(&context_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0) ::close(fd_);
}

int KXMediaFile::firstAudioStream() const {
    for (unsigned i = 0; i < context_->nb_streams; ++i)
        if (context_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return int(i);
    return -1;
}

AVStream* KXMediaFile::audioStream() const {
    if (!context_ || audioIndex_ < 0 || unsigned(audioIndex_) >= context_->nb_streams) return nullptr;
    return context_->streams[audioIndex_];
}

bool KXMediaFile::hasProtectedContent() const {
    if (!context_) return false;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* st = context_->streams[i];
        const uint32_t tag = st->codecpar->codec_tag;
        if (tag == MKTAG('d', 'r', 'm', 's') || tag == MKTAG('d', 'r', 'm', 'i') || tag == MKTAG('e', 'n', 'c', 'a') ||
            tag == MKTAG('e', 'n', 'c', 'v'))
            return true;
        for (int k = 0; k < st->nb_side_data; ++k) {
            const auto type = st->side_data[k].type;
            if (type == AV_PKT_DATA_ENCRYPTION_INIT_INFO || type == AV_PKT_DATA_ENCRYPTION_INFO) return true;
        }
    }
    return false;
}

std::string KXMediaFile::formatName() const {
    return context_ && context_->iformat && context_->iformat->name ? context_->iformat->name : "";
}

uint64_t KXMediaFile::size() const {
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

platform::Expected<std::vector<uint8_t>> KXMediaFile::readBytes(uint64_t offset, std::size_t length) const {
    std::vector<uint8_t> bytes(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd_, bytes.data() + got, length - got, off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return platform::Error{kErrorDomain, kUnreadable,
                                   "cannot read " + quoted(path_) + ": " + std::strerror(errno)};
        if (n == 0) break;
        got += std::size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

bool KXMediaFile::isTruncatedWave() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    const uint64_t size = uint64_t(st.st_size);
    uint8_t head[12];
    if (::pread(fd_, head, sizeof head, 0) != ssize_t(sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    uint64_t at = 12;
    // Real files have a handful of chunks before their audio.
    for (int chunks = 0; chunks < 64 && at + 8 <= size; ++chunks) {
        uint8_t chunk[8];
        if (::pread(fd_, chunk, sizeof chunk, off_t(at)) != ssize_t(sizeof chunk)) return false;
        const uint64_t length = le32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) return length != 0 && length != 0xFFFFFFFFu && at + 8 + length > size;
        at += 8 + length + (length & 1);
    }
    return false;
}
