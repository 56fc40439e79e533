#pragma once
// One local music file as the audio chain sees it: whether it can be sent,
// the SBC byte count it yields, its hash, and fresh stream objects on every
// request (streams are never shared between callers). Readers are immutable
// after construction and may be used from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/FileProblem.h"
#include "common/ClientCommon/Music/PCMInputStream.h"
#include "common/ClientCommon/Music/ReplayGain.h"
#include "common/ClientCommon/Music/SBCTranscoder.h"
#include "common/ClientCommon/Music/TrackMetadata.h"

namespace Music {

class TrackReader {
public:
    enum Error : int {
        kNoError = 0,
        kNoReader = 1,      // no reader for the path (the stub reader)
        kCannotDecode = 2,  // the file cannot be decoded, or the encoder cannot start
        kProtectedContent = 3,
    };

    TrackReader();
    virtual ~TrackReader() = default;

    virtual int getError() const = 0;
    // Why the path names no file that can be read (with getError() 1), when
    // that was looked at; nothing otherwise.
    virtual std::optional<FileProblem> fileProblem() const { return std::nullopt; }
    // The file's metadata, when the reader read it from the same opening of
    // the file as the rest (so it is as current as the reader); nothing when
    // it did not, and the metadata is asked of the metadata provider.
    virtual std::optional<TrackMetadata> metadata() const { return std::nullopt; }

    // Empty results / 0 / "" when getError() is not 0.
    std::string getHash() const;
    std::shared_ptr<Music::PCM::InputStream> createPCMStream() const;
    std::shared_ptr<Music::ReplayGainAnalyzer> createReplayGainAnalizer() const;
    std::shared_ptr<Music::SBC::Transcoder> createSBCTranscoder() const;
    uint64_t getExpectedSBCDataSize() const;
    // Starts, ahead of an upload, the work its analyser will need (measuring
    // the track when ReplayGain is on and its gain is not known yet); the
    // answer keeps that work wanted, and dropping every holder cancels what is
    // not done. Null when there is nothing to do or getError() is not 0.
    std::shared_ptr<Music::ReplayGainPreparation> prepareReplayGain() const;

    const Music::SBC::Config& getSBCConfig() const { return sbcConfig_; }
    const Music::PCM::Config& getPCMConfig() const { return pcmConfig_; }

protected:
    virtual std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const = 0;
    virtual std::shared_ptr<Music::ReplayGainAnalyzer> doCreateReplayGainAnalizer() const = 0;
    virtual std::shared_ptr<Music::SBC::Transcoder> doCreateSBCTranscoder() const = 0;
    virtual uint64_t doGetExpectedSBCDataSize() const = 0;
    virtual std::string doGetHash() const = 0;
    virtual std::shared_ptr<Music::ReplayGainPreparation> doPrepareReplayGain() const { return nullptr; }

    // 44.1 kHz, 16 blocks, joint stereo, SNR, 8 sub-bands, bit pool 52.
    const Music::SBC::Config sbcConfig_;
    // 2 channels at 44100 Hz.
    const Music::PCM::Config pcmConfig_;
};

}  // namespace Music
