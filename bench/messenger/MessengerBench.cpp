// Frames through KXMessenger (100-byte and 1 MiB payloads), side by side in
// one run with a plain blocking write loop of the same frames. Both sides
// write to one end of a socketpair whose other end a thread of this process
// reads and checks against the frames sent, and each round ends when that
// reader has seen the connection end: the two sides have the same peer and
// finish the same way. (The messenger once wrote to the stand-in service,
// another process that parses each message, while the loop's peer threw the
// bytes away: different work on the other end, with the service's processor
// time counted nowhere.) Every 1 MiB frame is a fresh copy of the payload on
// both sides, as a caller's just-serialised message is: the loop writes the
// copy, the messenger takes it over. The messenger is driven as a program's
// main loop drives it: frames handed over while a few are waiting, the loop
// run (it wakes when the socket has room) when the backlog grows. Five
// rounds, the sides taking turns; prints the median rate with its least and
// most, the processor time (every thread: the reader's too) and the threads
// each side ran, and two ratios, the loop's time over the messenger's (the
// messenger's rate as a share of the loop's; goal: 0.5 or more): of wall
// time and of processor time.
//
// Before any ratio the result is checked: on each side the reader received
// every frame sent, byte for byte, and nothing else. A wrong result prints
// no ratio and ends the run with status 1.
//
//   messenger_bench [--frames N]   (100,000 frames of 100 bytes and 200 of
//   1 MiB a round unless given: N and N/500)

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/CommandLine.h"
#include "bench/support/TimedSide.h"
#include "common/Messages/LogMessage.pb.h"
#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "platform/base/EventLoop.h"

namespace {

using namespace std::chrono_literals;

// A LogMessage whose serialised form is exactly SIZE bytes: its one field is
// a tag byte, the text's length (K varint bytes) and the text.
std::string logPayload(std::size_t size) {
    for (std::size_t k = 1; k <= 5 && k + 1 < size; ++k) {
        VelmoraMessages::LogMessage message;
        message.set_message(std::string(size - 1 - k, 'p'));
        std::string bytes = message.SerializeAsString();
        if (bytes.size() == size) return bytes;
    }
    std::abort();
}

// The frame of PAYLOAD on the wire: its length in host byte order, then it.
std::string frameOf(const std::string& payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + payload;
}

// A socketpair whose far end a thread reads until the connection ends,
// comparing what arrives with FRAME repeated. (Its user counts the threads
// at work before finish(): a thread that has ended is not seen.)
class CheckedPeer {
public:
    explicit CheckedPeer(const std::string& frame) : frame_(frame) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        near = fds[0];
        far_ = fds[1];
        reader_ = std::thread([this] { read(); });
    }
    // Waits for the reader to see the end (the near end closed by its user).
    void finish() {
        reader_.join();
        ::close(far_);
    }
    // The frames received whole and right; none when any byte was wrong.
    std::size_t rightFrames() const { return wrong_ ? 0 : received_ / frame_.size(); }
    bool endedOnAFrame() const { return received_ % frame_.size() == 0; }

    int near = -1;

private:
    void read() {
        std::vector<char> buffer(1 << 20);
        ssize_t n;
        while ((n = ::read(far_, buffer.data(), buffer.size())) > 0) {
            for (std::size_t done = 0; done < std::size_t(n);) {
                const std::size_t at = received_ % frame_.size();
                const std::size_t piece = std::min(std::size_t(n) - done, frame_.size() - at);
                wrong_ = wrong_ || std::memcmp(buffer.data() + done, frame_.data() + at, piece) != 0;
                done += piece;
                received_ += piece;
            }
        }
    }

    const std::string& frame_;
    int far_ = -1;
    std::size_t received_ = 0;
    bool wrong_ = false;
    std::thread reader_;
};

struct Case {
    std::size_t payloadSize = 0;
    std::size_t frames = 0;  // a round
    std::string payload, frame;
    benchsupport::TimedSide loop, messenger;
    std::size_t loopRight = 0, messengerRight = 0;  // over every round
    bool loopWhole = true, messengerWhole = true;
};

