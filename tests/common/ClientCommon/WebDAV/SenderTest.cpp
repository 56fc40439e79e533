/*
 * Checks what session senders do with requests and answers by running them against the scripted
 * transport. The fixture builds a state, a transport with instance number 1, the shared connection
 * data and a default sender. A test scripts the answers or leaves them to the file tree, sends
 * requests, and compares both the returned result and the calls that reached the transport.
 * Senders created on the same data share the one initialisation, the terminated flag and the
 * knowledge that the watch is silent. Heartbeats arrive on another thread, so tests count them
 * with atomics or through the state's locking methods.
 */
#include "common/ClientCommon/WebDAV/Sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/common/ClientCommon/WebDAV/FakeNativeAPI.h"

using WebDav::Connection;
using WebDav::Error;
using WebDav::Response;
using WebDav::Result;
using webdavtest::Call;
using webdavtest::FakeNativeAPI;
using webdavtest::FakeState;

namespace {

// A session sender with settings of the test's choice.
class TunedSender : public Connection::SessionSender {
public:
    // In the settings used below, the second number is the keep-alive time-out in seconds and the
    // third is how many attempts a request gets.
    TunedSender(std::shared_ptr<Connection::SharedData> data, Connection::RequestSettings settings)
        : SessionSender(std::move(data)), settings_(settings) {}
    Connection::RequestSettings getDefaultRequestSettings() const override { return settings_; }

private:
    Connection::RequestSettings settings_;
};

// A stream of a chosen size. With opens set to false, open() fails, which lets a test reach the
// path for a stream that cannot be read.
class DataStream : public KX::InputStream {
public:
    explicit DataStream(size_t size, bool opens = true) : size_(size), opens_(opens) {}
    bool open() override {
        offset_ = 0;
        return opens_;
    }
    void close() override {}
    int64_t read(uint8_t* buffer, size_t length) override {
        const size_t n = std::min(length, size_ - offset_);
        // Each byte depends only on its offset, so the content is the same however the reads are
        // divided: offset 27 gives 'b' in any case.
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>('a' + (offset_ + i) % 26);
        offset_ += n;
        return static_cast<int64_t>(n);
    }
    uint64_t getOffset() override { return offset_; }

private:
    size_t size_, offset_ = 0;
    bool opens_;
};

class WebDavSender : public ::testing::Test {
protected:
    void SetUp() override { makeData(""); }
    // Builds everything anew, so recorded calls, scripted answers and the connection's flags from
    // before are gone. Tests that need a key call it again after SetUp().
    void makeData(const std::string& psk) {
        state = std::make_shared<FakeState>();
        auto transport = std::make_shared<FakeNativeAPI>(state, 1);
        data = std::make_shared<Connection::SharedData>(WebDav::ConnectionParams{"http://127.0.0.1:9", psk, false},
                                                        transport);
        sender = Connection::DefaultSessionSender::createPtr(data);
    }
    // Every request answered by the statuses in turn (the last one repeats).
    void answerStatuses(std::vector<uint16_t> statuses) {
        // The position lives behind a shared pointer because the transport copies the function for
        // each call. A plain captured counter would start from the first status every time.
        auto index = std::make_shared<size_t>(0);
        state->answer = [statuses, index](const Call&) {
            // Needs at least one status, since size() - 1 would wrap around on an empty list. With
            // {503, 200} the answers are 503, 200, 200 and so on.
            const uint16_t s = statuses[std::min(*index, statuses.size() - 1)];
            ++*index;
            return Result<Response>(Response{s, {}});
        };
    }

    std::shared_ptr<FakeState> state;
    std::shared_ptr<Connection::SharedData> data;
    std::shared_ptr<Connection::SessionSender> sender;
};

}  // namespace

