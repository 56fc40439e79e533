/*
 * Runs a single-threaded service on a Unix socket, with a second optional socket for text
 * commands. run() polls the listeners, the signal descriptor and each connection; readFrom cuts
 * the bytes received into frames or command lines, and handleFrame or handleControlLine acts on
 * them. Replies and pushes pass through queueBytes into a per-connection output buffer that
 * writeTo empties as the peer reads. Writing can close a connection and destroy its Connection, so
 * code that goes on afterwards looks it up again by id. open() must succeed before run(), and the
 * destructor releases whatever open() managed to acquire.
 */
#include "tools/velmorad/Server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include <json/writer.h>

#include "common/Messages/AnalyticsMessage.pb.h"
#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/LogMessage.pb.h"
#include "common/Messages/LogSettingsMessage.pb.h"
#include "common/Messages/ServiceMessage.pb.h"
#include "common/Messages/ServiceStatusMessage.pb.h"
#include "common/ServiceCommon/hex_codec.h"

namespace velmorad {
namespace {

// Largest payload length accepted from a client; exactly 16777216 still passes, one more ends the
// connection.
constexpr std::uint32_t kMaxFrame = 16u * 1024 * 1024;
// Limit on bytes waiting for a peer that does not read; queueBytes closes the connection rather
// than go beyond it.
constexpr std::size_t kMaxOutput = 256u * 1024 * 1024;
// Bounds an unfinished command line, since readFrom checks it after the complete lines have been
// taken out.
constexpr std::size_t kMaxControlLine = 64 * 1024;
constexpr std::size_t kRecordedText = 2000;
// Bytes taken from a connection per read call.
constexpr std::size_t kReadChunk = 1024 * 1024;

// Puts the payload size in front as four bytes in host byte order, the same form readFrom copies
// back out. A 5-byte payload becomes 9 bytes.
std::string frame(const std::string& payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes(reinterpret_cast<const char*>(&length), sizeof length);
    return bytes + payload;
}

// An empty result from non-empty text counts as a decoding failure, and out is then left as it
// was. Empty text succeeds and yields an empty payload.
bool fromHex(const std::string& hex, std::string& out) {
    const std::vector<std::uint8_t> bytes = VelmoraServiceCommon::hex_decode(hex);
    if (bytes.empty() && !hex.empty()) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// Long texts are recorded cut, with their full length beside them.
void putText(Json::Value& line, const char* key, const std::string& text) {
    line[key] = text.size() > kRecordedText ? text.substr(0, kRecordedText) : text;
    // The length is written even when nothing was cut. For key "text" and 5000 bytes, "text" holds
    // the first 2000 and "textLength" says 5000.
    line[std::string(key) + "Length"] = static_cast<Json::UInt64>(text.size());
}

// The status served until statusHex or a set-status command replaces it: one connected USB dongle
// with version 3.7 and no background syncing.
std::string builtInStatus() {
    VelmoraMessages::ServiceStatusMessage status;
    status.set_dongleconnected(true);
    auto* dongle = status.add_dongles();
    dongle->set_dongletype(VelmoraMessages::ServiceStatusMessage_DongleType_USB_DONGLE);
    dongle->set_majorversion(3);
    dongle->set_minorversion(7);
    status.mutable_syncstatus()->set_syncinginbackground(false);
    status.mutable_syncstatus()->set_transport(VelmoraMessages::ServiceStatusMessage_DongleType_USB_DONGLE);
    return status.SerializeAsString();
}

// Returns a non-blocking listening descriptor, or -1 after printing the reason. acceptOn depends
// on the non-blocking mode to know when to stop.
int listenOn(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size must stay below that of sun_path because the terminating zero is copied too.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        std::cerr << "velmorad: socket path unusable: " << path << "\n";
        return -1;
    }
    std::error_code ec;
    // An error here is not reported by itself; if the directory is really absent, bind fails below
    // and prints the reason.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    struct stat st {};
    // A socket file left by an earlier run would make bind fail with "address in use". Anything
    // that is not a socket, including a symbolic link, is kept, and bind then fails on it.
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(path.c_str());
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 || listen(fd, 64) < 0) {
        std::cerr << "velmorad: cannot listen on " << path << ": " << strerror(errno) << "\n";
        if (fd >= 0) close(fd);
        return -1;
    }
    // bind applied the umask to the socket file, and Linux demands write permission on it to
    // connect, so the mode is set explicitly to let other users in.
    chmod(path.c_str(), 0666);
    return fd;
}

}  // namespace

