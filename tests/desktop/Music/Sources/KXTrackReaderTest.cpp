// The local track reader and its provider on files made by ffmpeg and sox
// in this run: the announced SBC size against the bytes the upload chain
// yields for every format (with and without ReplayGain), the hash, the gain
// against ffmpeg's loudness measurement, the scaled PCM, protected tracks,
// and every kind of bad file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstring>

#include "common/ClientCommon/Music/EmptyReplayGain.h"
#include "common/ClientCommon/Music/GainAnalysis/GainAnalysis.h"
#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "common/ClientCommon/Music/StoredGainAnalyzer.h"
#include "desktop/Music/Sources/KXCoreSBCEncoder.h"
#include "desktop/Music/Sources/KXKeptPCM.h"
#include "desktop/Music/Sources/KXPCMDecoder.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/FileOpens.h"
#include "tests/support/TestEnvironment.h"

namespace {

// One generated test file. The codec string also picks the tool: "sox" sends dir() to sox, and
// other values are passed to audiotest::makeTone as the codec.
struct Fixture {
    const char* name;
    const char* codec;  // "sox": made by sox
    int rate;
    int channels;
    double seconds;
};

// The mix covers mono input and rates of 22050 and 48000, which must come out as 44100 Hz stereo
// PCM. The 0.01 second files hold 441 frames, or 1764 bytes of PCM, which fills just three SBC
// frames.
const Fixture kFixtures[] = {
    {"stereo.mp3", "libmp3lame", 44100, 2, 2.0}, {"mono22.mp3", "libmp3lame", 22050, 1, 2.0},
    {"stereo.m4a", "aac", 44100, 2, 2.0},        {"mono48.m4a", "aac", 48000, 1, 2.0},
    {"alac.m4a", "alac", 44100, 2, 2.0},         {"tone.wav", "pcm_s16le", 48000, 2, 2.0},
    {"sox.mp3", "sox", 44100, 2, 2.0},           {"short.mp3", "libmp3lame", 44100, 2, 0.01},
    {"short.m4a", "aac", 44100, 2, 0.01},        {"short.wav", "pcm_s16le", 44100, 1, 0.01},
};

std::string dir() {
    // The function-local static runs its initialiser once per process, at the first call, so the
    // tests share one folder and the audio tools run once. A test that wants to change a file must
    // therefore work on a copy in its own folder.
    static const std::string folder = [] {
        const std::string d = testsupport::makeTempDir("reader");
        for (const Fixture& f : kFixtures) {
            const std::string path = d + "/" + f.name;
            if (std::string(f.codec) == "sox")
                audiotest::run({"sox", "-n", "-r", std::to_string(f.rate), "-c", std::to_string(f.channels), path,
                                "synth", std::to_string(f.seconds), "sine", "440", "vol", "0.3"});
            else
                audiotest::makeTone(path, f.seconds, f.rate, f.channels, f.codec);
        }
        return d;
    }();
    return folder;
}

std::string path(const std::string& name) { return dir() + "/" + name; }

// What one run of the upload chain gave. Reads and setup share the status field, so a test can
// tell a clean end from a failure by one comparison.
struct Upload {
    int64_t status = 0;  // 0: the stream ended; -1: a read failed; -2: could not start
    std::vector<uint8_t> bytes;
    double gain = 0;  // the gain the converter applies, in dB
};

// The chain as the sync engine builds it: analyse one PCM stream, set a
// second one as the converter's source, the converter as the transcoder's,
// then read the transcoder to its end.
Upload upload(const Music::TrackReader& reader, size_t piece = 4096) {
    Upload u;
    auto analysisStream = reader.createPCMStream();
    auto analyzer = reader.createReplayGainAnalizer();
    auto transcoder = reader.createSBCTranscoder();
    if (!analysisStream || !analyzer || !transcoder) {
        u.status = -2;
        return u;
    }
    auto analysis = analyzer->analyze(analysisStream, nullptr);
    if (analysis.isError()) {
        u.status = -2;
        return u;
    }
    auto converter = *analysis.value();
    // The cast succeeds when the analyzer returned a converter that scales; otherwise gain stays
    // 0. A factor of 2 reads as about 6.02 dB here.
    if (auto scaled = std::dynamic_pointer_cast<Music::MP3GainConverter>(converter))
        u.gain = 20 * std::log10(scaled->factor());
    // Analysis has consumed the first stream, so the converter gets a fresh one from the start of
    // the track. The sources are linked before open(), because the transcoder pulls its data
    // through the converter.
    converter->source = reader.createPCMStream();
    transcoder->source = converter;
    if (!transcoder->open()) {
        u.status = -2;
        return u;
    }
    // The piece size is the caller's choice, so the same chain can be read in amounts that do not
    // line up with SBC frames.
    std::vector<uint8_t> buffer(piece);
    for (;;) {
        const int64_t n = transcoder->read(buffer.data(), buffer.size());
        // Zero is the normal end and a negative value a failed read. Both leave the loop and
        // become the status, and the bytes gathered so far are kept, so a test can see how far a
        // failed upload got.
        if (n <= 0) {
            u.status = n;
            break;
        }
        u.bytes.insert(u.bytes.end(), buffer.begin(), buffer.begin() + n);
    }
    transcoder->close();
    return u;
}

// The digest is the first 32 characters of md5sum's output. It is put in upper case because the
// reader's hash is compared with it as plain text.
std::string md5sum(const std::string& file) {
    std::string out;
    audiotest::run({"md5sum", file}, &out);
    std::string hex = out.substr(0, 32);
    for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// The factor a whole-file pass measures: the file decoded from its start to
// its end on this thread, every sample measured in order.
double wholeFileFactor(const std::string& file, uint64_t pcmLength) {
    auto decoder = KXPCMDecoder::create(file);
    // The length is set before start() so that the decoder yields the same amount of PCM as the
    // reader announced. Without it the measurement could cover a different number of samples than
    // the upload.
    decoder->setExpectedOutputLength(pcmLength);
    // InitGainAnalysis returns 1 on success and clears what an earlier analysis gathered. The
    // return value -1 marks failure.
    if (!decoder->start() || InitGainAnalysis(44100) != 1) return -1;
    std::vector<int16_t> samples(8192);
    for (;;) {
        // The vector holds 8192 16-bit samples, so a call asks for up to 16384 bytes.
        const int64_t n = decoder->decode(reinterpret_cast<uint8_t*>(samples.data()), samples.size() * 2);
        if (n < 0) return -1;
        if (n == 0) break;
        // A stereo frame is 4 bytes, so a full buffer of 16384 bytes counts as 4096 frames.
        AnalyzeInterleavedSamples(samples.data(), size_t(n) / 4, 2);
    }
    // The gain goes through the same conversion to a factor as the product code uses, so the
    // result can be compared bit for bit rather than within a tolerance.
    return Music::StoredGainAnalyzer::factorOf(*Music::MP3GainAnalizer::converterForGain(GetTitleGain()));
}

// A provider with ReplayGain as asked and an empty gain store of its own.
std::shared_ptr<KXTrackReaderProvider> freshProvider(bool replayGain,
                                                     std::shared_ptr<Music::TrackGainCache> gains = nullptr) {
    auto provider = KXTrackReaderProvider::createPtr();
    provider->setUseReplayGain(replayGain);
    // A test that passes its own cache can look up the measured factor afterwards. Without one the
    // provider gets an empty cache, which forces a measurement.
    provider->setGainCache(gains ? gains : std::make_shared<Music::TrackGainCache>());
    return provider;
}

// GoogleTest builds a new fixture object for each test, so SetUp gives it a provider of its own
// and a ReplayGain setting made in one test is not carried over through provider_.
class TrackReaderTest : public ::testing::Test {
protected:
    void SetUp() override { provider_ = KXTrackReaderProvider::createPtr(); }
    Music::TrackReaderProvider::ReaderPtr reader(const std::string& p) { return provider_->updateReader(p); }
    const KXTrackReader& local(const Music::TrackReaderProvider::ReaderPtr& r) {
        // The cast is to a reference, so it throws std::bad_cast if the provider handed back
        // another kind of reader, instead of giving a null pointer to dereference.
        return dynamic_cast<const KXTrackReader&>(*r);
    }
    std::shared_ptr<KXTrackReaderProvider> provider_;
};

// The announced size has to be right before the first byte is sent, so it is checked against the
// real output for each fixture, with both ReplayGain settings and three read sizes.
TEST_F(TrackReaderTest, AnnouncedSizeIsExactlyWhatTheUploadYields) {
    for (bool replayGain : {false, true}) {
        provider_->setUseReplayGain(replayGain);
        for (const Fixture& f : kFixtures) {
            SCOPED_TRACE(std::string(f.name) + (replayGain ? " with ReplayGain" : ""));
            const auto r = reader(path(f.name));
            ASSERT_EQ(r->getError(), 0) << local(r).lastError();
            const uint64_t pcm = local(r).expectedPCMDataSize();
            // An SBC frame takes 512 bytes of PCM (128 stereo frames) and gives 117 bytes. The
            // division drops an unfinished last frame: 2 seconds are 352800 bytes, 689 whole
            // frames, so 80613 bytes.
            EXPECT_EQ(r->getExpectedSBCDataSize(), pcm / 512 * 117);
            // The exact PCM length is asserted for files made by makeTone. For the sox file the
            // test relies on the announced size agreeing with the upload.
            if (std::string(f.codec) != "sox") {
                EXPECT_EQ(pcm, uint64_t(std::ceil(f.seconds * 44100)) * 4);
            }
            EXPECT_EQ(r->getHash(), md5sum(path(f.name)));
            // The first size is 300 whole frames, 1000 ends inside a frame, and 50 is smaller than
            // one frame. The last two make the transcoder carry the rest of a frame over to the
            // next read.
            for (size_t piece : {size_t(117 * 300), size_t(1000), size_t(50)}) {
                const Upload u = upload(*r, piece);
                EXPECT_EQ(u.status, 0);
                EXPECT_EQ(u.bytes.size(), r->getExpectedSBCDataSize());
            }
        }
    }
}

TEST_F(TrackReaderTest, StreamDecodesWithTheReferenceDecoder) {
    const auto r = reader(path("stereo.m4a"));
    const Upload u = upload(*r);
    ASSERT_EQ(u.status, 0);
    const std::string folder = testsupport::makeTempDir("sbc");
    testsupport::writeFile(folder + "/stream.sbc", std::string(u.bytes.begin(), u.bytes.end()));
    const auto pcm = audiotest::sbcDecode(folder + "/stream.sbc", folder);
    // This is the size rule in reverse: 117 bytes of SBC decode to 512 bytes of PCM, so a frame
    // the decoder skipped would show as a shortfall.
    EXPECT_EQ(pcm.size(), u.bytes.size() / 117 * 512);
    // The tone survives: the left channel (0.5) stays about twice the right
    // (0.25). Sun audio samples are big-endian.
    double left = 0, right = 0;
    // Four bytes make one stereo frame, left sample first. The squares are summed per side, so the
    // root of their ratio is the ratio of the RMS levels, which does not depend on where in the
    // wave the stream starts.
    for (size_t i = 0; i + 3 < pcm.size(); i += 4) {
        const double l = int16_t(uint16_t(pcm[i] << 8 | pcm[i + 1])),
                     r2 = int16_t(uint16_t(pcm[i + 2] << 8 | pcm[i + 3]));
        left += l * l;
        right += r2 * r2;
    }
    EXPECT_NEAR(std::sqrt(left / right), 2.0, 0.2);
}

TEST_F(TrackReaderTest, GainMatchesFfmpegsLoudnessMeasurement) {
    provider_->setUseReplayGain(true);
    for (const char* name : {"stereo.mp3", "mono22.mp3", "stereo.m4a", "mono48.m4a", "alac.m4a", "tone.wav"}) {
        SCOPED_TRACE(name);
        const auto r = reader(path(name));
        auto analysis = r->createReplayGainAnalizer()->analyze(r->createPCMStream(), nullptr);
        ASSERT_FALSE(analysis.isError());
        auto scaled = std::dynamic_pointer_cast<Music::MP3GainConverter>(*analysis.value());
        ASSERT_TRUE(scaled);
        // A mono track plays at full level on both sides.
        const bool mono = std::string(name).rfind("mono", 0) == 0;
        // The reference level is -18 LUFS, so a track measured at -23 should be raised by 5 dB.
        // The mono flag makes ffmpeg's measurement match a track that is played on two channels.
        const double expected = -18 - audiotest::ffmpegIntegratedLoudness(path(name), mono);
        EXPECT_NEAR(20 * std::log10(scaled->factor()), expected, 0.1);
    }
}

// Reads a scaled and an unscaled stream of the same track side by side and recomputes each sample,
// to pin down the rounding and the clipping.
TEST_F(TrackReaderTest, ConverterScalesThePCM) {
    provider_->setUseReplayGain(true);
    const auto r = reader(path("mono22.mp3"));  // quiet: raised, so some samples clip
    auto analysis = r->createReplayGainAnalizer()->analyze(r->createPCMStream(), nullptr);
    ASSERT_FALSE(analysis.isError());
    auto converter = std::dynamic_pointer_cast<Music::MP3GainConverter>(*analysis.value());
    ASSERT_TRUE(converter);
    converter->source = r->createPCMStream();
    auto plain = r->createPCMStream();
    ASSERT_TRUE(converter->open());
    ASSERT_TRUE(plain->open());
    EXPECT_EQ(converter->getExpectedSize(), plain->getExpectedSize());
    std::vector<uint8_t> a(4096), b(4096);
    size_t compared = 0;
    for (;;) {
        const int64_t n = converter->read(a.data(), a.size());
        // Both streams must return the same count on each call, the final one included, or the
        // samples below would be compared out of step.
        ASSERT_EQ(plain->read(b.data(), b.size()), n);
        if (n <= 0) break;
        for (int64_t i = 0; i + 1 < n; i += 2) {
            const int16_t in = int16_t(uint16_t(b[size_t(i)] | (b[size_t(i) + 1] << 8)));
            const int16_t out = int16_t(uint16_t(a[size_t(i)] | (a[size_t(i) + 1] << 8)));
            // The product is cut toward zero and then limited to the 16-bit range. With a factor
            // of 1.5, -3 becomes -4 rather than -5, and 30000 becomes 32767 instead of wrapping to
            // a negative sample.
            const double want = std::clamp(std::trunc(in * converter->factor()), -32768.0, 32767.0);
            ASSERT_EQ(out, int16_t(want)) << "sample " << compared + size_t(i) / 2;
        }
        compared += size_t(n) / 2;
    }
    // The loop also stops on a failed read, so this confirms that the comparison covered the whole
    // announced stream.
    EXPECT_EQ(compared * 2, plain->getExpectedSize());
}

// A track too short to measure must still be sent. The upload with ReplayGain on has to match the
// plain one byte for byte, with a gain of 0 dB.
TEST_F(TrackReaderTest, ShortTrackIsSentUnscaledNotSilenced) {
    const auto r = reader(path("short.m4a"));
    ASSERT_EQ(r->getError(), 0);
    // 1764 bytes hold three whole frames, so 351 bytes are announced.
    EXPECT_EQ(r->getExpectedSBCDataSize(), 1764u / 512 * 117);
    const Upload plain = upload(*r);
    provider_->setUseReplayGain(true);  // applies to the cached reader
    const Upload gained = upload(*r);
    EXPECT_EQ(gained.status, 0);
    EXPECT_EQ(gained.gain, 0);
    EXPECT_EQ(gained.bytes, plain.bytes);
}

TEST_F(TrackReaderTest, SizesOfFrameCounts) {
    // 1000 frames: 4000 bytes of PCM, 7 whole SBC frames; under 128 frames: none, and still usable.
    const std::string folder = testsupport::makeTempDir("frames");
    // For 1000 frames, seven SBC frames use 3584 of the 4000 bytes and the other 416 are dropped.
    // The 100-frame file has 400 bytes, less than one SBC frame, so it announces 0 bytes and its
    // upload ends at once without an error.
    for (const auto& [frames, sbc] : {std::pair<int, uint64_t>{1000, 7 * 117}, {100, 0}}) {
        const std::string file = folder + "/" + std::to_string(frames) + ".wav";
        ASSERT_EQ(audiotest::run({"sox", "-r", "44100", "-c", "2", "-n", file, "synth", std::to_string(frames) + "s",
                                  "sine", "440"}),
                  0);
        const auto r = reader(file);
        EXPECT_EQ(r->getError(), 0);
        EXPECT_EQ(local(r).expectedPCMDataSize(), uint64_t(frames) * 4);
        EXPECT_EQ(r->getExpectedSBCDataSize(), sbc);
        const Upload u = upload(*r);
        EXPECT_EQ(u.status, 0);
        EXPECT_EQ(u.bytes.size(), sbc);
    }
}

TEST_F(TrackReaderTest, ReplayGainSwitchReachesCachedReaders) {
    const auto r = reader(path("stereo.mp3"));
    EXPECT_TRUE(std::dynamic_pointer_cast<Music::EmptyReplayGainAnalyzer>(r->createReplayGainAnalizer()));
    provider_->setUseReplayGain(true);
    // The same pointer must come back: the setting is taken up by the reader already held, so a
    // caller that kept it sees the change without asking for a new one.
    EXPECT_EQ(reader(path("stereo.mp3")), r);
    EXPECT_TRUE(std::dynamic_pointer_cast<Music::MP3GainAnalizer>(r->createReplayGainAnalizer()));
}

TEST_F(TrackReaderTest, ProtectedTracksAreRefused) {
    const std::string folder = testsupport::makeTempDir("protected");
    const std::string whole = testsupport::readFile(path("stereo.m4a"));
    // The content is an ordinary playable file, so the refusal can come from the extension alone,
    // whatever its case. The encrypted file below tests the opposite, a harmless extension over
    // protected content.
    for (const char* name : {"song.m4p", "SONG.M4P", "Song.M4p"}) testsupport::writeFile(folder + "/" + name, whole);
    // An encrypted (common-encryption) stream.
    ASSERT_TRUE(audiotest::makeTone(
        folder + "/encrypted.m4a", 1, 44100, 2, "aac",
        {"-encryption_scheme", "cenc-aes-ctr", "-encryption_key", "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid",
         "a7e61c373e219033c21091fa607bf3b8"}));
    for (const char* name : {"song.m4p", "SONG.M4P", "Song.M4p", "encrypted.m4a"}) {
        SCOPED_TRACE(name);
        const auto r = reader(folder + "/" + name);
        EXPECT_EQ(r->getError(), Music::TrackReader::kProtectedContent) << local(r).lastError();
        // A refused track offers nothing to send: the hash is empty, the size is zero, and the
        // streams are null pointers that a caller must check for.
        EXPECT_EQ(r->getHash(), "");
        EXPECT_EQ(r->getExpectedSBCDataSize(), 0u);
        EXPECT_FALSE(r->createPCMStream());
        EXPECT_FALSE(r->createSBCTranscoder());
    }
    EXPECT_TRUE(KXTrackReader::hasProtectedExtension("/a/b.M4P"));
    // Only the extension of the last path component counts, not one on a folder. The next check
    // shows that a bare name without a dot has no extension at all.
    EXPECT_FALSE(KXTrackReader::hasProtectedExtension("/a.m4p/b.m4a"));
    EXPECT_FALSE(KXTrackReader::hasProtectedExtension("m4p"));
}

TEST_F(TrackReaderTest, BadFilesGiveTheirErrorAndAReason) {
    const std::string folder = testsupport::makeTempDir("bad");
    testsupport::writeFile(folder + "/empty.mp3", "");
    testsupport::writeFile(folder + "/zero.m4a", "");
    testsupport::writeFile(folder + "/text.mp3", "not music at all\n");
    audiotest::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=blue:s=16x16", "-frames:v", "1",
                    folder + "/cover.jpg"});
    for (const char* name : {"stereo.mp3", "stereo.m4a", "tone.wav"}) {
        const std::string whole = testsupport::readFile(path(name));
        // The file keeps its first two thirds. Such a cut file has to be rejected when it is
        // measured, not partway through an upload.
        testsupport::writeFile(folder + "/cut-" + std::string(name), whole.substr(0, whole.size() * 2 / 3));
    }
    // Damage in the middle: the stream must still keep to its announced size or fail.
    std::string damaged = testsupport::readFile(path("stereo.mp3"));
    // Overwrites one byte in seven between a third and half of the file, leaving the start and the
    // end intact. The values come from the index, so the damage is the same on each run.
    for (size_t i = damaged.size() / 3; i < damaged.size() / 2; i += 7) damaged[i] = char(i * 31);
    testsupport::writeFile(folder + "/damaged.mp3", damaged);

