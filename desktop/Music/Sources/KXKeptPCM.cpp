#include "desktop/Music/Sources/KXKeptPCM.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "platform/base/TaskGroup.h"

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
// width, then the bits, least significant first). Music rarely needs all 16
// bits for those steps, so a track keeps about three quarters of its size or
// less; a block never takes more than one byte over its raw size. The last,
// shorter block is kept raw.
constexpr size_t kBlockBytes = 8192;
constexpr size_t kBlockSamples = kBlockBytes / 2;
// The most a packed block takes: its width byte and 16 bits a sample.
constexpr size_t kPackedBlockBytes = 1 + kBlockBytes;
// Packed bytes are written to and read from the memory file in spans of
// this size, not a block at a time.
constexpr size_t kSpanBytes = size_t(256) << 10;

uint16_t zigzag(uint16_t step) { return uint16_t((step << 1) ^ uint16_t(int16_t(step) >> 15)); }
uint16_t unzigzag(uint16_t z) { return uint16_t((z >> 1) ^ uint16_t(-(z & 1))); }

// Every block's bits fill whole 32-bit words: 4,096 samples of BITS bits.
static_assert(kBlockSamples % 32 == 0);

// Packs the kBlockBytes of RAW into OUT (room for kPackedBlockBytes);
// LAST holds each channel's last sample. Answers the packed length.
size_t packBlock(const uint8_t* raw, uint16_t last[2], uint8_t* out) {
    uint16_t samples[kBlockSamples];
    uint16_t steps[kBlockSamples];
    std::memcpy(samples, raw, kBlockBytes);  // little-endian, as the host
    steps[0] = zigzag(uint16_t(samples[0] - last[0]));
    steps[1] = zigzag(uint16_t(samples[1] - last[1]));
    uint16_t widest = steps[0] | steps[1];
    for (size_t i = 2; i < kBlockSamples; ++i) {
        steps[i] = zigzag(uint16_t(samples[i] - samples[i - 2]));
        widest |= steps[i];
    }
    last[0] = samples[kBlockSamples - 2];
    last[1] = samples[kBlockSamples - 1];
    const int bits = std::bit_width(widest);
    out[0] = uint8_t(bits);
    uint8_t* at = out + 1;
    uint64_t pending = 0;
    int held = 0;
    for (size_t i = 0; i < kBlockSamples; i += 2) {
        pending |= (uint64_t(steps[i]) | uint64_t(steps[i + 1]) << bits) << held;
        held += 2 * bits;
        if (held >= 32) {
            const auto word = uint32_t(pending);
            std::memcpy(at, &word, 4);
            at += 4;
            pending >>= 32;
            held -= 32;
        }
    }
    return size_t(at - out);
}

// The packed length of a block of width BITS, without its width byte.
size_t packedLength(int bits) { return kBlockSamples * size_t(bits) / 8; }

// Unpacks the packed bits of one block of width BITS (PACKED, followed by at
// least 8 readable bytes) into the kBlockBytes of RAW.
void unpackBlock(int bits, const uint8_t* packed, uint16_t last[2], uint8_t* raw) {
    uint16_t samples[kBlockSamples];
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    for (size_t i = 0; i < kBlockSamples; ++i) {
        const size_t bit = i * size_t(bits);
        uint64_t word;
        std::memcpy(&word, packed + bit / 8, 8);
        samples[i] = unzigzag(uint16_t((word >> (bit % 8)) & mask));
    }
    samples[0] = uint16_t(samples[0] + last[0]);
    samples[1] = uint16_t(samples[1] + last[1]);
    for (size_t i = 2; i < kBlockSamples; ++i) samples[i] = uint16_t(samples[i] + samples[i - 2]);
    last[0] = samples[kBlockSamples - 2];
    last[1] = samples[kBlockSamples - 1];
    std::memcpy(raw, samples, kBlockBytes);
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
            size_t take;
            if (block.empty() && n >= kBlockBytes) {
                take = kBlockBytes;  // a whole block packed straight from the caller's bytes
                if (!pack(bytes)) return false;
            } else {
                take = std::min(n, kBlockBytes - block.size());
                block.insert(block.end(), bytes, bytes + take);
                if (block.size() == kBlockBytes) {
                    if (!pack(block.data())) return false;
                    block.clear();
                }
            }
            bytes += take;
            n -= take;
            filled += take;
        }
        return true;
    }
    // Keeps the last, shorter block as it is; false when it could not be written.
    bool finish() {
        const bool ok = flush() && write(block.data(), block.size());
        std::vector<uint8_t>().swap(block);
        std::vector<uint8_t>().swap(span);
        return ok;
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
    // Packs one whole block into the span, writing the span out when full.
    bool pack(const uint8_t* raw) {
        if (span.size() - spanUsed < kPackedBlockBytes && !flush()) return false;
        if (span.empty()) span.resize(kSpanBytes);
        spanUsed += packBlock(raw, last, span.data() + spanUsed);
        return true;
    }
    bool flush() {
        const bool ok = write(span.data(), spanUsed);
        spanUsed = 0;
        return ok;
    }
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

    std::vector<uint8_t> block;  // a block begun, not yet whole
    std::vector<uint8_t> span;   // packed blocks not yet written
    size_t spanUsed = 0;
    uint16_t last[2] = {0, 0};
};

