// What the sync service sends on its socket: a byte stream of frames (4-byte
// length in host order, then the payload) read by the client's messenger,
// each frame a service message. The first input byte chooses the reader: the
// messenger with every message kind parsed from each frame (even), or the
// JavaScript-API session that the web window uses (odd); the rest is the
// stream, written into a socket pair and then closed. Properties (first
// reader): the frames delivered are exactly the whole frames of the stream,
// in order, up to the first that announces more than the frame limit; the
// close is reported once.

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <google/protobuf/stubs/logging.h>

#include "common/Messages/ClientMessage.pb.h"
#include "common/Messages/LogSettingsMessage.pb.h"
#include "common/Messages/ServiceMessage.pb.h"
#include "common/Messages/ServiceStatusMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonCommunicationManager.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/EventLoop.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

template <class Message>
void parse(const Bytes& frame) {
    Message message;
    if (message.ParseFromArray(frame.data(), static_cast<int>(frame.size()))) {
        std::string again;
        (void)message.SerializeToString(&again);
    }
}

struct Reader : KXMessengerDelegate {
    std::vector<Bytes> frames;
    int closes = 0;
    void messengerReceivedData(KXMessenger&, const Bytes& data) override {
        frames.push_back(data);
        parse<VelmoraMessages::ServiceMessage>(data);
        parse<VelmoraMessages::ServiceStatusMessage>(data);
        parse<VelmoraMessages::LogSettingsMessage>(data);
        parse<VelmoraMessages::ClientMessage>(data);
    }
    void messengerConnectionClosed(KXMessenger&) override { ++closes; }
};

struct PageSide : KXDaemonCommunicationManagerDelegate {
    int answers = 0, errors = 0;
    void daemonCommunicationManagerReceivedJSAPIResponse(
        KXDaemonCommunicationManager&, const VelmoraMessages::ServiceMessage_JSAPIResponse& response) override {
        (void)response.ByteSizeLong();
        ++answers;
    }
    void daemonCommunicationManagerConnectionError(KXDaemonCommunicationManager&) override { ++errors; }
};

// The whole frames of STREAM, as a reader that stops at an oversized one sees them.
std::vector<Bytes> framesOf(const std::string& stream) {
    std::vector<Bytes> out;
    std::size_t at = 0;
    while (stream.size() - at >= 4) {
        std::uint32_t length;
        std::memcpy(&length, stream.data() + at, 4);
        if (length > KXMessenger::kMaxFrameSize || stream.size() - at - 4 < length) break;
        const auto begin = stream.begin() + static_cast<long>(at + 4);
        out.emplace_back(begin, begin + length);
        at += 4 + length;
    }
    return out;
}

// Writes STREAM into FD while LOOP runs, then ends the writing side.
bool feed(int fd, const std::string& stream, platform::EventLoop& loop) {
    std::size_t done = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < stream.size()) {
        const ssize_t n = ::send(fd, stream.data() + done, stream.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;  // reader closed
        loop.drain();
        if (std::chrono::steady_clock::now() > until) return false;
    }
    ::shutdown(fd, SHUT_WR);
    return true;
}

}  // namespace

// Frames that do not parse are the point here: the library's complaint about
// each is noise.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::chrono_literals;
    fuzz::FuzzInput input(data, size);
    const bool pageSession = input.byte() & 1;
    const std::string stream = input.rest();
    auto& loop = platform::EventLoop::current();

    int fds[2];
    fuzz::fuzzCheck(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    if (pageSession) {
        PageSide page;
        auto manager = KXDaemonCommunicationManager::create(KXMessenger::create(fds[0], nullptr), "fuzz",
                                                            {"en-GB", "en_GB"}, &page);
        fuzz::fuzzCheck(manager != nullptr, "no session");
        fuzz::fuzzCheck(feed(fds[1], stream, loop), "the session stopped reading");
        fuzz::fuzzCheck(loop.runUntil([&] { return page.errors > 0; }, 10s), "the session missed the close");
        fuzz::fuzzCheck(page.errors == 1, "the close was reported more than once");
    } else {
        Reader reader;
        auto messenger = KXMessenger::create(fds[0], &reader);
        fuzz::fuzzCheck(messenger != nullptr, "no messenger");
        fuzz::fuzzCheck(feed(fds[1], stream, loop), "the messenger stopped reading");
        fuzz::fuzzCheck(loop.runUntil([&] { return reader.closes > 0; }, 10s), "the messenger missed the close");
        loop.drain();
        fuzz::fuzzCheck(reader.closes == 1, "the close was reported more than once");
        fuzz::fuzzCheck(reader.frames == framesOf(stream), "the frames delivered differ from those sent");
    }
    ::close(fds[1]);
    loop.drain();
    return 0;
}
