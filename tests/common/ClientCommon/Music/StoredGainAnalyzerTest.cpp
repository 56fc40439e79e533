// ReplayGain with kept gains: a file is measured once in its life, a changed
// file is measured again, what was kept survives in the cache's text, and a
// measurement queued ahead is the one the upload's analysis uses.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "common/ClientCommon/Music/StoredGainAnalyzer.h"
#include "common/ClientCommon/Music/TrackGainCache.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Music::StoredGainAnalyzer;
using Music::TrackGainCache;

// Two seconds of a quiet 1 kHz stereo tone; counts its opens (a measurement
// opens its stream once).
class QuietTone : public Music::PCM::InputStream {
 public:
  QuietTone() {
    data_.resize(2 * 44100 * 4);
    for (size_t i = 0; i < data_.size() / 4; ++i) {
      const auto s = uint16_t(int16_t(1000 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100)));
      for (int c = 0; c < 2; ++c) {
        data_[4 * i + 2 * c] = uint8_t(s & 0xFF);
        data_[4 * i + 2 * c + 1] = uint8_t(s >> 8);
      }
    }
  }
  bool open() override {
    ++opens;
    pos_ = 0;
    return true;
  }
  void close() override {}
  int64_t read(uint8_t* buffer, size_t length) override {
    const size_t n = std::min(length, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return int64_t(n);
  }
  uint64_t getOffset() override { return pos_; }
  Music::PCM::Config getConfig() const override { return {2, 44100}; }
  uint64_t getExpectedSize() const override { return data_.size(); }

  std::atomic<int> opens{0};

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

class StoredGainAnalyzerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = testsupport::makeTempDir("gains") + "/track.mp3";
    testsupport::writeFile(file_, "the track's bytes");
    gains_ = std::make_shared<TrackGainCache>("", [this](const std::string& text) { written_ = text; });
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
  std::string written_;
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

  // Kept across runs: a cache made from the written text knows it.
  ASSERT_FALSE(written_.empty());
  const auto reloaded = std::make_shared<TrackGainCache>(written_);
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

  for (const char* text : {"", "not json", "[]", "{\"gains\":{}}", "{\"gains\":[1,\"x\",{\"path\":3}]}",
                           "{\"gains\":[{\"path\":\"/x\",\"size\":-1,\"modified\":1,\"factor\":2}]}",
                           "{\"gains\":[{\"path\":\"/x\",\"size\":1,\"modified\":1,\"factor\":0}]}",
                           "{\"gains\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}"})
    EXPECT_EQ(TrackGainCache(text).size(), 0u) << text;
  EXPECT_FALSE(TrackGainCache::versionOf(""));
  EXPECT_FALSE(TrackGainCache::versionOf(testsupport::makeTempDir("folder")));
}

}  // namespace
