// ReplayGain analysis and scaling: which gains scale and how samples are
// scaled and clipped, the analysis on its shared worker with stream
// failures and cancellation (while running and while queued), and the
// switched-off analyser.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/ClientCommon/Music/EmptyReplayGain.h"
#include "common/ClientCommon/Music/GainAnalysis/GainAnalysis.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"

namespace {

using Music::MP3GainAnalizer;
using Music::MP3GainConverter;
using Music::ReplayGainAnalyzer;

// Stereo PCM from memory: a 1 kHz tone of `amplitude` for `frames` frames.
// Options: fail to open, fail on a given read, or wait in each read until
// released (to hold the worker busy).
class ToneStream : public Music::PCM::InputStream {
public:
    ToneStream(size_t frames, double amplitude) {
        data_.resize(frames * 4);
        for (size_t i = 0; i < frames; ++i) {
            const int16_t s = int16_t(amplitude * std::sin(2 * M_PI * 1000.0 * double(i) / 44100));
            for (int c = 0; c < 2; ++c) {
                data_[4 * i + 2 * c] = uint8_t(uint16_t(s) & 0xFF);
                data_[4 * i + 2 * c + 1] = uint8_t(uint16_t(s) >> 8);
            }
        }
    }
    bool open() override {
        ++opens;
        pos_ = 0;
        reads_ = 0;
        open_ = !failOpen;
        return open_;
    }
    void close() override {
        open_ = false;
        ++closes;
    }
    int64_t read(uint8_t* buffer, size_t length) override {
        if (blockReads) {
            std::unique_lock<std::mutex> lock(mutex_);
            inRead = true;
            released_.notify_all();
            released_.wait(lock, [&] { return released; });
        }
        if (!open_ || ++reads_ == failOnRead) return -1;
        const size_t n = std::min(length, data_.size() - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        const bool ended = n == 0;  // the worker has nothing left to read
        std::lock_guard<std::mutex> lock(mutex_);
        ++readsDone_;
        ended_ = ended;
        released_.notify_all();
        return int64_t(n);
    }
    // Waits until the worker is inside a read.
    void waitForRead() {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [&] { return bool(inRead); });
    }
    // Waits until a read has answered the end of the stream.
    void waitForEnd() {
        std::unique_lock<std::mutex> lock(mutex_);
        released_.wait(lock, [&] { return ended_; });
    }
    int readsDone() {
        std::lock_guard<std::mutex> lock(mutex_);
        return readsDone_;
    }
    uint64_t getOffset() override { return pos_; }
    Music::PCM::Config getConfig() const override { return {2, 44100}; }
    uint64_t getExpectedSize() const override { return data_.size(); }

    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released = true;
        released_.notify_all();
    }

    bool failOpen = false;
    int failOnRead = 0;
    bool blockReads = false;
    std::atomic<bool> inRead{false};
    std::atomic<int> opens{0}, closes{0};

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
    int reads_ = 0;
    bool open_ = false;
    std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
    int readsDone_ = 0;
    bool ended_ = false;
};

std::vector<uint8_t> samplesToBytes(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s) & 0xFF));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return bytes;
}

double gainOf(const std::shared_ptr<Music::ReplayGainConverter>& converter) {
    auto scaled = std::dynamic_pointer_cast<MP3GainConverter>(converter);
    return scaled ? 20 * std::log10(scaled->factor()) : 0.0;
}

TEST(MP3GainConverterTest, ScalesTruncatesAndClips) {
    auto converter = MP3GainConverter::createPtr(std::pow(10.0, 0.3));  // +6 dB
    std::vector<uint8_t> bytes = samplesToBytes({20000, -20000, 3, -3, 0, 32767, -32768});
    bytes.push_back(0x7F);  // an odd last byte
    converter->applyGain({2, 44100}, bytes.data(), bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1),
              samplesToBytes({32767, -32768, 5, -5, 0, 32767, -32768}));
    EXPECT_EQ(bytes.back(), 0x7F);
    uint8_t one = 0x55;
    converter->applyGain({2, 44100}, &one, 1);
    EXPECT_EQ(one, 0x55);
    std::vector<uint8_t> quiet = samplesToBytes({10000, -10000});
    MP3GainConverter::createPtr(0.5)->applyGain({2, 44100}, quiet.data(), quiet.size());
    EXPECT_EQ(quiet, samplesToBytes({5000, -5000}));
}