// Packs what a recording stream reads on a task queue of its own, so that
// the reading thread only copies it, kPostBytes or more a task, into buffers
// used again and again (fresh memory costs more than the copy). At most
// kBacklogBytes wait to be packed: past that the reader waits. Every task has ended before finish() or
// abandon() returns, and so before the recorder goes.
class KXKeptPCM::Recorder {
public:
    static constexpr size_t kBacklogBytes = size_t(4) << 20;
    static constexpr size_t kPostBytes = size_t(64) << 10;

    explicit Recorder(std::shared_ptr<Bytes> bytes)
        : bytes_(std::move(bytes)), tasks_(platform::TaskQueue::create("com.korvex.KXKeptPCM.pack")) {}
    ~Recorder() { abandon(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    uint64_t size() const { return bytes_->size; }
    uint64_t taken() const { return taken_; }

    // Hands N bytes over to be packed: they go to the queue kPostBytes or more at a time.
    void add(const uint8_t* bytes, size_t n) {
        taken_ += n;
        if (pending_.empty()) pending_.reserve(kPostBytes);
        pending_.insert(pending_.end(), bytes, bytes + n);
        if (pending_.size() >= kPostBytes) post();
    }

    // Waits for everything handed over to be packed; the kept bytes when
    // they are all there, else null.
    std::shared_ptr<Bytes> finish() {
        if (!pending_.empty()) post();
        tasks_.wait();
        if (failed_ || bytes_->filled != bytes_->size || !bytes_->finish()) return nullptr;
        return bytes_;
    }

    // Drops what waits to be packed and waits for what is being packed.
    void abandon() {
        tasks_.queue().cancel();
        tasks_.wait();
    }

private:
    // Posts the pending bytes, once no more than kBacklogBytes wait; the
    // buffer comes back once packed.
    void post() {
        auto chunk = std::make_shared<std::vector<uint8_t>>(std::move(pending_));
        const size_t n = chunk->size();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            drained_.wait(lock, [&] { return waiting_ <= kBacklogBytes; });
            waiting_ += n;
            pending_ = std::vector<uint8_t>();
            if (!spare_.empty()) {
                pending_ = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        auto end = std::shared_ptr<void>(nullptr, [this, n](void*) { ended(n); });
        tasks_.post([this, chunk, end] {
            if (!failed_ && !bytes_->append(chunk->data(), chunk->size())) failed_ = true;
            chunk->clear();
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(*chunk));
        });
    }

    void ended(size_t n) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_ -= n;
        drained_.notify_all();
    }

    const std::shared_ptr<Bytes> bytes_;
    uint64_t taken_ = 0;            // bytes handed over
    std::vector<uint8_t> pending_;  // bytes handed over, not yet posted
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::condition_variable drained_;
    size_t waiting_ = 0;                       // bytes handed over, not yet packed
    std::vector<std::vector<uint8_t>> spare_;  // packed buffers, to be used again
    platform::TaskGroup tasks_;                // last: gone first, after its tasks
};

// Reads the kept PCM back in order, unpacking it. One thread at a time.
class KXKeptPCM::Unpacker {
public:
    explicit Unpacker(std::shared_ptr<const Bytes> bytes) : bytes_(std::move(bytes)) {}

    // PCM bytes not yet taken.
    uint64_t left() const { return bytes_->size - at_; }

