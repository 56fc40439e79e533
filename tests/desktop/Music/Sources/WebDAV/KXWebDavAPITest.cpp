// The WebDAV client (connection, senders, API) over its real transport
// against a real WebDAV server: Apache with mod_dav over plain HTTP and behind
// stunnel with TLS 1.2 and a pre-shared key, with our fault proxy in front
// where a fault is needed. Results are checked on the server's disk and in
// its request log.

#include "desktop/Music/Sources/WebDAV/KXWebDavAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "common/ClientCommon/WebDAV/API.h"
#include "common/ClientCommon/WebDAV/Connection.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPErrors.h"
#include "tests/desktop/Music/Sources/WebDAV/CannedServer.h"
#include "tests/support/PatternStream.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/dav/DavServerSuite.h"

using testsupport::dav::DavServer;
using testsupport::dav::DavServerSuite;
using testsupport::dav::LoggedRequest;
using WebDav::Error;
using WebDav::Path;
using webdavtest::CannedServer;

using testsupport::pattern;
using testsupport::PatternStream;

namespace {

bool exists(const std::string& path) { return std::filesystem::exists(path); }

class KXWebDavAPITest : public DavServerSuite {
protected:
    static void SetUpTestSuite() {
        KXHTTPClientInitGlobal();
        DavServerSuite::SetUpTestSuite();
    }

    std::shared_ptr<WebDav::Connection> connect(const std::string& url, const std::string& psk = "") {
        return WebDav::Connection::createPtr({url, psk, url.rfind("https", 0) == 0}, KXWebDavAPI::createPtr());
    }
    std::vector<LoggedRequest> requestsSince(size_t before) {
        auto all = server().requests();
        return std::vector<LoggedRequest>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    }
};

}  // namespace

