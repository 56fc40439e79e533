#pragma once
// The stand-in sync service: one thread, one poll loop, every connection
// non-blocking. It answers the client sessions, records every frame it
// receives or sends as one JSON line, and obeys a line-based control socket.
//
// Sessions (named by the first ClientMessage of a connection):
//   0 status       sends the current ServiceStatusMessage on opening and on
//                  every push
//   1 log-settings answers each GET_REQUEST with a GET_RESPONSE carrying
//                  loggingEnabled; a SET_REQUEST's loggingEnabled changes it
//   2 proxy        recorded only
//   3 jsapi        every frame is a ClientMessage request, echoed back as a
//                  ServiceMessage whose jsAPIResponse.response is the request
//   4 logger       LogMessage frames recorded
//   5 analytics    AnalyticsMessage frames recorded
// Frames that do not parse are recorded and dropped; the session stays open.
// A length over 16 MiB ends that connection. Without a record file (and
// without --verbose) the logger and analytics frames, which are answered with
// nothing, are taken in unparsed: nothing would see what they hold.
//
// Control commands (one per line; each answered by one line, "ok ..." or
// "error ..."). SESSION is status, log-settings, proxy, jsapi, logger,
// analytics or any:
//   ping                      liveness
//   push-status               send the current status to every status session
//   set-status HEX            the status payload used from now on
//   send SESSION HEX          one frame with payload HEX to each such connection
//   send-bytes SESSION HEX    raw bytes, no framing
//   send-malformed SESSION    one frame whose payload parses as no message
//   send-length SESSION N     only a 4-byte length N (e.g. an oversized one)
//   slow MS                   delay every answer by MS milliseconds (0: off)
//   stop-reading / resume-reading
//   close-all                 close every client connection
//   close SESSION             close the client connections of that session
//   logging-enabled 0|1       the value GET_RESPONSE carries
//   count SESSION             open connections of that session
//   quit                      end the service
// Signals: SIGUSR1 push-status, SIGUSR2 close-all, SIGHUP recorded,
// SIGTERM / SIGINT quit. With --parent PID it also quits (within half a
// second) once PID is no longer its parent.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

namespace velmorad {

struct Options {
    std::string socketPath;
    std::string controlPath;
    std::string recordPath;
    bool verbose = false;
    int slowMs = 0;
    std::string statusHex;  // empty: the built-in status
    // When set: quit once this process is no longer the parent (it ended
    // without stopping the service, e.g. a test program that crashed).
    int parentPid = 0;
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    // Binds both sockets; false (with a message on stderr) when that fails.
    bool open();
    // Serves until quit; answers the exit status.
    int run();

private:
    enum Session : int { Unknown = -1, Status = 0, LogSettings = 1, Proxy = 2, JSAPI = 3, Logger = 4, Analytics = 5 };

    // Bytes read and not yet handled: read into directly, taken from the front.
    class InBuffer {
    public:
        std::size_t size() const { return end_ - begin_; }
        const char* data() const { return bytes_.get() + begin_; }
        // Room for at least N more bytes at the tail; fill it, then commit().
        char* reserveTail(std::size_t n);
        void commit(std::size_t n) { end_ += n; }
        void consume(std::size_t n);

    private:
        std::unique_ptr<char[]> bytes_;
        std::size_t capacity_ = 0, begin_ = 0, end_ = 0;
    };

    struct Connection {
        int fd = -1;
        int id = 0;
        bool control = false;
        Session session = Unknown;
        InBuffer in;
        std::string out;
    };
    struct Delayed {
        std::chrono::steady_clock::time_point due;
        int connection;
        std::string bytes;
        std::string what;
    };

    void acceptOn(int listener, bool control);
    void readFrom(Connection& c);
    void writeTo(Connection& c);
    void closeConnection(int id, const char* by);
    // Closes the client connections of SESSION ("any": all); answers how many there were.
    int closeSession(const std::string& session);
    void handleFrame(Connection& c, std::string_view payload);
    void handleControlLine(Connection& c, const std::string& line);
    void handleSignals();

    void sendFrame(Connection& c, const std::string& payload, const std::string& what, bool answer);
    void queueBytes(Connection& c, const std::string& bytes, const std::string& what);
    void runDue();
    int sendToSession(const std::string& session, const std::string& bytes, const std::string& what);
    int countSession(const std::string& session) const;
    bool matches(const Connection& c, const std::string& session) const;

    // Whether anybody sees the record (a record file or --verbose).
    bool recording() const { return recordFile_ != nullptr || options_.verbose; }
    void record(Json::Value line);
    static const char* sessionName(Session s);

    Options options_;
    int listener_ = -1;
    int controlListener_ = -1;
    int signalFd_ = -1;
    FILE* recordFile_ = nullptr;
    std::map<int, Connection> connections_;  // by id
    int nextId_ = 1;
    std::vector<Delayed> delayed_;
    std::string statusPayload_;
    bool loggingEnabled_ = true;
    bool readingStopped_ = false;
    bool quit_ = false;
};

}  // namespace velmorad