    for (const char* name :
         {"empty.mp3", "zero.m4a", "text.mp3", "cover.jpg", "cut-stereo.mp3", "cut-stereo.m4a", "cut-tone.wav"}) {
        SCOPED_TRACE(name);
        const auto r = reader(folder + "/" + name);
        EXPECT_EQ(r->getError(), Music::TrackReader::kCannotDecode);
        EXPECT_FALSE(local(r).lastError().empty());
        EXPECT_EQ(r->getHash(), "");
    }
    const auto damagedReader = reader(folder + "/damaged.mp3");
    // Either outcome is accepted, since a decoder may skip over the damage. What is ruled out is
    // an upload that ends normally with a size other than the announced one.
    if (damagedReader->getError() == 0) {
        const Upload u = upload(*damagedReader);
        if (u.status == 0) {
            EXPECT_EQ(u.bytes.size(), damagedReader->getExpectedSBCDataSize());
        } else {
            EXPECT_EQ(u.status, -1);
        }
    }
    // No file, a folder, a FIFO: the provider keeps a stub reader that says what the path names.
    ::mkfifo((folder + "/fifo.mp3").c_str(), 0600);
    // These paths do not lead to a regular file, so they give kNoReader together with a file
    // problem, unlike the undecodable files above, which give kCannotDecode.
    const std::pair<std::string, Music::FileProblem::Kind> noFiles[] = {
        {folder + "/missing.mp3", Music::FileProblem::Missing},
        {folder, Music::FileProblem::Folder},
        {folder + "/fifo.mp3", Music::FileProblem::NotRegular},
    };
    for (const auto& [p, kind] : noFiles) {
        const auto r = reader(p);
        EXPECT_EQ(r->getError(), Music::TrackReader::kNoReader) << p;
        ASSERT_TRUE(r->fileProblem()) << p;
        EXPECT_EQ(r->fileProblem()->kind, kind) << p;
    }
    EXPECT_EQ(reader(""), provider_->getStubReader());
    // The explicit length of 8 keeps the embedded null byte in the string; built from the literal
    // alone, it would end at "/tmp/a". A system call would see that shorter path too.
    EXPECT_EQ(reader(std::string("/tmp/a\0b", 8)), provider_->getStubReader());
    EXPECT_EQ(KXTrackReader::createIfValid("", nullptr), nullptr);
    // Called directly, createIfValid still makes a reader for a missing file and reports
    // kCannotDecode. The kNoReader result above comes from going through the provider.
    EXPECT_EQ(KXTrackReader::createIfValid(folder + "/missing.mp3", nullptr)->getError(),
              Music::TrackReader::kCannotDecode);
}