// Only answers that count as a connection error are tried again, up to three attempts in all. The
// other errors are final after one call, including 507, although it is in the 5xx range.
TEST_F(WebDavSender, StatusMappingAndRetries) {
    struct Case {
        uint16_t status;
        std::optional<Error::CODE> error;
        size_t calls;
    } cases[] = {
        {200, std::nullopt, 1},
        {204, std::nullopt, 1},
        {199, Error::HTTP_STATUS_ERROR, 1},
        {302, Error::HTTP_STATUS_ERROR, 1},
        {409, Error::HTTP_STATUS_ERROR, 1},
        {499, Error::HTTP_STATUS_ERROR, 1},
        {404, Error::NOT_FOUND, 1},
        {500, Error::CONNECTION_ERROR, 3},
        {503, Error::CONNECTION_ERROR, 3},
        // The watch is full: not a lost connection, and the body is sent once.
        {507, Error::OUT_OF_SPACE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A fresh state for each case keeps the calls of earlier cases out of the count.
        SetUp();
        answerStatuses({c.status});
        const Result<> result = sender->performPutRequest("/music/a.sbc", WebDav::Bytes{'x'}, {});
        EXPECT_EQ(result.error(), c.error ? std::optional<Error>(*c.error) : std::nullopt);
        EXPECT_EQ(state->callsOf("PUT").size(), c.calls);
    }
}

// HTTP_STATUS_ERROR covers many codes, so the error has to carry the number for callers who must
// tell them apart.
TEST_F(WebDavSender, HttpStatusErrorKeepsItsStatus) {
    answerStatuses({409});
    const Result<> result = sender->performMakeCollectionRequest("/a/b", {});
    ASSERT_TRUE(result.isError(Error::HTTP_STATUS_ERROR));
    EXPECT_EQ(result.error()->httpStatus(), 409);
}

TEST_F(WebDavSender, RetriesAConnectionErrorUntilItSucceeds) {
    answerStatuses({503, 200});
    const Result<WebDav::Bytes> result = sender->performGetRequest("/a", {});
    EXPECT_FALSE(result.isError());
    EXPECT_EQ(state->callsOf("GET").size(), 2u);
}

// The transport records a PUT answered this way only after reading the stream to its end, so a
// single record means a single pass over the data.
TEST_F(WebDavSender, StreamedPutAnswered507IsOutOfSpaceAndReadOnce) {
    answerStatuses({507});
    auto stream = std::make_shared<DataStream>(3000);
    const Result<uint64_t> result = sender->performPutRequest("/a.sbc", stream, {});
    EXPECT_TRUE(result.isError(Error::OUT_OF_SPACE));
    EXPECT_EQ(state->callsOf("PUT").size(), 1u);
}

TEST_F(WebDavSender, KeepAliveHeadersAndKeyOnEveryAttempt) {
    makeData("00112233445566778899aabbccddeeff");
    // A lasting 503 uses up all three attempts, so the loop below checks the retries as well as
    // the first request.
    answerStatuses({503});
    sender->performHeadRequest("/a", {});
    const auto calls = state->callsOf("HEAD");
    ASSERT_EQ(calls.size(), 3u);
    for (const Call& call : calls) {
        EXPECT_EQ(call.headers.at("Connection"), "keep-alive");
        EXPECT_EQ(call.headers.at("Keep-Alive"), "timeout=20");
        EXPECT_EQ(call.psk, "00112233445566778899aabbccddeeff");
        EXPECT_EQ(call.url, "http://127.0.0.1:9");
    }
}

// The empty path is refused before anything is sent. The root is a real path and must get through.
TEST_F(WebDavSender, EmptyPathIsNotFoundWithoutARequestAndRootIsSent) {
    EXPECT_TRUE(sender->performGetRequest(WebDav::Path(), {}).isError(Error::NOT_FOUND));
    EXPECT_TRUE(state->allCalls().empty());
    answerStatuses({200});
    EXPECT_FALSE(sender->performGetRequest("/", {}).isError());
    EXPECT_EQ(state->callsOf("GET").size(), 1u);
}

// The second request finds the connection already terminated and does not try init() again, which
// is why the count stays at 1. No request is recorded, because none gets as far as the transport.
TEST_F(WebDavSender, FailedInitTerminatesTheConnectionForGood) {
    state->failInit = true;
    EXPECT_TRUE(sender->performGetRequest("/a", {}).isError(Error::CONNECTION_ERROR));
    EXPECT_TRUE(sender->performGetRequest("/a", {}).isError(Error::CONNECTION_ERROR));
    EXPECT_EQ(state->count("init#1"), 1);
    EXPECT_TRUE(data->terminated);
    EXPECT_TRUE(state->allCalls().empty());
}

// The second sender is a different object on the same data, so the one init() must be remembered
// there and not in the sender.
TEST_F(WebDavSender, InitOnceForAllRequests) {
    answerStatuses({200});
    sender->performGetRequest("/a", {});
    Connection::TransferSessionSender::createPtr(data)->performGetRequest("/b", {});
    EXPECT_EQ(state->count("init#1"), 1);
}

// With no attempt allowed there is no answer to report, and the result must still be an error.
TEST_F(WebDavSender, ZeroAttemptsIsAGeneralErrorAndSendsNothing) {
    auto tuned = std::make_shared<TunedSender>(data, Connection::RequestSettings{1, 20, 0});
    EXPECT_TRUE(tuned->performGetRequest("/a", {}).isError(Error::GENERAL_ERROR));
    EXPECT_TRUE(state->allCalls().empty());
}

TEST_F(WebDavSender, CancelledBeforeTheFirstAttempt) {
    answerStatuses({200});
    // The callback cancels the first time it is asked, so the empty call list shows that the
    // sender asks before it sends.
    const Result<WebDav::Bytes> result = sender->performGetRequest("/a", [] { return KX::CANCEL; });
    EXPECT_TRUE(result.isError(Error::CANCELLED));
    EXPECT_TRUE(state->allCalls().empty());
}

TEST_F(WebDavSender, CancelledTransferClosesTheSocketsOnlyWithAKey) {
    for (const std::string psk : {"", "00112233445566778899aabbccddeeff"}) {
        SCOPED_TRACE(psk);
        makeData(psk);
        answerStatuses({200});
        state->pollsPerTransfer = 2;
        // The first poll comes from the sender and returns CONTINUE. The second comes from the
        // transport after it has recorded the GET and cancels, hence one recorded call.
        int polls = 0;
        // Passes validate, then cancels during the transfer.
        const auto result = sender->performGetRequest("/a", [&] { return ++polls > 1 ? KX::CANCEL : KX::CONTINUE; });
        EXPECT_TRUE(result.isError(Error::CANCELLED));
        EXPECT_EQ(state->callsOf("GET").size(), 1u);
        // Without a key a cancelled transfer leaves the sockets open. With one they are closed
        // exactly once.
        EXPECT_EQ(state->count("close#1"), psk.empty() ? 0 : 1);
    }
}

TEST_F(WebDavSender, PropFindBodiesAndHeaders) {
    const std::string prefix = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<D:propfind xmlns:D=\"DAV:\"><D:prop>";
    const std::string suffix = "</D:prop></D:propfind>";
    const std::string file =
        "<D:resourcetype/><D:getcontenttype/><D:getcontentlength/><D:creationdate/><D:getlastmodified/>";
    const std::string quota = "<D:quota-available-bytes/><D:quota-used-bytes/>";
    struct Case {
        uint32_t flags;
        uint8_t depth;
        std::string list;
    } cases[] = {
        {WebDav::RequestsSender::FILE_PROPERTIES, 1, file},
        {WebDav::RequestsSender::QUOTA_PROPERTIES, 0, quota},
        {WebDav::RequestsSender::FILE_PROPERTIES | WebDav::RequestsSender::QUOTA_PROPERTIES, 1, file + quota},
        {0, 0, ""},
    };
    // The folder must be in the tree, or the PROPFIND would get a 404. It has no children, so even
    // depth 1 yields a single entry.
    state->folders["/personal"] = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // Makes at(0) below the call of this case and not that of the first one.
        state->clearCalls();
        const auto result = sender->performPropFindRequest("/personal", c.depth, c.flags, {});
        ASSERT_FALSE(result.isError());
        EXPECT_EQ(result.value()->size(), 1u);
        const Call call = state->callsOf("PROPFIND").at(0);
        EXPECT_EQ(call.body, prefix + c.list + suffix);
        EXPECT_EQ(call.headers.at("Depth"), std::to_string(c.depth));
        EXPECT_EQ(call.headers.at("Content-Type"), "application/xml; charset=UTF-8");
    }
}

