// The transcoder stream: a PCM stream read as an SBC stream of known size,
// checked with the reference decoder; failures of the source; the encoder
// front end's sizes and configuration; the sbc-encode tool.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "desktop/Music/Sources/KXCoreSBCAPI.h"
#include "desktop/Music/Sources/KXCoreSBCEncoder.h"
#include "desktop/Music/Sources/KXSBCTranscoder.h"
#include "tests/common/CoreSBC/src/SbcTestSignals.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolOutputChecks.h"
#include "tests/support/ToolRun.h"

namespace {

using testsupport::writeFile;

// PCM from memory, delivered in pieces of at most `chunk` bytes; fails
// (-1) on read number `failOnRead` when set.
class MemoryPCMStream : public Music::PCM::InputStream {
public:
    explicit MemoryPCMStream(std::vector<uint8_t> data, size_t chunk = 1 << 20, int failOnRead = 0)
        : data_(std::move(data)), chunk_(chunk), failOnRead_(failOnRead) {}
    bool open() override {
        ++opens;
        open_ = true;
        pos_ = 0;
        reads_ = 0;
        return true;
    }
    void close() override { open_ = false; }
    int64_t read(uint8_t* buffer, size_t length) override {
        if (!open_) return -1;
        if (++reads_ == failOnRead_) return -1;
        size_t n = std::min({length, chunk_, data_.size() - pos_});
        if (n) std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return int64_t(n);
    }
    uint64_t getOffset() override { return pos_; }
    Music::PCM::Config getConfig() const override { return {2, 44100}; }
    uint64_t getExpectedSize() const override { return expected ? *expected : data_.size(); }
    int opens = 0;
    std::optional<uint64_t> expected;  // the size the stream states, when not its own

private:
    std::vector<uint8_t> data_;
    size_t chunk_, pos_ = 0;
    int failOnRead_;
    int reads_ = 0;
    bool open_ = false;
};

std::shared_ptr<KXSBCTranscoderProxy> makeStream(std::shared_ptr<Music::PCM::InputStream> source,
                                                 const Music::SBC::Config& c = Music::SBC::Config()) {
    auto proxy = KXSBCTranscoderProxy::createPtr(KXSBCTranscoder::create(c));
    proxy->source = std::move(source);
    return proxy;
}

// Reads the whole stream in pieces of `piece` bytes; -1 stops.
int64_t readAll(KX::InputStream& s, size_t piece, std::vector<uint8_t>& out) {
    std::vector<uint8_t> buf(piece);
    for (;;) {
        const int64_t n = s.read(buf.data(), buf.size());
        if (n <= 0) return n;
        EXPECT_LE(size_t(n), piece);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
}

}  // namespace

// Any PCM length and any read size give floor(length / 512) frames of 117
// bytes, the same bytes however they are read, accepted by the reference
// decoder.
TEST(SBCTranscoder, StreamSizeAndContentForAnyLengthAndReadSize) {
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 300));
    std::vector<uint8_t> whole;
    {
        auto s = makeStream(std::make_shared<MemoryPCMStream>(pcm));
        ASSERT_TRUE(s->open());
        ASSERT_EQ(0, readAll(*s, 1 << 20, whole));
        EXPECT_EQ(whole.size(), s->getOffset());
    }
    ASSERT_EQ(300u * 117, whole.size());
    const auto decoded = sbctest::referenceDecode(whole);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(300u, decoded.frames);

    const struct {
        size_t length, piece, sourceChunk;
    } cases[] = {{0, 100, 4096},           {1, 100, 4096},
                 {511, 117, 4096},         {512, 117, 4096},
                 {1000, 4096, 4096},       {1023, 50, 7},
                 {40000, 1, 333},          {65537, 117 * 3, 65536},
                 {pcm.size(), 50, 1000},   {pcm.size() - 1, 40961, 32768},
                 {pcm.size(), 100000, 511}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.piece) + "/" + std::to_string(c.sourceChunk));
        std::vector<uint8_t> part(pcm.begin(), pcm.begin() + c.length), out;
        auto s = makeStream(std::make_shared<MemoryPCMStream>(part, c.sourceChunk));
        ASSERT_TRUE(s->open());
        ASSERT_EQ(0, readAll(*s, c.piece, out));
        ASSERT_EQ(c.length / 512 * 117, out.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), whole.begin()));
    }
}

