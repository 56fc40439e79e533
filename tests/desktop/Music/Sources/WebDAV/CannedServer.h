#pragma once
// A loopback HTTP server for hostile answers: every request on 127.0.0.1
// (a free port) gets the same status and a body made by a generator, then the
// connection is closed. Runs on a task queue of its own; stopped by the
// destructor.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/TaskQueue.h"

namespace webdavtest {

class CannedServer {
public:
    // Appends the next piece of the body to OUT; false when the body is complete.
    using Generator = std::function<bool(std::string& out)>;
    using GeneratorFactory = std::function<Generator()>;

    CannedServer(int status, uint64_t contentLength, GeneratorFactory bodies);
    ~CannedServer();

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }

private:
    void serve();

    int status_;
    uint64_t contentLength_;
    GeneratorFactory bodies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::shared_ptr<platform::TaskQueue> queue_;
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace webdavtest
