// The track reader cache: stub reader, freshness across generations, and
// one reader per path per generation under concurrent requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/ClientCommon/Music/SBCTranscoder.h"
#include "common/ClientCommon/Music/TrackReaderProvider.h"
#include "tests/common/ClientCommon/Music/FileChanges.h"

namespace {

class FakeReader : public Music::TrackReader {
public:
    FakeReader(int error, std::string hash) : error_(error), hash_(std::move(hash)) {}
    int getError() const override { return error_; }

protected:
    std::shared_ptr<Music::PCM::InputStream> doCreatePCMStream() const override { return nullptr; }
    std::shared_ptr<Music::ReplayGainAnalyzer> doCreateReplayGainAnalizer() const override { return nullptr; }
    std::shared_ptr<Music::SBC::Transcoder> doCreateSBCTranscoder() const override { return nullptr; }
    uint64_t doGetExpectedSBCDataSize() const override { return 117; }
    std::string doGetHash() const override { return hash_; }

private:
    int error_;
    std::string hash_;
};

class FakeProvider : public Music::TrackReaderProvider {
public:
    std::atomic<int> created{0};
    std::atomic<int> inside{0};
    std::atomic<int> pathChecks{0};
    std::function<void(const std::string&)> duringCreate;
    bool returnNothing = false;

protected:
    bool isValidFilePath(const std::string& path) override {
        ++pathChecks;
        return path[0] == '/';
    }
    ReaderPtr createReader(const std::string& path) override {
        ++inside;
        if (duringCreate) duringCreate(path);
        ++created;
        --inside;
        if (returnNothing) return nullptr;
        return std::make_shared<FakeReader>(0, path + "#" + std::to_string(created.load()));
    }
};

}  // namespace

TEST(TrackReaderProvider, EmptyAndInvalidPathsGiveTheFreshStubReader) {
    FakeProvider p;
    for (const std::string path : {"", "relative/x.mp3"}) {
        Music::TrackReaderProvider::CacheState state;
        EXPECT_EQ(p.getStubReader(), p.getCachedReader(path, &state));
        EXPECT_TRUE(state.fresh);
        EXPECT_EQ(p.getStubReader(), p.updateReader(path));
    }
    const auto stub = p.getStubReader();
    EXPECT_EQ(1, stub->getError());
    EXPECT_EQ("", stub->getHash());
    EXPECT_EQ(0u, stub->getExpectedSBCDataSize());
    EXPECT_EQ(nullptr, stub->createPCMStream());
    EXPECT_EQ(nullptr, stub->createSBCTranscoder());
    EXPECT_EQ(0, p.created.load());
}

TEST(TrackReaderProvider, GenerationsDecideFreshness) {
    FakeProvider p;
    Music::TrackReaderProvider::CacheState state;
    state.fresh = true;
    EXPECT_EQ(nullptr, p.getCachedReader("/a.mp3", &state));
    EXPECT_FALSE(state.fresh);

    const auto first = p.updateReader("/a.mp3");
    EXPECT_EQ(first, p.updateReader("/a.mp3"));
    EXPECT_EQ(first, p.getCachedReader("/a.mp3", &state));
    EXPECT_TRUE(state.fresh);
    EXPECT_EQ("/a.mp3#1", first->getHash());

    p.markAllAsOutdated();
    EXPECT_EQ(first, p.getCachedReader("/a.mp3", &state));
    EXPECT_FALSE(state.fresh);
    const auto second = p.updateReader("/a.mp3");
    EXPECT_NE(first, second);
    EXPECT_EQ(2, p.created.load());

    p.updateReader("/b.mp3");
    p.markAllAsOutdated();
    p.updateReader("/b.mp3");
    p.removeOutdatedReaders();
    EXPECT_EQ(nullptr, p.getCachedReader("/a.mp3"));
    EXPECT_NE(nullptr, p.getCachedReader("/b.mp3"));
}

TEST(TrackReaderProvider, FailedCreationIsRememberedAsTheStub) {
    FakeProvider p;
    p.returnNothing = true;
    EXPECT_EQ(p.getStubReader(), p.updateReader("/bad.mp3"));
    EXPECT_EQ(p.getStubReader(), p.updateReader("/bad.mp3"));
    EXPECT_EQ(1, p.created.load());
    FakeReader broken(2, "hash");
    EXPECT_EQ("", broken.getHash());
    EXPECT_EQ(0u, broken.getExpectedSBCDataSize());
}

TEST(TrackReaderProvider, ConcurrentRequestsMakeOneReaderPerPath) {
    FakeProvider p;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> waitingInCreate{0};
    p.duringCreate = [&](const std::string&) {
        ++waitingInCreate;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    };
    constexpr int kThreads = 8;
    std::vector<Music::TrackReaderProvider::ReaderPtr> got(2 * kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2 * kThreads; ++i)
        threads.emplace_back([&, i] { got[i] = p.updateReader(i % 2 ? "/odd.mp3" : "/even.mp3"); });
    // Both paths are made at the same time (the provider lock is not held
    // while a reader is made); every other thread has asked by then and waits
    // for them.
    while (waitingInCreate.load() < 2 || p.pathChecks.load() < 2 * kThreads) std::this_thread::yield();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    EXPECT_EQ(2, p.created.load());
    for (int i = 0; i < 2 * kThreads; ++i) EXPECT_EQ(got[i % 2], got[i]) << i;
    EXPECT_NE(got[0], got[1]);
}

