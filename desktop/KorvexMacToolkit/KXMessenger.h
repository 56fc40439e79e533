#pragma once
// A connected stream socket carrying whole frames: each frame is a 4-byte
// payload length in host byte order followed by that many payload bytes.
//
// Guarantees:
// - A messenger belongs to the thread that created it: its descriptor is
//   watched on that thread's platform::EventLoop, every delegate call comes on
//   that thread, and sends and shutdown() are made there. It takes no locks.
// - Frames go out whole and in the order they were handed to
//   startSendingData(); a frame that cannot be written at once stays pending
//   and is finished when the socket next reports room. The thread waits for
//   room only while the peer is taking bytes (at most 1 ms without room and
//   4 ms in all per pass); it never sleeps for a peer that does not read.
// - messengerSentSuccessfully() follows the last byte of each frame, one call
//   per frame in order, never inside startSendingData() (a frame finished
//   within that call is reported on a later pass of the loop).
// - Received frames are delivered whole, one call each, in arrival order.
// - messengerConnectionClosed() comes at most once, when the peer ends the
//   connection, the socket fails or the peer announces a frame longer than
//   kMaxFrameSize; never after an explicit shutdown(). The messenger is
//   already shut down when it comes.
// - A delegate may call shutdown(), send, or drop its last reference to the
//   messenger from inside any of its calls. An exception a delegate call lets
//   out is logged to the system log and stops there; the frames after it are
//   received as usual.
// - The messenger owns the descriptor from create() on and closes it at
//   shutdown (or destruction, which shuts down first).
//
// Bounds: an incoming frame longer than kMaxFrameSize ends the connection; a
// frame longer than kMaxFrameSize is refused for sending; at most
// kMaxQueuedFrames frames / kMaxQueuedBytes bytes wait behind the frame being
// written, and a send beyond that answers false without touching the frame in
// progress or the queue.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/EventLoop.h"

class KXMessenger;

class KXMessengerDelegate {
public:
    virtual ~KXMessengerDelegate() = default;
    // A whole frame has arrived. DATA is the messenger's receive buffer,
    // emptied right after the call: copy or parse it at once.
    virtual void messengerReceivedData(KXMessenger& messenger, const std::vector<std::uint8_t>& data) = 0;
    // The oldest frame still being written has gone out completely.
    virtual void messengerSentSuccessfully(KXMessenger&) {}
    // Writing the oldest pending frame failed; that frame is dropped, frames
    // queued behind it stay queued.
    virtual void messengerFailedToSend(KXMessenger&) {}
    // The connection ended; the messenger is already shut down.
    virtual void messengerConnectionClosed(KXMessenger&) {}
};

class KXMessenger : public std::enable_shared_from_this<KXMessenger> {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::size_t kMaxFrameSize = 16u * 1024 * 1024;
    static constexpr std::size_t kMaxQueuedFrames = 4096;
    static constexpr std::size_t kMaxQueuedBytes = 64u * 1024 * 1024;

    // Takes over the connected stream socket FD (made non-blocking here) and
    // starts watching it on the calling thread's loop. Null for a negative
    // descriptor, or when the socket cannot be set up (FD is then left open).
    // DELEGATE is not retained.
    static std::shared_ptr<KXMessenger> create(int fd, KXMessengerDelegate* delegate);

    ~KXMessenger();
    KXMessenger(const KXMessenger&) = delete;
    KXMessenger& operator=(const KXMessenger&) = delete;

    // Sends one frame with DATA as payload, or queues it behind the frame
    // being written. False when shut down, when DATA is longer than
    // kMaxFrameSize, or when the queue is full.
    bool startSendingData(std::string_view data);
    bool startSendingData(const char* data) { return startSendingData(std::string_view(data)); }
    bool startSendingData(const Bytes& data);
    // Takes DATA over without copying it (e.g. a just-serialised message).
    bool startSendingData(std::string&& data);

    // Ends the connection once: stops watching, drops pending frames and
    // closes the descriptor. Tells the delegate nothing.
    void shutdown();

    bool isAlive() const { return !shutdown_; }
    // A frame is being written (started and not yet complete).
    bool writing() const { return writing_; }
    // Frames waiting behind the one being written.
    std::size_t queuedFrameCount() const;

    KXMessengerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMessengerDelegate* delegate) { delegate_ = delegate; }

    // The socket's descriptor, -1 after shutdown.
    int socketHandle() const { return fd_; }

    // The payload of the frame being written; empty when none is.
    std::string_view sendBuffer() const;
    // The payload bytes of the frame being received so far (the buffer that
    // messengerReceivedData() is handed when the frame is complete).
    const Bytes& recvBuffer() const { return recvBuffer_; }

private:
    struct OutFrame {
        std::uint8_t header[4];
        std::string payload;
        std::size_t size() const { return sizeof header + payload.size(); }
    };

    KXMessenger(int fd, KXMessengerDelegate* delegate);
    void start();

    bool onSocketEvent(unsigned events);
    void receiveAvailable(unsigned events);
    void consumeReceived(const std::uint8_t* data, std::size_t size);
    void resetReceiveState();

    // Writes as much of the pending frames as the socket takes now.
    void sendPending();
    // Waits a moment for room when the budget WAITED leaves some; true when
    // there is room now.
    bool waitBriefly(std::chrono::microseconds& waited);
    void abortSend(int error);
    void setWritableWatch(bool on);
    void armStallCheck();
    // Tells the delegate about finished and failed frames, oldest first.
    void deliverSentNotifications();
    // The same on a later pass of the loop (for notes made inside a send).
    void scheduleSentNotifications();

    void closeAndNotify();

    int fd_;
    KXMessengerDelegate* delegate_;
    platform::EventLoop* loop_;
    platform::EventLoop::SourceId readWatch_ = 0;
    platform::EventLoop::SourceId writeWatch_ = 0;
    platform::EventLoop::SourceId stallCheck_ = 0;
    bool shutdown_ = false;

    // Receive state: the 4 length bytes, then the payload.
    std::uint8_t lengthBytes_[4] = {};
    std::size_t lengthRead_ = 0;
    std::uint32_t messageSizeToRead_ = 0;
    Bytes recvBuffer_;
    Bytes scratch_;

    // Send state: frames_.front() is the frame being written when writing_;
    // sentOfFront_ counts its bytes already written (length included).
    std::deque<OutFrame> frames_;
    std::size_t sentOfFront_ = 0;
    std::size_t queuedBytes_ = 0;  // payload bytes of all frames_
    bool writing_ = false;
    // Outcomes of frames not yet told to the delegate: true sent, false failed.
    std::deque<bool> pendingNotes_;
    bool notesPosted_ = false;
    std::uint64_t bytesWritten_ = 0;
};

// The native descriptor of a messenger's socket (the one stream both halves of
// the connection share here): -1 for no messenger or one that is shut down.
inline int KXGetHandleFromSocketStream(const KXMessenger* messenger) {
    return messenger ? messenger->socketHandle() : -1;
}