// Every operation of the API over both schemes, on one transfer session:
// the files and folders on the server's disk, and the header fields on the wire.
TEST_F(KXWebDavAPITest, EveryOperationOverPlainHTTPAndPreSharedKeyTLS) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        const std::string dir = tls ? "/tls" : "/plain";
        auto connection = tls ? connect(server().httpsURL(), server().pskHex()) : connect(server().httpURL());
        ASSERT_TRUE(connection);
        const size_t before = server().requests().size();
        auto session = connection->createTransferSession();
        const WebDav::API api(session->getSender());

        // Folders with their missing parents, top-down.
        ASSERT_FALSE(api.createFolder(dir + "/music/a").isError());
        EXPECT_TRUE(std::filesystem::is_directory(server().diskPath(dir + "/music/a")));
        EXPECT_TRUE(*api.isFolderExist(dir + "/music").value());
        EXPECT_FALSE(*api.isFolderExist(dir + "/none").value());

        // A PUT below a missing folder: the server answers 409, the parent is made.
        const WebDav::Bytes list{'#', 'E', 'X', 'T', 'M', '3', 'U'};
        ASSERT_FALSE(api.sendObjectData(dir + "/lists/new/run mix.m3u", list, true).isError());
        EXPECT_EQ(testsupport::readFile(server().diskPath(dir + "/lists/new/run mix.m3u")), "#EXTM3U");

        // A streamed upload, and its count.
        const size_t size = 3 * 1024 * 1024 + 5;
        auto stream = std::make_shared<PatternStream>(size);
        unsigned long lastCount = 0;
        ASSERT_FALSE(api.sendObjectData(dir + "/music/a/track.sbc", stream,
                                        [&](unsigned long n) {
                                            lastCount = n;
                                            return KX::CONTINUE;
                                        })
                         .isError());
        EXPECT_TRUE(testsupport::readFile(server().diskPath(dir + "/music/a/track.sbc")) == pattern(size));
        EXPECT_LE(lastCount, size);

        // Listing, reading back.
        const auto listing = api.getFolderContent(dir + "/music/a", false);
        ASSERT_FALSE(listing.isError());
        const auto& content = **listing.value();
        EXPECT_EQ(content.folder->path, Path(dir + "/music/a"));
        EXPECT_EQ(content.folder->type, WebDav::ObjectInfo::FOLDER);
        ASSERT_EQ(content.children.size(), 1u);
        EXPECT_EQ(content.children[0]->path, Path(dir + "/music/a/track.sbc"));
        EXPECT_EQ(content.children[0]->contentLength, static_cast<int64_t>(size));
        EXPECT_GT(content.children[0]->lastModified, 1600000000);
        const auto read = api.getObjectData(dir + "/lists/new/run mix.m3u");
        ASSERT_FALSE(read.isError());
        EXPECT_EQ(*read.value(), list);
        EXPECT_TRUE(api.getObjectData(dir + "/nothing").isError(Error::NOT_FOUND));
        EXPECT_TRUE(*session->getSender()->performHeadRequest(dir + "/music/a/track.sbc", {}).value());

        // Listing with creation of a missing folder.
        const auto created = api.getFolderContent(dir + "/made/here", true);
        ASSERT_FALSE(created.isError());
        EXPECT_TRUE((*created.value())->children.empty());
        EXPECT_TRUE(std::filesystem::is_directory(server().diskPath(dir + "/made/here")));

        // Deleting: a file, a missing file, a tree.
        ASSERT_FALSE(api.deleteObject(dir + "/lists/new/run mix.m3u").isError());
        EXPECT_FALSE(exists(server().diskPath(dir + "/lists/new/run mix.m3u")));
        EXPECT_FALSE(api.deleteObject(dir + "/lists/new/run mix.m3u").isError());
        server().putFile(dir + "/music/b/c/deep.sbc", "x");
        ASSERT_FALSE(api.deleteObjectRecursively(Path(dir + "/music")).isError());
        EXPECT_FALSE(exists(server().diskPath(dir + "/music")));
        EXPECT_TRUE(exists(server().diskPath(dir + "/lists")));

        // The wire: keep-alive on every request, the PROPFIND's fields, chunked
        // upload without "Expect", one connection for the whole run.
        session.reset();  // the close request
        const auto wire = requestsSince(before);
        ASSERT_FALSE(wire.empty());
        for (size_t i = 0; i + 1 < wire.size(); ++i) {
            SCOPED_TRACE(wire[i].method + " " + wire[i].target);
            EXPECT_EQ(wire[i].header("Connection"), "keep-alive");
            EXPECT_EQ(wire[i].header("Keep-Alive"), "timeout=20");
            if (wire[i].method == "PROPFIND") {
                EXPECT_TRUE(wire[i].header("Depth") == "0" || wire[i].header("Depth") == "1");
                EXPECT_EQ(wire[i].header("Content-Type"), "application/xml; charset=UTF-8");
            }
            if (wire[i].method == "PUT" && wire[i].target.find("track.sbc") != std::string::npos) {
                EXPECT_EQ(wire[i].header("Transfer-Encoding"), "chunked");
                EXPECT_FALSE(wire[i].header("Expect"));
            }
        }
        EXPECT_EQ(wire.back().method, "HEAD");
        EXPECT_EQ(wire.back().target, "/personal");
        EXPECT_EQ(wire.back().header("Connection"), "close");
        EXPECT_TRUE(connection->terminate());
    }
}

