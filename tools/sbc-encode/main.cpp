// sbc-encode INPUT OUTPUT
//
// Encodes 16-bit little-endian stereo PCM at 44.1 kHz (raw, or a WAV file of
// that format: RIFF or RF64) into a raw SBC stream (44.1 kHz, 16 blocks,
// joint stereo, SNR, 8 sub-bands, bit pool 52: 117 bytes per 512 bytes of PCM) through
// the transcoder stream. A trailing part shorter than 512 bytes is not
// encoded; an input with less audio than that is refused. Exit status 0 on
// success, 1 on a failure (an unusable input, encoding or writing; said why),
// 2 on a wrong command line. The output is written to a temporary file beside it and renamed
// into place on success, so a failed or interrupted run leaves no output and
// an existing OUTPUT as it was. An OUTPUT that is not a regular file (a
// device, a pipe) is written in place. An OUTPUT that is the INPUT itself is
// refused.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ClientCommon/Music/PCMInputStream.h"
#include "desktop/Music/Sources/KXSBCTranscoder.h"
#include "tools/sbc-encode/PCMInput.h"
#include "tools/common/PrintableText.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/Usage.h"

namespace {

// A byte range of a file as a PCM stream.
class FilePCMStream : public Music::PCM::InputStream {
public:
    FilePCMStream(std::string path, uint64_t start, uint64_t size)
        : path_(std::move(path)), start_(start), size_(size) {}
    ~FilePCMStream() override { close(); }

    bool open() override {
        close();
        fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return false;
        offset_ = 0;
        return true;
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int64_t read(uint8_t* buffer, size_t length) override {
        if (fd_ < 0) return -1;
        const uint64_t left = size_ - offset_;
        if (length > left) length = size_t(left);
        if (length == 0) return 0;
        ssize_t got;
        do {
            got = ::pread(fd_, buffer, length, off_t(start_ + offset_));
        } while (got < 0 && errno == EINTR);
        if (got < 0) return -1;
        if (got == 0) return -1;  // the file is shorter than it said
        offset_ += uint64_t(got);
        return got;
    }
    uint64_t getOffset() override { return offset_; }
    Music::PCM::Config getConfig() const override { return {2, 44100}; }
    uint64_t getExpectedSize() const override { return size_; }

private:
    std::string path_;
    uint64_t start_, size_, offset_ = 0;
    int fd_ = -1;
};

// Finds the PCM data of the input (see PCMInput.h). Answers an error text.
std::string locatePCM(const std::string& path, uint64_t& start, uint64_t& size) {
    // Opened without waiting, so that a FIFO is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "cannot open input '" + path + "': " + std::strerror(errno);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "input '" + path + "' is not a regular file";
    }
    const auto readAt = [fd](uint64_t offset, uint8_t* buffer, size_t length) -> int64_t {
        ssize_t got;
        do {
            got = ::pread(fd, buffer, length, off_t(offset));
        } while (got < 0 && errno == EINTR);
        return got;
    };
    const auto range = sbcencode::locatePCM(readAt, uint64_t(st.st_size));
    ::close(fd);
    if (!range) return "input '" + path + "': " + tools::printable(range.error().message);
    if (range->cutShort)
        std::fprintf(stderr,
                     "sbc-encode: input '%s' is cut short: its data chunk says %llu bytes, the file holds %llu; "
                     "encoding those\n",
                     path.c_str(), static_cast<unsigned long long>(range->declaredSize),
                     static_cast<unsigned long long>(range->size));
    start = range->start;
    size = range->size;
    return std::string();
}

// A signal that would end the run while the output is made through the
// writer is noted here and acted on between writes: the writer takes its
// temporary file away first, then the signal takes its default course. Any
// thread may take the signal: the note is a lock-free atomic.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int sig) { gSignal.store(sig); }

void endIfSignalled() {
    if (const int sig = gSignal.load()) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Read while this is the only thread: the umask is changed for a moment.
    const mode_t outputMode = tools::userFileMode();
    static const char kUsage[] =
        "usage: sbc-encode INPUT OUTPUT\n"
        "  INPUT: raw 16-bit little-endian stereo PCM at 44100 Hz, or a WAV file (RIFF or RF64) of that format\n"
        "         (a WAV file cut short is encoded as far as it goes, and said; a streamed one, whose data\n"
        "         size says 0, to its end; another RIFF file, a big-endian WAV (RIFX) and AIFF are refused)\n"
        "  OUTPUT: the SBC stream (44.1 kHz, 16 blocks, joint stereo, SNR, 8 sub-bands, bit pool 52)\n"
        "Exit status 0 on success, 1 when the input is unusable or encoding or writing failed\n"
        "(said why), 2 on a wrong command line; a failed run leaves OUTPUT as it was.\n";
    if (argc == 2 && tools::isHelpOption(argv[1])) return tools::printUsage(kUsage);
    for (int i = 1; i < argc; ++i)  // a file whose name begins with "-" is given as ./-NAME
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return tools::usageError("sbc-encode", "unknown option '" + tools::printable(argv[i]) + "'", kUsage);
    if (argc != 3) return tools::usageError("sbc-encode", "INPUT and OUTPUT are needed", kUsage);
    const std::string input = argv[1], output = argv[2];
    uint64_t start = 0, size = 0;
    const std::string error = locatePCM(input, start, size);
    if (!error.empty()) {
        std::fprintf(stderr, "sbc-encode: %s\n", error.c_str());
        return 1;
    }
    auto proxy = KXSBCTranscoderProxy::createPtr(KXSBCTranscoder::create());
    proxy->source = std::make_shared<FilePCMStream>(input, start, size);
    if (!proxy->open()) {
        std::fprintf(stderr, "sbc-encode: cannot open input '%s'\n", input.c_str());
        return 1;
    }
    int status = 0;
    {
        tools::Output target;
        const auto opened = tools::openOutput(input, output, outputMode, target, noteSignal);
        if (!opened) {
            std::fprintf(stderr, "sbc-encode: %s\n", opened.error().message.c_str());
            return 1;
        }
        std::vector<uint8_t> buffer(117 * 560);
        while (gSignal.load() == 0) {
            const int64_t n = proxy->read(buffer.data(), buffer.size());
            if (n < 0) {
                std::fprintf(stderr, "sbc-encode: reading or encoding '%s' failed\n", input.c_str());
                status = tools::kExitFailure;
                break;
            }
            if (n == 0) break;
            if (!platform::writeAll(target.fd(), buffer.data(), size_t(n))) {
                std::fprintf(stderr, "sbc-encode: writing '%s' failed: %s\n", output.c_str(), std::strerror(errno));
                status = tools::kExitFailure;
                break;
            }
        }
        proxy->close();
        if (gSignal.load() != 0) status = tools::kExitFailure;
        if (status == 0) {
            const auto finished = tools::finishOutput("sbc-encode", output, target);
            if (!finished) {
                std::fprintf(stderr, "sbc-encode: %s\n", finished.error().message.c_str());
                status = tools::kExitFailure;
            }
        }
    }  // an output not put in place takes its temporary file with it
    endIfSignalled();
    return status;
}