// Finds room in three steps: use the free tail, else shift the unread bytes to the front, else
// grow. Either of the last two moves the data, so pointers and views taken from data() earlier no
// longer hold.
char* Server::InBuffer::reserveTail(std::size_t n) {
    if (capacity_ - end_ >= n) return bytes_.get() + end_;
    // With capacity 1048576, begin_ 1048000 and end_ 1048576, the 576 unread bytes move to the
    // front and 1048000 are free. A request for 1048576 still does not fit, so the buffer goes on
    // to grow.
    if (begin_ > 0) {
        std::memmove(bytes_.get(), bytes_.get() + begin_, size());
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ < n) {
        // Doubling keeps repeated growth cheap, while end_ + n covers a request that doubling
        // would not meet, such as the first one, when capacity_ is 0.
        const std::size_t capacity = std::max(capacity_ * 2, end_ + n);
        std::unique_ptr<char[]> grown(new char[capacity]);
        // On the first call there is no old buffer to copy from.
        if (end_ > 0) std::memcpy(grown.get(), bytes_.get(), end_);
        bytes_ = std::move(grown);
        capacity_ = capacity;
    }
    return bytes_.get() + end_;
}

// Drops bytes from the front by moving an index, without copying. Asking for more than is held
// empties the buffer.
void Server::InBuffer::consume(std::size_t n) {
    begin_ += std::min(n, size());
    // Once empty, both indexes return to the start, so the next reserveTail has the whole capacity
    // and nothing to shift.
    if (begin_ == end_) begin_ = end_ = 0;
}

Server::Server(Options options) : options_(std::move(options)) {
    statusPayload_ = builtInStatus();
    // A text that does not decode leaves the built-in status in place, because fromHex writes its
    // output only on success.
    if (!options_.statusHex.empty()) fromHex(options_.statusHex, statusPayload_);
}

Server::~Server() {
    for (auto& [id, c] : connections_) close(c.fd);
    // Socket files are removed only if this object got as far as listening on them.
    if (listener_ >= 0) {
        close(listener_);
        unlink(options_.socketPath.c_str());
    }
    if (controlListener_ >= 0) {
        close(controlListener_);
        unlink(options_.controlPath.c_str());
    }
    if (signalFd_ >= 0) close(signalFd_);
    if (recordFile_) std::fclose(recordFile_);
}