// An idle default session sends a heartbeat ten seconds after its last
// request, with the keep-alive fields; resetting the session sends the close
// request on the same connection.
TEST_F(KXWebDavAPITest, HeartbeatKeepsTheConnectionAndTheCloseRequestEndsIt) {
    server().putFile("/hb.txt", "x");
    auto connection = connect(server().httpsURL(), server().pskHex());
    auto session = connection->createDefaultSession();
    const size_t before = server().requests().size();
    const auto first = session->getSender()->performHeadRequest("/hb.txt", {});
    ASSERT_FALSE(first.isError()) << first.error()->name() << " " << first.error()->httpStatus();
    bool beat = false;
    for (int i = 0; i < 300 && !beat; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        beat = requestsSince(before).size() >= 2;
    }
    ASSERT_TRUE(beat);
    session->resetSession();
    const auto wire = requestsSince(before);
    ASSERT_GE(wire.size(), 3u);
    EXPECT_EQ(wire[1].method, "HEAD");
    EXPECT_EQ(wire[1].target, "/personal");
    EXPECT_EQ(wire[1].header("Keep-Alive"), "timeout=20");
    EXPECT_EQ(wire.back().header("Connection"), "close");
    // Apache answers a HEAD of a folder 404, which keeps heartbeats going.
    // Every line: METHOD "PATH" STATUS IN OUT PORT REUSE. Apache writes a line
    // once its answer has gone out, so the last line of the test before (its
    // close request) may come after this test began. This test's lines are
    // those of the connection that carried "/hb.txt" (its remote port), read
    // once the log holds a line for every request the server has read.
    const size_t read = server().requests().size();
    std::vector<std::vector<std::string>> lines;
    for (int i = 0; i < 6000; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines.clear();
        std::istringstream log(server().accessLog());
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::vector<std::string> parts;
            for (std::string part; fields >> part;) parts.push_back(part);
            lines.push_back(parts);
        }
        if (lines.size() >= read) break;
    }
    std::string port;
    std::vector<long> reuse;
    for (const auto& f : lines) {
        if (f.size() < 7) continue;
        if (port.empty() && f[0] == "HEAD" && f[1] == "\"/hb.txt\"") port = f[5];
        if (!port.empty() && f[5] == port) reuse.push_back(std::stol(f[6]));
    }
    ASSERT_FALSE(port.empty()) << server().accessLog();
    // The first request, the heartbeat and the close request: one connection.
    ASSERT_GE(reuse.size(), 3u) << server().accessLog();
    EXPECT_EQ(reuse[1], reuse[0] + 1);
    // (Apache does not count a request that ends its connection.)
    EXPECT_GE(reuse.back(), reuse[1]);
    connection->resetSession();
}

// Statuses from the fault proxy: 500 is retried (three attempts in all), 507
// is out of space and sent once.
TEST_F(KXWebDavAPITest, RetriesAndTheirLimitAnd507) {
    {
        auto proxy =
            server().startFaultProxy(server().httpPort(), {"--methods", "GET", "--answer", "500", "--times", "3"});
        ASSERT_TRUE(proxy);
        server().putFile("/r/file.txt", "hello");
        auto connection = connect(proxy->url());
        auto session = connection->createTransferSession();
        const WebDav::API api(session->getSender());
        EXPECT_TRUE(api.getObjectData("/r/file.txt").isError(Error::CONNECTION_ERROR));
        // Exactly three attempts used the proxy's three faults: the next GET passes.
        const auto again = api.getObjectData("/r/file.txt");
        ASSERT_FALSE(again.isError());
        EXPECT_EQ(std::string(again.value()->begin(), again.value()->end()), "hello");
    }
    {
        auto proxy =
            server().startFaultProxy(server().httpPort(), {"--methods", "GET", "--answer", "503", "--times", "2"});
        ASSERT_TRUE(proxy);
        auto connection = connect(proxy->url());
        auto session = connection->createTransferSession();
        EXPECT_FALSE(WebDav::API(session->getSender()).getObjectData("/r/file.txt").isError());
    }
    {
        auto proxy =
            server().startFaultProxy(server().httpPort(), {"--methods", "PUT", "--answer", "507", "--times", "1"});
        ASSERT_TRUE(proxy);
        auto connection = connect(proxy->url());
        auto session = connection->createTransferSession();
        const WebDav::API api(session->getSender());
        auto stream = std::make_shared<PatternStream>(200000);
        EXPECT_TRUE(api.sendObjectData("/r/full.sbc", stream, {}).isError(Error::OUT_OF_SPACE));
        EXPECT_EQ(stream->opens, 1);  // one attempt only
        EXPECT_FALSE(exists(server().diskPath("/r/full.sbc")));
        // The one fault is used up: a second upload goes through.
        EXPECT_FALSE(api.sendObjectData("/r/full.sbc", stream, {}).isError());
        EXPECT_TRUE(testsupport::readFile(server().diskPath("/r/full.sbc")) == pattern(200000));
    }
}

