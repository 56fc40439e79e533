#pragma once
// ReplayGain switched on: the track's title gain is measured on one PCM
// stream and applied to a second stream of the same track by the converter
// the analysis answers.
//
// Guarantees:
// - Every analysis of the process runs on one shared worker thread (a
//   KX::SimpleRunLoop kept for the whole process), one after the other in
//   the order they were asked for; the measurement calls (GainAnalysis.h)
//   are only ever made there.
// - `doAnalyze` blocks its caller until the analysis ends. It polls the
//   caller's cancellation callback every 500 ms; after CANCEL the analysis
//   stops before its next read (or before its first, when still queued) and
//   answers kCancelled, also when the measurement ended while the cancel was
//   on its way. The callback is called on the caller's thread only, and not
//   again after CANCEL.
// - The stream is opened and closed on the worker and read to its end on a
//   second shared worker (the reader, also kept for the whole process), while
//   the worker measures what was read (in the same order); the read has ended
//   before the analysis answers. A read the reader could not run (the process
//   ending) answers kStreamFailed.
//   A stream that does not open or fails a read answers kStreamFailed.
// - A measured gain scales the PCM only when it is a usable gain: at least
//   0.5 dB away from 0, finite and within +-51 dB. The measurement's
//   "not enough samples" answer (very short or silent audio) and any other
//   value outside that range leave the track unscaled, never silenced.
// - Scaled samples are clipped to the 16-bit range, never wrapped.
// Nothing here throws.

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "common/ClientCommon/Music/ReplayGain.h"
#include "common/ClientCommon/Util/RunLoop.h"

namespace Music {

// Scales every whole 16-bit sample by a linear factor: trunc(s x factor),
// clipped to -32768 .. 32767. An odd last byte is left as it is.
class MP3GainConverter : public ReplayGainConverter {
public:
    static std::shared_ptr<MP3GainConverter> createPtr(double factor);
    explicit MP3GainConverter(double factor) : factor_(factor) {}

    void applyGain(const Music::PCM::Config& config, uint8_t* buffer, size_t length) override;
    double factor() const { return factor_; }

private:
    const double factor_;
};

class MP3GainAnalizer : public ReplayGainAnalyzer {
public:
    // Gains within this distance of 0 dB are not applied.
    static constexpr double kMinimumGainDb = 0.5;
    // Gains beyond this are not a measurement of music and are not applied.
    static constexpr double kMaximumGainDb = 51.0;
    static constexpr int kCancellationPollMilliseconds = 500;
    static constexpr size_t kSamplesPerRead = 32768;

    static std::shared_ptr<MP3GainAnalizer> createPtr();

    // The converter for a measured title gain: MP3GainConverter for a usable
    // gain, EmptyReplayGainConverter otherwise (see the guarantees above).
    static std::shared_ptr<ReplayGainConverter> converterForGain(double gainDb);

    // One analysis, shared by the waiting caller and the queued job.
    class Task : public std::enable_shared_from_this<Task> {
    public:
        // Makes the task and queues it on the shared worker.
        static std::shared_ptr<Task> createAndStart(const std::shared_ptr<Music::PCM::InputStream>& stream);
        void cancel();
        bool isCancelled();
        std::shared_future<AnalysisResult> future() const { return future_; }
        // Blocks until the task has ended and answers its result, asking CANCEL
        // (when given) every kCancellationPollMilliseconds meanwhile; after its
        // first CANCEL the task is cancelled and no more is asked.
        AnalysisResult waitForResult(const KX::CancellationCallback& cancel);

    private:
        explicit Task(std::shared_ptr<Music::PCM::InputStream> stream);
        void perform();
        AnalysisResult doPerform();

        static KX::SimpleRunLoop& runloop();
        // The worker that reads a stream while runloop() measures it.
        static KX::SimpleRunLoop& readerLoop();

        std::shared_ptr<Music::PCM::InputStream> stream_;
        std::promise<AnalysisResult> promise_;
        std::shared_future<AnalysisResult> future_;
        std::recursive_mutex mutex_;
        bool cancelled_ = false;
    };

protected:
    AnalysisResult doAnalyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                             const KX::CancellationCallback& cancel) override;
};

}  // namespace Music