// May fail halfway; what was opened by then stays in the members and is released by the
// destructor.
bool Server::open() {
    if (!options_.recordPath.empty()) {
        // Appends to an existing record; the "e" keeps the descriptor from being inherited across
        // exec.
        recordFile_ = std::fopen(options_.recordPath.c_str(), "ae");
        if (!recordFile_) {
            std::cerr << "velmorad: cannot open record file " << options_.recordPath << "\n";
            return false;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGUSR2, SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, s);
    // The signals have to be blocked for signalfd to deliver them; otherwise their default action
    // would end the process before run() saw them.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a pipe or socket whose reader has gone then returns an error instead of killing
    // the process.
    signal(SIGPIPE, SIG_IGN);
    signalFd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    listener_ = listenOn(options_.socketPath);
    if (listener_ < 0) return false;
    if (!options_.controlPath.empty()) {
        controlListener_ = listenOn(options_.controlPath);
        if (controlListener_ < 0) return false;
        chmod(options_.controlPath.c_str(), 0600);
    }
    // Recorded after both sockets are listening, so whoever waits for this line can connect at
    // once.
    Json::Value line;
    line["event"] = "listening";
    line["socket"] = options_.socketPath;
    record(line);
    return true;
}

// Each round rebuilds the poll set, waits, sends delayed answers that have come due, then serves
// listeners, signals and connections in that order. Returns 0 after a quit or a lost parent, and 1
// when poll fails.
int Server::run() {
    auto nextParentCheck = std::chrono::steady_clock::now();
    while (!quit_) {
        std::vector<pollfd> fds;
        // Runs parallel to fds. The fixed entries hold 0 as a filler, which no connection has,
        // since ids start at 1.
        std::vector<int> ids;
        fds.push_back({listener_, POLLIN, 0});
        ids.push_back(0);
        if (controlListener_ >= 0) {
            fds.push_back({controlListener_, POLLIN, 0});
            ids.push_back(0);
        }
        if (signalFd_ >= 0) {
            fds.push_back({signalFd_, POLLIN, 0});
            ids.push_back(0);
        }
        const std::size_t fixed = fds.size();
        for (auto& [id, c] : connections_) {
            short events = 0;
            // While reading is stopped, client data stays in the kernel and senders eventually
            // block. Control connections are still read, or resume-reading could not get through.
            if (c.control || !readingStopped_) events |= POLLIN;
            // Asked for only while output is waiting; an idle socket is nearly always writable and
            // would make poll return without pause.
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back({c.fd, events, 0});
            ids.push_back(id);
        }
        int timeout = -1;
        if (!delayed_.empty()) {
            const auto now = std::chrono::steady_clock::now();
            auto next = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
                            return a.due < b.due;
                        })->due;
            // The cast drops fractions of a millisecond, so one is added: 2.4 ms left waits 3
            // rather than 2, which would wake too early. An overdue answer gives 0.
            timeout = static_cast<int>(
                std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
        }
        // A service whose parent is gone looks for that now and then.
        constexpr int kParentCheckMs = 500;
        // A negative timeout means wait without limit, so it is replaced rather than compared: -1
        // becomes 500, 1200 becomes 500 and 40 stays 40.
        if (options_.parentPid > 0) timeout = timeout < 0 ? kParentCheckMs : std::min(timeout, kParentCheckMs);
        const int ready = poll(fds.data(), fds.size(), timeout);
        // Limits the check to about twice a second, however often traffic wakes the loop.
        if (options_.parentPid > 0 && std::chrono::steady_clock::now() >= nextParentCheck) {
            nextParentCheck = std::chrono::steady_clock::now() + std::chrono::milliseconds(kParentCheckMs);
            if (getppid() != options_.parentPid) {
                Json::Value line;
                line["event"] = "parent gone";
                record(line);
                break;
            }
        }
        if (ready < 0 && errno != EINTR) {
            std::cerr << "velmorad: poll failed: " << strerror(errno) << "\n";
            return 1;
        }
        // Comes before the ready test because a delayed answer usually comes due through a
        // timeout, when poll reports no descriptor.
        runDue();
        if (ready <= 0) continue;
        if (fds[0].revents & POLLIN) acceptOn(listener_, false);
        // k moves on only for descriptors that were added above, in the same order, so both tests
        // must mirror the way fds was filled.
        std::size_t k = 1;
        if (controlListener_ >= 0 && (fds[k++].revents & POLLIN)) acceptOn(controlListener_, true);
        if (signalFd_ >= 0 && (fds[k++].revents & POLLIN)) handleSignals();
        for (std::size_t i = fixed; i < fds.size() && !quit_; ++i) {
            // Looked up by id, not by descriptor: an earlier step of this round may have closed
            // the connection, and the kernel may have given its descriptor number to a newly
            // accepted one. Ids count upwards and are not handed out again here.
            auto it = connections_.find(ids[i]);
            if (it == connections_.end()) continue;
            const short revents = fds[i].revents;
            if (revents & POLLOUT) writeTo(it->second);
            // writeTo may have closed the connection, which makes the iterator invalid.
            it = connections_.find(ids[i]);
            if (it == connections_.end()) continue;
            // Data goes before a hangup, so bytes sent just before the peer closed are still
            // handled; recv returns 0 once they are used up.
            if (revents & POLLIN)
                readFrom(it->second);
            else if (revents & (POLLHUP | POLLERR | POLLNVAL))
                closeConnection(ids[i], "peer");
        }
    }
    Json::Value line;
    line["event"] = "quit";
    record(line);
    return 0;
}

