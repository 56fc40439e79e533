#pragma once
// The track reader of a local music file.
//
// Guarantees:
// - All checking happens once, when the reader is made: protected content
//   (encrypted or DRM streams, or a name ending in ".m4p" in any letter
//   case) is error 3; a file that cannot be opened, decoded or measured, or
//   with which the encoder does not start, is error 2. `lastError()` says
//   why in a sentence. A reader is immutable afterwards and may be used
//   from any thread.
// - The announced SBC size is the encoder's output for the PCM length the
//   reader measured, and every PCM stream the reader makes keeps to that
//   same length, so an SBC transcoder reading it yields exactly the
//   announced bytes or fails; never a shorter stream that looks complete.
// - The hash is the file's MD5 as 32 upper-case hex digits.
// - The ReplayGain switch is read each time an analyser is made. With it on,
//   a track's measured gain is kept in the settings' gain cache, so a file
//   is measured once in its life (Music::StoredGainAnalyzer);
//   prepareReplayGain() queues the measurement ahead of the upload.
// - A track whose gain is not kept yet is decoded once: the PCM its
//   measurement decodes is kept in memory (within KXKeptPCM's limit) and the
//   next stream the reader makes plays it back, byte for byte what a second
//   decoding gives (KXKeptPCM).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/ClientCommon/Music/TrackGainCache.h"
#include "common/ClientCommon/Music/TrackReader.h"
#include "desktop/Music/Sources/KXKeptPCM.h"

// Whether tracks get ReplayGain scaling, and where measured gains are kept
// (none: every upload measures its track).
class KXTrackReaderSettings {
public:
    virtual ~KXTrackReaderSettings() = default;
    virtual bool useReplay() = 0;
    virtual std::shared_ptr<Music::TrackGainCache> gainCache() { return nullptr; }
};

class KXTrackReader : public Music::TrackReader {
public:
    // Null for an empty path; otherwise a reader, whatever its error.
    static std::shared_ptr<KXTrackReader> createIfValid(const std::string& path,
                                                        std::shared_ptr<KXTrackReaderSettings> settings);

    int getError() const override { return error_; }
    const std::string& path() const { return path_; }
    // The measured PCM length (0 unless usable) and why the reader is not.
    uint64_t expectedPCMDataSize() const { return expectedPCMSize_; }
    const std::string& lastError() const { return lastError_; }
    // The title, artist, album and duration read when the file was checked
    // (KXLocalTrackMetadataProvider's reading of it); nothing when the file
    // could not be checked.
    std::optional<Music::TrackMetadata> metadata() const override { return metadata_; }

    // Whether a file name ends in ".m4p", in any letter case.
    static bool hasProtectedExtension(const std::string& path);

protected:
    std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override;
    std::shared_ptr<Music::ReplayGainAnalyzer> doCreateReplayGainAnalizer() const override;
    std::shared_ptr<Music::SBC::Transcoder> doCreateSBCTranscoder() const override;
    std::shared_ptr<Music::ReplayGainPreparation> doPrepareReplayGain() const override;
    uint64_t doGetExpectedSBCDataSize() const override { return expectedSize_; }
    std::string doGetHash() const override { return hash_; }

private:
    KXTrackReader(const std::string& path, std::shared_ptr<KXTrackReaderSettings> settings);
    void check();

    const std::shared_ptr<KXTrackReaderSettings> settings_;
    const std::string path_;
    int error_ = kNoError;
    uint64_t expectedSize_ = 0;
    uint64_t expectedPCMSize_ = 0;
    std::string hash_;
    std::string lastError_;
    std::optional<Music::TrackMetadata> metadata_;
    std::shared_ptr<KXKeptPCM> keptPCM_;
};
