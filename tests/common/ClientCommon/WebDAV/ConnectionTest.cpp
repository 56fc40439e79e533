/*
 * Checks the life of a WebDAV connection over a fake transport: its first use, its sessions, their
 * release and its termination. Requests go from a session's sender through the connection to the
 * fake, which notes calls and events in a shared state. The number after # in an event tells which
 * transport instance it belongs to, 11 for the fixture's connection and 12 for a second one. Many
 * checks rest on the order or the count of these events.
 */
#include "common/ClientCommon/WebDAV/Connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/common/ClientCommon/WebDAV/FakeNativeAPI.h"

using WebDav::Connection;
using WebDav::Error;
using WebDav::Response;
using WebDav::Result;
using webdavtest::Call;
using webdavtest::FakeNativeAPI;
using webdavtest::FakeState;
using namespace std::chrono_literals;

namespace {

class WebDavConnection : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<FakeState>();
        // The transport is kept as a member so that a test can make a second connection over the
        // same one.
        transport = std::make_shared<FakeNativeAPI>(state, 1);
        connection = Connection::createPtr(params, transport);
        ASSERT_TRUE(connection);
    }
    WebDav::ConnectionParams params{"http://127.0.0.1:9", "", false};
    std::shared_ptr<FakeState> state;
    std::shared_ptr<FakeNativeAPI> transport;
    std::shared_ptr<Connection> connection;
};

}  // namespace

TEST_F(WebDavConnection, NullTransportGivesNoConnection) {
    EXPECT_EQ(Connection::createPtr(params, nullptr), nullptr);
    EXPECT_EQ(connection->getParams(), params);
}

TEST_F(WebDavConnection, TerminateOnceAndNothingAfter) {
    EXPECT_TRUE(connection->terminate());
    // Only the call that really ends the connection answers true.
    EXPECT_FALSE(connection->terminate());
    EXPECT_TRUE(connection->isTerminated());
    auto session = connection->createDefaultSession();
    EXPECT_TRUE(session->getSender()->performGetRequest("/a", {}).isError(Error::CONNECTION_ERROR));
    EXPECT_TRUE(state->calls.empty());
    // Creating the connection does not initialise the transport, and a request refused after
    // termination does not do so either.
    EXPECT_EQ(state->count("init#11"), 0);
}

TEST_F(WebDavConnection, InitOnceOverAllSessions) {
    state->folders["/a"] = true;
    auto session = connection->createDefaultSession();
    EXPECT_FALSE(session->getSender()->performHeadRequest("/a", {}).isError());
    auto transfer = connection->createTransferSession();
    EXPECT_FALSE(transfer->getSender()->performHeadRequest("/a", {}).isError());
    // The second session's request finds the transport already initialised by the first.
    EXPECT_EQ(state->count("init#11"), 1);
}

TEST_F(WebDavConnection, SessionsAndTheirRelease) {
    auto session = connection->createDefaultSession();
    EXPECT_EQ(connection->currentSession(), session);
    auto transfer = connection->createTransferSession();
    // Creating a transfer session leaves the connection without a current default session,
    // although the old one is still held here.
    EXPECT_EQ(connection->currentSession(), nullptr);
    // Any other outcome will do; the request only has to get past the connection.
    ASSERT_FALSE(transfer->getSender()->performGetRequest("/", {}).isError(Error::CONNECTION_ERROR));
    session.reset();  // a default session: nothing sent
    EXPECT_TRUE(state->callsOf("HEAD").empty());
    // Drops the earlier events, so that the list below holds only what the release causes.
    state->events.clear();
    transfer.reset();  // a transfer session: close request, then the sockets
    const auto heads = state->callsOf("HEAD");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].path, "/personal");
    EXPECT_EQ(heads[0].headers.at("Connection"), "close");
    // The close request must go out before the sockets are closed, as it needs one of them.
    EXPECT_EQ(state->events, (std::vector<std::string>{"HEAD /personal#11", "close#11"}));
}

// Two connections made over one transport each work on an instance of their
// own: terminating the old one resets only its own.
TEST_F(WebDavConnection, TerminatingAnOldConnectionLeavesTheNewOneAlone) {
    auto newer = Connection::createPtr(params, transport);
    auto oldSession = connection->createDefaultSession();
    auto newSession = newer->createDefaultSession();
    ASSERT_FALSE(oldSession->getSender()->performHeadRequest("/", {}).isError());
    ASSERT_FALSE(newSession->getSender()->performHeadRequest("/", {}).isError());
    EXPECT_TRUE(connection->terminate());
    // Only instance 11 is reset. The newer connection goes on working, and its next request still
    // arrives at instance 12.
    EXPECT_EQ(state->count("reset#11"), 1);
    EXPECT_EQ(state->count("reset#12"), 0);
    EXPECT_FALSE(newSession->getSender()->performHeadRequest("/", {}).isError());
    EXPECT_EQ(state->callsOf("HEAD").back().instance, 12);
}

TEST_F(WebDavConnection, TerminateWaitsForAnUploadThatThenEndsCancelled) {
    class EndlessStream : public KX::InputStream {
    public:
        bool open() override { return true; }
        void close() override {}
        // Never reports an end or an error, so the upload cannot finish by itself. The short sleep
        // keeps it from spinning.
        int64_t read(uint8_t* buffer, size_t length) override {
            std::this_thread::sleep_for(1ms);
            std::fill(buffer, buffer + length, 'x');
            offset += length;
            return static_cast<int64_t>(length);
        }
        uint64_t getOffset() override { return offset; }
        // Atomic because the test's thread polls it while the upload's thread adds to it.
        std::atomic<uint64_t> offset{0};
    };
    auto stream = std::make_shared<EndlessStream>();
    auto session = connection->createTransferSession();
    auto sender = session->getSender();
    // The upload needs a thread of its own, as terminate() is called while it is still running.
    auto upload = std::async(std::launch::async, [&] {
        return sender->performPutRequest("/big.sbc", stream, [](unsigned long) { return KX::CONTINUE; });
    });
    while (stream->offset < 1000) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(connection->terminate());
    // The transport was reset only after the upload had ended.
    const std::vector<std::string> events = state->events;
    // The events were copied right after terminate() returned, so the reset is already among them,
    // behind the PUT.
    EXPECT_EQ(events, (std::vector<std::string>{"init#11", "PUT /big.sbc#11", "reset#11"}));
    // The progress callback always answers to continue, so the cancel can only come from
    // terminate().
    EXPECT_TRUE(upload.get().isError(Error::CANCELLED));
}
