// crash-report-service: a stand-in of the crash-report collection service.
// An HTTPS server on loopback that records every request it receives and
// answers with the status it is told.
//
//   crash-report-service --cert PEM --key PEM --record DIR [--port N] [--port-file FILE]
//                        [--answer LIST] [--mode MODE]
//
// Each request is written whole (request line, header fields, empty line,
// body: the exact bytes received) to DIR/request-N (N from 1). LIST is a
// comma-separated list of statuses (200, 201, 202, 500, ...) used in turn,
// the last one for every later request (default 201). MODE "answer" (the
// default) answers with the status; "stall" reads the request and never
// answers; "garbage" answers bytes that are not HTTP. One request per
// connection; heads over 16 KiB or bodies over 64 MiB are refused (413).
// Prints "crash-report-service: listening on https://127.0.0.1:PORT/" once
// it accepts; runs until SIGINT or SIGTERM.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "tools/common/Usage.h"

namespace {

volatile sig_atomic_t gStop = 0;
constexpr size_t kMaxHead = 16 * 1024;
constexpr size_t kMaxBody = 64 * 1024 * 1024;

constexpr const char* kUsage =
    "usage: crash-report-service --cert PEM --key PEM --record DIR [--port N] [--port-file FILE]\n"
    "                            [--answer LIST] [--mode answer|stall|garbage]\n"
    "A stand-in crash-report service on https://127.0.0.1: records each request to DIR/request-N.\n"
    "  --answer LIST   statuses to answer in turn, comma-separated (default 201)\n"
    "  --mode MODE     answer (default), stall (never answer) or garbage (not HTTP)\n"
    "Exit status: 0 stopped by a signal, 1 a failure (said why), 2 a wrong command line.\n";

// WHY the command line is wrong, or the usage asked for when WHY is null.
int usage(const char* why) {
    return why ? tools::usageError("crash-report-service", why, kUsage) : tools::printUsage(kUsage);
}

const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

bool readMore(SSL* ssl, std::string& data) {
    char buffer[16384];
    const int n = SSL_read(ssl, buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
    return true;
}

size_t contentLength(const std::string& head) {
    std::string lower = head;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

// Reads one request; false with STATUS 413 when it is too large, false with 0 when the peer went away.
bool readRequest(SSL* ssl, std::string& request, int& status) {
    status = 0;
    size_t headEnd;
    while ((headEnd = request.find("\r\n\r\n")) == std::string::npos) {
        if (request.size() > kMaxHead) return status = 413, false;
        if (!readMore(ssl, request)) return false;
    }
    const size_t length = contentLength(request.substr(0, headEnd + 2));
    if (length > kMaxBody) return status = 413, false;
    while (request.size() < headEnd + 4 + length)
        if (!readMore(ssl, request)) return false;
    return true;
}

void writeAllSsl(SSL* ssl, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void answer(SSL* ssl, int status) {
    const std::string body = "{\"status\":" + std::to_string(status) + "}";
    writeAllSsl(ssl, "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
                         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace

int main(int argc, char** argv) {
    std::string cert, key, record, portFile, mode = "answer";
    std::vector<int> answers = {201};
    long port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (tools::isHelpOption(arg)) return usage(nullptr);
        if (i + 1 >= argc) return usage(("missing value after " + arg).c_str());
        const std::string value = argv[++i];
        if (arg == "--cert")
            cert = value;
        else if (arg == "--key")
            key = value;
        else if (arg == "--record")
            record = value;
        else if (arg == "--port-file")
            portFile = value;
        else if (arg == "--mode")
            mode = value;
        else if (arg == "--port")
            port = std::strtol(value.c_str(), nullptr, 10);
        else if (arg == "--answer") {
            answers.clear();
            for (size_t at = 0; at <= value.size();) {
                const size_t comma = value.find(',', at);
                const int status = std::atoi(value.substr(at, comma - at).c_str());
                if (status < 100 || status > 599) return usage("statuses must be 100 to 599");
                answers.push_back(status);
                if (comma == std::string::npos) break;
                at = comma + 1;
            }
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    if (cert.empty() || key.empty() || record.empty()) return usage("--cert, --key and --record are needed");
    if (mode != "answer" && mode != "stall" && mode != "garbage") return usage("unknown mode");
    if (port < 0 || port > 65535) return usage("bad port");

    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = [](int) { gStop = 1; };
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        std::fprintf(stderr, "crash-report-service: cannot load the certificate or key\n");
        return 1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "crash-report-service: cannot listen: %s\n", std::strerror(errno));
        return 1;
    }
    const int chosen = ntohs(address.sin_port);
    if (!portFile.empty() && !platform::AtomicFile::write(portFile, std::to_string(chosen) + "\n", {.mode = 0644})) {
        std::fprintf(stderr, "crash-report-service: cannot write %s\n", portFile.c_str());
        return 1;
    }
    std::printf("crash-report-service: listening on https://127.0.0.1:%d/\n", chosen);
    std::fflush(stdout);

    size_t count = 0;
    std::vector<std::pair<int, SSL*>> stalled;
    while (!gStop) {
        pollfd pfd{listener, POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        std::string request;
        int refused = 0;
        const bool whole = SSL_accept(ssl) == 1 && readRequest(ssl, request, refused);
        if (whole) {
            ++count;
            const auto saved =
                platform::AtomicFile::write(record + "/request-" + std::to_string(count), request, {.mode = 0600});
            if (!saved) std::fprintf(stderr, "crash-report-service: cannot record request %zu\n", count);
            if (mode == "stall") {
                stalled.emplace_back(fd, ssl);  // held open, never answered
                continue;
            }
            if (mode == "garbage")
                writeAllSsl(ssl, "\x01\x02 this is not HTTP \xff\r\n\r\n");
            else
                answer(ssl, answers[std::min(count, answers.size()) - 1]);
        } else if (refused) {
            answer(ssl, refused);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(fd);
    }
    for (auto& [fd, ssl] : stalled) {
        SSL_free(ssl);
        close(fd);
    }
    SSL_CTX_free(ctx);
    return 0;
}
