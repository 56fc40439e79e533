#include "desktop/Music/Sources/KXKeptPCM.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

std::atomic<uint64_t> gProcessBytes{0};

// Takes LENGTH bytes of the process's allowance; false when they do not fit.
bool reserve(uint64_t length) {
  uint64_t now = gProcessBytes.load();
  do {
    if (length > KXKeptPCM::kMaxProcessBytes - std::min(now, KXKeptPCM::kMaxProcessBytes)) return false;
  } while (!gProcessBytes.compare_exchange_weak(now, now + length));
  return true;
}

// The kept PCM is packed losslessly, block by block: in each block of
// kBlockBytes (16-bit samples, two channels interleaved), every sample's
// difference from the previous sample of its channel, zigzag-coded, is
// written in the fewest bits that hold the block's largest (a byte of that
// width, then the bits). Music rarely needs all 16 bits for those steps, so a
// track keeps about three quarters of its size or less; a block never takes
// more than one byte over its raw size. The last, shorter block is kept raw.
constexpr size_t kBlockBytes = 8192;
constexpr size_t kBlockSamples = kBlockBytes / 2;

uint16_t zigzag(uint16_t step) { return uint16_t((step << 1) ^ uint16_t(int16_t(step) >> 15)); }
uint16_t unzigzag(uint16_t z) { return uint16_t((z >> 1) ^ uint16_t(-(z & 1))); }

// Packs the kBlockBytes of RAW into OUT; LAST holds each channel's last sample.
void packBlock(const uint8_t* raw, uint16_t last[2], std::vector<uint8_t>& out) {
  uint16_t steps[kBlockSamples];
  uint16_t widest = 0;
  for (size_t i = 0; i < kBlockSamples; ++i) {
    uint16_t sample;
    std::memcpy(&sample, raw + 2 * i, 2);
    steps[i] = zigzag(uint16_t(sample - last[i & 1]));
    last[i & 1] = sample;
    widest |= steps[i];
  }
  int bits = 0;
  while (bits < 16 && (widest >> bits) != 0) ++bits;
  out.assign(1, uint8_t(bits));
  uint64_t pending = 0;
  int held = 0;
  for (uint16_t step : steps) {
    pending |= uint64_t(step) << held;
    held += bits;
    while (held >= 8) {
      out.push_back(uint8_t(pending));
      pending >>= 8;
      held -= 8;
    }
  }
}

// Unpacks the COUNT bytes of PACKED (without its width byte BITS) into the
// kBlockBytes of RAW; false when they do not make a block.
bool unpackBlock(int bits, const uint8_t* packed, size_t count, uint16_t last[2], uint8_t* raw) {
  if (bits > 16 || count != kBlockSamples * size_t(bits) / 8) return false;
  uint64_t pending = 0;
  int held = 0;
  const uint16_t mask = uint16_t((1u << bits) - 1);
  for (size_t i = 0; i < kBlockSamples; ++i) {
    while (held < bits) {
      pending |= uint64_t(*packed++) << held;
      held += 8;
    }
    const uint16_t sample = uint16_t(last[i & 1] + unzigzag(uint16_t(pending & mask)));
    pending >>= bits;
    held -= bits;
    last[i & 1] = sample;
    std::memcpy(raw + 2 * i, &sample, 2);
  }
  return true;
}

}  // namespace

// A track's PCM, packed, in an anonymous memory file, counted in the
// process's allowance (by its unpacked length) while it lives. A memory file,
// not a buffer of ours: its pages are filled by the kernel as it copies, with
// no page fault per 4 KB of fresh memory, which costs more than decoding on
// some virtual machines.
struct KXKeptPCM::Bytes {
  explicit Bytes(uint64_t length) : fd(::memfd_create("kept-pcm", MFD_CLOEXEC)), size(length) {}
  ~Bytes() {
    if (fd >= 0) ::close(fd);
    gProcessBytes -= size;
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  // Takes N more bytes of PCM; false when the memory file takes no more.
  bool append(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const size_t take = std::min(n, kBlockBytes - block.size());
      block.insert(block.end(), bytes, bytes + take);
      bytes += take;
      n -= take;
      filled += take;
      if (block.size() == kBlockBytes) {
        packBlock(block.data(), last, packed);
        block.clear();
        if (!write(packed.data(), packed.size())) return false;
      }
    }
    return true;
  }
  // Keeps the last, shorter block as it is; false when it could not be written.
  bool finish() {
    const bool written = write(block.data(), block.size());
    std::vector<uint8_t>().swap(block);
    std::vector<uint8_t>().swap(packed);
    return written;
  }
  // Exactly N packed bytes from AT; false on failure.
  bool readAt(uint64_t at, uint8_t* bytes, size_t n) const {
    while (n > 0) {
      const ssize_t got = ::pread(fd, bytes, n, off_t(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      at += uint64_t(got);
      n -= size_t(got);
    }
    return true;
  }

  const int fd;
  const uint64_t size;
  uint64_t filled = 0;   // bytes of PCM taken
  uint64_t written = 0;  // packed bytes in the memory file

 private:
  bool write(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const ssize_t put = ::pwrite(fd, bytes, n, off_t(written));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      bytes += put;
      n -= size_t(put);
      written += uint64_t(put);
    }
    return true;
  }

  std::vector<uint8_t> block, packed;
  uint16_t last[2] = {0, 0};
};

class KXKeptPCM::Stream : public Music::PCM::InputStream {
 public:
  Stream(std::shared_ptr<KXKeptPCM> owner, std::shared_ptr<Music::PCM::InputStream> decoder)
      : owner_(std::move(owner)), decoder_(std::move(decoder)) {}
  ~Stream() override { close(); }