namespace {

// One encoder over every frame in order, a frame a call: the bytes the
// encoder must give however its buffers are cut and parted.
std::vector<uint8_t> oneFrameAtATime(const std::vector<uint8_t>& pcm) {
    KXCoreSBCAPI api;
    EXPECT_EQ(api.init(Music::SBC::Config()), 0u);
    std::vector<uint8_t> out;
    const size_t block = api.getInputBlockSize();
    for (size_t at = 0; at + block <= pcm.size(); at += block) {
        size_t consumed = 0, produced = 0;
        const uint8_t* frame = nullptr;
        api.encode(pcm.data() + at, block, consumed, frame, produced);
        EXPECT_EQ(consumed, block);
        if (frame) out.insert(out.end(), frame, frame + produced);
    }
    return out;
}

}  // namespace

// Buffers of every size about the parts' sizes, from one frame to the
// whole track, give the bytes of one encoder taking a frame at a time.
TEST(SBCEncoderParts, AnyCutGivesTheBytesOfOneEncoder) {
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 3000, 7));
    const std::vector<uint8_t> expected = oneFrameAtATime(pcm);
    ASSERT_EQ(expected.size(), 3000u * 117);
    for (const size_t frames : {size_t(1), size_t(127), size_t(128), size_t(129), size_t(255), size_t(256), size_t(513),
                                size_t(1024), size_t(2999), size_t(3000)}) {
        SCOPED_TRACE(frames);
        KXCoreSBCEncoder encoder;
        ASSERT_TRUE(encoder.startWithConfig(Music::SBC::Config()));
        std::vector<uint8_t> out;
        for (size_t at = 0, processed = 1; at < pcm.size() && processed > 0; at += processed) {
            // A few bytes of the next frame ride along, as a stream's reads leave them.
            const size_t n = std::min(frames * 512 + 100, pcm.size() - at);
            ASSERT_TRUE(encoder.encode(pcm.data() + at, n, processed, out));
            EXPECT_EQ(processed, n / 512 * 512);
        }
        EXPECT_TRUE(out == expected);
    }
}

TEST(SBCTranscoder, ShortReadsContinueTheFrame) {
    auto s = makeStream(std::make_shared<MemoryPCMStream>(std::vector<uint8_t>(1000, 3)));
    ASSERT_TRUE(s->open());
    uint8_t buf[200];
    EXPECT_EQ(50, s->read(buf, 50));
    EXPECT_EQ(0x9C, buf[0]);
    EXPECT_EQ(67, s->read(buf, 200));
    EXPECT_EQ(0, s->read(buf, 200));
    EXPECT_EQ(117u, s->getOffset());
}

TEST(SBCTranscoder, SourceFailureFailsTheStreamForGood) {
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 200));
    auto source = std::make_shared<MemoryPCMStream>(pcm, 8192, 2);
    auto s = makeStream(source);
    ASSERT_TRUE(s->open());
    uint8_t buf[117];
    EXPECT_EQ(117, s->read(buf, sizeof buf));  // first frames come from the first read
    int64_t n = 0;
    while ((n = s->read(buf, sizeof buf)) > 0) {
    }
    EXPECT_EQ(-1, n);
    // Never a clean end after a failure, even if the source would go on.
    EXPECT_EQ(-1, s->read(buf, sizeof buf));
    EXPECT_EQ(-1, s->read(buf, sizeof buf));
    // Reopening restarts the stream from the first frame.
    ASSERT_TRUE(s->open());
    EXPECT_EQ(2, source->opens);
    EXPECT_EQ(117, s->read(buf, sizeof buf));
    EXPECT_EQ(117u, s->getOffset());
}

