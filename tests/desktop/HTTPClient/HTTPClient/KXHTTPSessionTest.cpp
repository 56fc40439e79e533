// The HTTP client against a real WebDAV server (Apache with mod_dav), over
// plain HTTP and over TLS 1.2 with a pre-shared key (stunnel), with our fault
// proxy in front where a fault is needed.

#include "common/Logging/LogLevels.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPSession.h"
#include "platform/base/TaskQueue.h"
#include "tests/support/PatternStream.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/dav/DavServerSuite.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using testsupport::dav::DavServer;
using testsupport::dav::DavServerSuite;
using testsupport::dav::LoggedRequest;

using testsupport::pattern;
using testsupport::PatternStream;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }
// An absent body and an empty one both come out as "" here, so a test that must tell them apart
// compares responseData() with std::nullopt itself.
std::string textOf(const std::optional<std::vector<uint8_t>>& b) { return b ? std::string(b->begin(), b->end()) : ""; }

// Collects the lines in memory. The mutex covers text and levels together, and both getters return
// copies made under the lock, so a test can search the result while another thread still logs.
class CapturingLogger : public KXLogger {
public:
    void logWithLevelFormatArguments(int level, const char* format, va_list arguments) override {
        // vsnprintf always terminates the text, so a message of 4096 characters or more is cut to
        // 4095 and does not overrun the buffer.
        char text[4096];
        std::vsnprintf(text, sizeof text, format, arguments);
        std::lock_guard lock(mutex_);
        lines_ += text;
        lines_ += "\n";
        levels_.push_back(level);
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<int> levels() const {
        std::lock_guard lock(mutex_);
        return levels_;
    }

private:
    mutable std::mutex mutex_;
    std::string lines_;
    std::vector<int> levels_;
};

// Reads one KiB figure of this process from /proc. FIELD must be the start of the line, colon
// included: for "VmRSS:" and a line "VmRSS:    5124 kB", strtol skips the blanks after the prefix,
// stops at the unit and gives 5124. A field that is not found gives 0.
long residentKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// Access log lines of requests to PATH: METHOD "PATH" STATUS IN OUT REUSE.
// The access log's lines, split into fields. Apache writes a request's line
// only once its answer has gone out, so a test that has its answer may still
// find the line missing: wait (at most 60 s) until there is a line for every
// request the server has read (the bound only ends a failing run).
std::vector<std::vector<std::string>> accessLines(const DavServer& server) {
    // Taken once, before the loop: the wait is for the requests known at the call, not for ones
    // that arrive while it polls.
    const size_t requests = server.requests().size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(server.accessLog());
        std::string line;
        while (std::getline(in, line)) {
            // Fields are split at white space only, quotes have no effect. Callers use just the
            // last field, the reuse count, which stays last however many fields come before it.
            std::istringstream fields(line);
            std::vector<std::string> parts;
            std::string part;
            while (fields >> part) parts.push_back(part);
            lines.push_back(parts);
        }
        // After the deadline the incomplete list is returned as it is, and the caller's own check
        // of the count or the last field has to report the failure.
        if (lines.size() >= requests || std::chrono::steady_clock::now() > deadline) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Fixture for the tests that need the server. Its helpers build requests with the usual limits and
// reduce a transfer to one int, so that a test can state its expected outcome in one line.
class HTTPClientTest : public DavServerSuite {
protected:
    // This static function hides the one in DavServerSuite, so the base version must be called by
    // hand or no server would be started for the suite.
    static void SetUpTestSuite() {
        KXHTTPClientInitGlobal();
        DavServerSuite::SetUpTestSuite();
    }

    std::shared_ptr<KXHTTPSession> session(std::shared_ptr<KXLogger> logger = nullptr, bool verbose = false) {
        return KXHTTPSession::create(std::make_shared<KXHTTPSessionParams>(false, false, verbose, std::move(logger)));
    }

    // Parameters as the WebDAV transport uses them: ten seconds, with the key over TLS.
    static std::shared_ptr<KXHTTPRequestParams> params(const std::string& psk = "", int64_t lowSpeed = 0) {
        auto p = KXHTTPRequestParams().mutableCopy();
        // The two limits exclude each other. With lowSpeed 0 the whole request gets 20 s; with a
        // positive value the total limit is 0, which means none, and only a stall of that many
        // seconds ends the transfer.
        p->setRequestTimeout(lowSpeed > 0 ? 0 : 20);
        p->setLowSpeedTime(lowSpeed);
        p->setPSK(psk);
        return p;
    }

    // Builds a request of any kind; ARGS are what its constructor takes after the URL. BASE and
    // PATH are joined as they are, so PATH brings its own leading slash. The parameters carry the
    // 20 s total limit; a test that wants the low-speed limit calls setParams again afterwards.
    template <class Request, class... Args>
    std::shared_ptr<Request> make(const std::string& base, const std::string& path, const std::string& psk,
                                  Args&&... args) {
        auto r = std::make_shared<Request>(base + path, std::forward<Args>(args)...);
        r->setParams(params(psk));
        return r;
    }

    // Runs REQUEST on SESSION; the error code, or -1 for a completed transfer.
    static int run(KXHTTPSession& s, const std::shared_ptr<KXHTTPRequest>& request) {
        // The result only tells whether the transfer completed. A 404 or 507 also gives -1 here,
        // so callers check responseCode() separately.
        const auto done = s.performReguest(request);
        if (done) return -1;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns int.
        EXPECT_EQ(done.error().domain, KXHTTPRequestErrorDomain);
        return done.error().code;
    }
};

// One round of the request run. The name is also used as the collection on the server, /http or
// /https, so the two rounds work on separate paths.
struct Scheme {
    const char* name;
    bool tls;
};

// Every request kind, in the order a sync uses them, over both schemes, on
// one session: statuses, bodies, the files on the server's disk, the header
// fields on the wire and one connection for the whole run.
TEST_F(HTTPClientTest, EveryRequestKindOverPlainHTTPAndPreSharedKeyTLS) {
    for (const Scheme scheme : {Scheme{"http", false}, Scheme{"https", true}}) {
        SCOPED_TRACE(scheme.name);
        const std::string base = scheme.tls ? server().httpsURL() : server().httpURL();
        const std::string psk = scheme.tls ? server().pskHex() : "";
        const std::string dir = std::string("/") + scheme.name;
        // A new session for each scheme, so that the keep-alive count checked at the end of the
        // round starts at 0.
        auto s = session();
        // The server's logs also hold what came earlier, such as the first scheme's round, so the
        // checks below count from these two marks and not from zero.
        const size_t before = server().requests().size();
        const size_t accessBefore = accessLines(server()).size();

        // The collection has to come first: a WebDAV server refuses a PUT whose parent collection
        // does not exist. ASSERT is used on the transfers because later steps build on them.
        auto mkcol = make<KXWebDAVMakeCollectionRequest>(base, dir, psk);
        ASSERT_EQ(run(*s, mkcol), -1);
        EXPECT_EQ(mkcol->responseCode(), 201);

        auto put = make<KXHTTPSimplePutRequest>(base, dir + "/small.txt", psk, bytesOf("small body"));
        put->headers()["X-Velmora-Test"] = "simple";
        ASSERT_EQ(run(*s, put), -1);
        EXPECT_EQ(put->responseCode(), 201);
        EXPECT_EQ(testsupport::readFile(server().diskPath(dir + "/small.txt")), "small body");

        // The 17 extra bytes make 3145745 in all, which is no multiple of a power-of-two buffer,
        // so the last read is a short one and a lost or padded tail would show.
        auto stream = std::make_shared<PatternStream>(3 * 1024 * 1024 + 17);
        ASSERT_TRUE(stream->open());
        auto streamed = make<KXHTTPStreamedPutRequest>(base, dir + "/track.sbc", psk, stream);
        ASSERT_EQ(run(*s, streamed), -1);
        EXPECT_EQ(streamed->responseCode(), 201);
        EXPECT_EQ(streamed->readSize(), 3u * 1024 * 1024 + 17);
        // Compared inside EXPECT_TRUE so that a mismatch does not make gtest print two strings of
        // 3 MiB.
        EXPECT_TRUE(testsupport::readFile(server().diskPath(dir + "/track.sbc")) == pattern(3 * 1024 * 1024 + 17));

        auto get = make<KXHTTPGetRequest>(base, dir + "/small.txt", psk);
        ASSERT_EQ(run(*s, get), -1);
        EXPECT_EQ(get->responseCode(), 200);
        EXPECT_EQ(textOf(get->responseData()), "small body");

        // The answer to HEAD describes the 3 MiB file but carries no body. A client that waited
        // for the announced bytes would hang until its time limit.
        auto head = make<KXHTTPHeadRequest>(base, dir + "/track.sbc", psk);
        ASSERT_EQ(run(*s, head), -1);
        EXPECT_EQ(head->responseCode(), 200);
        EXPECT_EQ(textOf(head->responseData()), "");

        const std::string propfind =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:propfind xmlns:D=\"DAV:\"><D:prop>"
            "<D:resourcetype/><D:getcontentlength/></D:prop></D:propfind>";
        auto find = make<KXWebDAVPropFindRequest>(base, dir, psk, bytesOf(propfind));
        // Depth 1 asks for the collection and its direct members; with depth 0 the answer would
        // not list track.sbc, which is looked for below.
        find->headers()["Depth"] = "1";
        find->setContentType("text/xml");
        ASSERT_EQ(run(*s, find), -1);
        EXPECT_EQ(find->responseCode(), 207);
        EXPECT_NE(textOf(find->responseData()).find(dir + "/track.sbc"), std::string::npos);
        // The size the server reports, 3145745 as decimal text, shows that the streamed upload
        // arrived whole from the server's point of view too.
        EXPECT_NE(textOf(find->responseData()).find(std::to_string(3 * 1024 * 1024 + 17)), std::string::npos);

        auto missing = make<KXHTTPGetRequest>(base, dir + "/missing", psk);
        ASSERT_EQ(run(*s, missing), -1) << "an HTTP error status is a completed transfer";
        EXPECT_EQ(missing->responseCode(), 404);

        // Deleting a collection takes its members with it, so this one request removes both
        // uploaded files. The check on disk looks at the directory itself.
        auto remove = make<KXWebDAVDeleteRequest>(base, dir, psk);
        ASSERT_EQ(run(*s, remove), -1);
        EXPECT_EQ(remove->responseCode(), 204);
        EXPECT_FALSE(std::filesystem::exists(server().diskPath(dir)));

        // On the wire, as Apache read them.
        const std::vector<LoggedRequest> all = server().requests();
        // ASSERT, because the loop and the fixed indexes below rely on exactly eight new entries,
        // in the order in which they were sent.
        ASSERT_EQ(all.size(), before + 8);
        const std::vector<LoggedRequest> wire(all.begin() + static_cast<long>(before), all.end());
        const std::vector<std::string> methods = {"MKCOL", "PUT", "PUT", "GET", "HEAD", "PROPFIND", "GET", "DELETE"};
        for (size_t i = 0; i < wire.size(); ++i) {
            SCOPED_TRACE(wire[i].method + " " + wire[i].target);
            EXPECT_EQ(wire[i].method, methods[i]);
            // libcurl can add "Expect: 100-continue" to an upload by itself, which costs a wait
            // when the server does not answer it. The request classes suppress it, and this checks
            // that nothing of it reaches the wire.
            EXPECT_EQ(wire[i].header("Expect"), std::nullopt);
            // PROPFIND is the one request here that was given a type. For the others the field
            // must be missing altogether, not sent with an empty value.
            if (wire[i].method != "PROPFIND") {
                EXPECT_EQ(wire[i].header("Content-Type"), std::nullopt);
            }
        }
        // "small body" is 10 bytes. A simple PUT has its whole body at hand and can announce the
        // length.
        EXPECT_EQ(wire[1].header("Content-Length"), "10");
        EXPECT_EQ(wire[1].header("X-Velmora-Test"), "simple");
        // Index 2 is the streamed PUT. Its body goes out in chunks, and HTTP/1.1 does not allow a
        // Content-Length next to Transfer-Encoding, so one must be present and the other absent.
        EXPECT_EQ(wire[2].header("Transfer-Encoding"), "chunked");
        EXPECT_EQ(wire[2].header("Content-Length"), std::nullopt);
        EXPECT_EQ(wire[5].header("Depth"), "1");
        EXPECT_EQ(wire[5].header("Content-Type"), "text/xml");
        EXPECT_EQ(wire[5].header("Content-Length"), std::to_string(propfind.size()));

        // One connection for the whole session: the keep-alive count grows by one each request.
        const auto lines = accessLines(server());
        ASSERT_EQ(lines.size(), accessBefore + 8);
        // The last field must run from 0 to 7. A reconnect anywhere in the round would start again
        // at 0 and fail at that index.
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[accessBefore + i].back(), std::to_string(i)) << i;
    }
}

TEST_F(HTTPClientTest, SimplePostSendsItsBodyWithoutAContentTypeOfItsOwn) {
    // The target exists, so the POST addresses a real resource. Which status Apache gives it does
    // not matter here; the test is about the request as it was sent.
    server().putFile("/post/target", "x");
    auto s = session();
    auto post = make<KXHTTPSimplePostRequest>(server().httpURL(), "/post/target", "", bytesOf("a=1"));
    ASSERT_EQ(run(*s, post), -1);
    EXPECT_GT(post->responseCode(), 0);
    const LoggedRequest last = server().requests().back();
    EXPECT_EQ(last.method, "POST");
    EXPECT_EQ(last.header("Content-Length"), "3");
    // For a POST libcurl adds a form content type of its own unless told not to; a body that looks
    // like a form, as "a=1" does, must not get one either.
    EXPECT_EQ(last.header("Content-Type"), std::nullopt);
}

TEST_F(HTTPClientTest, WrongOrUndecodableKeyFailsTheHandshake) {
    const std::string wrong(64, 'a');
    // The first key is well-formed hex that the server does not know; the second ends in "zz",
    // which is not hex. Both have to end in the same error code, so a caller needs no separate
    // case for a malformed key.
    for (const std::string& key : {wrong, std::string("00112233445566778899aabbccddeeffzz")}) {
        SCOPED_TRACE(key);
        auto s = session();
        auto get = make<KXHTTPGetRequest>(server().httpsURL(), "/", key);
        EXPECT_EQ(run(*s, get), KXHTTPRequestErrorRefused);
        EXPECT_EQ(get->responseCode(), 0);
        // No body at all, as opposed to an empty one: nothing of an HTTP answer was received.
        EXPECT_EQ(get->responseData(), std::nullopt);
    }
}

TEST_F(HTTPClientTest, AStallingServerIsLeftByTheLowSpeedLimit) {
    auto proxy = server().startFaultProxy(server().httpPort(), {"--stall-after", "0"});
    ASSERT_TRUE(proxy);
    auto s = session();
    auto get = std::make_shared<KXHTTPGetRequest>(proxy->url() + "/");
    // With a low-speed time of 2 s there is no total limit, so a timeout reported here can only
    // come from the stall rule.
    get->setParams(params("", 2));
    EXPECT_EQ(run(*s, get), KXHTTPRequestErrorTimedOut);
}

// A peer that takes the connection but never answers the TLS handshake (a
// front end stopped with its port still open): a request without a time
// limit is left at its low-speed time, not at libcurl's 300 s for connecting
// (the bound is generous for a loaded machine).
TEST_F(HTTPClientTest, AHandshakeNeverAnsweredIsLeftByTheLowSpeedLimit) {
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one at bind; getsockname reads it back, and
    // ntohs turns it into host order for the URL.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);  // connections are taken by the system, never read
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    auto s = session();
    auto put = std::make_shared<KXHTTPStreamedPutRequest>(
        "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/t.sbc",
        std::make_shared<PatternStream>(1000));
    // The key is the right one for the real server, so nothing about the key itself can be what
    // ends this request.
    put->setParams(params(server().pskHex(), 2));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(*s, put), KXHTTPRequestErrorTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ::close(silent);
}

TEST_F(HTTPClientTest, TheProgressBlockCancelsAnUploadAtItsNextPoll) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        auto s = session();
        // 1 TiB, far more than can be sent before the block says stop, so the upload cannot
        // complete on its own and hide a cancel that does not work.
        auto stream = std::make_shared<PatternStream>(1ULL << 40);
        auto put = make<KXHTTPStreamedPutRequest>(tls ? server().httpsURL() : server().httpURL(), "/cancelled.sbc",
                                                  tls ? server().pskHex() : "", stream);
        std::atomic<int64_t> lastUploaded{0};
        // Returning false cancels the transfer. The first poll that sees 4194304 bytes or more
        // does so, and the count it saw is kept for the check below. It is atomic so that the
        // block may run on another thread than the test.
        put->setProgressBlock([&](int64_t, int64_t uploaded) {
            lastUploaded = uploaded;
            return uploaded < 4 * 1024 * 1024;
        });
        EXPECT_EQ(run(*s, put), KXHTTPRequestErrorAborted);
        EXPECT_GE(lastUploaded.load(), 4 * 1024 * 1024);
        // The session goes on with a new request.
        auto get =
            make<KXHTTPGetRequest>(tls ? server().httpsURL() : server().httpURL(), "/", tls ? server().pskHex() : "");
        // A cancelled upload leaves its connection in the middle of a body. The session must not
        // send the next request into that, and a completed GET shows that it does not.
        EXPECT_EQ(run(*s, get), -1);
    }
}