// Every sample of buffers across block boundaries, for factors on both
// sides of the integer path's limit, against the rule sample by sample.
TEST(MP3GainConverterTest, BlocksMatchTheRuleForEverySample) {
    const double factors[] = {0.5308, std::pow(10.0, 0.3), 355.0, -1.5, 65535.9, 65536.0, 1e9, -1e9};
    const size_t lengths[] = {2, 2047, 2048, 2049, 4096 + 2, 65536 + 3};
    for (double factor : factors) {
        for (size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << factor << " x " << length << " bytes");
            std::vector<uint8_t> bytes(length);
            for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(i * 7919 + (i >> 8));  // all sample values
            std::vector<uint8_t> expected = bytes;
            for (size_t at = 0; at + 1 < length; at += 2) {
                int16_t s;
                std::memcpy(&s, &expected[at], 2);
                const double scaled = std::trunc(double(s) * factor);
                s = int16_t(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
                std::memcpy(&expected[at], &s, 2);
            }
            MP3GainConverter::createPtr(factor)->applyGain({2, 44100}, bytes.data(), bytes.size());
            ASSERT_EQ(bytes, expected);
        }
    }
}

TEST(MP3GainConverterTest, OnlyUsableGainsScale) {
    struct Case {
        double gain;
        bool scales;
    };
    const Case cases[] = {
        {-0.4, false},
        {0.4, false},
        {-0.5, true},
        {6, true},
        {-30, true},
        {51, true},
        {-51, true},
        {Music::GainAnalysis::kGainNotEnoughSamples, false},  // the "too short" answer: never silences
        {-52, false},
        {60, false},
        {HUGE_VAL, false},
        {-HUGE_VAL, false},
        {NAN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        auto converter = MP3GainAnalizer::converterForGain(c.gain);
        ASSERT_TRUE(converter);
        if (c.scales) {
            ASSERT_TRUE(std::dynamic_pointer_cast<MP3GainConverter>(converter));
            EXPECT_NEAR(gainOf(converter), c.gain, 1e-9);
        } else {
            EXPECT_TRUE(std::dynamic_pointer_cast<Music::EmptyReplayGainConverter>(converter));
        }
    }
    EXPECT_NEAR(std::dynamic_pointer_cast<MP3GainConverter>(MP3GainAnalizer::converterForGain(-0.5))->factor(),
                std::pow(10.0, -0.025), 1e-12);
}

TEST(ReplayGainConverterTest, ReadsItsSourceThroughTheGain) {
    auto converter = MP3GainConverter::createPtr(0.5);
    uint8_t buffer[8];
    EXPECT_FALSE(converter->open());
    EXPECT_EQ(converter->read(buffer, sizeof buffer), -1);
    EXPECT_EQ(converter->getConfig().sampleRate, 0u);
    auto source = std::make_shared<ToneStream>(1000, 20000);
    converter->source = source;
    ASSERT_TRUE(converter->open());
    EXPECT_EQ(converter->getExpectedSize(), 4000u);
    ASSERT_EQ(converter->read(buffer, sizeof buffer), 8);
    EXPECT_EQ(converter->getOffset(), 8u);
    const int16_t second = int16_t(uint16_t(buffer[4] | (buffer[5] << 8)));
    EXPECT_EQ(second, int16_t(std::trunc(double(int16_t(20000 * std::sin(2 * M_PI * 1000.0 / 44100))) * 0.5)));
    converter.reset();
    EXPECT_EQ(source->closes, 1);  // the destructor closes the source
}

TEST(MP3GainAnalizerTest, MeasuresAStreamOnTheWorker) {
    auto analyzer = MP3GainAnalizer::createPtr();
    // A quiet tone (about -30 LUFS) is raised by about 12 dB.
    auto stream = std::make_shared<ToneStream>(44100 * 3, 32767 / 4.0);
    auto result = analyzer->analyze(stream, nullptr);
    ASSERT_FALSE(result.isError());
    EXPECT_NEAR(gainOf(*result.value()), -18 - (-0.1 - 12.04), 0.5);
    EXPECT_FALSE((*result.value())->source);  // the caller sets it
    EXPECT_EQ(stream->opens, 1);
    EXPECT_EQ(stream->closes, 1);

    // An empty track has no loudness: no scaling, not silence.
    auto empty = analyzer->analyze(std::make_shared<ToneStream>(0, 0), nullptr);
    ASSERT_FALSE(empty.isError());
    EXPECT_TRUE(std::dynamic_pointer_cast<Music::EmptyReplayGainConverter>(*empty.value()));
    // A very short one neither.
    auto tiny = analyzer->analyze(std::make_shared<ToneStream>(441, 30000), nullptr);
    ASSERT_FALSE(tiny.isError());
    EXPECT_TRUE(std::dynamic_pointer_cast<Music::EmptyReplayGainConverter>(*tiny.value()));
}

TEST(MP3GainAnalizerTest, StreamFailures) {
    auto analyzer = MP3GainAnalizer::createPtr();
    EXPECT_TRUE(analyzer->analyze(nullptr, nullptr).isError(ReplayGainAnalyzer::kStreamFailed));
    auto unopened = std::make_shared<ToneStream>(44100, 1000);
    unopened->failOpen = true;
    EXPECT_TRUE(analyzer->analyze(unopened, nullptr).isError(ReplayGainAnalyzer::kStreamFailed));
    EXPECT_EQ(unopened->closes, 0);
    auto failing = std::make_shared<ToneStream>(44100 * 2, 1000);
    failing->failOnRead = 2;
    EXPECT_TRUE(analyzer->analyze(failing, nullptr).isError(ReplayGainAnalyzer::kStreamFailed));
    EXPECT_EQ(failing->closes, 1);
}

TEST(MP3GainAnalizerTest, CancelledWhileRunning) {
    auto analyzer = MP3GainAnalizer::createPtr();
    auto stream = std::make_shared<ToneStream>(44100 * 10, 1000);
    stream->blockReads = true;
    std::atomic<int> polls{0};
    auto result = analyzer->analyze(stream, [&] {
        // Cancel once the worker is inside a read, but let the worker read the
        // whole track before the cancel reaches it (what a loaded machine may
        // do): the cancel still decides the answer.
        if (!stream->inRead) return KX::CONTINUE;
        ++polls;
        stream->release();
        stream->waitForEnd();
        return KX::CANCEL;
    });
    EXPECT_TRUE(result.isError(ReplayGainAnalyzer::kCancelled));
    EXPECT_EQ(polls, 1);  // asked no more after CANCEL
    EXPECT_EQ(stream->closes, 1);
}

TEST(MP3GainAnalizerTest, ACancelledTaskReadsNoMore) {
    auto stream = std::make_shared<ToneStream>(44100 * 10, 1000);
    stream->blockReads = true;
    auto task = MP3GainAnalizer::Task::createAndStart(stream);
    stream->waitForRead();
    task->cancel();
    stream->release();
    EXPECT_TRUE(task->future().get().isError(ReplayGainAnalyzer::kCancelled));
    EXPECT_EQ(stream->readsDone(), 1);
    EXPECT_EQ(stream->closes, 1);
}

TEST(MP3GainAnalizerTest, CancelledWhileQueuedNeverOpensItsStream) {
    auto analyzer = MP3GainAnalizer::createPtr();
    auto busy = std::make_shared<ToneStream>(44100, 1000);
    busy->blockReads = true;
    std::thread holder([&] { analyzer->analyze(busy, nullptr); });
    busy->waitForRead();
    auto queued = std::make_shared<ToneStream>(44100, 1000);
    auto task = MP3GainAnalizer::Task::createAndStart(queued);
    task->cancel();
    busy->release();  // the worker reaches the queued task only now
    const auto result = task->future().get();
    holder.join();
    EXPECT_TRUE(result.isError(ReplayGainAnalyzer::kCancelled));
    EXPECT_EQ(queued->opens, 0);
}

TEST(EmptyReplayGainAnalyzerTest, AnswersAtOnceWithoutReading) {
    Music::EmptyReplayGainAnalyzer analyzer;
    auto stream = std::make_shared<ToneStream>(44100, 1000);
    auto result = analyzer.analyze(stream, nullptr);
    ASSERT_FALSE(result.isError());
    EXPECT_TRUE(std::dynamic_pointer_cast<Music::EmptyReplayGainConverter>(*result.value()));
    EXPECT_EQ(stream->opens, 0);
    EXPECT_TRUE(analyzer.analyze(nullptr, nullptr).isError(ReplayGainAnalyzer::kStreamFailed));
    std::vector<uint8_t> bytes = samplesToBytes({1234, -1234});
    const auto before = bytes;
    (*result.value())->applyGain({2, 44100}, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, before);
}

}  // namespace

// A program that ends ends the analysis's workers, kept for the whole
// process: after a measurement they would otherwise hold its end for ever.
// Run in a process of its own (the workers end for good).
TEST(MP3GainAnalizerEndTest, TheWorkersEndWithTheProgram) {
    auto analyzer = MP3GainAnalizer::createPtr();
    ASSERT_FALSE(analyzer->analyze(std::make_shared<ToneStream>(44100, 8000), nullptr).isError());
    ASSERT_GE(KX::RunLoopWorkers::running(), 2u);  // the measuring worker and its reader
    KX::RunLoopWorkers::endKept();
    EXPECT_TRUE(KX::RunLoopWorkers::waitUntilNone(std::chrono::seconds(60)));
    // A measurement asked after the end fails, never waits.
    EXPECT_TRUE(analyzer->analyze(std::make_shared<ToneStream>(44100, 8000), nullptr).isError());
}