TEST_F(TrackReaderTest, AwkwardFileNames) {
    const std::string folder = testsupport::makeTempDir("names");
    const std::string whole = testsupport::readFile(path("stereo.mp3"));
    // The names contain quotes, spaces, non-ASCII letters, a leading dash and prefixes that ffmpeg
    // reads as protocols. "pipe:0" also has no extension, so its format has to be found from the
    // content.
    for (const std::string name : {"a song with spaces.mp3", "it's \"quoted\".mp3", "Café Müller – 東京.mp3",
                                   "concat:x.mp3|y.mp3", "-dash.mp3", "pipe:0"}) {
        SCOPED_TRACE(name);
        testsupport::writeFile(folder + "/" + name, whole);
        const auto r = reader(folder + "/" + name);
        ASSERT_EQ(r->getError(), 0) << local(r).lastError();
        const Upload u = upload(*r);
        EXPECT_EQ(u.status, 0);
        EXPECT_EQ(u.bytes.size(), r->getExpectedSBCDataSize());
    }
}

TEST_F(TrackReaderTest, FileThatShrinksOrChangesAfterMeasuringNeverPassesAsComplete) {
    const std::string folder = testsupport::makeTempDir("changing");
    const std::string file = folder + "/song.wav";
    const std::string whole = testsupport::readFile(path("tone.wav"));
    testsupport::writeFile(file, whole);
    const auto r = reader(file);
    ASSERT_EQ(r->getError(), 0);

    // Shrinks in the middle of an upload.
    auto transcoder = r->createSBCTranscoder();
    // The transcoder is fed directly, without a converter, and read by hand so that the file can
    // be cut between two reads.
    transcoder->source = r->createPCMStream();
    ASSERT_TRUE(transcoder->open());
    std::vector<uint8_t> buffer(117 * 10);
    // Ten SBC frames need just 5120 bytes of PCM, so the upload is still near the start when the
    // file loses its second half.
    ASSERT_EQ(transcoder->read(buffer.data(), buffer.size()), int64_t(buffer.size()));
    ASSERT_EQ(::truncate(file.c_str(), off_t(whole.size() / 2)), 0);
    int64_t n = 0;
    uint64_t total = buffer.size();
    while ((n = transcoder->read(buffer.data(), buffer.size())) > 0) total += uint64_t(n);
    // The stream must end in an error. A 0 here would let the caller take the short upload for a
    // complete one.
    EXPECT_EQ(n, -1);
    EXPECT_LT(total, r->getExpectedSBCDataSize());

    // Shrunk before the upload starts.
    EXPECT_EQ(upload(*r).status, -1);

    // Grown since: the upload keeps to what the reader announced.
    const std::string longer = testsupport::readFile(path("stereo.mp3"));
    // The same path now holds 4 seconds where the reader measured 2. The reader is not asked for
    // again, so its announced size stands and the additional audio must be left out.
    audiotest::makeTone(file, 4, 48000, 2, "pcm_s16le");
    const Upload u = upload(*r);
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(u.bytes.size(), r->getExpectedSBCDataSize());
}

