// sbc-encode INPUT OUTPUT
//
// Encodes 16-bit little-endian stereo PCM at 44.1 kHz (raw, or a WAV file of
// that format) into a raw SBC stream (44.1 kHz, 16 blocks, joint stereo,
// SNR, 8 sub-bands, bit pool 52: 117 bytes per 512 bytes of PCM) through
// the transcoder stream. A trailing part shorter than 512 bytes is not
// encoded. Exit status 0 on success, 1 on bad usage or input, 2 on a
// failure while encoding or writing; a failed run leaves no output file.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ClientCommon/Music/PCMInputStream.h"
#include "desktop/Music/Sources/KXSBCTranscoder.h"

namespace {

// A byte range of a file as a PCM stream.
class FilePCMStream : public Music::PCM::InputStream {
 public:
  FilePCMStream(std::string path, uint64_t start, uint64_t size)
      : path_(std::move(path)), start_(start), size_(size) {}
  ~FilePCMStream() override { close(); }

  bool open() override {
    close();
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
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
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "cannot open input '" + path + "': " + std::strerror(errno);
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return "input '" + path + "' is not a regular file";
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
  for (;;) {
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

}  // namespace

int main(int argc, char** argv) {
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
  FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "sbc-encode: cannot create output '%s': %s\n", output.c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> buffer(117 * 560);
  int status = 0;
  for (;;) {
    const int64_t n = proxy->read(buffer.data(), buffer.size());
    if (n < 0) {
      std::fprintf(stderr, "sbc-encode: reading or encoding '%s' failed\n", input.c_str());
      status = 2;
      break;
    }
    if (n == 0) break;
    if (std::fwrite(buffer.data(), 1, size_t(n), out) != size_t(n)) {
      std::fprintf(stderr, "sbc-encode: writing '%s' failed: %s\n", output.c_str(), std::strerror(errno));
      status = 2;
      break;
    }
  }
  if (std::fclose(out) != 0 && status == 0) {
    std::fprintf(stderr, "sbc-encode: writing '%s' failed: %s\n", output.c_str(), std::strerror(errno));
    status = 2;
  }
  proxy->close();
  if (status != 0) std::remove(output.c_str());
  return status;
}
