#include "common/ClientCommon/Music/MP3GainAnalizer.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <vector>

#include "common/ClientCommon/Music/EmptyReplayGain.h"
#include "common/ClientCommon/Music/GainAnalysis/GainAnalysis.h"

// PCM is little-endian 16-bit; samples are read and written in place as the host's.
static_assert(std::endian::native == std::endian::little, "PCM samples are taken as host integers");

namespace Music {

std::shared_ptr<MP3GainConverter> MP3GainConverter::createPtr(double factor) {
    return std::make_shared<MP3GainConverter>(factor);
}

namespace {

constexpr size_t kScaleBlock = 1024;

// trunc(s x factor), clipped to 16 bits. With |factor| below 65536 every
// product fits 32 bits, so it is truncated first and clipped as an integer
// (the same result: the limits are whole numbers), which vectorises well.
void scaleBlock(int16_t* samples, double factor) {
    if (std::fabs(factor) < 65536.0) {
        for (size_t i = 0; i < kScaleBlock; ++i) {
            const int32_t scaled = int32_t(double(samples[i]) * factor);  // truncates toward zero
            samples[i] = int16_t(std::min(std::max(scaled, -32768), 32767));
        }
        return;
    }
    for (size_t i = 0; i < kScaleBlock; ++i) {
        const double scaled = std::max(-32768.0, std::min(double(samples[i]) * factor, 32767.0));
        samples[i] = int16_t(int32_t(scaled));
    }
}

}  // namespace

void MP3GainConverter::applyGain(const Music::PCM::Config&, uint8_t* buffer, size_t length) {
    if (!buffer || length < 2 || !std::isfinite(factor_)) return;
    // In whole blocks through an aligned array, so that the loops have a
    // fixed length and vectorise; a short last block is padded with silence
    // and copied back in part.
    alignas(32) int16_t samples[kScaleBlock];
    for (size_t at = 0; at + 1 < length;) {
        const size_t count = std::min(kScaleBlock, (length - at) / 2);
        std::memcpy(samples, buffer + at, count * 2);  // little-endian, as the host
        if (count < kScaleBlock) std::memset(samples + count, 0, (kScaleBlock - count) * 2);
        scaleBlock(samples, factor_);
        std::memcpy(buffer + at, samples, count * 2);
        at += count * 2;
    }
}

std::shared_ptr<MP3GainAnalizer> MP3GainAnalizer::createPtr() { return std::make_shared<MP3GainAnalizer>(); }

std::shared_ptr<ReplayGainConverter> MP3GainAnalizer::converterForGain(double gainDb) {
    if (!std::isfinite(gainDb) || std::fabs(gainDb) > kMaximumGainDb || std::fabs(gainDb) < kMinimumGainDb)
        return std::make_shared<EmptyReplayGainConverter>();
    return MP3GainConverter::createPtr(std::pow(10.0, gainDb / 20.0));
}

ReplayGainAnalyzer::AnalysisResult MP3GainAnalizer::doAnalyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                                                              const KX::CancellationCallback& cancel) {
    return Task::createAndStart(stream)->waitForResult(cancel);
}

ReplayGainAnalyzer::AnalysisResult MP3GainAnalizer::Task::waitForResult(const KX::CancellationCallback& cancel) {
    auto future = future_;
    bool cancelSent = false;
    while (future.wait_for(std::chrono::milliseconds(kCancellationPollMilliseconds)) != std::future_status::ready) {
        if (!cancelSent && cancel && cancel() == KX::CANCEL) {
            this->cancel();
            cancelSent = true;
        }
    }
    try {
        // A cancel once sent is final, also when the measurement ended while it
        // was being sent: the caller that asked for it never gets a result.
        if (cancelSent) {
            future.get();
            return AnalysisResult::failure(kCancelled);
        }
        return future.get();
    } catch (const std::future_error&) {
        // The job was dropped without running: the worker is gone (process exit).
        return AnalysisResult::failure(kStreamFailed);
    }
}

namespace {

// A loop made on first use and kept for the whole process: its worker may
// still be at work while static objects are destroyed at exit. A program
// that ends ends it (KX::RunLoopWorkers::endKept) before it waits for the
// workers.
KX::SimpleRunLoop* keptForTheProcess() {
    auto* made = new KX::SimpleRunLoop();
    made->start(std::make_shared<KX::SimpleRunLoopHandler>());
    KX::RunLoopWorkers::keep([made] { made->terminate(); });
    return made;
}

}  // namespace

KX::SimpleRunLoop& MP3GainAnalizer::Task::runloop() {
    static KX::SimpleRunLoop* const loop = keptForTheProcess();
    return *loop;
}

MP3GainAnalizer::Task::Task(std::shared_ptr<Music::PCM::InputStream> stream)
    : stream_(std::move(stream)), future_(promise_.get_future().share()) {}

std::shared_ptr<MP3GainAnalizer::Task> MP3GainAnalizer::Task::createAndStart(
    const std::shared_ptr<Music::PCM::InputStream>& stream) {
    std::shared_ptr<Task> task(new Task(stream));
    if (!runloop().postAsync([task] { task->perform(); }))
        task->promise_.set_value(AnalysisResult::failure(kStreamFailed));
    return task;
}

void MP3GainAnalizer::Task::cancel() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    cancelled_ = true;
}

bool MP3GainAnalizer::Task::isCancelled() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return cancelled_;
}