TEST_F(WebDavSender, PropFindWithAnUnparsableBody) {
    // The status is a success, but the body starts with neither tag parseProperties() knows, so
    // the error comes from the parsing alone.
    state->answer = [](const Call&) { return Result<Response>(Response{207, {'<', 'x'}}); };
    EXPECT_TRUE(sender->performPropFindRequest("/a", 1, 1, {}).isError(Error::HTTP_STATUS_ERROR));
}

TEST_F(WebDavSender, StreamedPutCountsAndCanBeCancelled) {
    answerStatuses({201});
    std::vector<unsigned long> counts;
    const auto sent = sender->performPutRequest("/a.sbc", std::make_shared<DataStream>(3000), [&](unsigned long n) {
        counts.push_back(n);
        return KX::CONTINUE;
    });
    ASSERT_FALSE(sent.isError());
    EXPECT_EQ(*sent.value(), 3000u);
    ASSERT_FALSE(counts.empty());
    // The transport reads 100 bytes at a time and reports the running total. The test asks only
    // that the counts never fall and end at the full size.
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), 3000u);

    // Cancels once 1000 of the 3000 bytes are read, so the transport stops before it asks for an
    // answer.
    const auto cancelled = sender->performPutRequest("/a.sbc", std::make_shared<DataStream>(3000), [](unsigned long n) {
        return n >= 1000 ? KX::CANCEL : KX::CONTINUE;
    });
    EXPECT_TRUE(cancelled.isError(Error::CANCELLED));
}