    // The next N bytes of PCM (whole blocks, or all that is left) into RAW;
    // false when the memory file does not hold them.
    bool take(uint8_t* raw, size_t n) {
        for (size_t done = 0; done < n;) {
            if (left() < kBlockBytes) {
                if (!takePacked(raw + done, size_t(left()))) return false;  // the last block, kept raw
                done += size_t(left());
                at_ = bytes_->size;
                continue;
            }
            if (!unpackNext(raw + done)) return false;
            done += kBlockBytes;
            at_ += kBlockBytes;
        }
        return true;
    }

private:
    // The next whole block, unpacked into RAW.
    bool unpackNext(uint8_t* raw) {
        if (!fillSpan(1)) return false;
        const int bits = span_[spanAt_];
        if (bits > 16 || !fillSpan(1 + packedLength(bits))) return false;
        unpackBlock(bits, span_.data() + spanAt_ + 1, last_, raw);
        spanAt_ += 1 + packedLength(bits);
        return true;
    }

    // N packed bytes (the raw last block) into BYTES.
    bool takePacked(uint8_t* bytes, size_t n) {
        if (!fillSpan(n)) return false;
        std::memcpy(bytes, span_.data() + spanAt_, n);
        spanAt_ += n;
        return true;
    }

    // At least N packed bytes after spanAt_ (N at most kPackedBlockBytes),
    // followed by 8 readable bytes; false when the memory file does not
    // hold them.
    bool fillSpan(size_t n) {
        const size_t held = spanEnd_ - spanAt_;
        if (held >= n) return true;
        if (span_.empty()) span_.resize(kSpanBytes + 8);
        std::memmove(span_.data(), span_.data() + spanAt_, held);
        spanAt_ = 0;
        spanEnd_ = held;
        const uint64_t rest = bytes_->written - packedAt_;
        const size_t take = size_t(std::min<uint64_t>(rest, kSpanBytes - held));
        if (held + take < n || !bytes_->readAt(packedAt_, span_.data() + held, take)) return false;
        packedAt_ += take;
        spanEnd_ += take;
        return true;
    }

    const std::shared_ptr<const Bytes> bytes_;
    uint64_t at_ = 0;            // bytes of PCM taken
    uint64_t packedAt_ = 0;      // packed bytes read from the memory file
    std::vector<uint8_t> span_;  // packed bytes read, spanAt_ the next one
    size_t spanAt_ = 0, spanEnd_ = 0;
    uint16_t last_[2] = {0, 0};
};

// Unpacks the kept PCM ahead of the replaying stream, in chunks, on a task
// of a queue of its own: at most kChunks chunks wait to be read. The task
// has ended before the replayer goes.
class KXKeptPCM::Replayer {
public:
    static constexpr size_t kChunkBytes = 32 * kBlockBytes;
    static constexpr size_t kChunks = 4;

    explicit Replayer(std::shared_ptr<const Bytes> bytes)
        : unpacker_(std::move(bytes)), task_(platform::TaskQueue::create("com.korvex.KXKeptPCM.unpack")) {
        for (size_t i = 0; i < kChunks; ++i) spare_.emplace_back();
        task_.post([this] { run(); });
    }
    ~Replayer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
            changed_.notify_all();
        }
        task_.queue().cancel();
        task_.wait();
    }
    Replayer(const Replayer&) = delete;
    Replayer& operator=(const Replayer&) = delete;

    // The next chunk of PCM, empty after the last; false when the kept bytes
    // could not be read.
    bool next(std::vector<uint8_t>& chunk) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || ended_; });
        if (full_.empty()) return ended_ && !failed_;
        chunk = std::move(full_.front());
        full_.pop_front();
        changed_.notify_all();
        return true;
    }
    void giveBack(std::vector<uint8_t>&& chunk) {
        std::lock_guard<std::mutex> lock(mutex_);
        spare_.push_back(std::move(chunk));
        changed_.notify_all();
    }