TEST_F(HTTPClientTest, AConnectionCutDuringAnUploadIsASendFailure) {
    // The cut comes after 100000 bytes of a 64 MiB body, when most of it is still unsent, so the
    // client meets the broken connection while sending and not while waiting for the answer.
    auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "PUT", "--cut-after", "100000"});
    ASSERT_TRUE(proxy);
    auto s = session();
    auto stream = std::make_shared<PatternStream>(64 * 1024 * 1024);
    auto put = make<KXHTTPStreamedPutRequest>(proxy->url(), "/cut.sbc", "", stream);
    // True for uploads; the last test on request defaults shows false for a GET and a PROPFIND.
    EXPECT_TRUE(put->canReceiveOutOfSpaceError());
    EXPECT_EQ(run(*s, put), KXHTTPRequestErrorSendFailed);
}

TEST_F(HTTPClientTest, FaultProxyAnswersChosenStatusesToChosenMethods) {
    auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "PUT,MKCOL", "--answer", "507"});
    ASSERT_TRUE(proxy);
    auto s = session();
    auto put = make<KXHTTPSimplePutRequest>(proxy->url(), "/full.txt", "", bytesOf(pattern(200000)));
    // An answer of 507 is a completed transfer, so the code is -1 and the lack of space is visible
    // only in the status.
    ASSERT_EQ(run(*s, put), -1);
    EXPECT_EQ(put->responseCode(), 507);
    // The proxy gave the answer itself: Apache stored nothing under that name.
    EXPECT_FALSE(std::filesystem::exists(server().diskPath("/full.txt")));
    auto get = make<KXHTTPGetRequest>(proxy->url(), "/", "");
    ASSERT_EQ(run(*s, get), -1);
    // GET is not among the proxy's chosen methods, so it goes through on the same session and gets
    // the server's own status.
    EXPECT_NE(get->responseCode(), 507);
}

