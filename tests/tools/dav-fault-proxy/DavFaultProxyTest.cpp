// dav-fault-proxy as people use it: its help, its refusals, and a fault that
// hits only the requests it was told to (its faults as the HTTP client meets
// them are in the HTTP client's tests).

#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using testsupport::dav::ChildProcess;
using testsupport::dav::DavServer;

namespace {

// What one finished run of the proxy left: its exit status, or -2 with empty output when it could
// not be started, and the text it logged.
struct ProxyRun {
    int status;
    std::string output;
};

// Runs the proxy to its end with its output going to a log in a fresh folder. The log is read only
// after wait() returns, so the text is complete. Use it only with arguments that make the proxy
// exit by itself, since wait() would otherwise not return.
ProxyRun runProxy(const std::vector<std::string>& args) {
    const std::string log = testsupport::makeTempDir("proxy") + "/out";
    std::vector<std::string> argv = {testsupport::tool("dav-fault-proxy")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::spawn(argv, log);
    if (!child) return {-2, ""};
    const int status = child->wait();
    return {status, testsupport::readFile(log)};
}

// One request on a new connection; the status line of the answer.
std::string statusLine(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send instead of a SIGPIPE
    // that would end the test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // TCP may deliver the status line in pieces, so reading goes on until the first CRLF, or
        // until the peer closes or an error occurs.
        while (answer.find("\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // Without a CRLF, find gives npos and substr keeps whatever arrived; after a failed connect or
    // send that is an empty string, which fails the caller's comparison.
    return answer.substr(0, answer.find("\r\n"));
}

TEST(DavFaultProxy, HelpAndRefusals) {
    const ProxyRun help = runProxy({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--target", "--stall-after", "--silent-after-stall", "--cut-after", "--reset-after",
                               "--answer", "--rate", "--methods", "--times"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;

    // Each row is one wrong command line and a part of the message it must produce; the first
    // passes no arguments at all.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } refusals[] = {
        {{}, "--target PORT is required"},
        {{"--target", "0"}, "bad port"},
        {{"--target", "80", "--answer", "99"}, "bad status"},
        {{"--target", "80", "--answer", "507", "--cut-after", "1"}, "at most one"},
        {{"--target", "80", "--reset-after", "1", "--stall-after", "1"}, "at most one"},
        {{"--target", "80", "--reset-after", "x"}, "bad byte count"},
        {{"--target", "80", "--rate", "0"}, "bad rate"},
        {{"--target", "80", "--frobnicate", "1"}, "unknown option"},
        {{"--target", "80", "--silent-after-stall"}, "--silent-after-stall needs --stall-after"},
        {{"--target"}, "needs a value"},
    };
    for (const auto& r : refusals) {
        const ProxyRun run = runProxy(r.args);
        EXPECT_EQ(run.status, 2) << r.says;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("--help"), std::string::npos) << run.output;
    }
}

// The order of the requests matters: the proxy may answer 409 once, and only to MKCOL.
TEST(DavFaultProxy, AnswersOnlyTheChosenMethodsAsOftenAsTold) {
    std::string whyNot;
    auto server = DavServer::start(&whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    auto proxy = server->startFaultProxy(server->httpPort(), {"--methods", "MKCOL", "--times", "1", "--answer", "409"});
    ASSERT_TRUE(proxy);
    const std::string mkcol = "MKCOL /made HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // If the GET used up the single fault, the first MKCOL below would get 201 instead of 409.
    EXPECT_EQ(statusLine(proxy->port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"),
              "HTTP/1.1 404 Not Found");
    EXPECT_EQ(statusLine(proxy->port(), mkcol), "HTTP/1.1 409 Conflict");
    // The 409 came from the proxy alone: the server has made no folder.
    EXPECT_FALSE(std::filesystem::exists(server->diskPath("/made")));
    // With the one fault spent, the same request reaches the server, which creates the folder.
    EXPECT_EQ(statusLine(proxy->port(), mkcol), "HTTP/1.1 201 Created");
    EXPECT_TRUE(std::filesystem::is_directory(server->diskPath("/made")));
}

}  // namespace
