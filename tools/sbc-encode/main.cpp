// sbc-encode INPUT OUTPUT
//
// Encodes 16-bit little-endian stereo PCM at 44.1 kHz (raw, or a WAV file of
// that format) into a raw SBC stream (44.1 kHz, 16 blocks, joint stereo,
// SNR, 8 sub-bands, bit pool 52: 117 bytes per 512 bytes of PCM) through
// the transcoder stream. A trailing part shorter than 512 bytes is not
// encoded. Exit status 0 on success, 1 on bad usage or input, 2 on a
// failure while encoding or writing. The output is written to a temporary
// file beside it and renamed into place on success, so a failed or
// interrupted run leaves no output and an existing OUTPUT as it was. An
// OUTPUT that is not a regular file (a device, a pipe) is written in place.
// An OUTPUT that is the INPUT itself is refused.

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
#include "tools/common/ToolOutput.h"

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

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Finds the PCM data of the input: the whole file when raw, the "data"
// chunk of a WAV file after checking its format. Answers an error text.
std::string locatePCM(const std::string& path, uint64_t& start, uint64_t& size) {
  // Opened without waiting, so that a FIFO is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot open input '" + path + "': " + std::strerror(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "input '" + path + "' is not a regular file";
  }
  FILE* f = ::fdopen(fd, "rb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    return "cannot open input '" + path + "': " + std::strerror(e);
  }
  const uint64_t fileSize = uint64_t(st.st_size);
  uint8_t head[12];
  const size_t got = std::fread(head, 1, sizeof head, f);
  if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    std::fclose(f);
    start = 0;
    size = fileSize;
    return std::string();
  }
  uint64_t pos = 12;
  bool haveFormat = false;
  std::string error;
  // Real files have a handful of chunks before their audio; a file made of
  // countless empty ones is not walked to its end.
  constexpr int kMaxChunks = 4096;
  for (int chunks = 0;; ++chunks) {
    if (chunks == kMaxChunks) {
      error = "WAV file has too many chunks before its data";
      break;
    }
    uint8_t chunk[8];
    if (std::fseek(f, long(pos), SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8) {
      error = "WAV file has no data chunk";
      break;
    }
    const uint64_t chunkSize = le32(chunk + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      if (chunkSize < 16 || std::fread(fmt, 1, chunkSize < 40 ? size_t(chunkSize) : 40, f) < 16) {
        error = "WAV format chunk is truncated";
        break;
      }
      uint16_t tag = le16(fmt);
      if (tag == 0xFFFE && chunkSize >= 40) tag = le16(fmt + 24);  // extensible: sub-format
      const uint16_t channels = le16(fmt + 2), bits = le16(fmt + 14);
      const uint32_t rate = le32(fmt + 4);
      if (tag != 1 || channels != 2 || rate != 44100 || bits != 16) {
        error = "unsupported WAV format (need 16-bit PCM, 2 channels, 44100 Hz; got format " +
                std::to_string(tag) + ", " + std::to_string(channels) + " channels, " +
                std::to_string(rate) + " Hz, " + std::to_string(bits) + " bits)";
        break;
      }
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) {
        error = "WAV data chunk comes before its format chunk";
        break;
      }
      start = body;
      // A data size beyond the file (streamed WAV headers) means "to the end".
      size = body + chunkSize <= fileSize ? chunkSize : fileSize - body;
      break;
    }
    pos = body + chunkSize + (chunkSize & 1);
    if (pos > fileSize) {
      error = "WAV file has no data chunk";
      break;
    }
  }
  std::fclose(f);
  return error;
}

// A signal that would end the run while the output is made through the
// writer is noted here and acted on between writes: the writer takes its
// temporary file away first, then the signal takes its default course.
volatile std::sig_atomic_t gSignal = 0;

extern "C" void noteSignal(int sig) { gSignal = sig; }

void endIfSignalled() {
  if (const int sig = gSignal) {
    ::signal(sig, SIG_DFL);
    ::raise(sig);
  }
}


}  // namespace

int main(int argc, char** argv) {
  // Read while this is the only thread: the umask is changed for a moment.
  const mode_t outputMode = tools::userFileMode();
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: sbc-encode INPUT OUTPUT\n"
                 "  INPUT: raw 16-bit little-endian stereo PCM at 44100 Hz, or a WAV file of that format\n"
                 "  OUTPUT: the SBC stream (44.1 kHz, 16 blocks, joint stereo, SNR, 8 sub-bands, bit pool 52)\n");
    return 1;
  }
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
    const std::string outputError = tools::openOutput(input, output, outputMode, target, noteSignal);
    if (!outputError.empty()) {
      std::fprintf(stderr, "sbc-encode: %s\n", outputError.c_str());
      return 1;
    }
    std::vector<uint8_t> buffer(117 * 560);
    while (!gSignal) {
      const int64_t n = proxy->read(buffer.data(), buffer.size());
      if (n < 0) {
        std::fprintf(stderr, "sbc-encode: reading or encoding '%s' failed\n", input.c_str());
        status = 2;
        break;
      }
      if (n == 0) break;
      if (!platform::writeAll(target.fd(), buffer.data(), size_t(n))) {
        std::fprintf(stderr, "sbc-encode: writing '%s' failed: %s\n", output.c_str(), std::strerror(errno));
        status = 2;
        break;
      }
    }
    proxy->close();
    if (gSignal) status = 2;
    if (status == 0) {
      const std::string finishError = tools::finishOutput("sbc-encode", output, target);
      if (!finishError.empty()) {
        std::fprintf(stderr, "sbc-encode: %s\n", finishError.c_str());
        status = 2;
      }
    }
  }  // an output not put in place takes its temporary file with it
  endIfSignalled();
  return status;
}