// Accepts until the non-blocking listener has nobody waiting. New connections are not in the
// current poll set and are first served in the next round.
void Server::acceptOn(int listener, bool control) {
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        const int id = nextId_++;
        Connection& c = connections_[id];
        c.fd = fd;
        c.id = id;
        c.control = control;
        if (!control) {
            Json::Value line;
            line["conn"] = id;
            line["event"] = "connected";
            record(line);
        }
    }
}

// Makes a single recv per call, so a busy peer cannot hold up the others; poll reports the rest
// again. The connection may be gone when this returns.
void Server::readFrom(Connection& c) {
    const ssize_t got = recv(c.fd, c.in.reserveTail(kReadChunk), kReadChunk, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        closeConnection(c.id, "peer");
        return;
    }
    if (got < 0) return;
    c.in.commit(static_cast<std::size_t>(got));
    // Copied because c may be destroyed by the handlers below, and the id is then what is left to
    // ask with.
    const int id = c.id;
    if (c.control) {
        for (;;) {
            const std::string_view pending(c.in.data(), c.in.size());
            const std::size_t newline = pending.find('\n');
            if (newline == std::string_view::npos) break;
            // Copied out of the buffer, so the line outlives consume() and whatever the command
            // does.
            const std::string line(pending.substr(0, newline));
            c.in.consume(newline + 1);
            handleControlLine(c, line);
            if (quit_ || !connections_.count(id)) return;
        }
        if (c.in.size() > kMaxControlLine) closeConnection(id, "service");
        return;
    }
    // Complete frames are walked with an offset and dropped together at the end, so the payload
    // views stay valid while being handled. With 12 bytes holding a 5-byte payload, offset becomes
    // 9, the 3 left are too few for a length, and 9 are consumed.
    std::size_t offset = 0;
    while (c.in.size() - offset >= 4) {
        std::uint32_t length;
        // Copied bytewise because a frame can start at an unaligned address.
        std::memcpy(&length, c.in.data() + offset, sizeof length);
        // Tested before waiting for the payload, so an excessive length is refused without
        // buffering what follows.
        if (length > kMaxFrame) {
            Json::Value line;
            line["conn"] = id;
            line["event"] = "oversized";
            line["length"] = length;
            record(line);
            closeConnection(id, "service");
            return;
        }
        // The payload is incomplete; its length prefix stays in the buffer and is read again after
        // the next recv.
        if (c.in.size() - offset - 4 < length) break;
        const std::string_view payload(c.in.data() + offset + 4, length);
        offset += 4 + length;
        handleFrame(c, payload);
        if (!connections_.count(id)) return;
    }
    c.in.consume(offset);
}

// Sends until the buffer is empty or the kernel takes no more. The remainder stays in c.out, and
// run() asks for POLLOUT to continue. A send error closes the connection, so c must not be used
// afterwards without a new lookup.
void Server::writeTo(Connection& c) {
    while (!c.out.empty()) {
        const ssize_t wrote = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) closeConnection(c.id, "peer");
            return;
        }
        c.out.erase(0, static_cast<std::size_t>(wrote));
    }
}

// Takes the id by value, since callers pass c.id, which dies with the erased entry. Closing an id
// that is already gone does nothing.
void Server::closeConnection(int id, const char* by) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    close(it->second.fd);
    // Read before the erase, because the record line below still needs them.
    const bool control = it->second.control;
    const Session session = it->second.session;
    connections_.erase(it);
    // Answers still waiting for this connection have nowhere to go.
    delayed_.erase(
        std::remove_if(delayed_.begin(), delayed_.end(), [id](const Delayed& d) { return d.connection == id; }),
        delayed_.end());
    if (control) return;
    Json::Value line;
    line["conn"] = id;
    line["session"] = sessionName(session);
    line["event"] = "closed";
    line["by"] = by;
    record(line);
}

int Server::closeSession(const std::string& session) {
    // Ids are gathered first, because closeConnection erases from the map being walked.
    std::vector<int> ids;
    for (auto& [id, conn] : connections_)
        if (matches(conn, session)) ids.push_back(id);
    for (int id : ids) closeConnection(id, "service");
    return static_cast<int>(ids.size());
}

