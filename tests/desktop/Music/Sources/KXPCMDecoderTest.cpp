// PCM decoding of real files made by ffmpeg and sox in this run: the
// expected length against the decoded bytes for every format (encoder
// delay, priming and padding taken off), the content against ffmpeg's own
// decoding, and files that must not decode.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/Music/Sources/KXPCMDecoder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace {

struct Format {
    const char* name;
    const char* codec;  // for ffmpeg; "sox" when sox makes the file
    int rate;
    int channels;
    // Whether the file states its exact length (encoder delay and padding
    // recorded), so that the decoded length is the tone's own length.
    bool exact;
};

const Format kFormats[] = {
    {"tone.mp3", "libmp3lame", 44100, 2, true},   {"mono22.mp3", "libmp3lame", 22050, 1, true},
    {"tone.m4a", "aac", 44100, 2, true},          {"mono48.m4a", "aac", 48000, 1, true},
    {"alac.m4a", "alac", 44100, 2, true},         {"alac48.m4a", "alac", 48000, 2, true},
    {"tone.wav", "pcm_s16le", 44100, 2, true},    {"mono48.wav", "pcm_s16le", 48000, 1, true},
    {"float22.wav", "pcm_f32le", 22050, 2, true}, {"sox.mp3", "sox", 44100, 2, false},
    {"sox.wav", "sox", 22050, 1, true},           {"adts.aac", "aac", 44100, 2, false},
    {"alac.caf", "alac", 44100, 2, true},
};
constexpr double kSeconds = 2.5;

class PCMDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new std::string(testsupport::makeTempDir("decoder"));
        for (const Format& f : kFormats) {
            const std::string path = *folder_ + "/" + f.name;
            if (std::string(f.codec) == "sox") {
                ASSERT_EQ(audiotest::run({"sox", "-n", "-r", std::to_string(f.rate), "-c", std::to_string(f.channels),
                                          path, "synth", std::to_string(kSeconds), "sine", "440", "vol", "0.5"}),
                          0)
                    << f.name;
            } else {
                ASSERT_TRUE(audiotest::makeTone(path, kSeconds, f.rate, f.channels, f.codec)) << f.name;
            }
        }
    }
    static std::string path(const std::string& name) { return *folder_ + "/" + name; }

    // Every byte of a started decoder, read in pieces of `piece` bytes.
    static int64_t decodeAll(KXPCMDecoder& d, size_t piece, std::vector<uint8_t>& out) {
        std::vector<uint8_t> buffer(piece);
        for (;;) {
            const int64_t n = d.decode(buffer.data(), piece);
            if (n <= 0) return n;
            out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        }
    }

    static std::string* folder_;
};
std::string* PCMDecoderTest::folder_ = nullptr;

int16_t sampleAt(const std::vector<uint8_t>& pcm, size_t i) {
    return int16_t(uint16_t(pcm[2 * i] | (pcm[2 * i + 1] << 8)));
}

double rms(const std::vector<uint8_t>& pcm, int channel) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = size_t(channel); i < pcm.size() / 2; i += 2, ++n)
        sum += double(sampleAt(pcm, i)) * sampleAt(pcm, i);
    return n ? std::sqrt(sum / double(n)) : 0;
}

TEST_F(PCMDecoderTest, EveryFormatDecodesToExactlyItsExpectedLength) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        auto decoder = KXPCMDecoder::create(path(f.name));
        ASSERT_TRUE(decoder->start()) << decoder->lastError();
        const uint64_t expected = decoder->expectedOutputLength();
        EXPECT_FALSE(decoder->expectedOutputLengthFailed());
        EXPECT_EQ(expected % 4, 0u);
        if (f.exact) {
            // The tone's own length at 44.1 kHz: no encoder delay, priming or padding.
            EXPECT_EQ(expected, uint64_t(std::ceil(kSeconds * 44100)) * 4);
        } else {
            EXPECT_GE(expected, uint64_t(kSeconds * 44100) * 4);
        }
        // Odd read sizes on purpose: the length must not depend on them.
        for (size_t piece : {size_t(65536), size_t(4099)}) {
            std::vector<uint8_t> pcm;
            ASSERT_EQ(decodeAll(*decoder, piece, pcm), 0);
            EXPECT_EQ(pcm.size(), expected);
            EXPECT_EQ(decoder->currentOutputLength(), expected);
            ASSERT_TRUE(decoder->start());  // restarts from the beginning
        }
        decoder->stop();
        EXPECT_FALSE(decoder->isStarted());
        EXPECT_EQ(decoder->currentOutputLength(), 0u);
    }
}