// A wrong key: the handshake fails on every attempt, a connection error.
TEST_F(KXWebDavAPITest, WrongKeyIsAConnectionError) {
    auto connection = connect(server().httpsURL(), std::string(64, 'a'));
    auto session = connection->createTransferSession();
    const size_t before = server().requests().size();
    EXPECT_TRUE(WebDav::API(session->getSender()).isFolderExist("/x").isError(Error::CONNECTION_ERROR));
    EXPECT_EQ(server().requests().size(), before);
}

// The connection cut or reset partway through every attempt of an upload
// body: a lost connection (never the watch being full), tried as often as
// the sender tries a connection error, and no whole file of that name on the
// server. Reset once, the next attempt sends it whole.
TEST_F(KXWebDavAPITest, ConnectionDroppedMidUpload) {
    for (const char* fault : {"--cut-after", "--reset-after"}) {
        SCOPED_TRACE(fault);
        ::unlink(server().diskPath("/cut.sbc").c_str());
        auto proxy = server().startFaultProxy(server().httpPort(), {"--methods", "PUT", fault, "100000"});
        ASSERT_TRUE(proxy);
        auto connection = connect(proxy->url());
        auto session = connection->createTransferSession();
        auto stream = std::make_shared<PatternStream>(8 * 1024 * 1024);
        const auto sent = WebDav::API(session->getSender()).sendObjectData("/cut.sbc", stream, {});
        ASSERT_TRUE(sent.isError());
        EXPECT_TRUE(sent.isError(Error::CONNECTION_ERROR)) << sent.error()->name();
        EXPECT_EQ(sent.error()->cause(), Error::Cause::CONNECTION_LOST);
        EXPECT_EQ(stream->opens, 3);
        EXPECT_NE(testsupport::readFile(server().diskPath("/cut.sbc")).size(), 8u * 1024 * 1024);
    }
    auto proxy =
        server().startFaultProxy(server().httpPort(), {"--methods", "PUT", "--times", "1", "--reset-after", "5000"});
    ASSERT_TRUE(proxy);
    auto connection = connect(proxy->url());
    auto session = connection->createTransferSession();
    auto stream = std::make_shared<PatternStream>(200000);
    EXPECT_FALSE(WebDav::API(session->getSender()).sendObjectData("/reset.sbc", stream, {}).isError());
    EXPECT_EQ(stream->opens, 2);
    EXPECT_TRUE(testsupport::readFile(server().diskPath("/reset.sbc")) == pattern(200000));
}

// A server that stops reading: the low-speed limit ends the upload (no
// overall limit on streamed uploads), the next attempt goes through.
TEST_F(KXWebDavAPITest, StallingServerIsEndedByTheLowSpeedLimit) {
    auto proxy =
        server().startFaultProxy(server().httpPort(), {"--methods", "PUT", "--stall-after", "50000", "--times", "1"});
    ASSERT_TRUE(proxy);
    auto connection = connect(proxy->url());
    auto session = connection->createTransferSession();
    auto stream = std::make_shared<PatternStream>(4 * 1024 * 1024);
    const auto sent = WebDav::API(session->getSender()).sendObjectData("/stall.sbc", stream, {});
    EXPECT_FALSE(sent.isError()) << sent.error()->name();
    EXPECT_EQ(stream->opens, 2);
    EXPECT_TRUE(testsupport::readFile(server().diskPath("/stall.sbc")) == pattern(4 * 1024 * 1024));
}