// The stream keeps to the announced size, the output length of what the
// source says it will deliver. A source that ends a whole block (512 bytes)
// or more short fails the stream (a track cut short is never uploaded as
// complete); one that ends less than a block short gets its last frame
// completed with silence; PCM beyond the stated size is not encoded. A
// source that states no size (0) is read to its end.
TEST(SBCTranscoder, StreamKeepsToTheAnnouncedSize) {
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 21));
    const size_t frames20 = 512 * 20;
    const struct {
        size_t length;      // PCM bytes the source delivers
        uint64_t expected;  // PCM bytes it says it will deliver
        int64_t last;       // the read that ends the stream: 0 or -1
        size_t frames;      // SBC frames encoded before it
    } cases[] = {
        {frames20, 512 * 25, -1, 20},
        {frames20, 512 * 21, -1, 20},
        {frames20 + 100, 512 * 21 + 100, -1, 20},
        {frames20 + 100, 512 * 21 + 50, 0, 21},  // 462 bytes short: completed
        {frames20, 512 * 21 - 1, 0, 20},
        {frames20, 512 * 20, 0, 20},
        {frames20, 512 * 10 + 100, 0, 10},
        {frames20, 300, 0, 0},
        {frames20, 0, 0, 20},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t(50), size_t(1) << 20}) {
            SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.expected) + "/" + std::to_string(piece));
            auto source =
                std::make_shared<MemoryPCMStream>(std::vector<uint8_t>(pcm.begin(), pcm.begin() + c.length), 4096);
            source->expected = c.expected;
            auto s = makeStream(source);
            ASSERT_TRUE(s->open());
            std::vector<uint8_t> out;
            EXPECT_EQ(c.last, readAll(*s, piece, out));
            uint8_t buf[117];
            EXPECT_EQ(c.last, s->read(buf, sizeof buf));  // and it stays so
            if (c.last < 0) {
                EXPECT_LE(out.size(), c.frames * 117);  // the failing read delivers nothing
                continue;
            }
            ASSERT_EQ(c.frames * 117, out.size());
            const auto decoded = sbctest::referenceDecode(out);
            EXPECT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(c.frames, decoded.frames);
        }
    }
}

TEST(SBCTranscoder, ProxyNeedsATranscoderAndAnOpenableSource) {
    EXPECT_EQ(nullptr, KXSBCTranscoderProxy::createPtr(nullptr));
    auto s = makeStream(nullptr);
    EXPECT_FALSE(s->open());
    uint8_t buf[4];
    EXPECT_EQ(-1, s->read(buf, sizeof buf));
    // Reading without opening (not started) fails instead of ending.
    auto t = makeStream(std::make_shared<MemoryPCMStream>(std::vector<uint8_t>(4096)));
    EXPECT_EQ(-1, t->read(buf, sizeof buf));
    // An encoder that cannot start (a bit pool above the mono limit of 128,
    // which the frame packer would refuse): the proxy closes and refuses, and
    // reading fails rather than ending.
    Music::SBC::Config bad;
    bad.channelMode = 0;
    bad.bitPool = 200;
    auto source = std::make_shared<MemoryPCMStream>(std::vector<uint8_t>(4096));
    auto u = makeStream(source, bad);
    EXPECT_FALSE(u->open());
    EXPECT_FALSE(u->transcoder()->isStarted());
    EXPECT_EQ(1, source->opens);
    EXPECT_EQ(-1, u->read(buf, sizeof buf));
}

