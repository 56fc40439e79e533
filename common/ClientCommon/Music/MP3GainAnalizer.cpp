#include "common/ClientCommon/Music/MP3GainAnalizer.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <bit>
#include <cstring>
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

ReplayGainAnalyzer::AnalysisResult MP3GainAnalizer::doAnalyze(
    const std::shared_ptr<Music::PCM::InputStream>& stream, const KX::CancellationCallback& cancel) {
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

KX::SimpleRunLoop& MP3GainAnalizer::Task::runloop() {
  // Made on first use and kept for the whole process: its worker may still
  // be measuring while static objects are destroyed at exit.
  static KX::SimpleRunLoop* const loop = [] {
    auto* made = new KX::SimpleRunLoop();
    made->start(std::make_shared<KX::SimpleRunLoopHandler>());
    return made;
  }();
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
    std::vector<int16_t> samples(kSamplesPerRead);
    if (isCancelled()) {
      result = AnalysisResult::failure(kCancelled);
    } else if (stream_ && stream_->open()) {
      result = doPerform(samples.data());
      stream_->close();
    }
  } catch (const std::exception&) {
    result = AnalysisResult::failure(kStreamFailed);  // no memory for the buffer
  }
  promise_.set_value(std::move(result));
}

// The PCM goes to the measurement as it was read: interleaved 16-bit
// frames, with no copy or conversion in between.
ReplayGainAnalyzer::AnalysisResult MP3GainAnalizer::Task::doPerform(int16_t* samples) {
  if (isCancelled()) return AnalysisResult::failure(kCancelled);
  const Music::PCM::Config config = stream_->getConfig();
  if (InitGainAnalysis(long(config.sampleRate)) != 1)
    return AnalysisResult::success(std::make_shared<EmptyReplayGainConverter>());
  const int channels = config.numChannels == 1 ? 1 : 2;
  const size_t frameBytes = 2 * size_t(channels);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(samples);
  size_t carried = 0;  // bytes of a frame left over from the previous read
  for (;;) {
    if (isCancelled()) return AnalysisResult::failure(kCancelled);
    const int64_t n = stream_->read(bytes + carried, kSamplesPerRead * 2 - carried);
    if (n == 0) return AnalysisResult::success(converterForGain(GetTitleGain()));
    if (n < 0) return AnalysisResult::failure(kStreamFailed);
    if (isCancelled()) return AnalysisResult::failure(kCancelled);
    const size_t total = carried + size_t(n);
    const size_t frames = total / frameBytes;
    AnalyzeInterleavedSamples(samples, frames, channels);
    // Bytes past the last whole frame start the next read.
    const size_t used = frames * frameBytes;
    carried = total - used;
    if (carried) std::memmove(bytes, bytes + used, carried);
  }
}

}  // namespace Music