TEST_F(PCMDecoderTest, ContentMatchesFfmpegsDecoding) {
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        auto decoder = KXPCMDecoder::create(path(f.name));
        ASSERT_TRUE(decoder->start());
        std::vector<uint8_t> ours;
        ASSERT_EQ(decodeAll(*decoder, 32768, ours), 0);
        // Mono is compared with ffmpeg's mono decoding on each side: the copy to
        // two channels must keep the file's level (ffmpeg's own mix lowers it).
        const std::vector<uint8_t> reference = audiotest::ffmpegPCM(path(f.name), f.channels);
        ASSERT_GT(reference.size(), 44100u);
        const size_t frames = std::min(ours.size() / 4, reference.size() / (2 * size_t(f.channels)));
        int worst = 0;
        for (size_t i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                worst = std::max(worst, std::abs(int(sampleAt(ours, 2 * i + size_t(c))) -
                                                 int(sampleAt(reference, f.channels == 1 ? i : 2 * i + size_t(c)))));
        EXPECT_LE(worst, 1);
        if (f.channels == 2 && std::string(f.codec) != "sox") {
            // Left (440 Hz at 0.5) is twice the right (660 Hz at 0.25): order kept.
            EXPECT_NEAR(rms(ours, 0) / rms(ours, 1), 2.0, 0.1);
        } else {
            EXPECT_NEAR(rms(ours, 0) / rms(ours, 1), 1.0, 0.01);  // mono on both sides
        }
    }
}

TEST_F(PCMDecoderTest, ExpectedLengthOfAFrameCount) {
    // 1000 frames at 22050 Hz: ceil(1000 x 44100 / 22050) x 4 bytes.
    const std::string file = testsupport::makeTempDir("frames") + "/1000.wav";
    ASSERT_EQ(audiotest::run({"sox", "-r", "22050", "-c", "2", "-n", file, "synth", "1000s", "sine", "440"}), 0);
    auto decoder = KXPCMDecoder::create(file);
    ASSERT_TRUE(decoder->start());
    EXPECT_EQ(decoder->expectedOutputLength(), 8000u);
    std::vector<uint8_t> pcm;
    EXPECT_EQ(decodeAll(*decoder, 3000, pcm), 0);
    EXPECT_EQ(pcm.size(), 8000u);
    // Reading past the end keeps answering 0.
    EXPECT_EQ(decoder->decode(pcm.data(), 16), 0);
}

TEST_F(PCMDecoderTest, DataEndingShortFailsInsteadOfEnding) {
    // The reader's measured length of a file that has since lost its end.
    auto decoder = KXPCMDecoder::create(path("tone.wav"));
    ASSERT_TRUE(decoder->start());
    const uint64_t full = decoder->expectedOutputLength();
    const std::vector<std::pair<uint64_t, bool>> cases = {
        {full + 4, true},    // one frame short: completed with silence
        {full + 8, false},   // two frames short: a failure
        {full * 2, false},   // half missing
        {full - 1000, true}  // more data than announced: cut
    };
    for (const auto& [announced, succeeds] : cases) {
        SCOPED_TRACE(announced);
        auto d = KXPCMDecoder::create(path("tone.wav"));
        d->setExpectedOutputLength(announced);
        ASSERT_TRUE(d->start());
        std::vector<uint8_t> pcm;
        const int64_t last = decodeAll(*d, 10000, pcm);
        if (succeeds) {
            EXPECT_EQ(last, 0);
            EXPECT_EQ(pcm.size(), announced);
            if (announced > full) {
                EXPECT_EQ(sampleAt(pcm, pcm.size() / 2 - 1), 0);
            }
        } else {
            EXPECT_EQ(last, -1);
            EXPECT_LT(pcm.size(), announced);
            EXPECT_NE(d->lastError().find("ends early"), std::string::npos) << d->lastError();
            std::vector<uint8_t> more(64);
            EXPECT_EQ(d->decode(more.data(), more.size()), -1);  // stays failed
        }
    }
}

TEST_F(PCMDecoderTest, NotStartedAndStreamWrapper) {
    auto decoder = KXPCMDecoder::create(path("tone.mp3"));
    uint8_t buffer[16];
    EXPECT_EQ(decoder->decode(buffer, sizeof buffer), -1);
    EXPECT_FALSE(decoder->decodeWithSize(16).has_value());
    EXPECT_EQ(decoder->expectedOutputLength(), 0u);

    EXPECT_EQ(KXPCMInputStream::createPtr(nullptr), nullptr);
    auto stream = KXPCMInputStream::createPtr(decoder);
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(stream->getConfig().numChannels, 2);
    EXPECT_EQ(stream->getConfig().sampleRate, 44100u);
    EXPECT_EQ(stream->getExpectedSize(), uint64_t(kSeconds * 44100) * 4);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 16);
    EXPECT_EQ(stream->getOffset(), 16u);
    stream->close();
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
}

