// KXMessenger over a socketpair: this side is the messenger, the other end is
// read and written directly by the test.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/KorvexMacToolkit/KXMessenger.h"
#include "platform/base/EventLoop.h"

namespace {

using namespace std::chrono_literals;
using Bytes = KXMessenger::Bytes;

// Counts each kind of report and copies each frame, so a test can run the loop and then compare
// totals. A count that goes too high shows a report made twice.
struct RecordingDelegate : KXMessengerDelegate {
    std::vector<Bytes> frames;
    int sent = 0;
    int failed = 0;
    int closed = 0;
    // Address of the buffer passed to the last call, not a copy: it lets a test see what the
    // messenger does with that buffer afterwards, and is good only while the messenger lives.
    const Bytes* lastBuffer = nullptr;
    std::function<void(KXMessenger&)> onFrame;

    void messengerReceivedData(KXMessenger& m, const Bytes& data) override {
        frames.push_back(data);
        lastBuffer = &data;
        // Runs after the frame is recorded, so a hook that throws or drops the messenger still
        // leaves that frame counted.
        if (onFrame) onFrame(m);
    }
    void messengerSentSuccessfully(KXMessenger&) override { ++sent; }
    void messengerFailedToSend(KXMessenger&) override { ++failed; }
    void messengerConnectionClosed(KXMessenger&) override { ++closed; }
};

// Builds the wire form: a 4-byte length in host byte order that doesn't count itself, then the
// payload. "hello" becomes 9 bytes, and an empty payload becomes four zero bytes.
std::string framed(const std::string& payload) {
    const auto n = static_cast<std::uint32_t>(payload.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + payload;
}

std::string pattern(std::size_t size, char seed) {
    std::string s(size, '\0');
    // i * 7 alone repeats every 256 bytes, which would hide a lost or doubled block. Adding i >>
    // 12 shifts the values by one every 4096 bytes, so s[0] is seed but s[4096] is seed + 1.
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + (i >> 12));
    return s;
}

// Holds both ends of one socketpair on a single thread. The messenger makes progress only while a
// test runs the loop, so a test decides when reports can arrive and when the peer reads.
class MessengerTest : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer = fds[1];
        // Both ends share this thread, so a blocking read or write here would stop the loop that
        // the messenger needs to empty or fill the socket.
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
        // From here the messenger owns fds[0]; the fixture closes only the peer end.
        messenger = KXMessenger::create(fds[0], &delegate);
        ASSERT_TRUE(messenger);
    }
    void TearDown() override {
        // The messenger goes first, so closing the peer can't cause a late closed report.
        messenger.reset();
        // A test that closes the peer itself sets it to -1, which keeps this from closing the same
        // number twice.
        if (peer >= 0) close(peer);
        peer = -1;
    }

    // When the socket is full, runs the loop so the messenger can read and make room. Delegate
    // calls can therefore happen inside this helper.
    void peerWrite(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(peer, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                loop().runFor(1ms);
        }
    }
    // Reads what the peer end holds now into `received`.
    void peerDrain() {
        char buffer[65536];
        ssize_t n;
        while ((n = read(peer, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
    // Runs the loop, draining the peer end, until DONE.
    bool drainUntil(const std::function<bool()>& done) {
        // Draining on each check also frees room in the socket, which lets a large frame move on.
        // It comes before DONE, so bytes written ahead of a report are already in `received` when
        // the count is seen. Gives false after 10 seconds.
        return loop().runUntil(
            [&] {
                peerDrain();
                return done();
            },
            10s);
    }
    static platform::EventLoop& loop() { return platform::EventLoop::current(); }

    // Declared before the messenger and so destroyed after it, which keeps the messenger's raw
    // pointer to it valid.
    RecordingDelegate delegate;
    std::shared_ptr<KXMessenger> messenger;
    int peer = -1;
    std::string received;
};

TEST(MessengerCreate, RefusesNegativeDescriptor) { EXPECT_EQ(KXMessenger::create(-1, nullptr), nullptr); }

TEST_F(MessengerTest, OwnsTheDescriptorItWasGiven) {
    const int fd = messenger->socketHandle();
    EXPECT_GE(fd, 0);
    EXPECT_EQ(KXGetHandleFromSocketStream(messenger.get()), fd);
    // SetUp made only the peer end non-blocking, so this flag was set by the messenger on its own
    // end.
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
}

TEST_F(MessengerTest, SmallFrameIsReportedOnALaterPassNotInsideTheCall) {
    ASSERT_TRUE(messenger->startSendingData(std::string_view("hello")));
    EXPECT_EQ(delegate.sent, 0);
    // The 9 bytes fit in the socket and left during the call; only the report waits for the loop.
    EXPECT_FALSE(messenger->writing());
    ASSERT_TRUE(drainUntil([&] { return delegate.sent == 1; }));
    EXPECT_EQ(received, framed("hello"));
}

TEST_F(MessengerTest, LargePayloadGoesOutInPartsAndIsReportedAfterTheLastByte) {
    const std::string big = pattern(4 * 1024 * 1024, 'a');
    ASSERT_TRUE(messenger->startSendingData(std::string_view(big)));
    EXPECT_TRUE(messenger->writing());  // more than the socket holds
    // The send buffer shows the whole payload without the length prefix, even though part of it
    // has already gone out.
    EXPECT_TRUE(messenger->sendBuffer() == big);
    // Nothing reads the peer end during this time, so the frame can't finish and a report now
    // would be premature.
    loop().runFor(20ms);
    EXPECT_EQ(delegate.sent, 0);
    ASSERT_TRUE(drainUntil([&] { return delegate.sent == 1 && received.size() == big.size() + 4; }));
    EXPECT_TRUE(received == framed(big));
    EXPECT_FALSE(messenger->writing());
    EXPECT_TRUE(messenger->sendBuffer().empty());
}

TEST_F(MessengerTest, FramesSentWhileOneIsPendingAreQueuedAndGoOutInOrder) {
    const std::string first = pattern(2 * 1024 * 1024, 'x');
    ASSERT_TRUE(messenger->startSendingData(std::string_view(first)));
    ASSERT_TRUE(messenger->writing());
    ASSERT_TRUE(messenger->startSendingData(std::string_view("second")));
    ASSERT_TRUE(messenger->startSendingData(std::string_view("")));
    ASSERT_TRUE(messenger->startSendingData(std::string_view("third")));
    // Counts only the frames that wait; the one being written is not among them.
    EXPECT_EQ(messenger->queuedFrameCount(), 3u);
    // Four reports, because the empty frame is a real one with its own four bytes on the wire and
    // its own report.
    ASSERT_TRUE(drainUntil([&] { return delegate.sent == 4; }));
    EXPECT_TRUE(received == framed(first) + framed("second") + framed("") + framed("third"));
    EXPECT_EQ(delegate.failed, 0);
}

TEST_F(MessengerTest, QueueIsBoundedWithoutHarmToTheFrameInProgress) {
    const std::string first = pattern(1024 * 1024, 'q');
    ASSERT_TRUE(messenger->startSendingData(std::string_view(first)));
    ASSERT_TRUE(messenger->writing());
    std::string expected = framed(first);
    for (std::size_t i = 0; i < KXMessenger::kMaxQueuedFrames; ++i) {
        const std::string payload = std::to_string(i);
        ASSERT_TRUE(messenger->startSendingData(std::string_view(payload))) << i;
        expected += framed(payload);
    }
    EXPECT_FALSE(messenger->startSendingData(std::string_view("one too many")));
    // Refused by size alone: longer than any frame may be.
    EXPECT_FALSE(messenger->startSendingData(Bytes(KXMessenger::kMaxFrameSize + 1)));
    EXPECT_TRUE(messenger->isAlive());
    // The extra one is the first frame, which was in progress and took no place in the queue. The
    // two refused frames get no report and leave no bytes in the stream.
    const int total = static_cast<int>(KXMessenger::kMaxQueuedFrames) + 1;
    ASSERT_TRUE(drainUntil([&] { return delegate.sent == total; }));
    EXPECT_TRUE(received == expected);
    // With the queue drained, sending works again.
    EXPECT_TRUE(messenger->startSendingData(std::string_view("after")));
}

TEST_F(MessengerTest, QueueIsBoundedInBytes) {
    ASSERT_TRUE(messenger->startSendingData(Bytes(1024 * 1024, 1)));
    ASSERT_TRUE(messenger->writing());
    // The peer never reads here, so nothing leaves the queue. This count has to stay below
    // kMaxQueuedFrames, or the refusal that follows would show the frame limit and not the byte
    // limit.
    const std::size_t frames = KXMessenger::kMaxQueuedBytes / KXMessenger::kMaxFrameSize;
    for (std::size_t i = 0; i < frames; ++i)
        ASSERT_TRUE(messenger->startSendingData(Bytes(KXMessenger::kMaxFrameSize, 2)));
    EXPECT_FALSE(messenger->startSendingData(Bytes(1, 3)));
    EXPECT_TRUE(messenger->writing());
}

TEST_F(MessengerTest, ReceivesFramesHoweverTheBytesAreSplit) {
    const std::string stream = framed("alpha") + framed("") + framed(pattern(200000, 'z')) + framed("omega");
    // Cut points: one burst, byte by byte through the lengths, odd pieces.
    const std::vector<std::vector<std::size_t>> cuts = {{}, {1, 2, 3, 4, 5, 9, 10, 11, 12, 13}, {7, 4000, 150001}};
    // The same messenger takes all rounds, so each must leave it at a frame boundary. The frames
    // start at offsets 0, 9, 13 and 200017: cuts 1 to 4 split the first length, 10 to 13 the empty
    // frame's, while 7 falls inside "alpha" and 4000 and 150001 inside the large payload.
    for (const auto& cut : cuts) {
        delegate.frames.clear();
        std::size_t from = 0;
        for (std::size_t to : cut) {
            peerWrite(stream.substr(from, to - from));
            // Lets the messenger take this piece before the next is written; otherwise the pieces
            // could join up in the socket and the cut would test nothing.
            loop().runFor(2ms);
            from = to;
        }
        peerWrite(stream.substr(from));
        ASSERT_TRUE(loop().runUntil([&] { return delegate.frames.size() == 4; }, 10s));
        EXPECT_EQ(std::string(delegate.frames[0].begin(), delegate.frames[0].end()), "alpha");
        EXPECT_TRUE(delegate.frames[1].empty());
        EXPECT_TRUE(std::string(delegate.frames[2].begin(), delegate.frames[2].end()) == pattern(200000, 'z'));
        EXPECT_EQ(std::string(delegate.frames[3].begin(), delegate.frames[3].end()), "omega");
        // The buffer handed over is emptied after each call.
        ASSERT_NE(delegate.lastBuffer, nullptr);
        EXPECT_TRUE(delegate.lastBuffer->empty());
    }
    EXPECT_EQ(delegate.closed, 0);
}

TEST_F(MessengerTest, PeerClosingEndsTheConnectionOnce) {
    peerWrite(framed("last words"));
    close(peer);
    peer = -1;
    ASSERT_TRUE(loop().runUntil([&] { return delegate.closed > 0; }, 60s));
    // Gives a second closed report time to show up before the count is checked.
    loop().runFor(20ms);
    EXPECT_EQ(delegate.closed, 1);
    ASSERT_EQ(delegate.frames.size(), 1u);  // what came before the end is delivered
    EXPECT_FALSE(messenger->isAlive());
    EXPECT_EQ(messenger->socketHandle(), -1);
    EXPECT_EQ(KXGetHandleFromSocketStream(messenger.get()), -1);
    EXPECT_EQ(KXGetHandleFromSocketStream(nullptr), -1);
    EXPECT_FALSE(messenger->startSendingData(std::string_view("late")));
    loop().runFor(10ms);
    EXPECT_EQ(delegate.closed, 1);
    // The late send was refused by its return value, so it must not be reported to the delegate as
    // well.
    EXPECT_EQ(delegate.sent + delegate.failed, 0);
}

TEST_F(MessengerTest, IncomingLengthOverTheLimitEndsTheConnection) {
    struct Case {
        std::uint32_t length;
        bool closes;
    };
    // Tries the limit itself, one above it, and the largest 32-bit length, where adding the 4
    // prefix bytes in 32 bits would wrap around to 3.
    for (const Case c :
         {Case{static_cast<std::uint32_t>(KXMessenger::kMaxFrameSize), false},
          Case{static_cast<std::uint32_t>(KXMessenger::kMaxFrameSize) + 1, true}, Case{0xFFFFFFFFu, true}}) {
        // Each case needs a new connection, since a refused length ends the old one. The delegate
        // is reset in between, while no messenger points to it.
        TearDown();
        delegate = RecordingDelegate();
        SetUp();
        peerWrite(std::string(reinterpret_cast<const char*>(&c.length), 4) + "partial");
        // The accepted length has no event to wait for, so that case runs its full 50 ms and the
        // checks below show that nothing happened.
        loop().runUntil([&] { return delegate.closed > 0; }, c.closes ? 60000ms : 50ms);
        EXPECT_EQ(delegate.closed, c.closes ? 1 : 0) << c.length;
        EXPECT_EQ(messenger->isAlive(), !c.closes) << c.length;
        EXPECT_TRUE(delegate.frames.empty());
        // A frame within the limit is being received: its bytes so far are kept.
        if (!c.closes) {
            // The 7 bytes of "partial"; the four length bytes are not kept in this buffer.
            EXPECT_EQ(messenger->recvBuffer().size(), 7u);
        }
        loop().runFor(10ms);
        EXPECT_EQ(delegate.closed, c.closes ? 1 : 0) << "reported once: " << c.length;
    }
}

TEST_F(MessengerTest, WriteErrorDropsTheFrameAndKeepsTheConnection) {
    // The peer stops reading for good: every write fails (EPIPE), reading still works.
    ASSERT_EQ(::shutdown(peer, SHUT_RD), 0);
    // True means the frame was accepted, not that it was written: the failure comes only through
    // the delegate.
    ASSERT_TRUE(messenger->startSendingData(std::string_view("lost")));
    EXPECT_EQ(delegate.failed, 0) << "reported on a later pass, not inside the call";
    ASSERT_TRUE(loop().runUntil([&] { return delegate.failed == 1; }, 60s));
    ASSERT_TRUE(messenger->startSendingData(std::string_view("lost too")));
    ASSERT_TRUE(messenger->startSendingData(std::string_view("and this")));
    // Each dropped frame gets its own failure report, so the two new ones bring the count from 1
    // to 3.
    ASSERT_TRUE(loop().runUntil([&] { return delegate.failed == 3; }, 60s));
    EXPECT_EQ(delegate.sent, 0);
    EXPECT_FALSE(messenger->writing());
    EXPECT_EQ(messenger->queuedFrameCount(), 0u);
    EXPECT_TRUE(messenger->isAlive());
    EXPECT_EQ(delegate.closed, 0);
    peerWrite(framed("still heard"));
    ASSERT_TRUE(loop().runUntil([&] { return delegate.frames.size() == 1; }, 60s));
}

TEST(MessengerThread, LivesOnTheLoopOfTheThreadThatMadeIt) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    struct ThreadDelegate : KXMessengerDelegate {
        // Atomic because the worker changes them while the main thread polls.
        std::atomic<int> frames{0}, sent{0}, onOtherThread{0};
        std::thread::id owner;
        void check() {
            if (std::this_thread::get_id() != owner) ++onOtherThread;
        }
        void messengerReceivedData(KXMessenger&, const Bytes&) override {
            check();
            ++frames;
        }
        void messengerSentSuccessfully(KXMessenger&) override {
            check();
            ++sent;
        }
    } delegate;
    platform::Thread worker("messenger");
    std::shared_ptr<KXMessenger> messenger;
    std::atomic<bool> ready{false};
    worker.post([&] {
        // Set before the messenger exists, so it is in place before the first callback compares
        // against it.
        delegate.owner = std::this_thread::get_id();
        messenger = KXMessenger::create(fds[0], &delegate);
        messenger->startSendingData(std::string_view("from the worker"));
        ready = true;
    });
    auto& main = platform::EventLoop::main();
    ASSERT_TRUE(main.runUntil([&] { return ready.load(); }, 60s));
    const std::string frame = framed("to the worker");
    ASSERT_EQ(write(fds[1], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(main.runUntil([&] { return delegate.frames == 1 && delegate.sent == 1; }, 60s));
    EXPECT_EQ(delegate.onOtherThread, 0);
    std::atomic<bool> gone{false};
    worker.post([&] {
        // Released on the worker, because the messenger belongs to that thread's loop.
        messenger.reset();
        gone = true;
    });
    ASSERT_TRUE(main.runUntil([&] { return gone.load(); }, 60s));
    char buffer[64];
    // This end blocks, but the sent report has already shown that all 19 bytes (4 + 15) are
    // waiting. The next read gives 0 because dropping the messenger closed its descriptor.
    EXPECT_EQ(read(fds[1], buffer, sizeof buffer), static_cast<ssize_t>(framed("from the worker").size()));
    EXPECT_EQ(read(fds[1], buffer, sizeof buffer), 0);
    close(fds[1]);
}

TEST_F(MessengerTest, ExplicitShutdownTellsNothingAndRefusesSends) {
    messenger->startSendingData(std::string_view("pending note"));
    messenger->shutdown();
    // A second call must do nothing. The note's bytes have left, but its report was still due, and
    // shutdown cancels it.
    messenger->shutdown();
    loop().runFor(20ms);
    EXPECT_EQ(delegate.closed + delegate.sent + delegate.failed, 0);
    EXPECT_FALSE(messenger->startSendingData(std::string_view("x")));
    // The peer sees the end of the stream.
    char c;
    // Takes one byte per check, so the 16 bytes of the note are read off first. Only 0 marks the
    // end; -1 just means nothing is there yet.
    EXPECT_TRUE(loop().runUntil([&] { return read(peer, &c, 1) == 0; }, 60s));
}

TEST_F(MessengerTest, ExceptionFromTheDelegateStopsThereAndFramingGoesOn) {
    delegate.onFrame = [this](KXMessenger&) {
        // Throws for the first frame only. The exception must not come out of runUntil, and "two",
        // sent in the same write, must still arrive as a whole frame.
        if (delegate.frames.size() == 1) throw std::runtime_error("parse failure");
    };
    peerWrite(framed("one") + framed("two"));
    ASSERT_TRUE(loop().runUntil([&] { return delegate.frames.size() == 2; }, 60s));
    EXPECT_EQ(std::string(delegate.frames[1].begin(), delegate.frames[1].end()), "two");
    EXPECT_TRUE(messenger->isAlive());
    // The bytes of the frame whose handler threw are discarded too, not delivered again or put in
    // front of the next frame.
    EXPECT_TRUE(messenger->recvBuffer().empty());
}

TEST_F(MessengerTest, DelegateMayDropTheMessengerInsideACall) {
    delegate.onFrame = [this](KXMessenger& m) {
        m.setDelegate(nullptr);
        // Drops the test's pointer while the messenger is still in the middle of this call, so the
        // object has to last until the call returns.
        messenger.reset();
    };
    peerWrite(framed("one") + framed("two"));
    ASSERT_TRUE(loop().runUntil([&] { return !messenger; }, 60s));
    loop().runFor(10ms);
    // "two" was written together with "one", but must not be delivered once the delegate has been
    // detached.
    EXPECT_EQ(delegate.frames.size(), 1u);
}

}  // namespace