TEST_F(TrackReaderTest, ThreeHourTrack) {
    const std::string folder = testsupport::makeTempDir("long");
    const std::string file = folder + "/three hours.m4a";
    ASSERT_EQ(audiotest::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t",
                              "10800", "-c:a", "alac", file}),
              0);
    const auto r = reader(file);
    ASSERT_EQ(r->getError(), 0) << local(r).lastError();
    // This comes to 1905120000 bytes of PCM and 435349629 bytes of SBC. The product is formed in
    // 64 bits from its first factor on.
    const uint64_t pcm = uint64_t(10800) * 44100 * 4;
    EXPECT_EQ(local(r).expectedPCMDataSize(), pcm);
    EXPECT_EQ(r->getExpectedSBCDataSize(), pcm / 512 * 117);
    auto transcoder = r->createSBCTranscoder();
    transcoder->source = r->createPCMStream();
    ASSERT_TRUE(transcoder->open());
    // One megabyte is not a multiple of 117, so a full read must end inside an SBC frame. Reading
    // just this much checks that the long stream starts without encoding all three hours.
    std::vector<uint8_t> buffer(1 << 20);
    EXPECT_EQ(transcoder->read(buffer.data(), buffer.size()), int64_t(buffer.size()));
    EXPECT_EQ(transcoder->source->getExpectedSize(), pcm);
}