TEST_F(HTTPClientTest, AnUploadStreamThatFailsOrIsEmpty) {
    auto s = session();
    auto failing = make<KXHTTPStreamedPutRequest>(server().httpURL(), "/failing.sbc", "",
                                                  std::make_shared<PatternStream>(1 << 20, 300000));
    // A stream that fails on this side has its own code, apart from the send failure of a cut
    // connection, so a caller can tell a bad source from a bad network.
    EXPECT_EQ(run(*s, failing), KXHTTPRequestErrorBodyReadFailed);

    // An empty stream is not an error: a chunked body with no data is still a valid upload and
    // creates a file of 0 bytes.
    auto empty =
        make<KXHTTPStreamedPutRequest>(server().httpURL(), "/empty.sbc", "", std::make_shared<PatternStream>(0));
    ASSERT_EQ(run(*s, empty), -1);
    EXPECT_EQ(empty->responseCode(), 201);
    EXPECT_TRUE(std::filesystem::exists(server().diskPath("/empty.sbc")));
    EXPECT_EQ(std::filesystem::file_size(server().diskPath("/empty.sbc")), 0u);
}

TEST_F(HTTPClientTest, ReleasingAStreamedRequestClosesItsStream) {
    auto stream = std::make_shared<PatternStream>(10);
    {
        // The request lives only in this block and is never sent. The test keeps its own reference
        // to the stream, so the stream outlives the request, and closed can only become true
        // because the request closes it.
        KXHTTPStreamedPostRequest request(server().httpURL() + "/x", stream);
        EXPECT_EQ(request.headers().at("Transfer-Encoding"), "chunked");
        // The entry is there with an empty value. That is how a field libcurl would add by itself
        // is held back; on the wire it is absent, not empty.
        EXPECT_EQ(request.headers().at("Expect"), "");
        EXPECT_FALSE(stream->closed);
    }
    EXPECT_TRUE(stream->closed);
}