TEST(TrackReaderProvider, ReaderMadeAcrossARescanIsStoredAsOutdated) {
    FakeProvider p;
    std::mutex m;
    std::condition_variable cv;
    bool release = false, entered = false;
    Music::TrackReaderProvider::ReaderPtr slow;
    p.duringCreate = [&](const std::string&) {
        if (p.created.load() != 0) return;  // only the first creation waits
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::thread t([&] { slow = p.updateReader("/x.mp3"); });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return entered; });
    }
    // A new generation starts while the first reader is being made.
    p.markAllAsOutdated();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    t.join();
    Music::TrackReaderProvider::CacheState state;
    EXPECT_EQ(slow, p.getCachedReader("/x.mp3", &state));
    EXPECT_FALSE(state.fresh);  // stored with the generation it started in
    const auto fresh = p.updateReader("/x.mp3");
    EXPECT_NE(slow, fresh);
    EXPECT_EQ(fresh, p.getCachedReader("/x.mp3", &state));
    EXPECT_TRUE(state.fresh);
}

TEST(SBCTranscoderBase, WithoutSourceItNeitherOpensNorReads) {
    class Null : public Music::SBC::Transcoder {
    public:
        int64_t transcode(const std::shared_ptr<Music::PCM::InputStream>&, uint8_t*, size_t) override { return 5; }
    } t;
    uint8_t buf[8];
    EXPECT_FALSE(t.open());
    EXPECT_EQ(-1, t.read(buf, sizeof buf));
    EXPECT_EQ(0u, t.getOffset());
}

namespace {

// PCM of known bytes, delivered 3 bytes at a time.
class ByteSource : public Music::PCM::InputStream {
public:
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    int64_t read(uint8_t* buffer, size_t length) override {
        const size_t n = std::min<size_t>({length, 3, sizeof data - pos});
        for (size_t i = 0; i < n; ++i) buffer[i] = data[pos++];
        return int64_t(n);
    }
    uint64_t getOffset() override { return pos; }
    Music::PCM::Config getConfig() const override { return {2, 44100}; }
    uint64_t getExpectedSize() const override { return sizeof data; }
    uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    size_t pos = 0;
    bool opened = false;
};

class Doubling : public Music::ReplayGainConverter {
public:
    void applyGain(const Music::PCM::Config& config, uint8_t* buffer, size_t length) override {
        EXPECT_EQ(44100u, config.sampleRate);
        for (size_t i = 0; i < length; ++i) buffer[i] = uint8_t(buffer[i] * 2);
    }
};

class NeverAsked : public Music::ReplayGainAnalyzer {
protected:
    AnalysisResult doAnalyze(const std::shared_ptr<Music::PCM::InputStream>&,
                             const KX::CancellationCallback&) override {
        ADD_FAILURE() << "called without a stream";
        return AnalysisResult::failure(kCancelled);
    }
};

}  // namespace

TEST(ReplayGainStages, ConverterAppliesGainToExactlyTheBytesReadFromItsSource) {
    Doubling converter;
    uint8_t buf[8] = {};
    EXPECT_FALSE(converter.open());
    EXPECT_EQ(-1, converter.read(buf, sizeof buf));
    EXPECT_EQ(0u, converter.getOffset());
    EXPECT_EQ(0, converter.getConfig().numChannels);
    EXPECT_EQ(0u, converter.getExpectedSize());

    auto source = std::make_shared<ByteSource>();
    converter.source = source;
    ASSERT_TRUE(converter.open());
    EXPECT_EQ(3, converter.read(buf, sizeof buf));
    EXPECT_EQ(2, converter.read(buf + 3, 2));
    EXPECT_EQ(5u, converter.getOffset());
    EXPECT_EQ(7u, converter.getExpectedSize());
    const uint8_t expected[8] = {2, 4, 6, 8, 10, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(expected, buf, sizeof buf));
    {
        // The destructor closes the source.
        Doubling other;
        other.source = source;
    }
    EXPECT_FALSE(source->opened);

    NeverAsked analyzer;
    EXPECT_TRUE(analyzer.analyze(nullptr, nullptr).isError(Music::ReplayGainAnalyzer::kStreamFailed));
}

namespace {

// A rescan keeps the reader of a file whose stamp is unchanged, and makes a
// new one for a file that changed in any way the stamp sees.
TEST(TrackReaderProviderTest, OutdatedReadersAreRevalidatedByStamp) {
    const std::string dir = testsupport::makeTempDir("readers");
    int index = 0;
    for (const testsupport::FileChange& change : testsupport::fileChanges()) {
        const std::string path = testsupport::unchangingFile(dir, "track" + std::to_string(++index));
        FakeProvider provider;
        const auto first = provider.updateReader(path);
        provider.markAllAsOutdated();
        change.apply(path);
        Music::TrackReaderProvider::CacheState state;
        provider.getCachedReader(path, &state);
        EXPECT_FALSE(state.fresh) << change.name << ": outdated until asked for";
        const auto second = provider.updateReader(path);
        EXPECT_EQ(second == first, change.kept) << change.name;
        EXPECT_EQ(provider.created, change.kept ? 1 : 2) << change.name;
        provider.getCachedReader(path, &state);
        EXPECT_TRUE(state.fresh) << change.name;
    }
}

}  // namespace