TEST(SBCEncoderFrontEnd, BlockSizesAndConfiguration) {
    KXCoreSBCEncoder encoder;
    EXPECT_EQ(0u, encoder.outputLengthFromInputLength(1023));
    EXPECT_FALSE(encoder.encodeDataProcessedLength(std::vector<uint8_t>(512), nullptr).has_value());
    ASSERT_TRUE(encoder.startWithConfig(Music::SBC::Config()));
    EXPECT_EQ(117u, encoder.outputLengthFromInputLength(1023));
    EXPECT_EQ(234u, encoder.outputLengthFromInputLength(1024));
    EXPECT_EQ(0u, encoder.inputBlockSize());

    size_t processed = 0;
    auto out = encoder.encodeDataProcessedLength(std::vector<uint8_t>(512 * 12 + 100), &processed);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(512u * 12, processed);
    EXPECT_EQ(117u * 12, out->size());

    // Frequency index 3 is 48 kHz; out-of-range indices fall back to 44.1 kHz
    // and 16 blocks. The header's first byte after the sync word tells.
    const struct {
        int frequency, blocks;
        uint8_t header;
    } cases[] = {{3, 3, 0xFF}, {7, 3, 0xBF}, {0, 0, 0x0F}, {2, 9, 0xBF}};
    for (const auto& c : cases) {
        Music::SBC::Config cfg;
        cfg.frequency = c.frequency;
        cfg.blocks = c.blocks;
        KXCoreSBCEncoder e;
        ASSERT_TRUE(e.startWithConfig(cfg));
        auto frame = e.encodeDataProcessedLength(std::vector<uint8_t>(512), &processed);
        ASSERT_TRUE(frame && frame->size() >= 2);
        EXPECT_EQ(c.header, (*frame)[1]) << c.frequency << "/" << c.blocks;
    }

    // Channel modes outside 0..3 encode as stereo, and the predicted sizes
    // follow what is encoded.
    for (int mode : {2, 7, -1}) {
        Music::SBC::Config cfg;
        cfg.channelMode = mode;
        KXCoreSBCEncoder e;
        ASSERT_TRUE(e.startWithConfig(cfg));
        auto frame = e.encodeDataProcessedLength(std::vector<uint8_t>(512), &processed);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(e.outputLengthFromInputLength(512), frame->size()) << mode;
        EXPECT_EQ(116u, frame->size()) << mode;
        EXPECT_EQ(2, ((*frame)[1] >> 2) & 3) << mode;
    }
    // Bit pools beyond what a frame can carry do not start the encoder.
    const struct {
        int mode, bitPool;
        bool starts;
    } pools[] = {{0, 128, true}, {0, 129, false}, {1, 129, false}, {2, 255, true}, {3, 255, true}};
    for (const auto& p : pools) {
        Music::SBC::Config cfg;
        cfg.channelMode = p.mode;
        cfg.bitPool = uint8_t(p.bitPool);
        KXCoreSBCEncoder e;
        EXPECT_EQ(p.starts, e.startWithConfig(cfg)) << p.mode << "/" << p.bitPool;
        EXPECT_EQ(p.starts, e.isStarted());
        EXPECT_EQ(p.starts, e.outputLengthFromInputLength(4096) > 0);
    }

    KXCoreSBCAPI api;
    ASSERT_EQ(0u, api.init(Music::SBC::Config()));
    EXPECT_EQ(5120u, api.getInputBufferSize());
    EXPECT_EQ(512u, api.getInputBlockSize());
    EXPECT_EQ(117u, api.getOutputBlockSize());
    api.reset();
    EXPECT_EQ(0u, api.getInputBufferSize());
}

namespace {

// Runs sbc-encode with ARGS, its standard error kept in ERRORS. With a
// FILESIZELIMIT no file it writes may grow beyond that many bytes: the write
// that would fails (EFBIG), as on a disk that fills up during the run.
int runTool(const std::vector<std::string>& args, std::string* errors = nullptr, rlim_t fileSizeLimit = RLIM_INFINITY) {
    const testsupport::ToolRun run = testsupport::runTool("sbc-encode", args, fileSizeLimit);
    if (errors) *errors = run.err;
    return run.status;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> wavHeader(uint32_t dataBytes, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> h;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        h.push_back(uint8_t(v));
        h.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(t[i]));
    };
    tag("RIFF");
    u32(36 + 10 + dataBytes);
    tag("WAVE");
    tag("LIST");
    u32(2);
    u16(0);  // a chunk to skip
    tag("fmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    tag("data");
    u32(dataBytes);
    return h;
}

}  // namespace