TEST_F(WebDavSender, StreamThatDoesNotOpenIsATransferError) {
    // The scripted 201 would turn into a success if the sender or the transport went past the
    // failed open().
    answerStatuses({201});
    const auto sent = sender->performPutRequest("/a.sbc", std::make_shared<DataStream>(10, false), {});
    EXPECT_TRUE(sent.isError(Error::TRANSFER_ERROR));
}

TEST_F(WebDavSender, TerminationStopsAnUploadWhateverTheCallerSays) {
    answerStatuses({201});
    const auto sent = sender->performPutRequest("/a.sbc", std::make_shared<DataStream>(3000), [&](unsigned long n) {
        if (n >= 1000) {
            // The flag belongs to the shared data, so it is changed under that data's mutex. The
            // callback runs in the middle of the upload.
            std::lock_guard<std::recursive_mutex> lock(data->dataMutex);
            data->terminated = true;
        }
        // The caller keeps saying CONTINUE, so the expected CANCELLED can come only from the
        // terminated flag.
        return KX::CONTINUE;
    });
    EXPECT_TRUE(sent.isError(Error::CANCELLED));
}

TEST_F(WebDavSender, HeartbeatFollowsAnIdleKeepAliveRequestAndStopsOnConnectionError) {
    // A 2 s time-out gives heartbeats every second.
    auto tuned = std::make_shared<TunedSender>(data, Connection::RequestSettings{1, 2, 3});
    // Both are atomic because the scripted answer also runs on the heartbeat's thread while the
    // test reads and changes them here.
    std::atomic<int> heartbeats{0};
    std::atomic<bool> failHeartbeats{false};
    state->answer = [&](const Call& call) {
        if (call.method == "HEAD" && call.path == "/personal") {
            EXPECT_EQ(call.headers.at("Connection"), "keep-alive");
            EXPECT_EQ(call.headers.at("Keep-Alive"), "timeout=2");
            ++heartbeats;
            // The explicit conversion is needed because braces do not allow an int chosen at run
            // time to be narrowed to uint16_t.
            return Result<Response>(Response{uint16_t(failHeartbeats ? 503 : 404), {}});
        }
        return Result<Response>(Response{200, {}});
    };
    ASSERT_FALSE(tuned->performGetRequest("/a", {}).isError());
    auto waitFor = [&](int n) {
        // Looks every 10 ms for up to a minute, so the test goes on as soon as enough heartbeats
        // have come.
        for (int i = 0; i < 6000 && heartbeats < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return heartbeats >= n;
    };
    // A 404 for the heartbeat keeps them going.
    ASSERT_TRUE(waitFor(2));
    failHeartbeats = true;
    const int before = heartbeats;
    ASSERT_TRUE(waitFor(before + 1));
    const int after = heartbeats;
    // Two and a half seconds span at least two heartbeat intervals, so a loop that had not stopped
    // would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_LE(heartbeats.load(), after + 1);  // at most one already due as the answer changed
    const int settled = heartbeats;
    // The first wait lets a heartbeat already under way finish. After this second one the number
    // must not have moved at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(heartbeats.load(), settled);
    // The failed heartbeat was tried once: no retry of a heartbeat.
    EXPECT_EQ(state->callsOf("HEAD").size(), static_cast<size_t>(settled));
}

TEST_F(WebDavSender, CloseRequestTurnsKeepAliveOff) {
    auto tuned = std::make_shared<TunedSender>(data, Connection::RequestSettings{1, 2, 3});
    answerStatuses({200});
    ASSERT_FALSE(tuned->performGetRequest("/a", {}).isError());
    // Goes out as a HEAD to /personal with "Connection: close" and no Keep-Alive header. It also
    // has to disarm the heartbeat left by the GET before it.
    tuned->sendCloseConnectionRequest();
    const auto heads = state->callsOf("HEAD");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].path, "/personal");
    EXPECT_EQ(heads[0].headers.at("Connection"), "close");
    EXPECT_EQ(heads[0].headers.count("Keep-Alive"), 0u);
    // Longer than the one-second heartbeat interval, so a heartbeat still armed would have added a
    // second HEAD.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(state->callsOf("HEAD").size(), 1u);
    // A heartbeat due while keep-alive is off is not sent.
    EXPECT_TRUE(tuned->performHeartbeatRequest().isError(Error::CANCELLED));
    EXPECT_EQ(state->callsOf("HEAD").size(), 1u);
}