// The first frame must be a ClientMessage, whose type fixes the session; later frames are parsed
// according to that session. The payload points into the input buffer, which must not change
// during this call.
void Server::handleFrame(Connection& c, std::string_view payload) {
    if (!recording() && (c.session == Logger || c.session == Analytics)) return;
    const auto parse = [&](google::protobuf::MessageLite& message) {
        return message.ParseFromArray(payload.data(), static_cast<int>(payload.size()));
    };
    Json::Value line;
    line["conn"] = c.id;
    line["bytes"] = static_cast<Json::UInt64>(payload.size());
    // Leaves the session as it was, so a connection whose first frame fails to parse can still
    // open with its next one.
    auto unparsable = [&](const char* message) {
        line["session"] = sessionName(c.session);
        line["event"] = "unparsable";
        line["expected"] = message;
        record(line);
    };

    const bool requestFrame = c.session == Unknown || c.session == JSAPI;
    if (requestFrame) {
        VelmoraMessages::ClientMessage message;
        if (!parse(message)) return unparsable("ClientMessage");
        if (c.session == Unknown) {
            // A first message without a type counts as 0 and so opens a status session.
            const int type = message.has_messagetype() ? message.messagetype() : 0;
            c.session = static_cast<Session>(type);
        }
        line["session"] = sessionName(c.session);
        line["event"] = "received";
        line["message"] = "ClientMessage";
        line["messageType"] = message.messagetype();
        if (message.has_jsapirequest()) putText(line, "request", message.jsapirequest().request());
        if (message.has_uiresponse() && message.uiresponse().has_locale())
            line["locale"] = message.uiresponse().locale();
        record(line);
        // True only for the opening frame, because later frames of a status session do not enter
        // this branch. Later updates come from push-status or SIGUSR1.
        if (c.session == Status) {
            // Tests c.session after it was set above, so an opening message that already carries a
            // request is echoed as well.
            sendFrame(c, statusPayload_, "ServiceStatusMessage", true);
        } else if (c.session == JSAPI &&
                   message.messagetype() == VelmoraMessages::ClientMessage_MessageType_JSAPI_REQUEST &&
                   message.has_jsapirequest()) {
            VelmoraMessages::ServiceMessage answer;
            answer.mutable_jsapiresponse()->set_response(message.jsapirequest().request());
            sendFrame(c, answer.SerializeAsString(), "ServiceMessage", true);
        }
        return;
    }

    line["session"] = sessionName(c.session);
    switch (c.session) {
        case LogSettings: {
            VelmoraMessages::LogSettingsMessage message;
            if (!parse(message)) return unparsable("LogSettingsMessage");
            line["event"] = "received";
            line["message"] = "LogSettingsMessage";
            line["type"] = message.type();
            if (message.has_loggingenabled()) line["loggingEnabled"] = message.loggingenabled();
            if (message.has_locale()) putText(line, "locale", message.locale());
            if (message.has_sleepdisabled()) line["sleepDisabled"] = message.sleepdisabled();
            record(line);
            // loggingEnabled_ is shared by the whole service, so a value set here shows in GET
            // answers on other connections too. A SET_REQUEST gets no reply.
            if (message.type() == VelmoraMessages::LogSettingsMessage_MessageType_SET_REQUEST &&
                message.has_loggingenabled())
                loggingEnabled_ = message.loggingenabled();
            if (message.type() == VelmoraMessages::LogSettingsMessage_MessageType_GET_REQUEST) {
                VelmoraMessages::LogSettingsMessage answer;
                answer.set_type(VelmoraMessages::LogSettingsMessage_MessageType_GET_RESPONSE);
                answer.set_loggingenabled(loggingEnabled_);
                sendFrame(c, answer.SerializeAsString(), "LogSettingsMessage", true);
            }
            return;
        }
        case Logger: {
            VelmoraMessages::LogMessage message;
            if (!parse(message)) return unparsable("LogMessage");
            line["event"] = "received";
            line["message"] = "LogMessage";
            putText(line, "text", message.message());
            if (message.has_timestamp()) line["timestamp"] = message.timestamp();
            if (message.has_level()) line["level"] = message.level();
            record(line);
            return;
        }
        case Analytics: {
            VelmoraMessages::AnalyticsMessage message;
            if (!parse(message)) return unparsable("AnalyticsMessage");
            line["event"] = "received";
            line["message"] = "AnalyticsMessage";
            if (message.has_name()) line["name"] = message.name();
            if (message.has_appid()) line["appId"] = message.appid();
            if (message.has_propertiesjson()) putText(line, "propertiesJson", message.propertiesjson());
            if (message.has_custompropertiesjson())
                putText(line, "customPropertiesJson", message.custompropertiesjson());
            record(line);
            return;
        }
        default:
            // The status and proxy sessions carry nothing after their opening.
            line["event"] = "unexpected";
            record(line);
            return;
    }
}