TEST(SbcEncodeTool, HelpAndUsage) {
    const testsupport::ToolRun help = testsupport::runTool("sbc-encode", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: sbc-encode INPUT OUTPUT"), std::string::npos) << help.out;
    std::string errors;
    EXPECT_EQ(2, runTool({}, &errors));
    EXPECT_NE(errors.find("usage: sbc-encode INPUT OUTPUT"), std::string::npos) << errors;
}

TEST(SbcEncodeTool, EncodesRawAndWavAndRefusesBadInput) {
    const std::string dir = testsupport::makeTempDir("tool");
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 40 + 77));
    writeFile(dir + "/in.raw", pcm);
    ASSERT_EQ(0, runTool({dir + "/in.raw", dir + "/raw.sbc"}));
    const std::vector<uint8_t> raw = readFile(dir + "/raw.sbc");
    EXPECT_EQ(pcm.size() / 512 * 117, raw.size());
    EXPECT_TRUE(sbctest::referenceDecode(raw).ok);

    std::vector<uint8_t> wav = wavHeader(uint32_t(pcm.size()), 2, 44100, 16);
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    writeFile(dir + "/in.wav", wav);
    ASSERT_EQ(0, runTool({dir + "/in.wav", dir + "/wav.sbc"}));
    EXPECT_EQ(raw, readFile(dir + "/wav.sbc"));  // the header is not audio

    std::string errors;
    std::vector<uint8_t> mono = wavHeader(1024, 1, 44100, 16);
    mono.resize(mono.size() + 1024);
    writeFile(dir + "/mono.wav", mono);
    EXPECT_EQ(1, runTool({dir + "/mono.wav", dir + "/mono.sbc"}, &errors));
    EXPECT_NE(std::string::npos, errors.find("unsupported WAV format")) << errors;
    EXPECT_TRUE(readFile(dir + "/mono.sbc").empty());

    std::vector<uint8_t> truncated(wav.begin(), wav.begin() + 20);
    writeFile(dir + "/trunc.wav", truncated);
    EXPECT_EQ(1, runTool({dir + "/trunc.wav", dir + "/t.sbc"}, &errors));
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(1, runTool({dir + "/missing.raw", dir + "/m.sbc"}, &errors));
    EXPECT_NE(std::string::npos, errors.find("cannot open input")) << errors;
    EXPECT_EQ(2, runTool({dir + "/in.raw"}, &errors));
    EXPECT_NE(std::string::npos, errors.find("usage")) << errors;
    // A FIFO without a writer is refused at once, not waited on.
    ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
    EXPECT_EQ(1, runTool({dir + "/fifo", dir + "/f.sbc"}, &errors));
    EXPECT_NE(std::string::npos, errors.find("is not a regular file")) << errors;
}

// An input with less audio than one frame would encode to an empty stream:
// it is refused, and an existing output is kept.
TEST(SbcEncodeTool, RefusesAnInputWithoutAFramesAudio) {
    const std::string dir = testsupport::makeTempDir("tool-short");
    const std::vector<uint8_t> previous = {'k', 'e', 'e', 'p'};
    std::vector<uint8_t> shortWav = wavHeader(511, 2, 44100, 16);
    shortWav.resize(shortWav.size() + 511);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"empty.raw", {}, "0 bytes of PCM"},
        {"three.raw", {1, 2, 3}, "3 bytes of PCM"},
        {"short.raw", std::vector<uint8_t>(511, 7), "511 bytes of PCM"},
        {"short.wav", shortWav, "511 bytes of PCM"},
        {"empty.wav", wavHeader(0, 2, 44100, 16), "0 bytes of PCM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/" + c.name, c.bytes);
        writeFile(dir + "/out.sbc", previous);
        std::string errors;
        EXPECT_EQ(1, runTool({dir + "/" + c.name, dir + "/out.sbc"}, &errors));
        EXPECT_NE(std::string::npos, errors.find("no audio to encode")) << errors;
        EXPECT_NE(std::string::npos, errors.find(c.message)) << errors;
        EXPECT_EQ(previous, readFile(dir + "/out.sbc"));
    }
    // One frame's worth is encoded.
    writeFile(dir + "/one.raw", std::vector<uint8_t>(512, 7));
    ASSERT_EQ(0, runTool({dir + "/one.raw", dir + "/one.sbc"}));
    EXPECT_EQ(117u, readFile(dir + "/one.sbc").size());
}