void MP3GainAnalizer::Task::perform() {
    AnalysisResult result = AnalysisResult::failure(kStreamFailed);
    try {
        if (isCancelled()) {
            result = AnalysisResult::failure(kCancelled);
        } else if (stream_ && stream_->open()) {
            result = doPerform();
            stream_->close();
        }
    } catch (const std::exception&) {
        result = AnalysisResult::failure(kStreamFailed);  // no memory for the buffers, or no thread
    }
    promise_.set_value(std::move(result));
}

namespace {

// Whole frames of PCM handed from the thread that reads the stream to the
// thread that measures them, through a few buffers that go back and forth.
class FramePipe {
public:
    static constexpr size_t kBuffers = 4;

    FramePipe(size_t samplesPerBuffer, size_t frameBytes) : frameBytes_(frameBytes) {
        for (size_t i = 0; i < kBuffers; ++i) spare_.emplace_back(samplesPerBuffer);
    }

    // The reading side: fills spare buffers from STREAM until its end, a
    // failure, stop() or CANCELLED (asked before every read); answers the
    // stream's last result (0 at its end), -1 when stopped.
    int64_t readAll(Music::PCM::InputStream& stream, const std::function<bool()>& cancelled) {
        std::vector<uint8_t> carried;  // bytes of a frame left over from the previous read
        for (;;) {
            std::vector<int16_t> buffer;
            if (!takeSpare(buffer) || cancelled()) return -1;
            uint8_t* bytes = reinterpret_cast<uint8_t*>(buffer.data());
            if (!carried.empty()) std::memcpy(bytes, carried.data(), carried.size());
            const int64_t n = stream.read(bytes + carried.size(), buffer.size() * 2 - carried.size());
            if (n <= 0) return n;
            const size_t total = carried.size() + size_t(n);
            const size_t used = total / frameBytes_ * frameBytes_;
            carried.assign(bytes + used, bytes + total);
            buffer.resize(used / 2);
            hand(std::move(buffer));
        }
    }

    // The measuring side: the next buffer read, or false once reading has ended.
    bool next(std::vector<int16_t>& buffer) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !full_.empty() || ended_; });
        if (full_.empty()) return false;
        buffer = std::move(full_.front());
        full_.pop_front();
        return true;
    }
    void giveBack(std::vector<int16_t>&& buffer) {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer.resize(buffer.capacity());
        spare_.push_back(std::move(buffer));
        changed_.notify_all();
    }
    // Ends reading early; the reading side stops at its next buffer.
    void stop() {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    void endReading() {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

private:
    bool takeSpare(std::vector<int16_t>& buffer) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !spare_.empty() || stopped_; });
        if (stopped_) return false;
        buffer = std::move(spare_.front());
        spare_.pop_front();
        return true;
    }
    void hand(std::vector<int16_t>&& buffer) {
        std::lock_guard<std::mutex> lock(mutex_);
        full_.push_back(std::move(buffer));
        changed_.notify_all();
    }

    const size_t frameBytes_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<int16_t>> spare_, full_;
    bool stopped_ = false;
    bool ended_ = false;
};

// The end of one stream's reading, told to the measuring side when the last
// copy of the reading job goes: after it ran, or unrun when its loop ended
// first (the process ending). The measuring side then stops waiting.
class ReadingEnd {
public:
    ReadingEnd(FramePipe& pipe, std::promise<void>& done) : pipe_(pipe), done_(done) {}
    ReadingEnd(const ReadingEnd&) = delete;
    ReadingEnd& operator=(const ReadingEnd&) = delete;
    ~ReadingEnd() {
        pipe_.endReading();
        done_.set_value();
    }

private:
    FramePipe& pipe_;
    std::promise<void>& done_;
};

}  // namespace

KX::SimpleRunLoop& MP3GainAnalizer::Task::readerLoop() {
    static KX::SimpleRunLoop* const loop = keptForTheProcess();
    return *loop;
}

// The stream is read on the reader's worker while this one measures what
// was read, so that decoding and measuring take two cores. The PCM goes to
// the measurement as it was read, in the same order: interleaved 16-bit
// frames, with no conversion in between.
ReplayGainAnalyzer::AnalysisResult MP3GainAnalizer::Task::doPerform() {
    if (isCancelled()) return AnalysisResult::failure(kCancelled);
    const Music::PCM::Config config = stream_->getConfig();
    if (InitGainAnalysis(long(config.sampleRate)) != 1)
        return AnalysisResult::success(std::make_shared<EmptyReplayGainConverter>());
    const int channels = config.numChannels == 1 ? 1 : 2;
    FramePipe pipe(kSamplesPerRead, 2 * size_t(channels));
    int64_t readResult = -1;
    std::promise<void> readDone;
    std::future<void> readEnded = readDone.get_future();
    {
        auto end = std::make_shared<ReadingEnd>(pipe, readDone);
        readerLoop().postAsync([this, &pipe, &readResult, end] {
            try {
                readResult = pipe.readAll(*stream_, [this] { return isCancelled(); });
            } catch (const std::exception&) {
                readResult = -1;  // no memory for a frame carried over
            }
        });
    }
    bool cancelled = false;
    std::vector<int16_t> buffer;
    while (pipe.next(buffer)) {
        if (!cancelled && isCancelled()) {
            cancelled = true;
            pipe.stop();
        }
        if (!cancelled) AnalyzeInterleavedSamples(buffer.data(), buffer.size() / size_t(channels), channels);
        pipe.giveBack(std::move(buffer));
    }
    readEnded.wait();
    if (cancelled || isCancelled()) return AnalysisResult::failure(kCancelled);
    if (readResult != 0) return AnalysisResult::failure(kStreamFailed);
    return AnalysisResult::success(converterForGain(GetTitleGain()));
}

}  // namespace Music
