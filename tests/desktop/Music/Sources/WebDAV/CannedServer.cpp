/*
 * Accepts loopback connections one at a time and answers each complete request with fixed headers
 * and a generated body. The constructor opens the listener and posts the accept loop to a queue,
 * while the destructor raises a stop flag and waits for the loop to report its end. The two
 * threads share only atomics and members that are set before the loop is posted.
 */
#include "tests/desktop/Music/Sources/WebDAV/CannedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace webdavtest {

CannedServer::CannedServer(int status, uint64_t contentLength, GeneratorFactory bodies)
    : status_(status), contentLength_(contentLength), bodies_(std::move(bodies)) {
    // The address leaves the port at 0, so the kernel picks a free one and getsockname reads it
    // back. If a step fails, port_ stays 0 and no queue exists, which callers can test through
    // port().
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    queue_ = platform::TaskQueue::create("canned-http-server");
    // The flag is captured as a shared pointer, so setting it stays valid even if the destructor
    // finishes at that moment. The loop itself uses this, which is why the destructor waits.
    queue_->post([this, done = done_] {
        serve();
        *done = true;
    });
}

CannedServer::~CannedServer() {
    stopping_ = true;
    while (queue_ && !*done_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Closed only after the loop has ended, because the loop polls this descriptor.
    if (listener_ >= 0) ::close(listener_);
}

namespace {

bool sendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a peer that hung up into a failed send instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads the request's head and its Content-Length body.
bool readRequest(int fd) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
        headEnd = data.find("\r\n\r\n");
    }
    size_t length = 0;
    const size_t field = data.find("Content-Length:");
    // 15 is the length of "Content-Length:"; stoul skips the space after it and stops at the
    // line's end.
    if (field != std::string::npos && field < headEnd) length = std::stoul(data.substr(field + 15));
    // The 4 covers the blank line's CRLF CRLF: a head ending at 100 with a body of 20 needs 124
    // bytes.
    while (data.size() < headEnd + 4 + length) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

void CannedServer::serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // The 50 ms timeout lets an idle loop notice stopping_.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (readRequest(fd)) {
            ++requests_;
            std::string head = "HTTP/1.1 " + std::to_string(status_) + " Canned\r\nContent-Type: application/xml\r\n";
            head += "Content-Length: " + std::to_string(contentLength_) + "\r\nConnection: close\r\n\r\n";
            if (sendAll(fd, head)) {
                // Generators keep their own progress, so each request needs a new one to get the
                // body from its start.
                Generator next = bodies_();
                std::string piece;
                bool more = true;
                while (more && !stopping_) {
                    piece.clear();
                    more = next(piece);
                    // The piece is sent before more is tested again, so a generator may fill its
                    // last piece and return false in the same call.
                    if (!sendAll(fd, piece)) break;
                }
            }
        }
        ::close(fd);
    }
}

}  // namespace webdavtest