TEST_F(HTTPClientTest, AnswerBodiesAreBounded) {
    server().putFile("/big.bin", pattern(2 * 1024 * 1024));
    auto s = session();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        const std::string base = tls ? server().httpsURL() : server().httpURL();
        const std::string psk = tls ? server().pskHex() : "";
        auto capped = make<KXHTTPGetRequest>(base, "/big.bin", psk);
        capped->setMaxResponseLength(1024 * 1024);
        // Going over the limit fails the whole transfer. The part received until then is dropped,
        // so a caller never sees a truncated body as if it were the answer.
        EXPECT_EQ(run(*s, capped), KXHTTPRequestErrorResponseTooLarge);
        EXPECT_EQ(capped->responseData(), std::nullopt);

        auto enough = make<KXHTTPGetRequest>(base, "/big.bin", psk);
        // The limit is inclusive: a body of exactly 2097152 bytes passes a limit of 2097152.
        enough->setMaxResponseLength(2 * 1024 * 1024);
        ASSERT_EQ(run(*s, enough), -1);
        EXPECT_EQ(enough->responseData()->size(), 2u * 1024 * 1024);
    }
    EXPECT_EQ(KXHTTPRequest("http://x/").maxResponseLength(), KXHTTPRequest::kDefaultMaxResponseLength);
}