TEST_F(TrackReaderTest, FirstPassAppliesExactlyTheWholeFileGain) {
    for (const char* name : {"stereo.mp3", "mono48.m4a", "alac.m4a", "tone.wav"}) {
        SCOPED_TRACE(name);
        auto gains = std::make_shared<Music::TrackGainCache>();
        // The provider is not kept beyond this statement, so the reader has to work without the
        // test holding it. The gains pointer stays here for the lookup below.
        const auto r = freshProvider(true, gains)->updateReader(path(name));
        ASSERT_EQ(r->getError(), 0);
        const Upload first = upload(*r);  // measured, then sent from the PCM the measurement decoded
        ASSERT_EQ(first.status, 0);
        // The factor is filed under the path and the version of the file, so the lookup needs
        // both.
        const auto stored = gains->find(path(name), *Music::TrackGainCache::versionOf(path(name)));
        ASSERT_TRUE(stored);
        const double whole = wholeFileFactor(path(name), local(r).expectedPCMDataSize());
        // The bytes are compared, not the values within a tolerance: a measurement made during the
        // upload must give the very same double as one pass in order.
        EXPECT_EQ(std::memcmp(&*stored, &whole, sizeof whole), 0) << *stored << " against " << whole;
        const Upload again = upload(*r);  // the stored gain, on a second decoding
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.bytes, first.bytes);
    }
    // The PCM kept for the first pass is counted for the whole process. The count must be back at
    // zero, or finished uploads would go on holding memory.
    EXPECT_EQ(KXKeptPCM::processBytes(), 0u);
}

