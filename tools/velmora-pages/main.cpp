// velmora-pages: a stand-in of the maker's web pages for trying the client
// and for its tests. A small HTTP/1.0 server on loopback only.
//
//   velmora-pages [--port N] [--root DIR] [--unsupported MESSAGE] [--port-file FILE]
//
// GET (and HEAD) of a path below ROOT answers that file ("/" and folder paths
// answer their index.html); "/1/client/blacklist.json" answers the client
// status check ({"supported":true}, or false with MESSAGE). Anything else is
// 404, other methods 405. One request per connection; request heads over
// 16 KiB, paths with ".." or a NUL are refused (400). Prints
// "velmora-pages: listening on http://127.0.0.1:PORT/" (and writes PORT to
// FILE) once it accepts; runs until SIGINT or SIGTERM.

#include "platform/base/AtomicFile.h"
#include "tools/common/Usage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

volatile sig_atomic_t gStop = 0;
constexpr size_t kMaxHead = 16 * 1024;
constexpr size_t kMaxFile = 32 * 1024 * 1024;

constexpr const char* kUsage =
    "usage: velmora-pages [--port N] [--root DIR] [--unsupported MESSAGE] [--port-file FILE]\n"
    "Serves DIR (default: the stand-in site installed beside the program) on 127.0.0.1.\n"
    "  --port N              port to listen on (0, the default: any free port)\n"
    "  --unsupported TEXT    the status check declares this client unsupported with TEXT\n"
    "  --port-file FILE      write the port chosen to FILE\n"
    "Exit status: 0 stopped by a signal, 1 a failure (said why), 2 a wrong command line.\n";

// WHY the command line is wrong, or the usage asked for when WHY is null.
int usage(const char* why) { return why ? tools::usageError("velmora-pages", why, kUsage) : tools::printUsage(kUsage); }

std::string contentType(const std::string& path) {
    const auto ends = [&](const char* s) {
        const size_t n = strlen(s);
        return path.size() >= n && path.compare(path.size() - n, n, s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".json")) return "application/json";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

void answer(int fd, int status, const char* reason, const std::string& type, const std::string& body, bool head) {
    std::ostringstream out;
    out << "HTTP/1.0 " << status << ' ' << reason << "\r\nContent-Type: " << type
        << "\r\nContent-Length: " << body.size() << "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    sendAll(fd, out.str() + (head ? std::string() : body));
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

struct Config {
    std::string root;
    std::string unsupported;
};

void serve(int fd, const Config& config) {
    std::string head;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHead || poll(&p, 1, 5000) <= 0)
            return answer(fd, 400, "Bad Request", "text/plain", "bad request\n", false);
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        head.append(buffer, static_cast<size_t>(n));
    }
    std::istringstream line(head.substr(0, head.find("\r\n")));
    std::string method, target, version;
    line >> method >> target >> version;
    const bool isHead = method == "HEAD";
    if (method != "GET" && !isHead) return answer(fd, 405, "Method Not Allowed", "text/plain", "GET only\n", false);
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos || path.find('\0') != std::string::npos)
        return answer(fd, 400, "Bad Request", "text/plain", "bad path\n", isHead);
    if (path == "/1/client/blacklist.json") {
        const std::string body = config.unsupported.empty()
                                     ? std::string("{\"supported\":true}")
                                     : "{\"supported\":false,\"message\":" + jsonString(config.unsupported) + "}";
        return answer(fd, 200, "OK", "application/json", body, isHead);
    }
    std::string file = config.root + path;
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        file += (file.back() == '/' ? "" : "/") + std::string("index.html");
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxFile)
        return answer(fd, 404, "Not Found", "text/plain", "not found\n", isHead);
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    answer(fd, 200, "OK", contentType(file), body.str(), isHead);
}

std::string defaultRoot(const char* argv0) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/../share/velmora/stand-in-site";
}

}  // namespace

int main(int argc, char** argv) {
    Config config;
    config.root = defaultRoot(argv[0]);
    int port = 0;
    std::string portFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (tools::isHelpOption(a)) return usage(nullptr);
        if (a == "--port" && hasValue) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 65535) return usage("--port takes 0 to 65535");
            port = static_cast<int>(v);
        } else if (a == "--root" && hasValue) {
            config.root = argv[++i];
        } else if (a == "--unsupported" && hasValue) {
            config.unsupported = argv[++i];
        } else if (a == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else {
            return usage(("unknown argument: " + a).c_str());
        }
    }
    struct stat st {};
    if (stat(config.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "velmora-pages: no site folder at %s\n", config.root.c_str());
        return 1;
    }
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "velmora-pages: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return 1;
    }
    port = ntohs(address.sin_port);
    struct sigaction stop {};
    stop.sa_handler = [](int) { gStop = 1; };
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (!portFile.empty()) {
        if (auto written = platform::AtomicFile::write(portFile, std::to_string(port) + "\n", {.mode = 0644}); !written)
            std::fprintf(stderr, "velmora-pages: %s\n", written.error().message.c_str());
    }
    std::printf("velmora-pages: listening on http://127.0.0.1:%d/ (site %s)\n", port, config.root.c_str());
    std::fflush(stdout);
    while (!gStop) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 500) <= 0) continue;
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        serve(client, config);
        close(client);
    }
    close(listener);
    return 0;
}