void Server::sendFrame(Connection& c, const std::string& payload, const std::string& what, bool answer) {
    // Only answers are delayed; pushes reach queueBytes through sendToSession. Due time and bytes
    // are fixed now, so a later slow or set-status does not alter an answer already waiting. The
    // id is stored because the connection may close in the meantime.
    if (answer && options_.slowMs > 0) {
        delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.slowMs), c.id,
                            frame(payload), what});
        return;
    }
    queueBytes(c, frame(payload), what);
}

// Queues the bytes and tries to write them at once. Either step can close the connection, so c may
// be gone on return.
void Server::queueBytes(Connection& c, const std::string& bytes, const std::string& what) {
    if (c.out.size() + bytes.size() > kMaxOutput) {
        closeConnection(c.id, "service");
        return;
    }
    Json::Value line;
    line["conn"] = c.id;
    line["session"] = sessionName(c.session);
    // Recorded when queued, not when the peer has received it, and before writeTo, which may
    // destroy c. For a framed message the count includes the 4-byte prefix: a 5-byte payload is
    // recorded as 9 here but as 5 when received.
    line["event"] = "sent";
    line["message"] = what;
    line["bytes"] = static_cast<Json::UInt64>(bytes.size());
    record(line);
    c.out += bytes;
    writeTo(c);
}

void Server::runDue() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Delayed> due;
    // Moves the due answers to the back and keeps their order, so two that come due together leave
    // in the order they were queued.
    auto split =
        std::stable_partition(delayed_.begin(), delayed_.end(), [now](const Delayed& d) { return d.due > now; });
    // Taken out of delayed_ before sending, because queueBytes can close a connection and
    // closeConnection erases from delayed_.
    due.assign(std::make_move_iterator(split), std::make_move_iterator(delayed_.end()));
    delayed_.erase(split, delayed_.end());
    for (auto& d : due) {
        auto it = connections_.find(d.connection);
        if (it != connections_.end()) queueBytes(it->second, d.bytes, d.what);
    }
}

// Control connections never match, not even for "any", so a command cannot close or write to the
// connection that gave it.
bool Server::matches(const Connection& c, const std::string& session) const {
    return !c.control && (session == "any" || session == sessionName(c.session));
}

// Returns how many connections matched, including one that is closed while being written to.
int Server::sendToSession(const std::string& session, const std::string& bytes, const std::string& what) {
    // Ids are gathered first and looked up again, because queueBytes can erase entries from the
    // map.
    std::vector<int> targets;
    for (auto& [id, c] : connections_)
        if (matches(c, session)) targets.push_back(id);
    for (int id : targets)
        if (auto it = connections_.find(id); it != connections_.end()) queueBytes(it->second, bytes, what);
    return static_cast<int>(targets.size());
}

int Server::countSession(const std::string& session) const {
    return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                          [&](const auto& entry) { return matches(entry.second, session); }));
}