// A first pass of tracks long enough for every stage to overlap (the PCM
// kept while it is measured and packed on its own queue, the encoder's
// buffers in parts at once) sends the bytes of each step taken in turn: the
// whole track decoded, measured, scaled by its gain, then encoded a frame at
// a time by one encoder; the gain is that of the whole-file pass.
TEST_F(TrackReaderTest, FirstPassSendsTheBytesOfEachStepTakenInTurn) {
    const std::string folder = testsupport::makeTempDir("in-turn");
    for (const auto& [name, codec] : {std::pair{"long.mp3", "libmp3lame"}, std::pair{"long.m4a", "aac"}}) {
        SCOPED_TRACE(name);
        const std::string file = folder + "/" + name;
        // Forty seconds are 7056000 bytes of PCM, several times the 1 MiB read size used for the
        // upload.
        ASSERT_TRUE(audiotest::makeTone(file, 40, 44100, 2, codec));
        auto gains = std::make_shared<Music::TrackGainCache>();
        const auto r = freshProvider(true, gains)->updateReader(file);
        ASSERT_EQ(r->getError(), 0);
        const Upload first = upload(*r, 1 << 20);
        ASSERT_EQ(first.status, 0);
        const auto factor = gains->find(file, *Music::TrackGainCache::versionOf(file));
        ASSERT_TRUE(factor);
        const double whole = wholeFileFactor(file, local(r).expectedPCMDataSize());
        EXPECT_EQ(std::memcmp(&*factor, &whole, sizeof whole), 0) << *factor << " against " << whole;

        auto decoder = KXPCMDecoder::create(file);
        decoder->setExpectedOutputLength(local(r).expectedPCMDataSize());
        ASSERT_TRUE(decoder->start());
        std::vector<uint8_t> pcm(local(r).expectedPCMDataSize());
        for (size_t at = 0; at < pcm.size();) {
            const int64_t n = decoder->decode(pcm.data() + at, pcm.size() - at);
            // A result of 0 before the buffer is full would leave the position unchanged and the
            // loop running forever, so it fails the test here.
            ASSERT_GT(n, 0);
            at += size_t(n);
        }
        Music::StoredGainAnalyzer::converterForFactor(*factor)->applyGain({2, 44100}, pcm.data(), pcm.size());
        KXCoreSBCEncoder encoder;
        ASSERT_TRUE(encoder.startWithConfig(Music::SBC::Config()));
        std::vector<uint8_t> expected;
        // One encoder takes the frames in order, since SBC coding carries filter state from one
        // frame to the next. The bound leaves out an incomplete last frame: 13781 whole frames
        // give 1612377 bytes.
        for (size_t at = 0, used = 0; at + 512 <= pcm.size(); at += 512)
            ASSERT_TRUE(encoder.encode(&pcm[at], 512, used, expected));
        EXPECT_EQ(expected.size(), r->getExpectedSBCDataSize());
        EXPECT_TRUE(first.bytes == expected);
    }
    EXPECT_EQ(KXKeptPCM::processBytes(), 0u);
}