TEST_F(HTTPClientTest, StreamedUploadKeepsMemoryFlat) {
    auto s = session();
    const uint64_t size = 256ULL * 1024 * 1024;
    auto put = make<KXHTTPStreamedPutRequest>(server().httpsURL(), "/flat.sbc", server().pskHex(),
                                              std::make_shared<PatternStream>(size));
    // A loaded machine may take longer than any total limit to send this much:
    // the transfer only ends when it stalls, as the transport's long uploads do.
    put->setParams(params(server().pskHex(), 60));
    // Measured after the session and the request exist, so the growth counted below is that of the
    // transfer alone.
    const long before = residentKiB("VmRSS:");
    std::atomic<long> peak{before};
    // The block serves as a sampling point: it is called repeatedly during the upload, keeps the
    // highest figure seen, and returns true so that the transfer goes on.
    put->setProgressBlock([&](int64_t, int64_t) {
        peak = std::max(peak.load(), residentKiB("VmRSS:"));
        return true;
    });
    ASSERT_EQ(run(*s, put), -1);
    EXPECT_EQ(put->responseCode(), 201);
    EXPECT_EQ(std::filesystem::file_size(server().diskPath("/flat.sbc")), size);
    // The figures are in KiB, so the bound is 16 MiB, a sixteenth of the body. A client that
    // collected the stream before sending it would pass this bound many times over.
    EXPECT_LT(peak.load() - before, 16 * 1024)
        << "resident memory grew by " << (peak.load() - before) << " KiB while sending " << (size >> 20) << " MiB";
    // Gives the 256 MiB back to the disk as soon as the checks are done.
    std::filesystem::remove(server().diskPath("/flat.sbc"));
}

