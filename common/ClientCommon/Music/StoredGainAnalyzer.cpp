/*
 * Measures a file's gain once per version and reuses the factor. An analysis looks in the gain
 * cache first; on a miss it joins the measurement under way for the same cache, path and version,
 * or starts one on MP3GainAnalizer's worker, then waits and stores the factor. prepare() starts
 * the same measurement early, and its holder keeps it wanted. The registry has only weak
 * references, so a measurement lives as long as its holders.
 */
#include "common/ClientCommon/Music/StoredGainAnalyzer.h"

#include <future>
#include <map>
#include <mutex>

#include "common/ClientCommon/Music/EmptyReplayGain.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"

namespace Music {

// One queued or running measurement of one file version, held by whoever
// wants its result.
class StoredGainAnalyzer::Measurement : public ReplayGainPreparation {
public:
    Measurement(std::string path, TrackGainCache::FileVersion version, std::shared_ptr<TrackGainCache> gains,
                std::shared_ptr<MP3GainAnalizer::Task> task)
        : path_(std::move(path)), version_(version), gains_(std::move(gains)), task_(std::move(task)) {}

    // Runs when the last holder lets go. The zero wait only polls: a finished result is still
    // stored, though nobody analysed with it, and an unfinished task is cancelled because nobody
    // wants it any more.
    ~Measurement() override {
        if (task_->future().wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            keep();
        else
            task_->cancel();
    }

    MP3GainAnalizer::Task& task() { return *task_; }

    // Keeps a successful result, when the file is still the version measured.
    void keep() {
        try {
            // get() would block on an unfinished task, so both callers come here only once it has
            // ended. The reference stays valid because task_ holds the shared state.
            const AnalysisResult& result = task_->future().get();
            if (result.isError() || !*result.value()) return;
            // A file changed during the measurement has another version now, and its old gain is
            // dropped.
            if (TrackGainCache::versionOf(path_) != std::optional(version_)) return;
            gains_->keep(path_, version_, factorOf(**result.value()));
        } catch (const std::future_error&) {
            // The job was dropped without running (process exit): nothing to keep.
        }
    }

private:
    const std::string path_;
    const TrackGainCache::FileVersion version_;
    const std::shared_ptr<TrackGainCache> gains_;
    const std::shared_ptr<MP3GainAnalizer::Task> task_;
};

namespace {

// The measurements under way, by cache, path and version.
struct Key {
    // Compared by address only. A live measurement owns its cache, so that address cannot pass to
    // another cache meanwhile.
    const TrackGainCache* gains;
    std::string path;
    uint64_t size;
    int64_t modifiedNs;
    auto operator<=>(const Key&) const = default;
};

std::mutex registryMutex;

}  // namespace

std::shared_ptr<StoredGainAnalyzer> StoredGainAnalyzer::createPtr(std::string path,
                                                                  std::shared_ptr<TrackGainCache> gains) {
    return std::make_shared<StoredGainAnalyzer>(std::move(path), std::move(gains));
}

std::shared_ptr<ReplayGainConverter> StoredGainAnalyzer::converterForFactor(double factor) {
    // Exact comparison works because factorOf() answers exactly 1.0 for an unscaled track, while
    // measured gains start at 0.5 dB: factors of about 1.059 and up, or 0.944 and down.
    if (factor == 1.0) return std::make_shared<EmptyReplayGainConverter>();
    return MP3GainConverter::createPtr(factor);
}

double StoredGainAnalyzer::factorOf(const ReplayGainConverter& converter) {
    const auto* scaled = dynamic_cast<const MP3GainConverter*>(&converter);
    return scaled ? scaled->factor() : 1.0;
}

std::shared_ptr<StoredGainAnalyzer::Measurement> StoredGainAnalyzer::measurementOf(
    const std::string& path, const TrackGainCache::FileVersion& version, const std::shared_ptr<TrackGainCache>& gains,
    const StreamMaker& makeStream) {
    // Made on first use and kept for the whole process, like the worker.
    static auto* const underWay = new std::map<Key, std::weak_ptr<Measurement>>();
    // Held from the search to the insertion, so that two callers with the same key cannot both
    // start a measurement.
    std::lock_guard<std::mutex> lock(registryMutex);
    for (auto it = underWay->begin(); it != underWay->end();) it = it->second.expired() ? underWay->erase(it) : ++it;
    const Key key{gains.get(), path, version.size, version.modifiedNs};
    // The last holder may let go after the sweep above; lock() then answers null and a new
    // measurement replaces the entry.
    if (auto found = underWay->find(key); found != underWay->end())
        if (auto measurement = found->second.lock()) return measurement;
    auto measurement =
        std::make_shared<Measurement>(path, version, gains, MP3GainAnalizer::Task::createAndStart(makeStream()));
    (*underWay)[key] = measurement;
    return measurement;
}

std::shared_ptr<ReplayGainPreparation> StoredGainAnalyzer::prepare(const std::string& path,
                                                                   const std::shared_ptr<TrackGainCache>& gains,
                                                                   const StreamMaker& makeStream) {
    if (!gains || !makeStream) return nullptr;
    const auto version = TrackGainCache::versionOf(path);
    // Null also when the factor is already stored, as there is nothing to prepare.
    if (!version || gains->find(path, *version)) return nullptr;
    return measurementOf(path, *version, gains, makeStream);
}

ReplayGainAnalyzer::AnalysisResult StoredGainAnalyzer::doAnalyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                                                                 const KX::CancellationCallback& cancel) {
    const auto version = TrackGainCache::versionOf(path_);
    if (!version || !gains_) return MP3GainAnalizer::doAnalyze(stream, cancel);
    if (const auto factor = gains_->find(path_, *version)) return AnalysisResult::success(converterForFactor(*factor));
    // The stream is used only if a new measurement starts; one joined under way reads its own.
    const auto measurement = measurementOf(path_, *version, gains_, [&stream] { return stream; });
    const AnalysisResult result = measurement->task().waitForResult(cancel);
    if (result.isError()) return result;
    if (!*result.value()) return AnalysisResult::failure(kStreamFailed);
    measurement->keep();
    // Each caller gets a new converter, since the measured one is shared through the future and a
    // converter has a single source.
    return AnalysisResult::success(converterForFactor(factorOf(**result.value())));
}

}  // namespace Music
