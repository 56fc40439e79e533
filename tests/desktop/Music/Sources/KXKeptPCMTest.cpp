// The PCM a track reader keeps between its ReplayGain measurement and its
// encoding: replayed byte for byte, and kept in less memory than its size.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "desktop/Music/Sources/KXKeptPCM.h"
#include "platform/base/TaskQueue.h"

namespace {

// A stream of BYTES, handed out in pieces of odd sizes.
class BytesStream : public Music::PCM::InputStream {
public:
    explicit BytesStream(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool open() override {
        at_ = 0;
        return true;
    }
    void close() override {}
    int64_t read(uint8_t* buffer, size_t length) override {
        const size_t n = std::min({length, bytes_.size() - at_, size_t(1000 + at_ % 777)});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return int64_t(n);
    }
    uint64_t getOffset() override { return at_; }
    Music::PCM::Config getConfig() const override { return {}; }
    uint64_t getExpectedSize() const override { return bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// LENGTH bytes of stereo music-like PCM: two tones and some noise.
std::vector<uint8_t> music(size_t length, unsigned seed) {
    std::vector<uint8_t> bytes(length);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-800, 800);
    for (size_t i = 0; i + 1 < length; i += 2) {
        const double t = double(i / 4) / 44100.0;
        const double hz = (i / 2) % 2 ? 330 : 220;
        const auto sample = int16_t(9000 * std::sin(2 * M_PI * hz * t) + noise(random));
        std::memcpy(&bytes[i], &sample, 2);
    }
    if (length % 2) bytes.back() = uint8_t(seed);
    return bytes;
}

// Every byte of STREAM, read in pieces of PIECE bytes.
std::vector<uint8_t> readAll(Music::PCM::InputStream& stream, size_t piece) {
    std::vector<uint8_t> out, buffer(piece);
    int64_t n;
    while ((n = stream.read(buffer.data(), buffer.size())) > 0)
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    EXPECT_EQ(n, 0);
    return out;
}

// The bytes the process's kept-PCM memory files take.
uint64_t keptFileBytes() {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("/memfd:kept-pcm", 0) != 0) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) total += uint64_t(st.st_size);
    }
    return total;
}

TEST(KeptPCMTest, ReplaysEveryLengthByteForByteFromLessMemoryThanItsSize) {
    // Lengths about the packing's blocks of 8,192 bytes, and a track of some seconds.
    for (const size_t length :
         {size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(3 * 8192 + 5), size_t(44100 * 4 * 5 + 2)}) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> bytes = music(length, unsigned(length));
        auto kept = KXKeptPCM::create(
            length, [&] { return std::make_shared<BytesStream>(bytes); }, [] { return true; });
        auto measuring = kept->createStream();
        ASSERT_TRUE(measuring->open());
        EXPECT_EQ(readAll(*measuring, 4096), bytes);
        if (length > 44100) {
            EXPECT_LT(keptFileBytes(), length * 4 / 5);
        }
        auto replaying = kept->createStream();
        ASSERT_TRUE(replaying->open());
        EXPECT_EQ(readAll(*replaying, 333), bytes);
        EXPECT_EQ(replaying->getOffset(), length);
    }
    EXPECT_EQ(KXKeptPCM::processBytes(), 0u);
}

