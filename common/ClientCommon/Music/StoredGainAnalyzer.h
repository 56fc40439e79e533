#pragma once
// ReplayGain with the measured gains kept (TrackGainCache): a file is
// measured once in its life, and the next tracks of a run can be measured
// while the current one uploads. It measures as MP3GainAnalizer does, and is
// one.
//
// Guarantees:
// - `doAnalyze` answers at once, without opening the stream, when the cache
//   holds a gain for the file's present version; otherwise the file is
//   measured on the one shared ReplayGain worker (MP3GainAnalizer), on the
//   given stream, or the caller waits for the measurement of that same file
//   version already queued or running (one started by `prepare`). A
//   successful measurement is kept in the cache when the file's version is
//   still the one measured.
// - `prepare` queues the measurement of a file whose gain is not kept and
//   not being measured, on a stream it makes then (not yet opened). The
//   answer keeps the measurement wanted; once every holder (the preparation
//   and the waiting analyses) has let it go, a measurement not yet done is
//   cancelled and one that is done is kept.
// - Every analysis answers a converter of its own (one converter serves one
//   upload), never one shared with another caller.
// - Waiting follows MP3GainAnalizer: the caller's cancellation callback is
//   asked every 500 ms on the caller's thread; after CANCEL the measurement
//   stops and the analysis answers kCancelled.
// Any thread; nothing throws (std::bad_alloc aside).

#include <functional>
#include <memory>
#include <string>

#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "common/ClientCommon/Music/ReplayGain.h"
#include "common/ClientCommon/Music/TrackGainCache.h"

namespace Music {

class StoredGainAnalyzer : public MP3GainAnalizer {
public:
    using StreamMaker = std::function<std::shared_ptr<Music::PCM::InputStream>()>;

    // The analyser of the file at PATH, keeping its gains in GAINS.
    static std::shared_ptr<StoredGainAnalyzer> createPtr(std::string path, std::shared_ptr<TrackGainCache> gains);

    // See above; null when there is nothing to measure.
    static std::shared_ptr<ReplayGainPreparation> prepare(const std::string& path,
                                                          const std::shared_ptr<TrackGainCache>& gains,
                                                          const StreamMaker& makeStream);

    // The converter of a kept factor, and the factor of a measured converter.
    static std::shared_ptr<ReplayGainConverter> converterForFactor(double factor);
    static double factorOf(const ReplayGainConverter& converter);

    StoredGainAnalyzer(std::string path, std::shared_ptr<TrackGainCache> gains)
        : path_(std::move(path)), gains_(std::move(gains)) {}

protected:
    AnalysisResult doAnalyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                             const KX::CancellationCallback& cancel) override;

private:
    class Measurement;
    // The measurement of PATH at VERSION under way, or a new one on the stream MAKESTREAM makes.
    static std::shared_ptr<Measurement> measurementOf(const std::string& path,
                                                      const TrackGainCache::FileVersion& version,
                                                      const std::shared_ptr<TrackGainCache>& gains,
                                                      const StreamMaker& makeStream);

    const std::string path_;
    const std::shared_ptr<TrackGainCache> gains_;
};

}  // namespace Music
