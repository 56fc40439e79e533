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

void MP3GainConverter::applyGain(const Music::PCM::Config&, uint8_t* buffer, size_t length) {
  if (!buffer || length < 2 || !std::isfinite(factor_)) return;
  // In blocks through an aligned array, so that the loop vectorises.
  constexpr size_t kBlock = 1024;
  int16_t samples[kBlock];
  for (size_t at = 0; at + 1 < length;) {
    const size_t count = std::min(kBlock, (length - at) / 2);
    std::memcpy(samples, buffer + at, count * 2);  // little-endian, as the host
    for (size_t i = 0; i < count; ++i) {
      double scaled = double(samples[i]) * factor_;
      scaled = scaled < -32768.0 ? -32768.0 : scaled > 32767.0 ? 32767.0 : scaled;
      samples[i] = int16_t(int32_t(scaled));  // the conversion truncates toward zero
    }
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
  const auto task = Task::createAndStart(stream);
  auto future = task->future();
  bool cancelSent = false;
  while (future.wait_for(std::chrono::milliseconds(kCancellationPollMilliseconds)) != std::future_status::ready) {
    if (!cancelSent && cancel && cancel() == KX::CANCEL) {
      task->cancel();
      cancelSent = true;
    }
  }
  try {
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
    std::vector<double> left(kSamplesPerRead), right(kSamplesPerRead);
    if (isCancelled()) {
      result = AnalysisResult::failure(kCancelled);
    } else if (stream_ && stream_->open()) {
      result = doPerform(samples.data(), left.data(), right.data());
      stream_->close();
    }
  } catch (const std::exception&) {
    result = AnalysisResult::failure(kStreamFailed);  // no memory for the buffers
  }
  promise_.set_value(std::move(result));
}

ReplayGainAnalyzer::AnalysisResult MP3GainAnalizer::Task::doPerform(int16_t* samples, double* left,
                                                                     double* right) {
  if (isCancelled()) return AnalysisResult::failure(kCancelled);
  const Music::PCM::Config config = stream_->getConfig();
  if (InitGainAnalysis(long(config.sampleRate)) != 1)
    return AnalysisResult::success(std::make_shared<EmptyReplayGainConverter>());
  const bool mono = config.numChannels == 1;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(samples);
  size_t carried = 0;  // an odd byte left over from the previous read
  for (;;) {
    const int64_t n = stream_->read(bytes + carried, kSamplesPerRead * 2 - carried);
    if (n == 0) return AnalysisResult::success(converterForGain(GetTitleGain()));
    if (n < 0) return AnalysisResult::failure(kStreamFailed);
    if (isCancelled()) return AnalysisResult::failure(kCancelled);
    const size_t total = carried + size_t(n);
    const size_t count = total / 2;
    size_t pairs = 0;
    if (mono) {
      for (size_t i = 0; i < count; ++i) left[i] = samples[i];
      AnalyzeSamples(left, nullptr, count, 1);
    } else {
      pairs = count / 2;
      for (size_t i = 0; i < pairs; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
      }
      AnalyzeSamples(left, right, pairs, 2);
    }
    // Bytes past the last whole sample (or sample pair) start the next read.
    const size_t used = mono ? count * 2 : pairs * 4;
    carried = total - used;
    if (carried) std::memmove(bytes, bytes + used, carried);
  }
}

}  // namespace Music