TEST_F(HTTPClientTest, LogsShowTheKeyOnlyMasked) {
    auto logger = std::make_shared<CapturingLogger>();
    // Verbose, so that libcurl's own trace, the [CURL] lines, goes through the logger as well.
    // That trace contains the header fields as sent, which makes it the place where the masking
    // matters most.
    auto s = session(logger, true);
    server().putFile("/logged.txt", "logged");
    auto get = make<KXHTTPGetRequest>(server().httpsURL(), "/logged.txt", server().pskHex());
    get->headers()["Authorization"] = "Bearer s3cr3t-bearer";
    ASSERT_EQ(run(*s, get), -1);
    // The text is copied only after the sockets are closed, so whatever closing writes is searched
    // too.
    s->closeSockets();
    const std::string log = logger->text();
    const std::string& key = server().pskHex();
    EXPECT_EQ(log.find(key), std::string::npos);
    EXPECT_EQ(log.find("s3cr3t-bearer"), std::string::npos) << log;
    EXPECT_NE(log.find("[CURL] Authorization: Bearer <!--"), std::string::npos) << log;
    EXPECT_NE(log.find("[HTTP] New session"), std::string::npos) << log;
    EXPECT_NE(log.find("[CURL] New session"), std::string::npos) << log;
    // The key appears as its first four and last four characters with four dots between them,
    // enough to tell two keys apart in a log.
    EXPECT_NE(log.find("[HTTP] Request: " + server().httpsURL() + "/logged.txt <psk=" + key.substr(0, 4) + "...." +
                       key.substr(key.size() - 4) + "> (KXHTTPGetRequest)"),
              std::string::npos)
        << log;
    // The length is that of the body, "logged", 6 bytes.
    EXPECT_NE(log.find("[HTTP] Response: 200 <length = 6, time = "), std::string::npos) << log;
    EXPECT_NE(log.find("[CURL] GET /logged.txt HTTP/1.1"), std::string::npos) << log;
    EXPECT_NE(log.find("[HTTP] Finishing session..."), std::string::npos) << log;
    for (int level : logger->levels()) EXPECT_EQ(level, LogLevelExtended);
}