// Runs one command and writes one answer line. Missing words stay empty and words after the third
// are ignored.
void Server::handleControlLine(Connection& c, const std::string& text) {
    std::istringstream words(text);
    std::string command, arg1, arg2;
    words >> command >> arg1 >> arg2;
    std::string answer = "ok";
    std::string bytes;
    if (command == "ping") {
    } else if (command == "push-status") {
        answer += " " + std::to_string(sendToSession("status", frame(statusPayload_), "ServiceStatusMessage"));
    } else if (command == "set-status") {
        if (fromHex(arg1, bytes))
            statusPayload_ = bytes;
        else
            answer = "error bad hex";
    } else if (command == "send" || command == "send-bytes") {
        // Without HEX the payload is empty: send then writes just a zero length, and send-bytes
        // writes nothing.
        if (!fromHex(arg2, bytes))
            answer = "error bad hex";
        else
            answer += " " + std::to_string(sendToSession(arg1, command == "send" ? frame(bytes) : bytes, command));
    } else if (command == "send-malformed") {
        // Each 0xff byte says that another byte of the number follows, so the field tag never ends
        // and protobuf refuses the message. The frame itself is well formed, 8 bytes in all.
        answer += " " + std::to_string(sendToSession(arg1, frame(std::string(4, '\xff')), "malformed"));
    } else if (command == "send-length") {
        const auto length = static_cast<std::uint32_t>(std::strtoul(arg2.c_str(), nullptr, 10));
        answer += " " + std::to_string(sendToSession(
                            arg1, std::string(reinterpret_cast<const char*>(&length), sizeof length), "length"));
    } else if (command == "slow") {
        // Negative numbers and text that is not a number turn the delay off.
        options_.slowMs = std::max(0, std::atoi(arg1.c_str()));
    } else if (command == "stop-reading") {
        readingStopped_ = true;
    } else if (command == "resume-reading") {
        readingStopped_ = false;
    } else if (command == "close-all") {
        answer += " " + std::to_string(closeSession("any"));
    } else if (command == "close") {
        answer += " " + std::to_string(closeSession(arg1));
    } else if (command == "logging-enabled") {
        // Anything other than "1" or "true" means off.
        loggingEnabled_ = arg1 == "1" || arg1 == "true";
    } else if (command == "count") {
        answer += " " + std::to_string(countSession(arg1.empty() ? "any" : arg1));
    } else if (command == "quit") {
        // The answer below is still written, since run() looks at the flag only after this command
        // returns.
        quit_ = true;
    } else {
        answer = "error unknown command";
    }
    Json::Value line;
    line["event"] = "control";
    line["command"] = text.size() > 200 ? text.substr(0, 200) : text;
    line["answer"] = answer;
    record(line);
    // Goes straight to the buffer, so the reply is neither delayed by slowMs nor recorded as a
    // sent frame.
    c.out += answer + "\n";
    writeTo(c);
}

// Reads until the non-blocking descriptor is empty. The same signal raised again while still
// pending is delivered once, so two quick SIGUSR1 may cause one push.
void Server::handleSignals() {
    signalfd_siginfo info;
    while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        Json::Value line;
        line["event"] = "signal";
        line["signal"] = info.ssi_signo;
        record(line);
        switch (info.ssi_signo) {
            case SIGUSR1: sendToSession("status", frame(statusPayload_), "ServiceStatusMessage"); break;
            case SIGUSR2: closeSession("any"); break;
            case SIGTERM:
            case SIGINT: quit_ = true; break;
            // SIGHUP ends up here: it has been recorded and does nothing else.
            default: break;
        }
    }
}

void Server::record(Json::Value line) {
    if (!recording()) return;
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole object on one line, which keeps the record at one event
    // per line.
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, line);
    if (recordFile_) {
        std::fputs(text.c_str(), recordFile_);
        std::fputc('\n', recordFile_);
        // Lets a reader following the file see each event at once, and keeps it if the process is
        // killed.
        std::fflush(recordFile_);
    }
    if (options_.verbose) std::cout << "velmorad: " << text << std::endl;
}

// These names appear in the record and are also what matches() compares with the SESSION word of a
// command, so changing one changes both. "unknown" covers connections that have not opened a
// session yet.
const char* Server::sessionName(Session s) {
    switch (s) {
        case Status: return "status";
        case LogSettings: return "log-settings";
        case Proxy: return "proxy";
        case JSAPI: return "jsapi";
        case Logger: return "logger";
        case Analytics: return "analytics";
        default: return "unknown";
    }
}

}  // namespace velmorad
