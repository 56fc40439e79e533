#include "common/ClientCommon/Music/TrackReader.h"

namespace Music {

TrackReader::TrackReader() : sbcConfig_{2, 3, 3, 1, 1, 52}, pcmConfig_{2, 44100} {}

std::string TrackReader::getHash() const { return getError() ? std::string() : doGetHash(); }

std::shared_ptr<Music::PCM::InputStream> TrackReader::createPCMStream() const {
    return getError() ? nullptr : doCreatePCMStream();
}

std::shared_ptr<Music::ReplayGainAnalyzer> TrackReader::createReplayGainAnalizer() const {
    return getError() ? nullptr : doCreateReplayGainAnalizer();
}

std::shared_ptr<Music::SBC::Transcoder> TrackReader::createSBCTranscoder() const {
    return getError() ? nullptr : doCreateSBCTranscoder();
}

std::shared_ptr<Music::ReplayGainPreparation> TrackReader::prepareReplayGain() const {
    return getError() ? nullptr : doPrepareReplayGain();
}

uint64_t TrackReader::getExpectedSBCDataSize() const { return getError() ? 0 : doGetExpectedSBCDataSize(); }

}  // namespace Music