// A WAV file whose data chunk says more than the file holds is encoded as
// far as it goes, and said, unless its size is a streamed header's (0 or
// 0xFFFFFFFF); a RIFF file of another form (a video) is refused, not encoded
// as raw PCM header and all.
TEST(SbcEncodeTool, CutWavIsSaidAndOtherRiffFormsRefused) {
    const std::string dir = testsupport::makeTempDir("tool-cut");
    const std::vector<uint8_t> previous = {'k', 'e', 'e', 'p'};
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(1000 / 4));  // 1,000 bytes
    auto withData = [&](std::vector<uint8_t> bytes) {
        bytes.insert(bytes.end(), pcm.begin(), pcm.end());
        return bytes;
    };
    std::vector<uint8_t> avi = withData(wavHeader(uint32_t(pcm.size()), 2, 44100, 16));
    std::copy_n("AVI ", 4, avi.begin() + 8);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int status;
        const char* said;  // in standard error; "" for nothing said
    } cases[] = {
        {"cut.wav", withData(wavHeader(1000000, 2, 44100, 16)), 0,
         "is cut short: its data chunk says 1000000 bytes, the file holds 1000"},
        {"streamed.wav", withData(wavHeader(0xFFFFFFFF, 2, 44100, 16)), 0, ""},
        {"video.avi", avi, 1, "a RIFF file of form \"AVI \", not a WAV file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/" + c.name, c.bytes);
        writeFile(dir + "/out.sbc", previous);
        std::string errors;
        EXPECT_EQ(c.status, runTool({dir + "/" + c.name, dir + "/out.sbc"}, &errors)) << errors;
        if (*c.said)
            EXPECT_NE(std::string::npos, errors.find(c.said)) << errors;
        else
            EXPECT_EQ("", errors);
        // What the file holds: one frame of its 1,000 bytes; a refused input keeps the output.
        EXPECT_EQ(c.status == 0 ? 117u : previous.size(), readFile(dir + "/out.sbc").size());
    }
}