// What the decoding streams of one track share: how often one was opened,
// whether one is open, and the gate a read may wait at.
struct Source {
    std::mutex mutex;
    std::condition_variable changed;
    int opens = 0;
    int open = 0;
    bool released = false;

    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// A decoding stream of LENGTH bytes of music: its read number FAILAT fails,
// its read number HOLDAT waits until the source is released (0: neither).
class DecodingStream : public Music::PCM::InputStream {
public:
    DecodingStream(std::shared_ptr<Source> source, uint64_t length, int failAt, int holdAt)
        : source_(std::move(source)), length_(length), failAt_(failAt), holdAt_(holdAt), music_(music(65536, 3)) {}
    bool open() override {
        std::lock_guard<std::mutex> lock(source_->mutex);
        ++source_->opens;
        ++source_->open;
        at_ = reads_ = 0;
        return true;
    }
    void close() override {
        std::lock_guard<std::mutex> lock(source_->mutex);
        if (reads_ >= 0) --source_->open;
        reads_ = -1;
    }
    int64_t read(uint8_t* buffer, size_t length) override {
        ++reads_;
        if (reads_ == failAt_) return -1;
        if (reads_ == holdAt_) {
            std::unique_lock<std::mutex> lock(source_->mutex);
            source_->changed.wait(lock, [&] { return source_->released; });
        }
        const size_t n = size_t(std::min<uint64_t>({length, length_ - at_, music_.size()}));
        std::memcpy(buffer, music_.data(), n);
        at_ += n;
        return int64_t(n);
    }
    uint64_t getOffset() override { return at_; }
    Music::PCM::Config getConfig() const override { return {2, 44100}; }
    uint64_t getExpectedSize() const override { return length_; }

private:
    const std::shared_ptr<Source> source_;
    const uint64_t length_;
    const int failAt_, holdAt_;
    const std::vector<uint8_t> music_;
    uint64_t at_ = 0;
    int reads_ = -1;
};

}  // namespace

// Blocks whose steps need every width from none (silence) to all 16 bits
// (full-scale noise), one after the other, replay byte for byte.
TEST(KeptPCMTest, ReplaysBlocksOfEveryWidth) {
    std::vector<uint8_t> bytes;
    std::mt19937 random(5);
    for (int bits = 0; bits <= 16; ++bits) {
        for (size_t i = 0; i < 4096 + 7; ++i) {
            const auto sample = uint16_t(bits == 0 ? 0 : random() & ((1u << bits) - 1));
            bytes.push_back(uint8_t(sample));
            bytes.push_back(uint8_t(sample >> 8));
        }
    }
    auto kept = KXKeptPCM::create(
        bytes.size(), [&] { return std::make_shared<BytesStream>(bytes); }, [] { return true; });
    auto measuring = kept->createStream();
    ASSERT_TRUE(measuring->open());
    EXPECT_EQ(readAll(*measuring, 65536), bytes);
    auto replaying = kept->createStream();
    ASSERT_TRUE(replaying->open());
    EXPECT_TRUE(readAll(*replaying, 100000) == bytes);
}

// A first pass cancelled while its track is being read, or whose decoding
// fails in the middle of the track, answers so; by then its decoding stream
// is closed and its packing has ended, nothing of the track is kept, and the
// next stream decodes the track again.
TEST(KeptPCMTest, AFirstPassCancelledOrFailingMidTrackEndsCleanlyAndKeepsNothing) {
    const uint64_t length = uint64_t(44100) * 4 * 180;  // three minutes
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failing");
        auto source = std::make_shared<Source>();
        auto kept = KXKeptPCM::create(
            length,
            [&] { return std::make_shared<DecodingStream>(source, length, cancelled ? 0 : 40, cancelled ? 40 : 0); },
            [] { return true; });
        const auto result = Music::MP3GainAnalizer::createPtr()->analyze(kept->createStream(), [&] {
            source->release();  // the read waiting mid-track goes on once the cancel is on its way
            return cancelled ? KX::CANCEL : KX::CONTINUE;
        });
        EXPECT_TRUE(result.isError(cancelled ? Music::ReplayGainAnalyzer::kCancelled
                                             : Music::ReplayGainAnalyzer::kStreamFailed));
        {
            std::lock_guard<std::mutex> lock(source->mutex);
            EXPECT_EQ(source->open, 0);
            EXPECT_EQ(source->opens, 1);
        }
        EXPECT_TRUE(platform::TaskQueue::waitUntilPoolIdle(std::chrono::milliseconds(0)))
            << "a packing task still runs";
        EXPECT_EQ(KXKeptPCM::processBytes(), 0u);
        EXPECT_EQ(keptFileBytes(), 0u);
        auto again = kept->createStream();
        ASSERT_TRUE(again->open());
        EXPECT_EQ(source->opens, 2);
    }
    EXPECT_EQ(KXKeptPCM::processBytes(), 0u);
}