TEST_F(TrackReaderTest, EachFileIsOpenedOnceForItsReaderAndOnceForItsUpload) {
    const std::string folder = testsupport::makeTempDir("opens");
    struct Case {
        const char* name;
        const char* codec;
        bool replayGain;
    };
    for (const Case& c :
         {Case{"plain.mp3", "libmp3lame", false}, Case{"gain.mp3", "libmp3lame", true}, Case{"plain.m4a", "aac", false},
          Case{"gain.m4a", "aac", true}, Case{"gain.wav", "pcm_s16le", true}}) {
        SCOPED_TRACE(c.name);
        const std::string file = folder + "/" + c.name;
        ASSERT_TRUE(audiotest::makeTone(file, 3.0, 44100, 2, c.codec));
        // The count starts after the file has been made, so the opens by the tool that wrote it
        // are not included.
        testsupport::FileOpens opens({folder});
        ASSERT_TRUE(opens.ok());
        // The new provider has an empty gain store, so with ReplayGain on the upload has to
        // measure the track and cannot skip that work.
        const auto r = freshProvider(c.replayGain)->updateReader(file);
        ASSERT_EQ(r->getError(), 0);
        EXPECT_EQ(opens.of(file), 1) << "opens to check, measure and hash the file";
        EXPECT_EQ(upload(*r).status, 0);
        // The count is cumulative: one open from making the reader plus one for the upload. A
        // separate decoding for the gain measurement would raise it to three.
        EXPECT_EQ(opens.of(file), 2) << "opens to send it" << (c.replayGain ? ", ReplayGain measured on the way" : "");
    }
}

}  // namespace
