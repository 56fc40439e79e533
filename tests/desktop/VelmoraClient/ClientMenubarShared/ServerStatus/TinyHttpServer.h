#pragma once
// A loopback HTTP/1.1 server for tests: canned answers by path, one
// connection at a time, "Connection: close" after every answer.

#include <map>
#include <string>
#include <thread>

namespace testsupport {

class TinyHttpServer {
public:
    struct Reply {
        int status = 200;
        std::string contentType = "application/json";
        std::string body;
        std::string location;  // sent as Location when set
        bool hang = false;     // never answer; hold the connection until the client gives up
    };

    explicit TinyHttpServer(std::map<std::string, Reply> routes);
    ~TinyHttpServer();
    TinyHttpServer(const TinyHttpServer&) = delete;
    TinyHttpServer& operator=(const TinyHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;

    // A loopback port on which nothing listens (connections are refused).
    static int closedPort();

private:
    void serve();
    void answer(int client);
    bool waitReadable(int fd);  // false when the server is stopping

    std::map<std::string, Reply> routes_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testsupport