// Cancellation during a transfer stops it at the next poll, over both
// schemes; terminating the connection from another thread does too.
TEST_F(KXWebDavAPITest, CancellationDuringATransfer) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        auto connection = tls ? connect(server().httpsURL(), server().pskHex()) : connect(server().httpURL());
        auto session = connection->createTransferSession();
        const WebDav::API api(session->getSender());
        auto stream = std::make_shared<PatternStream>(64 * 1024 * 1024);
        const auto sent = api.sendObjectData(
            "/cancel.sbc", stream, [](unsigned long n) { return n > 1024 * 1024 ? KX::CANCEL : KX::CONTINUE; });
        EXPECT_TRUE(sent.isError(Error::CANCELLED));
        EXPECT_LT(stream->getOffset(), 64u * 1024 * 1024);
        // The connection is usable afterwards.
        EXPECT_FALSE(api.createFolder("/after-cancel").isError());

        auto big = std::make_shared<PatternStream>(256 * 1024 * 1024);
        auto upload = std::async(std::launch::async, [&] { return api.sendObjectData("/terminated.sbc", big, {}); });
        while (big->getOffset() < 1024 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(connection->terminate());
        EXPECT_TRUE(upload.get().isError(Error::CANCELLED));
        EXPECT_TRUE(api.createFolder("/after-terminate").isError(Error::CONNECTION_ERROR));
    }
}

// The watch's bytes are capped: a GET above the cap fails, memory stays bounded.
TEST_F(KXWebDavAPITest, AnswerBodiesAreCapped) {
    server().putFile("/big.bin", std::string(KXWebDavAPI::kMaxGetAnswer + 1, 'z'));
    auto connection = connect(server().httpURL());
    auto session = connection->createTransferSession();
    EXPECT_TRUE(WebDav::API(session->getSender()).getObjectData("/big.bin").isError(Error::TRANSFER_ERROR));
}