TEST_F(PCMDecoderTest, RefusesWhatItCannotDecode) {
    const std::string dir = testsupport::makeTempDir("bad");
    testsupport::writeFile(dir + "/empty.m4a", "");
    testsupport::writeFile(dir + "/text.mp3", std::string(5000, 'x'));
    ASSERT_EQ(audiotest::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=red:s=32x32",
                              "-frames:v", "1", dir + "/cover.jpg"}),
              0);
    ASSERT_TRUE(audiotest::makeTone(dir + "/tone.flac", 1, 44100, 2, "flac"));
    ASSERT_TRUE(audiotest::makeTone(dir + "/big-endian.aiff", 1, 44100, 2, "pcm_s16be"));
    ASSERT_TRUE(audiotest::makeTone(dir + "/tone.ogg", 1, 44100, 2, "libvorbis"));
    ::mkfifo((dir + "/fifo.mp3").c_str(), 0600);
    const std::map<std::string, std::string> cases = {
        {"missing.mp3", "cannot open"},     {"empty.m4a", "empty"},
        {"text.mp3", "not an audio file"},  {"cover.jpg", "not an audio file"},
        {"tone.flac", "not an audio file"}, {"big-endian.aiff", "unsupported format"},
        {"tone.ogg", "not an audio file"},  {"fifo.mp3", "not a regular file"},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        auto decoder = KXPCMDecoder::create(dir + "/" + name);
        EXPECT_FALSE(decoder->start());
        EXPECT_FALSE(decoder->isStarted());
        EXPECT_NE(decoder->lastError().find(why), std::string::npos) << decoder->lastError();
    }
    EXPECT_FALSE(KXPCMDecoder::create(dir)->start());
}

// The audio chain's failures are error records of the client's log (the
// service channel), as every other error of the music code; none reaches the
// system log.
TEST_F(PCMDecoderTest, FailuresAreRecordedInTheErrorLog) {
    auto service = std::make_shared<KX::Log::RecordingLogSink>();
    auto system = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink serviceSink(KX::Log::Channel::Service, service);
    KX::Log::ScopedSink systemSink(KX::Log::Channel::System, system);
    const std::string dir = testsupport::makeTempDir("logged");
    testsupport::writeFile(dir + "/text.mp3", std::string(5000, 'x'));

    auto decoder = KXPCMDecoder::create(dir + "/text.mp3");
    EXPECT_FALSE(decoder->start());
    uint8_t buffer[16];
    EXPECT_EQ(decoder->decode(buffer, sizeof buffer), -1);
    auto stream = KXPCMInputStream::createPtr(decoder);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);

    std::vector<std::string> errors;
    for (const auto& record : service->records())
        if (record.level == LogLevelError) errors.push_back(record.text);
    const auto logged = [&](const std::string& part) {
        for (const auto& text : errors)
            if (text.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(logged("not an audio file")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(logged("decoding: not started")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(logged("Failed to read PCM data")) << ::testing::PrintToString(errors);
    EXPECT_TRUE(system->records().empty()) << system->records().front().text;
}

// An MP3 file that changes from 44.1 kHz to 22.05 kHz (or 48 kHz) half-way:
// each part is converted to 44.1 kHz, and the whole decodes to exactly the
// length measured at the start, about the two parts' own length.
TEST_F(PCMDecoderTest, ASampleRateChangeMidStreamKeepsTheMeasuredLength) {
    const std::string dir = testsupport::makeTempDir("ratechange");
    for (const int second : {22050, 48000}) {
        SCOPED_TRACE(second);
        const std::string file = dir + "/to" + std::to_string(second) + ".mp3";
        ASSERT_TRUE(audiotest::makeRateChangingMP3(file, 3, 44100, second));
        auto decoder = KXPCMDecoder::create(file);
        ASSERT_TRUE(decoder->start()) << decoder->lastError();
        const uint64_t expected = decoder->expectedOutputLength();
        ASSERT_FALSE(decoder->expectedOutputLengthFailed());
        EXPECT_NEAR(double(expected) / 4 / 44100, 6.0, 0.1);
        std::vector<uint8_t> pcm;
        EXPECT_EQ(decodeAll(*decoder, 65536, pcm), 0) << decoder->lastError();
        EXPECT_EQ(pcm.size(), expected);
        // The second part is the tone at its own pitch and level, not a part
        // played at the wrong speed: about as loud as the first.
        const size_t half = pcm.size() / 2 & ~size_t(3);
        const std::vector<uint8_t> first(pcm.begin(), pcm.begin() + long(half)),
            rest(pcm.begin() + long(half), pcm.end());
        EXPECT_NEAR(rms(rest, 0) / rms(first, 0), 1.0, 0.1);
    }
}

TEST_F(PCMDecoderTest, TruncatedFilesDoNotStart) {
    const std::string dir = testsupport::makeTempDir("truncated");
    for (const char* name : {"tone.mp3", "tone.m4a", "tone.wav", "alac.m4a"}) {
        SCOPED_TRACE(name);
        const std::string whole = testsupport::readFile(path(name));
        testsupport::writeFile(dir + "/" + name, whole.substr(0, whole.size() / 2));
        auto decoder = KXPCMDecoder::create(dir + "/" + name);
        EXPECT_FALSE(decoder->start());
        EXPECT_FALSE(decoder->lastError().empty());
    }
}

}  // namespace