private:
    // Every way out of it but a stop (the replayer going) ends the reading.
    void run() {
        try {
            for (;;) {
                std::vector<uint8_t> chunk;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    changed_.wait(lock, [&] { return !spare_.empty() || stopped_; });
                    if (stopped_) return;
                    chunk = std::move(spare_.front());
                    spare_.pop_front();
                }
                const size_t n = size_t(std::min<uint64_t>(kChunkBytes, unpacker_.left()));
                chunk.resize(n);
                const bool ok = n > 0 && unpacker_.take(chunk.data(), n);
                std::lock_guard<std::mutex> lock(mutex_);
                if (!ok) {
                    ended_ = true;
                    failed_ = n > 0;
                    changed_.notify_all();
                    return;
                }
                full_.push_back(std::move(chunk));
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = failed_ = true;  // no memory for a chunk
            changed_.notify_all();
        }
    }

    Unpacker unpacker_;  // used by the task alone
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> spare_, full_;
    bool stopped_ = false;
    bool ended_ = false;  // the task has handed over its last chunk, or failed
    bool failed_ = false;
    platform::TaskGroup task_;  // last: gone first, after its task
};

class KXKeptPCM::Stream : public Music::PCM::InputStream {
public:
    Stream(std::shared_ptr<KXKeptPCM> owner, std::shared_ptr<Music::PCM::InputStream> decoder)
        : owner_(std::move(owner)), decoder_(std::move(decoder)) {}
    ~Stream() override { close(); }

    bool open() override {
        close();
        std::shared_ptr<Bytes> record;
        owner_->claim(replay_, record);
        if (record) {
            try {
                recorder_ = std::make_unique<Recorder>(std::move(record));
            } catch (const std::exception&) {
                owner_->recordingEnded();  // nothing kept
            }
        }
        if (replay_) {
            try {
                replayer_ = std::make_unique<Replayer>(replay_);
                return true;
            } catch (const std::exception&) {
                replay_.reset();  // no thread or memory for the replay
                return false;
            }
        }
        if (decoder_ && decoder_->open()) return true;
        dropRecording();
        return false;
    }

    void close() override {
        dropRecording();
        replayer_.reset();  // waits for the unpacking under way
        replay_.reset();
        at_ = 0;
        std::vector<uint8_t>().swap(chunk_);
        chunkAt_ = 0;
        if (decoder_) decoder_->close();
    }

    int64_t read(uint8_t* buffer, size_t length) override {
        if (replay_) return readKept(buffer, length);
        if (!decoder_) return -1;
        const int64_t n = decoder_->read(buffer, length);
        if (recorder_) keep(buffer, n);
        return n;
    }

    uint64_t getOffset() override { return replay_ ? at_ : decoder_ ? decoder_->getOffset() : 0; }
    Music::PCM::Config getConfig() const override {
        return decoder_ ? decoder_->getConfig() : Music::PCM::Config{0, 0};
    }
    uint64_t getExpectedSize() const override { return owner_->length_; }

private:
    // The kept PCM, a chunk at a time from the replayer.
    int64_t readKept(uint8_t* buffer, size_t length) {
        if (!buffer) return -1;
        if (chunkAt_ == chunk_.size()) {
            if (at_ == replay_->size) return 0;
            if (!chunk_.empty()) replayer_->giveBack(std::move(chunk_));
            chunk_.clear();
            chunkAt_ = 0;
            if (!replayer_->next(chunk_) || chunk_.empty()) return -1;  // the memory file holds every byte it took
        }
        const size_t n = std::min(length, chunk_.size() - chunkAt_);
        std::memcpy(buffer, chunk_.data() + chunkAt_, n);
        chunkAt_ += n;
        at_ += n;
        return int64_t(n);
    }

    // Adds what the decoder answered (N bytes, its end or a failure) to the recording.
    void keep(const uint8_t* buffer, int64_t n) {
        if (n < 0 || uint64_t(n) > recorder_->size() - recorder_->taken()) return dropRecording();
        if (n > 0) return recorder_->add(buffer, size_t(n));
        auto bytes = recorder_->taken() == recorder_->size() ? recorder_->finish() : nullptr;
        if (!bytes) return dropRecording();
        recorder_.reset();
        owner_->recorded(std::move(bytes));
    }

    void dropRecording() {
        if (!recorder_) return;
        recorder_.reset();  // waits for the packing under way
        owner_->recordingEnded();
    }

    const std::shared_ptr<KXKeptPCM> owner_;
    const std::shared_ptr<Music::PCM::InputStream> decoder_;
    std::shared_ptr<const Bytes> replay_;
    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<Replayer> replayer_;
    uint64_t at_ = 0;             // bytes of PCM replayed
    std::vector<uint8_t> chunk_;  // unpacked PCM, chunkAt_ the next byte to hand out
    size_t chunkAt_ = 0;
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
