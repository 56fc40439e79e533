#include "desktop/Music/Sources/KXKeptPCM.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>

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

}  // namespace

// A track's PCM in an anonymous memory file, counted in the process's
// allowance while it lives. A memory file, not a buffer of ours: its pages
// are filled by the kernel as it copies, with no page fault per 4 KB of
// fresh memory, which costs more than decoding on some virtual machines.
struct KXKeptPCM::Bytes {
  explicit Bytes(uint64_t length) : fd(::memfd_create("kept-pcm", MFD_CLOEXEC)), size(length) {}
  ~Bytes() {
    if (fd >= 0) ::close(fd);
    gProcessBytes -= size;
  }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;

  // Appends N bytes; false when the memory file takes no more.
  bool append(const uint8_t* bytes, size_t n) {
    while (n > 0) {
      const ssize_t written = ::pwrite(fd, bytes, n, off_t(filled));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes += written;
      n -= size_t(written);
      filled += uint64_t(written);
    }
    return true;
  }
  // Up to N bytes from AT; -1 on failure.
  int64_t readAt(uint64_t at, uint8_t* bytes, size_t n) const {
    for (;;) {
      const ssize_t got = ::pread(fd, bytes, n, off_t(at));
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  const int fd;
  const uint64_t size;
  uint64_t filled = 0;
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
    at_ = 0;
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
    const uint64_t n = std::min<uint64_t>(length, replay_->size - at_);
    if (n == 0) return 0;
    const int64_t got = replay_->readAt(at_, buffer, size_t(n));
    if (got <= 0) return -1;  // the memory file holds every byte it took
    at_ += uint64_t(got);
    return got;
  }

  // Adds what the decoder answered (N bytes, its end or a failure) to the recording.
  void keep(const uint8_t* buffer, int64_t n) {
    if (n < 0 || uint64_t(n) > record_->size - record_->filled) return dropRecording();
    if (n > 0) {
      if (!record_->append(buffer, size_t(n))) dropRecording();
      return;
    }
    if (record_->filled != record_->size) return dropRecording();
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
  uint64_t at_ = 0;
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