TEST_F(HTTPClientTest, ClosedSocketsOpenANewConnection) {
    auto s = session();
    s->closeSockets();  // nothing sent yet: nothing to do
    for (int i = 0; i < 2; ++i) {
        auto get = make<KXHTTPGetRequest>(server().httpURL(), "/", "");
        ASSERT_EQ(run(*s, get), -1);
        s->closeSockets();
        // The field counts the requests served before on the same connection. If the sockets had
        // stayed open, the second round would read 1 here.
        EXPECT_EQ(accessLines(server()).back().back(), "0") << "request " << i << " reused a closed connection";
    }
}

TEST_F(HTTPClientTest, RequestsThatCannotBeSetUpSendNothing) {
    auto s = session();
    const size_t before = server().requests().size();
    // A null request is reported as an error of its own and not dereferenced.
    EXPECT_EQ(run(*s, nullptr), KXHTTPRequestErrorNoRequest);
    auto injected = make<KXHTTPGetRequest>(server().httpURL(), "/", "");
    // Sent as it is, the line break would end the header field and the rest would stand on a line
    // of its own. The client has to refuse such a value while setting up the request, before
    // anything is sent.
    injected->headers()["X-Injected"] = "a\r\nDELETE / HTTP/1.1";
    EXPECT_EQ(run(*s, injected), KXHTTPRequestErrorSetupFailed);
    // Both failures come before the network: the server has read no request since the mark was
    // taken.
    EXPECT_EQ(server().requests().size(), before);
}

TEST(HTTPRequest, DescriptionMasksTheKey) {
    // The longer the key, the more of it is shown. With 12 characters both ends appear,
    // "0123....89ab"; with 6 only the last four, "cdef"; with 4 the tail would be the whole key,
    // so a fixed text replaces it, as it does for an empty key. A plain http URL uses no key, so
    // that part is left out even when one is set.
    const struct {
        const char* url;
        const char* psk;
        const char* expected;
    } cases[] = {
        {"https://w/a", "0123456789ab", "https://w/a <psk=0123....89ab> (KXHTTPGetRequest)"},
        {"https://w/a", "abcdef", "https://w/a <psk=cdef> (KXHTTPGetRequest)"},
        {"https://w/a", "abcd", "https://w/a <psk=<!-- psk omitted from log -->> (KXHTTPGetRequest)"},
        {"https://w/a", "", "https://w/a <psk=<!-- psk omitted from log -->> (KXHTTPGetRequest)"},
        {"http://w/a", "0123456789ab", "http://w/a (KXHTTPGetRequest)"},
    };
    for (const auto& c : cases) {
        KXHTTPGetRequest request(c.url);
        auto p = KXHTTPRequestParams().mutableCopy();
        p->setPSK(c.psk);
        request.setParams(p);
        EXPECT_EQ(request.debugDescription(), c.expected);
    }
}

TEST(HTTPRequest, DefaultsCopiesAndStatus) {
    KXHTTPGetRequest request("http://w/");
    EXPECT_EQ(request.contentType(), "");
    // The field exists from the start with an empty value, which keeps libcurl from adding a type
    // of its own.
    EXPECT_EQ(request.headers().at("Content-Type"), "");
    request.setContentType("text/xml");
    EXPECT_EQ(request.contentType(), "text/xml");
    // Taking the type away puts back the empty value and does not remove the entry.
    request.setContentType(std::nullopt);
    EXPECT_EQ(request.contentType(), "");
    EXPECT_EQ(request.responseCode(), 0);
    EXPECT_FALSE(request.canReceiveOutOfSpaceError());
    // The value given is 65743 and 207 comes back, the remainder after 65536: only the low 16 bits
    // count as the status.
    request.setResponse(65536 + 207, {});
    EXPECT_EQ(request.responseCode(), 207);

    auto mutableParams = KXHTTPRequestParams().mutableCopy();
    mutableParams->setFollowLocation(true);
    mutableParams->setRequestTimeout(10);
    mutableParams->setLowSpeedTime(25);
    mutableParams->setPSK("ab");
    const auto copy = mutableParams->copy();
    // A copy of mutable parameters is itself mutable, even though copy() returns it through the
    // general type.
    EXPECT_NE(dynamic_cast<KXMutableHTTPRequestParams*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->followLocation());
    EXPECT_EQ(copy->requestTimeout(), 10);
    EXPECT_EQ(copy->lowSpeedTime(), 25);
    EXPECT_EQ(copy->PSK(), "ab");
    request.setParams(mutableParams);
    // Changed after setParams on purpose: if the request shared the object, a caller reusing its
    // parameters would alter requests already prepared.
    mutableParams->setPSK("changed");
    EXPECT_EQ(request.params()->PSK(), "ab") << "the request keeps its own copy";
    EXPECT_EQ(KXHTTPRequestParams().copy()->requestTimeout(), 0);
    EXPECT_TRUE(KXHTTPSimplePutRequest("http://w/", {}).canReceiveOutOfSpaceError());
    EXPECT_FALSE(KXWebDAVPropFindRequest("http://w/", {}).canReceiveOutOfSpaceError());
}