namespace {

// The bytes of the WAV forms that writers make, built here.
using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes text(const char* word) { return Bytes(word, word + std::strlen(word)); }
Bytes le(uint64_t value, int bytes) {
    Bytes out;
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
    return out;
}
Bytes be(uint64_t value, int bytes) {
    Bytes out = le(value, bytes);
    std::reverse(out.begin(), out.end());
    return out;
}
// A chunk as a WAV file holds it: with a pad byte after an odd body unless
// told otherwise, and with SIZE in its header unless told otherwise.
Bytes chunk(const char* id, const Bytes& body, bool pad = true, std::optional<uint64_t> size = std::nullopt) {
    Bytes out = text(id) + le(size.value_or(body.size()), 4) + body;
    if (pad && body.size() % 2) out.push_back(0);
    return out;
}
Bytes riff(const Bytes& chunks) { return text("RIFF") + le(4 + chunks.size(), 4) + text("WAVE") + chunks; }

// 16-bit stereo PCM at 44100 Hz: the 16-byte form, the 18-byte one (with
// its extra size of 0) and the extensible one.
const Bytes kFmt16 = le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2);
const Bytes kFmt18 = kFmt16 + le(0, 2);
const Bytes kFmtExtensible = le(0xFFFE, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2) +
                             le(22, 2) + le(16, 2) + le(3, 4) + le(1, 2) +
                             Bytes{0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// Every form of WAV file is either read right or refused with a reason, never
// encoded header and all: the forms read give the very stream of their PCM
// encoded raw, which the reference decoder decodes as well as libsbc's own
// encoding; the forms refused leave the output as it was.
TEST(SbcEncodeTool, EveryWavFormIsReadRightOrRefused) {
    const std::string dir = testsupport::makeTempDir("tool-forms");
    const sbctest::Pcm samples = sbctest::musicLike(128 * 20 + 77);
    const Bytes pcm = sbctest::toBytes(samples);
    Bytes bigEndianPcm = pcm;
    for (size_t i = 0; i + 1 < bigEndianPcm.size(); i += 2) std::swap(bigEndianPcm[i], bigEndianPcm[i + 1]);
    const Bytes oddTail = chunk("LIST", text("odd"), false);
    const Bytes previous = {'k', 'e', 'e', 'p'};
    const struct {
        const char* name;
        Bytes bytes;
        int status;
        const char* said;  // in standard error; "" for nothing said
    } cases[] = {
        {"raw PCM", pcm, 0, ""},
        {"RIFF", riff(chunk("fmt ", kFmt16) + chunk("data", pcm)), 0, ""},
        {"18-byte fmt", riff(chunk("fmt ", kFmt18) + chunk("data", pcm)), 0, ""},
        {"extensible", riff(chunk("fmt ", kFmtExtensible) + chunk("data", pcm)), 0, ""},
        {"RF64",
         text("RF64") + le(0xFFFFFFFF, 4) + text("WAVE") +
             chunk("ds64", le(0, 8) + le(pcm.size(), 8) + le(pcm.size() / 4, 8) + le(0, 4)) + chunk("fmt ", kFmt18) +
             chunk("data", pcm, true, 0xFFFFFFFF) + chunk("LIST", Bytes(600, 9)),
         0, ""},
        {"streamed, data size 0", riff(chunk("fmt ", kFmt16) + chunk("data", pcm, true, 0)), 0, ""},
        {"streamed, data size 0xFFFFFFFF", riff(chunk("fmt ", kFmt16) + chunk("data", pcm, true, 0xFFFFFFFF)), 0, ""},
        {"odd last chunk without its pad", riff(chunk("fmt ", kFmt16) + chunk("data", pcm) + oddTail), 0, ""},
        {"odd data chunk without its pad", riff(chunk("fmt ", kFmt16) + chunk("data", pcm + Bytes{1}, false)), 0, ""},
        {"cut data", riff(chunk("fmt ", kFmt16) + chunk("data", pcm, true, 2 * pcm.size())), 0,
         "is cut short: its data chunk says 21096 bytes, the file holds 10548"},
        {"RIFX",
         text("RIFX") + be(4 + 24 + 8 + pcm.size(), 4) + text("WAVE") + text("fmt ") + be(16, 4) + be(1, 2) + be(2, 2) +
             be(44100, 4) + be(44100 * 4, 4) + be(4, 2) + be(16, 2) + text("data") + be(pcm.size(), 4) + bigEndianPcm,
         1, "a big-endian WAV file (\"RIFX\"), which is not read"},
        {"AIFF", text("FORM") + be(4 + pcm.size(), 4) + text("AIFF") + pcm, 1,
         "a FORM file of form \"AIFF\", not a WAV file"},
    };
    const sbctest::Decoded reference = sbctest::referenceDecode(sbctest::referenceEncode(pcm));
    ASSERT_TRUE(reference.ok) << reference.error;
    const double referenceSnr = sbctest::snrDb(samples, reference.pcm);
    Bytes rawStream;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir + "/in.wav", c.bytes);
        writeFile(dir + "/out.sbc", previous);
        std::string errors;
        const int status = runTool({dir + "/in.wav", dir + "/out.sbc"}, &errors);
        EXPECT_EQ(c.status, status) << errors;
        if (status != c.status) continue;
        if (*c.said)
            EXPECT_NE(std::string::npos, errors.find(c.said)) << errors;
        else
            EXPECT_EQ("", errors);
        const Bytes out = readFile(dir + "/out.sbc");
        if (c.status != 0) {
            EXPECT_EQ(previous, out);
            continue;
        }
        if (rawStream.empty()) rawStream = out;
        EXPECT_EQ(rawStream, out) << "the header is not audio";
        const sbctest::Decoded decoded = sbctest::referenceDecode(out);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(pcm.size() / 512, decoded.frames);
        const double snr = sbctest::snrDb(samples, decoded.pcm);
        EXPECT_GE(snr, referenceSnr - 1.0) << "ours " << snr << " dB, libsbc " << referenceSnr << " dB";
    }
}

