#pragma once
// A real WebDAV server for tests: Apache 2 (mod_dav, mod_dav_fs) on a
// loopback port over plain HTTP, behind stunnel4 in server mode on a second
// loopback port (TLS 1.2 only, cipher ECDHE-PSK-AES128-CBC-SHA256, identity
// "ekcbchjd_vojlx" with a pre-shared key), and on request our fault proxy
// (tools/dav-fault-proxy) in front of the plain port.
//
// Guarantees:
// - Everything lives in a new folder of the test sandbox: both
//   configurations, the served folder, the logs, pid and lock files. Nothing
//   is installed or started as a system service; the servers are child
//   processes of the test, listen on 127.0.0.1 only, on free ports chosen at
//   start, and are stopped by process id (SIGTERM, then SIGKILL) when the
//   object goes, also when the test process dies first (parent-death signal).
// - start() returns only once both ports accept connections, or null with the
//   reason (programs missing, a server that would not come up).
// - Apache keeps connections open for 30 seconds (KeepAliveTimeout), serves
//   folders without a trailing slash (DirectorySlash Off), takes bodies of any
//   size (LimitRequestBody 0) and logs every request's header fields
//   (mod_log_forensic), readable through requests().
// - Run as root, Apache serves as "nobody": the fixture's folders are made
//   reachable and the served folder writable for it; putFile() and
//   makeFolder() hand what they make to that user.
// Use one object from one thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/process/Process.h"

namespace testsupport::dav {

// One child process, stopped by its id when the object goes.
class ChildProcess {
public:
    // Starts PROGRAM with ARGS (argument 0 included); stdout and stderr go to LOG.
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& args, const std::string& log);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    bool running();
    // Waits for the process to end by itself; its exit status, or -1 after a signal.
    int wait();
    // SIGTERM, up to ten seconds, then SIGKILL; reaped.
    void stop();
    // SIGNAL to the process's whole group (it leads one of its own), then
    // waits for it to end: ten seconds, then SIGKILL to the group; reaped.
    void endGroup(int signal);

private:
    explicit ChildProcess(platform::Process process) : process_(std::move(process)) {}
    platform::Process process_;
};

// A request as Apache's header log saw it.
struct LoggedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, values decoded
    // The value of the first field NAME (any letter case), if sent.
    std::optional<std::string> header(const std::string& name) const;
};

class DavServer;

// Our fault proxy in front of one of the server's ports (see tools/dav-fault-proxy).
class FaultProxy {
public:
    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // How many requests the fault has hit so far (each is in the proxy's own log).
    int faults() const;
    // Waits until the fault has hit a request, for at most LIMIT, or until
    // GOING_ON (if given) answers false; answers whether it hit.
    bool waitForFault(std::chrono::milliseconds limit, const std::function<bool()>& goingOn = nullptr) const;
    ~FaultProxy();

private:
    friend class DavServer;
    FaultProxy(std::unique_ptr<ChildProcess> process, int port, std::string log)
        : process_(std::move(process)), port_(port), log_(std::move(log)) {}
    std::unique_ptr<ChildProcess> process_;
    int port_;
    std::string log_;
};

class DavServer {
public:
    static constexpr const char* kIdentity = "ekcbchjd_vojlx";
    // 32 bytes, as hexadecimal text: the key of tests (no secret).
    static constexpr const char* kDefaultKey = "6b0e1fa3c85d2974e0b1d3c5f7091b2d4f6a8c0e1f3a5b7d9e0c2a4b6d8f0e1a";

    struct Options {
        std::string pskHex = kDefaultKey;
        int keepAliveTimeout = 30;
        // Where the TLS port listens: a loopback address (127.X.Y.Z) and a
        // port, 0 for a free one. A watch as the account's record names it
        // listens on port 443 of its address (binding it needs root).
        std::string tlsAddress = "127.0.0.1";
        int tlsPort = 0;
    };

    // Null with the reason in WHYNOT when the servers cannot run here.
    static std::unique_ptr<DavServer> start(const Options& options, std::string* whyNot = nullptr);
    static std::unique_ptr<DavServer> start(std::string* whyNot = nullptr) { return start(Options{}, whyNot); }
    ~DavServer();
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;

    int httpPort() const { return httpPort_; }
    int tlsPort() const { return tlsPort_; }
    std::string httpURL() const { return "http://127.0.0.1:" + std::to_string(httpPort_); }
    std::string httpsURL() const { return "https://" + options_.tlsAddress + ":" + std::to_string(tlsPort_); }
    const std::string& pskHex() const { return options_.pskHex; }
    pid_t apachePid() const;
    pid_t stunnelPid() const;

    // One of the two servers, as a soak kills and revives them.
    enum class Part { Apache, Stunnel };
    // Sends SIGNAL to PART and its workers, and returns once they have ended.
    void kill(Part part, int signal);
    // Starts again, on the same ports, each server that is not running;
    // true once both answer, else WHYNOT says why.
    bool revive(std::string* whyNot = nullptr);

    // The served folder, and where PATH ("/a/b") of the server lies on disk.
    const std::string& rootDir() const { return root_; }
    std::string diskPath(const std::string& path) const { return root_ + path; }
    // Makes the file or folder at PATH (parents included), owned by the server's user.
    void putFile(const std::string& path, const std::string& bytes) const;
    void makeFolder(const std::string& path) const;

    // Every request so far, in the order Apache read them.
    std::vector<LoggedRequest> requests() const;
    // One line per finished request: METHOD "PATH" STATUS BYTES-IN BYTES-OUT
    // PORT REUSE, where PORT is the connection's remote port (one per
    // connection) and REUSE counts the earlier requests on the same connection.
    std::string accessLog() const;
    std::string errorLog() const;

    // Starts tools/dav-fault-proxy in front of TARGETPORT with ARGS (its
    // options, --target and --port-file given here); null when it did not come up.
    std::unique_ptr<FaultProxy> startFaultProxy(int targetPort, const std::vector<std::string>& args) const;

private:
    DavServer() = default;
    bool launch(std::string* whyNot);
    bool launchApache(std::string* whyNot);
    bool launchStunnel(std::string* whyNot);
    void writeConfigurations() const;

    Options options_;
    std::string dir_;
    std::string root_;
    int httpPort_ = 0;
    int tlsPort_ = 0;
    std::unique_ptr<ChildProcess> apache_;
    std::unique_ptr<ChildProcess> stunnel_;
};

// A loopback port nobody listened on a moment ago.
int freeLoopbackPort();
// Whether something accepts connections on the loopback PORT (of ADDRESS).
bool portAnswers(int port, const std::string& address = "127.0.0.1");

}  // namespace testsupport::dav
