// ReplayGain with kept gains: a file is measured once in its life, a changed
// file is measured again, what was kept survives in the cache's text, and a
// measurement queued ahead is the one the upload's analysis uses.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <algorithm>
#include <cmath>
#include <string>

#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "common/ClientCommon/Music/StoredGainAnalyzer.h"
#include "common/ClientCommon/Music/TrackGainCache.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Music::StoredGainAnalyzer;
using Music::TrackGainCache;

// Two seconds of a quiet stereo square wave, made as it is read; counts its
// opens (a measurement opens its stream once).
class QuietTone : public Music::PCM::InputStream {
public:
    static constexpr uint64_t kBytes = 2 * 44100 * 4;

    bool open() override {
        ++opens;
        offset_ = 0;
        return true;
    }
    void close() override {}
    int64_t read(uint8_t* buffer, size_t length) override {
        length = std::min<uint64_t>(length, kBytes - offset_) & ~uint64_t(1);
        for (size_t i = 0; i < length; i += 2) {
            // 1000 up, 1000 down, every 22 frames (about 1 kHz); little-endian.
            const uint64_t frame = (offset_ + i) / 4;
            const auto sample = uint16_t(frame / 22 % 2 ? -1000 : 1000);
            buffer[i] = uint8_t(sample & 0xFF);
            buffer[i + 1] = uint8_t(sample >> 8);
        }
        offset_ += length;
        return int64_t(length);
    }
    uint64_t getOffset() override { return offset_; }
    Music::PCM::Config getConfig() const override { return {2, 44100}; }
    uint64_t getExpectedSize() const override { return kBytes; }

    std::atomic<int> opens{0};

private:
    uint64_t offset_ = 0;
};

class StoredGainAnalyzerTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = testsupport::makeTempDir("gains") + "/track.mp3";
        testsupport::writeFile(file_, "the track's bytes");
        gains_ = std::make_shared<TrackGainCache>(
            "", [this](const std::string& path, const TrackGainCache::FileVersion& version, double factor) {
                written_.keep(path, version, factor);
            });
    }

    // The factor one analysis of the file answers, and how often STREAM was opened.
    double analyze(const std::shared_ptr<TrackGainCache>& gains, int* opens) {
        auto stream = std::make_shared<QuietTone>();
        const auto result = StoredGainAnalyzer::createPtr(file_, gains)->analyze(stream, nullptr);
        EXPECT_FALSE(result.isError());
        *opens = stream->opens;
        return result.isError() ? 0 : StoredGainAnalyzer::factorOf(**result.value());
    }

    std::string file_;
    TrackGainCache written_;  // what the owner stored
    std::shared_ptr<TrackGainCache> gains_;
};

TEST_F(StoredGainAnalyzerTest, AFileIsMeasuredOnceInItsLife) {
    int opens = 0;
    const double first = analyze(gains_, &opens);
    EXPECT_EQ(opens, 1);
    EXPECT_GT(first, 1.5);  // a quiet tone is raised
    EXPECT_EQ(gains_->size(), 1u);

    EXPECT_DOUBLE_EQ(analyze(gains_, &opens), first);
    EXPECT_EQ(opens, 0) << "measured a second time";

    // Kept across runs: a cache made from the stored text knows it.
    ASSERT_EQ(written_.size(), 1u);
    const auto reloaded = std::make_shared<TrackGainCache>(written_.text());
    EXPECT_DOUBLE_EQ(analyze(reloaded, &opens), first);
    EXPECT_EQ(opens, 0) << "measured again after a reload";
}

TEST_F(StoredGainAnalyzerTest, AChangedFileIsMeasuredAgain) {
    int opens = 0;
    analyze(gains_, &opens);
    ASSERT_EQ(opens, 1);

    // The same size, another modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    analyze(gains_, &opens);
    EXPECT_EQ(opens, 1) << "a file with a new modification time was not measured";

    // Another size.
    testsupport::writeFile(file_, "the track's new, longer bytes");
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    analyze(gains_, &opens);
    EXPECT_EQ(opens, 1) << "a file of a new size was not measured";
    analyze(gains_, &opens);
    EXPECT_EQ(opens, 0);
}

TEST_F(StoredGainAnalyzerTest, AMeasurementQueuedAheadIsTheOneUsed) {
    auto ahead = std::make_shared<QuietTone>();
    auto prepared = StoredGainAnalyzer::prepare(file_, gains_, [&] { return ahead; });
    ASSERT_TRUE(prepared);
    int opens = 0;
    const double factor = analyze(gains_, &opens);
    EXPECT_EQ(opens, 0) << "the upload's own stream was measured beside the one queued ahead";
    EXPECT_EQ(ahead->opens, 1);
    EXPECT_GT(factor, 1.5);
    prepared.reset();
    // Known now: nothing more to queue.
    EXPECT_FALSE(StoredGainAnalyzer::prepare(file_, gains_, [&] { return ahead; }));
}

TEST(TrackGainCache, KeepsFactorsByPathAndVersionAndReadsItsTextWarily) {
    TrackGainCache gains;
    const TrackGainCache::FileVersion v1{10, 20}, v2{10, 21};
    gains.keep("/m/a.mp3", v1, 2.0);
    gains.keep("/m/b.mp3", v1, std::nan(""));  // not a factor: ignored
    gains.keep("/m/c.mp3", v1, -1.0);
    EXPECT_EQ(gains.find("/m/a.mp3", v1), 2.0);
    EXPECT_FALSE(gains.find("/m/a.mp3", v2));
    EXPECT_FALSE(gains.find("/m/b.mp3", v1));
    EXPECT_EQ(gains.size(), 1u);
    EXPECT_EQ(TrackGainCache(gains.text()).find("/m/a.mp3", v1), 2.0);

    for (const char* text :
         {"", "not json", "[]", "{\"gains\":{}}", "{\"gains\":[1,\"x\",{\"path\":3}]}",
          "{\"gains\":[{\"path\":\"/x\",\"size\":-1,\"modified\":1,\"factor\":2}]}",
          "{\"gains\":[{\"path\":\"/x\",\"size\":1,\"modified\":1,\"factor\":0}]}",
          "{\"gains\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}"})
        EXPECT_EQ(TrackGainCache(text).size(), 0u) << text;
    EXPECT_FALSE(TrackGainCache::versionOf(""));
    EXPECT_FALSE(TrackGainCache::versionOf(testsupport::makeTempDir("folder")));
}

}  // namespace