  bool open() override {
    close();
    owner_->claim(replay_, record_);
    if (replay_) return true;
    if (decoder_ && decoder_->open()) return true;
    dropRecording();
    return false;
  }

  void close() override {
    dropRecording();
    replay_.reset();
    at_ = packedAt_ = 0;
    block_.clear();
    blockAt_ = 0;
    last_[0] = last_[1] = 0;
    if (decoder_) decoder_->close();
  }

  int64_t read(uint8_t* buffer, size_t length) override {
    if (replay_) return readKept(buffer, length);
    if (!decoder_) return -1;
    const int64_t n = decoder_->read(buffer, length);
    if (record_) keep(buffer, n);
    return n;
  }

  uint64_t getOffset() override { return replay_ ? at_ : decoder_ ? decoder_->getOffset() : 0; }
  Music::PCM::Config getConfig() const override {
    return decoder_ ? decoder_->getConfig() : Music::PCM::Config{0, 0};
  }
  uint64_t getExpectedSize() const override { return owner_->length_; }

 private:
  int64_t readKept(uint8_t* buffer, size_t length) {
    if (!buffer) return -1;
    if (blockAt_ == block_.size()) {
      if (at_ == replay_->size) return 0;
      if (!unpackNext()) return -1;  // the memory file holds every byte it took
    }
    const size_t n = std::min(length, block_.size() - blockAt_);
    std::memcpy(buffer, block_.data() + blockAt_, n);
    blockAt_ += n;
    at_ += n;
    return int64_t(n);
  }

  // The next block of the kept PCM, unpacked into block_.
  bool unpackNext() {
    const uint64_t left = replay_->size - at_;
    blockAt_ = 0;
    if (left < kBlockBytes) {
      block_.resize(size_t(left));
      return readPacked(block_.data(), block_.size());
    }
    uint8_t bits = 0;
    if (!readPacked(&bits, 1) || bits > 16) return false;
    std::vector<uint8_t> packed(kBlockSamples * bits / 8);
    block_.resize(kBlockBytes);
    return readPacked(packed.data(), packed.size()) &&
           unpackBlock(bits, packed.data(), packed.size(), last_, block_.data());
  }

  bool readPacked(uint8_t* bytes, size_t n) {
    if (!replay_->readAt(packedAt_, bytes, n)) return false;
    packedAt_ += n;
    return true;
  }

  // Adds what the decoder answered (N bytes, its end or a failure) to the recording.
  void keep(const uint8_t* buffer, int64_t n) {
    if (n < 0 || uint64_t(n) > record_->size - record_->filled) return dropRecording();
    if (n > 0) {
      if (!record_->append(buffer, size_t(n))) dropRecording();
      return;
    }
    if (record_->filled != record_->size || !record_->finish()) return dropRecording();
    owner_->recorded(std::move(record_));
  }

  void dropRecording() {
    if (!record_) return;
    record_.reset();
    owner_->recordingEnded();
  }

  const std::shared_ptr<KXKeptPCM> owner_;
  const std::shared_ptr<Music::PCM::InputStream> decoder_;
  std::shared_ptr<const Bytes> replay_;
  std::shared_ptr<Bytes> record_;
  uint64_t at_ = 0;        // bytes of PCM replayed
  uint64_t packedAt_ = 0;  // packed bytes read
  std::vector<uint8_t> block_;
  size_t blockAt_ = 0;
  uint16_t last_[2] = {0, 0};
};

std::shared_ptr<KXKeptPCM> KXKeptPCM::create(uint64_t length, StreamMaker decode, Wanted wanted) {
  return std::shared_ptr<KXKeptPCM>(new KXKeptPCM(length, std::move(decode), std::move(wanted)));
}

KXKeptPCM::KXKeptPCM(uint64_t length, StreamMaker decode, Wanted wanted)
    : length_(length), decode_(std::move(decode)), wanted_(std::move(wanted)) {}

std::shared_ptr<Music::PCM::InputStream> KXKeptPCM::createStream() {
  return std::make_shared<Stream>(shared_from_this(), decode_ ? decode_() : nullptr);
}

uint64_t KXKeptPCM::processBytes() { return gProcessBytes.load(); }

void KXKeptPCM::claim(std::shared_ptr<const Bytes>& replay, std::shared_ptr<Bytes>& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (kept_) {
    replay = std::move(kept_);
    kept_.reset();
    return;
  }
  if (recording_ || length_ == 0 || !wanted_ || !wanted_() || !reserve(length_)) return;
  try {
    record = std::make_shared<Bytes>(length_);
  } catch (const std::bad_alloc&) {
    gProcessBytes -= length_;
    return;
  }
  if (record->fd < 0) {
    record.reset();  // no memory file: nothing kept
    return;
  }
  recording_ = true;
}

void KXKeptPCM::recorded(std::shared_ptr<Bytes> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  kept_ = std::move(bytes);
  recording_ = false;
}

void KXKeptPCM::recordingEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = false;
}
