// The shared HTTP transfer against the real WebDAV peer: what the two HTTP
// layers rely on beyond what their own tests show.

#include "platform/base/TaskQueue.h"
#include "platform/net/HttpTransfer.h"
#include "platform/net/PskRegistry.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/dav/DavServerSuite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace std::chrono_literals;
using platform::net::HttpHandle;
using platform::net::HttpRequest;
using platform::net::HttpResponse;
using platform::net::TransferFailure;
using testsupport::dav::DavServer;
using testsupport::dav::DavServerSuite;

namespace {

// Runs against the suite's shared server and adds a builder for requests that authenticate by
// pre-shared key.
class HttpTransferTest : public DavServerSuite {
protected:
    static HttpRequest tlsRequest(const std::string& path, const std::string& key, const std::string& identity) {
        HttpRequest r;
        r.url = server_->httpsURL() + path;
        r.timeout = 20s;
        // The cipher below authenticates by the shared key and involves no certificate, so there
        // is none to verify.
        r.tls.verifyPeer = r.tls.verifyHost = false;
        // TLS 1.3 chooses from its own separate suites, so without this limit the cipher list
        // would not decide the handshake.
        r.tls.tls12Only = true;
        r.tls.cipherList = "ECDHE-PSK-AES128-CBC-SHA256";
        r.tls.pskHex = key;
        r.tls.pskIdentity = identity;
        return r;
    }
};

TEST_F(HttpTransferTest, PreSharedKeyNeedsTheRightKeyAndIdentity) {
    server_->putFile("/psk.txt", "through TLS");
    HttpHandle handle;
    // The first row is the working pair, and each later row changes either the identity or the
    // key. Malformed and oversized keys must end as handshake failures too, the same result as a
    // wrong key.
    const struct {
        std::string key;
        std::string identity;
        TransferFailure failure;
    } cases[] = {
        {server_->pskHex(), DavServer::kIdentity, TransferFailure::None},
        {server_->pskHex(), "someone_else", TransferFailure::TLSHandshake},
        {std::string(64, '0'), DavServer::kIdentity, TransferFailure::TLSHandshake},
        {"not hexadecimal", DavServer::kIdentity, TransferFailure::TLSHandshake},
        // Longer than any key OpenSSL takes.
        {std::string(2048, 'a'), DavServer::kIdentity, TransferFailure::TLSHandshake},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity + " " + c.key.substr(0, 16));
        // A kept connection could be reused without a new handshake, and a wrong key would then
        // seem to work. Closing first makes each case prove its own key.
        handle.closeConnections();
        const HttpResponse r = handle.perform(tlsRequest("/psk.txt", c.key, c.identity));
        EXPECT_EQ(r.failure, c.failure) << r.errorText;
        if (c.failure == TransferFailure::None) {
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "through TLS");
        }
        // Nothing is left registered once the handle closed its connections.
        const void* id = handle.id();
        // The id is read before the close, so the check below is about the handle that made the
        // transfer.
        handle.closeConnections();
        EXPECT_FALSE(platform::net::PskRegistry::shared().hasHandle(id));
    }
}

TEST_F(HttpTransferTest, WithoutAKeyThereIsNoHandshake) {
    HttpHandle handle;
    // The request still offers only the pre-shared key cipher, so with an empty key the two sides
    // have nothing to agree on.
    const HttpResponse r = handle.perform(tlsRequest("/", "", ""));
    EXPECT_EQ(r.failure, TransferFailure::TLSHandshake) << r.errorText;
}

// A transfer on a task queue stops at its next poll once the queue is cancelled.
TEST_F(HttpTransferTest, CancellingTheQueueStopsARunningTransfer) {
    // The proxy stalls the exchange, so the transfer is still running when the queue is cancelled.
    auto proxy = server_->startFaultProxy(server_->httpPort(), {"--stall-after", "0"});
    ASSERT_TRUE(proxy);
    auto queue = platform::TaskQueue::create("transfer test", 1);
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    // Written on the queue's thread and read here only after ended is seen true; that atomic flag
    // orders the two accesses.
    HttpResponse response;
    queue->post([&] {
        HttpRequest r;
        r.url = proxy->url() + "/";
        // Serves to show that the transfer is under way. It returns true each time, so the abort
        // does not come from this callback.
        r.progress = [&](int64_t, int64_t) {
            started = true;
            return true;
        };
        HttpHandle handle;
        response = handle.perform(r);
        ended = true;
    });
    while (!started) std::this_thread::sleep_for(5ms);
    // Cancelling before started is set could drop the task before it ran, and the wait for ended
    // would then never finish.
    queue->cancel();
    while (!ended) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(response.failure, TransferFailure::Aborted);
}

// The end of the process's transfers: one held by a silent peer ends at once
// when they are abandoned, and none starts after. Abandonment cannot be
// undone: this suite runs in a test process of its own (see CMakeLists.txt).
class HttpTransferAbandonTest : public HttpTransferTest {};

