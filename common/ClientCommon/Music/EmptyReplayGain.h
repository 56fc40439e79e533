#pragma once
// ReplayGain switched off: the analyser answers at once, without reading
// its stream, with a converter that leaves the PCM unchanged.

#include "common/ClientCommon/Music/ReplayGain.h"

namespace Music {

class EmptyReplayGainConverter : public ReplayGainConverter {
public:
    void applyGain(const Music::PCM::Config&, uint8_t*, size_t) override {}
};

class EmptyReplayGainAnalyzer : public ReplayGainAnalyzer {
protected:
    AnalysisResult doAnalyze(const std::shared_ptr<Music::PCM::InputStream>&,
                             const KX::CancellationCallback&) override {
        return AnalysisResult::success(std::make_shared<EmptyReplayGainConverter>());
    }
};

}  // namespace Music