// The end of a program whose last request (the idle session's close, which
// nothing cancels) hangs at a silent watch: from the quit, the request gets
// 2 s, then it is abandoned and the program's end goes on; the request's own
// 20 s limit is not waited out. The end cleans up the HTTP client for good:
// this suite runs in a test process of its own (see CMakeLists.txt).
class HTTPClientQuit : public HTTPClientTest {};

TEST_F(HTTPClientQuit, AStalledRequestIsAbandonedTwoSecondsAfterTheQuit) {
    auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "HEAD", "--stall-after", "0"});
    ASSERT_TRUE(proxy);
    auto s = session();
    auto close = std::make_shared<KXHTTPHeadRequest>(proxy->url() + "/personal");
    close->setParams(params());  // the 20 s limit
    close->headers()["Connection"] = "close";
    // The request blocks its caller, so it runs on a queue of its own while the test thread plays
    // the part of the program that quits.
    auto caller = platform::TaskQueue::create("quit test", 1);
    // -2 is neither an error code nor the -1 of a completed transfer, so it would show that the
    // task never stored a result.
    std::atomic<int> code{-2};
    caller->post([&] { code = run(*s, close); });
    // The quit must find the request already hanging. Without this wait the quit could come before
    // the request was sent, and the test would not reach the case it is about.
    proxy->waitForFault(std::chrono::seconds(60));
    ASSERT_EQ(proxy->faults(), 1);
    const auto quit = std::chrono::steady_clock::now();
    // The order matters: the quit is announced first, which starts the time the request still has,
    // and then the end is called. The end hands back the exit code it was given, here 7.
    KXHTTPClientQuitting();
    EXPECT_EQ(KXHTTPClientEndGlobal(7), 7);
    // 3 s is the promise; the bound leaves room for a loaded machine and
    // still fails an end that waits out the request's limit.
    EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(8));
    // Aborted and not timed out: the quit ended the request, not its own limit. The value is read
    // without another wait, so the request must be over when KXHTTPClientEndGlobal returns.
    EXPECT_EQ(code.load(), KXHTTPRequestErrorAborted);
}

TEST(HTTPErrors, CodesAndDomains) {
    using platform::net::TransferFailure;
    // The codes are written as numbers, so renumbering the constants fails here. A failed
    // handshake and a denied access share code 2, so the mapping cannot be turned back into a
    // failure.
    const std::pair<TransferFailure, int> cases[] = {
        {TransferFailure::TLSHandshake, 2},   {TransferFailure::AccessDenied, 2}, {TransferFailure::Setup, 3},
        {TransferFailure::BodyReadFailed, 4}, {TransferFailure::SendFailed, 5},   {TransferFailure::Aborted, 6},
        {TransferFailure::BodyTooLarge, 7},   {TransferFailure::TimedOut, 8},     {TransferFailure::ConnectFailed, 1},
        {TransferFailure::ConnectionLost, 9},
    };
    for (const auto& [failure, code] : cases) EXPECT_EQ(KXHTTPErrors::codeForFailure(failure), code);
    // Domains are compared as literal text, because a caller that matches on the string depends on
    // every letter of it.
    EXPECT_EQ(KXHTTPErrors::requestErrorWithCode(5).domain, "com.korvex.KXHTTPRequestErrorDomain");
    const platform::Error parsing = KXHTTPErrors::parsingErrorWithUserInfo({{"reason", "bad"}});
    EXPECT_EQ(parsing.domain, "com.korvex.KXHTTPResponceParsingErrorDomain");
    EXPECT_EQ(parsing.code, 0);
}

TEST(HTTPSession, NoServerIsATransferFailure) {
    auto s = KXHTTPSession::create(std::make_shared<KXHTTPSessionParams>());
    // Nothing listens on this port, so the connection is refused at once and the request needs no
    // time limit of its own. The test runs without the server fixture.
    const int port = testsupport::dav::freeLoopbackPort();
    auto get = std::make_shared<KXHTTPGetRequest>("http://127.0.0.1:" + std::to_string(port) + "/");
    const auto done = s->performReguest(get);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, KXHTTPRequestErrorTransferFailed);
}

}  // namespace