TEST_F(HttpTransferAbandonTest, AHeldTransferEndsAtOnceAndNoneStartsAfter) {
    auto proxy = server_->startFaultProxy(server_->httpPort(), {"--stall-after", "0"});
    ASSERT_TRUE(proxy);
    // Guards the premise: were transfers already abandoned, the held one would end for the wrong
    // reason.
    EXPECT_FALSE(platform::net::transfersAbandonedAt());
    std::atomic<bool> started{false};
    HttpResponse held;
    std::thread transfer([&] {
        HttpRequest r;
        r.url = proxy->url() + "/";
        r.timeout = 600s;  // far beyond the test: only the abandonment ends it
        r.progress = [&](int64_t, int64_t) {
            started = true;
            return true;
        };
        HttpHandle handle;
        held = handle.perform(r);
    });
    // Both waits are needed: the proxy must have stalled the exchange and the progress callback
    // must have run. The second gives up after 12000 rounds of 5 ms, about a minute, rather than
    // hang.
    proxy->waitForFault(60s);
    for (int i = 0; i < 12000 && !started; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(proxy->faults(), 1);
    platform::net::abandonTransfers();
    // The join also makes held readable here, since the other thread has finished writing it.
    transfer.join();
    EXPECT_EQ(held.failure, TransferFailure::Aborted) << held.errorText;
    EXPECT_TRUE(platform::net::transfersAbandonedAt());

    // This request goes straight to the working server, not through the proxy, so only the
    // abandonment can explain its failure. The unchanged count shows that it never arrived.
    const size_t before = server_->requests().size();
    HttpHandle handle;
    HttpRequest r;
    r.url = server_->httpURL() + "/";
    EXPECT_EQ(handle.perform(r).failure, TransferFailure::Aborted);
    EXPECT_EQ(server_->requests().size(), before) << "nothing is sent once abandoned";
}

TEST_F(HttpTransferTest, CancelFlagAndHeadersOfTheAnswer) {
    server_->putFile("/h.txt", "h");
    HttpHandle handle;
    HttpRequest r;
    r.url = server_->httpURL() + "/h.txt";
    r.collectHeaders = true;
    HttpResponse answer = handle.perform(r);
    ASSERT_TRUE(answer.completed());
    // The header is looked up by its lower-case name, and the one-byte body "h" gives the length
    // "1".
    EXPECT_EQ(answer.headers["content-length"], "1");
    EXPECT_EQ(answer.effectiveUrl, r.url);

    // The flag is already set before the call, so the same request that just succeeded now ends as
    // aborted.
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    r.cancelled = cancelled;
    EXPECT_EQ(handle.perform(r).failure, TransferFailure::Aborted);
}

TEST(HttpProxyEnvironment, FollowsTheVariablesAsLibcurlDoes) {
    setenv("https_proxy", "http://proxy.invalid:3128", 1);
    // Written without a scheme, unlike the one above, and still split into host and port.
    setenv("http_proxy", "proxy2.invalid:8080", 1);
    // The list allows spaces after commas. "watch.local" matches that host, while ".lan" matches
    // "box.lan" but not "notlan", which lacks the dot.
    setenv("no_proxy", "watch.local, .lan", 1);
    const auto https = platform::net::environmentProxyFor("https://api.example.invalid/x");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->host, "proxy.invalid");
    EXPECT_EQ(https->port, 3128);
    const auto http = platform::net::environmentProxyFor("http://api.example.invalid/x");
    ASSERT_TRUE(http);
    EXPECT_EQ(http->host, "proxy2.invalid");
    EXPECT_EQ(http->port, 8080);
    EXPECT_FALSE(platform::net::environmentProxyFor("http://watch.local/x"));
    EXPECT_FALSE(platform::net::environmentProxyFor("http://box.lan/x"));
    EXPECT_TRUE(platform::net::environmentProxyFor("http://notlan/x"));
    // A lone "*" exempts every host, even though https_proxy is still set.
    setenv("no_proxy", "*", 1);
    EXPECT_FALSE(platform::net::environmentProxyFor("https://api.example.invalid/x"));
    // The environment belongs to the whole process, so variables left set would send later
    // transfers to a proxy that does not exist.
    for (const char* name : {"https_proxy", "http_proxy", "no_proxy"}) unsetenv(name);
    EXPECT_FALSE(platform::net::environmentProxyFor("https://api.example.invalid/x"));
}

// The addresses of four local integers stand for handles and contexts, as the registry tells them
// apart by pointer. It is shared by the process, so the test unregisters its handles at the end.
TEST(PskRegistry, OneRegistrationPerHandleAndContext) {
    auto& registry = platform::net::PskRegistry::shared();
    int handleA = 0, handleB = 0, contextA = 0, contextB = 0;
    registry.registerHandle(&handleA, &contextA, {"aa", "id"});
    ASSERT_TRUE(registry.findForContext(&contextA));
    EXPECT_EQ(registry.findForContext(&contextA)->hex, "aa");
    // Registering the handle again drops its earlier context.
    registry.registerHandle(&handleA, &contextB, {"bb", "id"});
    EXPECT_FALSE(registry.findForContext(&contextA));
    EXPECT_EQ(registry.findForContext(&contextB)->hex, "bb");
    // A context registered again answers its newest key.
    registry.registerHandle(&handleB, &contextB, {"cc", "id"});
    // Both handles are now registered for contextB, "bb" from handleA and "cc" from handleB, and
    // the later one answers.
    EXPECT_EQ(registry.findForContext(&contextB)->hex, "cc");
    // A null handle registers nothing, so contextA stays without a key.
    registry.registerHandle(nullptr, &contextA, {"dd", "id"});
    EXPECT_FALSE(registry.findForContext(&contextA));
    // An empty key withdraws the context's key. The older "bb" that handleA registered for
    // contextB does not come back in its place.
    registry.registerHandle(&handleB, &contextB, {"", "id"});
    EXPECT_FALSE(registry.findForContext(&contextB));
    registry.unregisterHandle(&handleA);
    registry.unregisterHandle(&handleB);
    EXPECT_FALSE(registry.hasHandle(&handleA));
    EXPECT_FALSE(registry.hasHandle(&handleB));
}

}  // namespace