// Odd inputs and outputs: the input named as the output is refused and
// kept; a failed run keeps an existing output as it was and leaves no
// temporary file; a WAV file of endless empty chunks is not walked to its
// end; an output that is not a regular file is written in place.
TEST(SbcEncodeTool, FailuresKeepInputAndExistingOutput) {
    const std::string dir = testsupport::makeTempDir("tool-odd");
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 10));
    writeFile(dir + "/in.raw", pcm);
    std::string errors;
    EXPECT_EQ(1, runTool({dir + "/in.raw", dir + "/in.raw"}, &errors));
    EXPECT_NE(std::string::npos, errors.find("is the input file")) << errors;
    EXPECT_EQ(pcm, readFile(dir + "/in.raw"));

    const std::vector<uint8_t> previous = {'k', 'e', 'e', 'p'};
    writeFile(dir + "/out.sbc", previous);
    std::vector<uint8_t> chunks = wavHeader(0, 2, 44100, 16);
    chunks.resize(12);  // RIFF header only, then 10000 empty chunks
    for (int i = 0; i < 10000; ++i) chunks.insert(chunks.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
    writeFile(dir + "/chunks.wav", chunks);
    EXPECT_EQ(1, runTool({dir + "/chunks.wav", dir + "/out.sbc"}, &errors));
    EXPECT_NE(std::string::npos, errors.find("too many chunks")) << errors;
    EXPECT_EQ(previous, readFile(dir + "/out.sbc"));

    // A good run replaces the output; /dev/null is written in place.
    std::vector<uint8_t> wav = wavHeader(uint32_t(pcm.size()), 2, 44100, 16);
    wav.insert(wav.end(), pcm.begin(), pcm.end());
    writeFile(dir + "/ok.wav", wav);
    ASSERT_EQ(0, runTool({dir + "/ok.wav", dir + "/out.sbc"}));
    EXPECT_EQ(10u * 117, readFile(dir + "/out.sbc").size());
    EXPECT_EQ(0, runTool({dir + "/in.raw", "/dev/null"}, &errors)) << errors;

    int leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind("out.sbc.", 0) == 0) ++leftovers;
    EXPECT_EQ(0, leftovers);
}

// A run that fails keeps an existing output as it was (content and mode)
// and leaves no temporary file beside it, whether it fails before the
// output is opened or while it is being written; a good run replaces it
// with a file of the user's mode (0666 less the umask).
TEST(SbcEncodeTool, FailedRunsKeepAnExistingOutput) {
    const std::string dir = testsupport::makeTempDir("tool-keep");
    const std::vector<uint8_t> pcm = sbctest::toBytes(sbctest::musicLike(128 * 200));
    writeFile(dir + "/in.raw", pcm);
    const std::string out = dir + "/out.sbc";
    const testsupport::ToolRun good =
        testsupport::expectFailedRunsKeepAnExistingOutput("sbc-encode", dir + "/in.raw", out, "cannot open input");
    ASSERT_EQ(0, good.status) << good.err;
    EXPECT_EQ(pcm.size() / 512 * 117, readFile(out).size());
}