TEST(KXWebDavAPIUnit, URLsAndErrorMap) {
    EXPECT_EQ(KXWebDavAPI::makeURL("https://127.0.0.1:443", "/personal/a b"), "https://127.0.0.1:443/personal/a%20b");
    EXPECT_EQ(KXWebDavAPI::makeURL("http://h:8080/base", "/x"), "http://h:8080/x");
    EXPECT_EQ(KXWebDavAPI::makeURL("http://h:8080/base", ""), "http://h:8080/base");
    EXPECT_EQ(KXWebDavAPI::makeURL("http://h:1", "/100%/caf\xC3\xA9"), "http://h:1/100%25/caf%C3%A9");
    KXHTTPSimplePutRequest put("http://h/x", {});
    KXWebDAVPropFindRequest propfind("http://h/x", {});
    const std::pair<int, Error::CODE> cases[] = {
        {1, Error::CONNECTION_ERROR}, {2, Error::CONNECTION_ERROR}, {3, Error::GENERAL_ERROR},
        {4, Error::TRANSFER_ERROR},   {6, Error::CANCELLED},        {7, Error::TRANSFER_ERROR},
        {0, Error::GENERAL_ERROR},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(KXWebDavAPI::errorForFailure({KXHTTPRequestErrorDomain, code, ""}, put), Error(expected)) << code;
    // A connection that broke while a body went out is lost, whatever the
    // request (never a full watch: that one answers 507); so is one that broke
    // while the answer was awaited. Each keeps its cause.
    for (const int code : {5, 9}) {
        const KXHTTPRequest* requests[] = {&put, &propfind};
        for (const KXHTTPRequest* request : requests) {
            const Error lost = KXWebDavAPI::errorForFailure({KXHTTPRequestErrorDomain, code, ""}, *request);
            EXPECT_EQ(lost, Error(Error::CONNECTION_ERROR)) << code;
            EXPECT_EQ(lost.cause(), Error::Cause::CONNECTION_LOST) << code;
        }
    }
    EXPECT_EQ(KXWebDavAPI::errorForFailure({KXHTTPRequestErrorDomain, 1, ""}, put).cause(), Error::Cause::UNREACHABLE);
    EXPECT_EQ(KXWebDavAPI::errorForFailure({KXHTTPRequestErrorDomain, 8, ""}, put).cause(), Error::Cause::NO_ANSWER);
    auto keyed = KXHTTPRequestParams().mutableCopy();
    keyed->setPSK("00112233");
    put.setParams(keyed->copy());
    EXPECT_EQ(KXWebDavAPI::errorForFailure({KXHTTPRequestErrorDomain, 2, ""}, put).cause(), Error::Cause::KEY_REFUSED);
    EXPECT_EQ(KXWebDavAPI::errorForFailure({"other", 1, ""}, put), Error(Error::GENERAL_ERROR));
}

// Hostile PROPFIND answers from a server of our own: entity expansion,
// external entities, deep nesting and a 100 MB answer. Each ends with the
// parser's or the cap's error (or parses without expanding anything), is
// sent once, and deletes nothing.
TEST(KXWebDavAPIHostile, HostilePropFindAnswers) {
    KXHTTPClientInitGlobal();
    auto fixed = [](std::string body) {
        return [body] {
            return CannedServer::Generator([body, sent = false](std::string& out) mutable {
                if (!sent) out = body;
                sent = true;
                return false;
            });
        };
    };
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += "\">";
    }
    laughs +=
        "]><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/m</D:href><D:propstat><D:prop>"
        "<D:resourcetype><D:collection/></D:resourcetype><D:getcontenttype>&j;</D:getcontenttype>"
        "</D:prop></D:propstat></D:response></D:multistatus>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/m</D:href><D:propstat><D:prop>"
        "<D:resourcetype><D:collection/></D:resourcetype><D:getcontenttype>&x;</D:getcontenttype>"
        "</D:prop></D:propstat></D:response></D:multistatus>";
    std::string deep = "<D:multistatus xmlns:D=\"DAV:\">";
    for (int i = 0; i < 200000; ++i) deep += "<D:response>";

    struct Case {
        const char* name;
        uint64_t length;
        CannedServer::GeneratorFactory body;
        std::optional<Error::CODE> error;
    };
    const uint64_t hundredMB = 100ull * 1000 * 1000;
    std::vector<Case> cases = {
        {"entity expansion", laughs.size(), fixed(laughs), std::nullopt},
        {"external entity", external.size(), fixed(external), std::nullopt},
        {"deep nesting", deep.size(), fixed(deep), Error::HTTP_STATUS_ERROR},
        {"not XML", 9, fixed("not XML!!"), Error::HTTP_STATUS_ERROR},
        {"100 MB", hundredMB,
         [hundredMB] {
             return CannedServer::Generator([left = hundredMB](std::string& out) mutable {
                 const uint64_t n = std::min<uint64_t>(left, 1 << 16);
                 out.assign(n, ' ');
                 left -= n;
                 return left > 0;
             });
         },
         Error::TRANSFER_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server(207, c.length, c.body);
        ASSERT_GT(server.port(), 0);
        auto connection = WebDav::Connection::createPtr({server.url(), "", false}, KXWebDavAPI::createPtr());
        auto session = connection->createTransferSession();
        const WebDav::API api(session->getSender());
        const auto listing = api.getFolderContent("/m", false);
        if (c.error) {
            EXPECT_TRUE(listing.isError(*c.error)) << (listing.isError() ? listing.error()->name() : "success");
        } else {
            ASSERT_FALSE(listing.isError()) << listing.error()->name();
            const std::string type = (*listing.value())->folder->contentType;
            EXPECT_LT(type.size(), 64u);
            EXPECT_EQ(type.find("root:"), std::string::npos);
        }
        // A recursive delete over such an answer deletes nothing.
        const int before = server.requests();
        if (c.error) {
            EXPECT_TRUE(api.deleteObjectRecursively(Path("/m")).isError());
        }
        EXPECT_LE(server.requests(), before + 1);
        EXPECT_EQ(before, 1);  // never retried
        session.reset();
    }
}
