/*
 * Opens and measures a track file once in check(), then builds streams, gain analysers and
 * transcoders from the stored results. createIfValid() runs check() before the caller gets the
 * reader, and the const methods after that only read its members. The PCM length ties the parts
 * together: the announced SBC size is computed from it, and decoders made later are given it as
 * their expected length. A failed check returns early and leaves both sizes 0 and keptPCM_ null.
 */
#include "desktop/Music/Sources/KXTrackReader.h"

#include <cctype>

#include "common/ClientCommon/Music/EmptyReplayGain.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "common/ClientCommon/Music/StoredGainAnalyzer.h"
#include "desktop/KorvexMacToolkit/KXHash.h"
#include "desktop/Music/Sources/KXCoreSBCEncoder.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXMediaFile.h"
#include "desktop/Music/Sources/KXPCMDecoder.h"
#include "desktop/Music/Sources/KXSBCTranscoder.h"
#include "common/Logging/KXLog.h"

std::shared_ptr<KXTrackReader> KXTrackReader::createIfValid(const std::string& path,
                                                            std::shared_ptr<KXTrackReaderSettings> settings) {
    if (path.empty()) return nullptr;
    std::shared_ptr<KXTrackReader> reader(new KXTrackReader(path, std::move(settings)));
    reader->check();
    return reader;
}

KXTrackReader::KXTrackReader(const std::string& path, std::shared_ptr<KXTrackReaderSettings> settings)
    : settings_(std::move(settings)), path_(path) {}

// Compares the last four characters of the final path component, so "a/Song.M4P" gives ".m4p" and
// matches; a name shorter than four characters cannot.
bool KXTrackReader::hasProtectedExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    // tolower is undefined for negative values, which non-ASCII bytes become where char is signed;
    // hence the cast.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".m4p";
}

void KXTrackReader::check() {
    if (hasProtectedExtension(path_)) {
        error_ = kProtectedContent;
        lastError_ = "'" + path_ + "' is a protected track";
        return;
    }
    // One opening checks the file, measures its length from its packets,
    // hashes it and reads its tags; only a file whose packets do not tell the
    // length is decoded once to measure it.
    auto decoder = KXPCMDecoder::create(path_, pcmConfig_);
    // Asks the decoder for its state at the moment of the call, so it must run straight after the
    // step that failed.
    const auto refused = [&] {
        error_ = decoder->isProtected() ? kProtectedContent : kCannotDecode;
        lastError_ = decoder->isProtected() ? "'" + path_ + "' is a protected track" : decoder->lastError();
    };
    // Filled by the callback while probe() has the file open, so hash and tags come from the same
    // opening as the length.
    std::optional<std::string> hash;
    std::optional<Music::TrackMetadata> metadata;
    if (!decoder->probe([&](const KXMediaFile& file) {
            hash = KXHash::md5HashOfDescriptor(file.descriptor());
            metadata = KXLocalTrackMetadataProvider::metadataOf(file);
        }))
        return refused();
    // The 0 is only a placeholder: the test below looks at whether a length was found, so a probed
    // length of 0 does not cause a decode.
    uint64_t pcm = decoder->probedOutputLength().value_or(0);
    if (!decoder->probedOutputLength()) {
        if (!decoder->start()) return refused();
        pcm = decoder->expectedOutputLength();
        if (decoder->expectedOutputLengthFailed()) {
            error_ = kCannotDecode;
            lastError_ = decoder->lastError();
            return;
        }
        decoder->stop();
    }
    // Used only for its arithmetic. It takes the same sbcConfig_ as the later transcoder, so both
    // count alike: with a 512-byte input block, 1300 PCM bytes would make two blocks and the last
    // 276 add nothing.
    KXCoreSBCEncoder encoder;
    if (!encoder.startWithConfig(sbcConfig_)) {
        error_ = kCannotDecode;
        lastError_ = "the SBC encoder does not start";
        KXLogError("[KXTrackReader] %s", lastError_.c_str());
        return;
    }
    expectedPCMSize_ = pcm;
    expectedSize_ = encoder.outputLengthFromInputLength(pcm);
    hash_ = hash.value_or(std::string());
    metadata_ = std::move(metadata);
    // Streams may outlive the reader: what they call holds no reference to it.
    // The PCM is kept while ReplayGain is on and the file's gain is not kept.
    const std::string path = path_;
    const Music::PCM::Config config = pcmConfig_;
    const auto settings = settings_;
    keptPCM_ = KXKeptPCM::create(
        pcm,
        [path, config, pcm]() -> std::shared_ptr<Music::PCM::InputStream> {
            auto decoder = KXPCMDecoder::create(path, config);
            decoder->setExpectedOutputLength(pcm);
            return KXPCMInputStream::createPtr(decoder);
        },
        [path, settings] {
            // Looks up the switch, the cache and the file's version afresh on each call, so a gain
            // stored in the meantime, or a changed file, alters the answer.
            if (!settings || !settings->useReplay()) return false;
            const auto gains = settings->gainCache();
            const auto version = Music::TrackGainCache::versionOf(path);
            return gains && version && !gains->find(path, *version);
        });
}

// The plain decoder serves a reader without keptPCM_, such as one whose check failed.
std::shared_ptr<Music::PCM::InputStream> KXTrackReader::doCreatePCMStream() const {
    if (keptPCM_) return keptPCM_->createStream();
    auto decoder = KXPCMDecoder::create(path_, pcmConfig_);
    decoder->setExpectedOutputLength(expectedPCMSize_);
    return KXPCMInputStream::createPtr(decoder);
}

// The switch decides at this call; an analyser already made is not exchanged when it changes.
std::shared_ptr<Music::ReplayGainAnalyzer> KXTrackReader::doCreateReplayGainAnalizer() const {
    if (!settings_ || !settings_->useReplay()) return std::make_shared<Music::EmptyReplayGainAnalyzer>();
    if (auto gains = settings_->gainCache()) return Music::StoredGainAnalyzer::createPtr(path_, std::move(gains));
    return Music::MP3GainAnalizer::createPtr();
}

// Null when ReplayGain is off, where doCreateReplayGainAnalizer() gives an empty analyser instead.
std::shared_ptr<Music::ReplayGainPreparation> KXTrackReader::doPrepareReplayGain() const {
    if (!settings_ || !settings_->useReplay()) return nullptr;
    return Music::StoredGainAnalyzer::prepare(path_, settings_->gainCache(), [this] { return doCreatePCMStream(); });
}

// The transcoder is handed out unstarted; the proxy's open() starts it.
std::shared_ptr<Music::SBC::Transcoder> KXTrackReader::doCreateSBCTranscoder() const {
    return KXSBCTranscoderProxy::createPtr(KXSBCTranscoder::create(sbcConfig_));
}