// A request whose every attempt went unanswered says so; one answer among
// the attempts makes it a plain connection error. After it, no sender of the
// connection sends a heartbeat or a close request until a request gets an
// answer again.
TEST_F(WebDavSender, AttemptsWithoutAnAnswerMarkTheWatchSilentUntilItAnswers) {
    struct Case {
        const char* name;
        std::vector<bool> answered;  // per attempt: a 503 answer, else no answer
        bool noAnswer;
    } cases[] = {
        {"no attempt answered", {false, false, false}, true},
        {"the last attempt answered", {false, false, true}, false},
        {"the first attempt answered", {true, false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The idle session, keep-alive on, and the transfer session.
        auto idle = std::make_shared<TunedSender>(data, Connection::RequestSettings{1, 20, 3});
        // Two senders on the same data, so the test can see whether a failure met by one changes
        // what the other does.
        auto transfer = std::make_shared<TunedSender>(data, Connection::RequestSettings{1, 20, 3});
        answerStatuses({200});
        ASSERT_FALSE(idle->performGetRequest("/a", {}).isError());
        // Shared for the same reason as in answerStatuses(): each call works on a copy of the
        // function, and the attempts have to be counted across the copies.
        auto attempt = std::make_shared<size_t>(0);
        state->answer = [&c, attempt](const Call&) {
            const bool answered = c.answered[std::min(*attempt, c.answered.size() - 1)];
            ++*attempt;
            // Both branches are spelled out as Result<Response> so that the conditional has one
            // type.
            return answered ? Result<Response>(Response{503, {}}) : Result<Response>(Error::noAnswer());
        };
        const Result<> put = transfer->performPutRequest("/music/a.sbc", WebDav::Bytes{'x'}, {});
        ASSERT_TRUE(put.isError(Error::CONNECTION_ERROR));
        EXPECT_EQ(put.error()->isNoAnswer(), c.noAnswer);
        EXPECT_EQ(state->callsOf("PUT").size(), 3u);

        // The transport would answer again from here, but no request has gone out to find that
        // out, so a watch marked silent must still be treated as silent.
        state->answer = [](const Call&) { return Result<Response>(Response{200, {}}); };
        // The baseline for the checks below, which look at how many HEAD calls are added and not
        // at the total.
        const size_t heads = state->callsOf("HEAD").size();
        // Called on the sender that did not fail. It is cancelled only if no attempt of the other
        // sender's PUT was answered.
        EXPECT_EQ(idle->performHeartbeatRequest().isError(Error::CANCELLED), c.noAnswer);
        EXPECT_EQ(state->callsOf("HEAD").size(), heads + (c.noAnswer ? 0 : 1));
        // The other cases never became silent, so there is no silence left to end.
        if (!c.noAnswer) continue;
        idle->sendCloseConnectionRequest();
        EXPECT_EQ(state->callsOf("HEAD").size(), heads);
        // An answer ends the silence.
        ASSERT_FALSE(transfer->performGetRequest("/b", {}).isError());
        EXPECT_FALSE(idle->performHeartbeatRequest().isError());
        EXPECT_EQ(state->callsOf("HEAD").size(), heads + 1);
    }
}
