#pragma once
// The ReplayGain stages of the audio chain, as interfaces.
//
// An analyser measures one PCM stream (cancellable) and answers a converter;
// the converter is then a PCM stream over a second stream of the same track
// that the caller sets as its `source`, with the gain applied to every byte
// read. Concrete analysers and converters derive from these.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/ClientCommon/Music/PCMInputStream.h"
#include "common/ClientCommon/Util/Task.h"

namespace Music {

// A PCM stream that reads its source and applies a gain to what it read.
// `read` answers the source's result unchanged (-1 without a source) after
// applying the gain to exactly the bytes read; `getOffset`, `getConfig` and
// `getExpectedSize` are the source's (0 and an all-zero configuration
// without one). The destructor closes and releases the source.
class ReplayGainConverter : public Music::PCM::InputStream {
public:
    ~ReplayGainConverter() override;

    bool open() override;
    void close() override;
    int64_t read(uint8_t* buffer, size_t length) override;
    uint64_t getOffset() override;
    Music::PCM::Config getConfig() const override;
    uint64_t getExpectedSize() const override;

    // Scales `length` bytes of interleaved 16-bit samples in place.
    virtual void applyGain(const Music::PCM::Config& config, uint8_t* buffer, size_t length) = 0;

    std::shared_ptr<Music::PCM::InputStream> source;
};

// Work started ahead of an analysis (a measurement queued before the track's
// upload), kept wanted while someone holds it. Opaque to its holders.
class ReplayGainPreparation {
public:
    virtual ~ReplayGainPreparation() = default;
};

class ReplayGainAnalyzer {
public:
    enum Error : int {
        kStreamFailed = 0,  // the stream did not open, a read failed, or there was none
        kCancelled = 1,
    };
    using AnalysisResult = KX::Result<std::shared_ptr<ReplayGainConverter>, Error>;

    virtual ~ReplayGainAnalyzer() = default;

    // Error kStreamFailed without a stream, else doAnalyze. `cancel` may be
    // empty.
    AnalysisResult analyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                           const KX::CancellationCallback& cancel);

protected:
    virtual AnalysisResult doAnalyze(const std::shared_ptr<Music::PCM::InputStream>& stream,
                                     const KX::CancellationCallback& cancel) = 0;
};

}  // namespace Music