// FRAMES copies of the frame written by a blocking loop.
void plainLoop(Case& c) {
    const benchsupport::ThreadsAtWork running;
    CheckedPeer peer(c.frame);
    const bool fresh = c.payloadSize > 4096;
    for (std::size_t i = 0; i < c.frames; ++i) {
        // A large frame is the caller's fresh copy; a small one is written where it stands.
        std::string copy;
        if (fresh) copy = c.frame;
        const std::string& bytes = fresh ? copy : c.frame;
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(peer.near, bytes.data() + done, bytes.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    ::close(peer.near);
    c.loop.threads = std::max(c.loop.threads, running.count());
    peer.finish();
    c.loopRight += peer.rightFrames();
    c.loopWhole = c.loopWhole && peer.endedOnAFrame();
}

struct CountingDelegate : KXMessengerDelegate {
    std::size_t sent = 0;
    void messengerReceivedData(KXMessenger&, const KXMessenger::Bytes&) override {}
    void messengerSentSuccessfully(KXMessenger&) override { ++sent; }
};

// The same frames through a messenger on this thread's loop.
void throughMessenger(Case& c) {
    const benchsupport::ThreadsAtWork running;
    CheckedPeer peer(c.frame);
    CountingDelegate delegate;
    auto messenger = KXMessenger::create(peer.near, &delegate);
    auto& loop = platform::EventLoop::current();
    const std::size_t backlog = std::clamp<std::size_t>((4u << 20) / c.payloadSize, 2, 64);
    for (std::size_t i = 0; i < c.frames; ++i) {
        const bool taken = c.payloadSize <= 4096 ? messenger->startSendingData(std::string_view(c.payload))
                                                 : messenger->startSendingData(std::string(c.payload));
        if (!taken) std::abort();
        if (messenger->queuedFrameCount() >= backlog)
            loop.runUntil([&] { return messenger->queuedFrameCount() < backlog / 2; }, 60s);
    }
    loop.runUntil([&] { return delegate.sent == c.frames; }, 60s);
    messenger.reset();  // closes the near end
    c.messenger.threads = std::max(c.messenger.threads, running.count());
    peer.finish();
    c.messengerRight += benchsupport::spoiled(peer.rightFrames());
    c.messengerWhole = c.messengerWhole && peer.endedOnAFrame();
}

}  // namespace

int main() {
    const auto given = benchsupport::optionValue("--frames");
    const std::size_t small = given ? std::max<std::size_t>(500, std::strtoul(given->c_str(), nullptr, 10)) : 100000;
    Case cases[2];
    cases[0].payloadSize = 100;
    cases[0].frames = small;
    cases[1].payloadSize = 1u << 20;
    cases[1].frames = small / 500;
    for (Case& c : cases) {
        c.payload = logPayload(c.payloadSize);
        c.frame = frameOf(c.payload);
    }
    for (int round = 0; round < benchsupport::kRounds; ++round)
        for (Case& c : cases) {
            c.loop.time([&] { plainLoop(c); });
            c.messenger.time([&] { throughMessenger(c); });
        }

    benchsupport::Verdict verdict;
    for (const Case& c : cases) {
        const std::size_t all = c.frames * benchsupport::kRounds;
        const std::string size = std::to_string(c.payloadSize) + "-byte frames: ";
        verdict.check(c.messengerRight == all && c.messengerWhole, size + "the messenger's peer received " +
                                                                       std::to_string(c.messengerRight) +
                                                                       " frames right of " + std::to_string(all));
        verdict.check(c.loopRight == all && c.loopWhole, size + "the loop's peer received " +
                                                             std::to_string(c.loopRight) + " frames right of " +
                                                             std::to_string(all));
    }
    std::printf(
        "%d rounds, the sides taking turns; medians (least-most); each side's peer a reader thread of "
        "this process\n",
        benchsupport::kRounds);
    for (const Case& c : cases) {
        const bool big = c.payloadSize > 4096;
        const double per = double(c.frames) * (big ? double(c.payloadSize) / 1e9 : 1e-6);
        auto rate = [&](const benchsupport::TimedSide& side) {
            return big ? std::to_string(int(double(c.frames * c.payloadSize) / 1e6 / side.wallMedian())) + " MB/s"
                       : std::to_string(int(double(c.frames) / side.wallMedian())) + " frames/s";
        };
        std::printf("%zu-byte frames, %zu a round (time per %s):\n", c.payloadSize, c.frames, big ? "MB" : "frame");
        std::printf("  messenger:  %s  %s\n", c.messenger.describe(per, big ? "ms" : "us").c_str(),
                    rate(c.messenger).c_str());
        std::printf("  plain loop: %s  %s\n", c.loop.describe(per, big ? "ms" : "us").c_str(), rate(c.loop).c_str());
        benchsupport::printRatio(verdict, std::to_string(c.payloadSize) + "-byte frames (goal >= 0.5)", c.loop,
                                 c.messenger);
    }
    return verdict.exitStatus();
}
