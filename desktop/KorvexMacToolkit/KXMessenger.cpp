/*
 * Exchanges length-prefixed frames over a socket from an event loop and reports to a delegate. A
 * send is written at once if no frame is in progress; what finds no room stays in frames_ and goes
 * on from a writable watch. Finished and failed frames leave notes in pendingNotes_, which are
 * delivered from the loop, not from inside the send call. Received bytes pass through a state
 * machine that rebuilds frames however the stream was cut. Nothing here locks, so calls belong on
 * the thread whose loop was current in create(). shutdown() is final.
 */
#include "desktop/KorvexMacToolkit/KXMessenger.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/base/SystemLog.h"

namespace {

using platform::systemLog;
using platform::systemLogf;
using platform::SystemLogPriority;

// Bytes taken from the socket per read call, and read calls per event, so one
// busy peer cannot hold the loop for long.
constexpr std::size_t kReadChunk = 64 * 1024;
// Together with the chunk size this caps one event at 8 x 64 KiB = 512 KiB.
constexpr int kReadsPerEvent = 8;
// Frames gathered into one write call, and the bytes they may add up to.
constexpr int kFramesPerWrite = 64;
// Tested before a frame is added, so a batch can exceed this by nearly the whole of its last
// frame.
constexpr std::size_t kBytesPerWrite = 4 * 1024 * 1024;
// A receive buffer grown beyond this is given back after its frame.
constexpr std::size_t kKeptReceiveCapacity = 4 * 1024 * 1024;
// While the peer is reading, waiting a moment for room costs less than a
// pass of the loop: a writer waits inline for at most one slice without room
// and at most the budget per pass, then goes back to the loop and finishes
// when the socket reports room.
constexpr std::chrono::milliseconds kInlineWaitSlice{1};
// Counted over one run of sendPending(), not per frame.
constexpr std::chrono::milliseconds kInlineWaitBudget{4};
// How long a pending frame may find no room before the system log hears of it
// (201 waits of 0.05 s). The frame is kept: it goes on when room appears.
constexpr std::chrono::milliseconds kStallReport{10050};

// POSIX lets the two codes differ, so both are tested.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Calls the delegate. An exception it lets out is logged and goes no
// further: it would leave the frame state half updated and could not pass
// through the event loop anyway.
template <class Fn>
void callDelegate(const KXMessenger* messenger, const char* method, Fn&& fn) noexcept {
    try {
        fn();
    } catch (const std::exception& e) {
        systemLogf(SystemLogPriority::Error, "KXMessenger %p: %s ended with an exception: %s",
                   static_cast<const void*>(messenger), method, e.what());
    } catch (...) {
        systemLogf(SystemLogPriority::Error, "KXMessenger %p: %s ended with an exception",
                   static_cast<const void*>(messenger), method);
    }
}

}  // namespace

KXMessenger::KXMessenger(int fd, KXMessengerDelegate* delegate) : fd_(fd), delegate_(delegate), loop_(nullptr) {}

// On failure the descriptor is not closed and stays the caller's; on success the messenger owns it
// and closes it in shutdown(). start() is a separate step because shared_from_this() works only
// once a shared_ptr holds the object.
std::shared_ptr<KXMessenger> KXMessenger::create(int fd, KXMessengerDelegate* delegate) {
    if (fd < 0) return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        systemLogf(SystemLogPriority::Error,
                   "KXMessenger (socket %d): Unable to create in/out streams, will dealloc. (%s)", fd, strerror(errno));
        return nullptr;
    }
    std::shared_ptr<KXMessenger> messenger(new KXMessenger(fd, delegate));
    messenger->start();
    return messenger;
}

KXMessenger::~KXMessenger() { shutdown(); }

void KXMessenger::start() {
    loop_ = &platform::EventLoop::current();
    // The callback holds a weak reference, so the watch does not keep the messenger alive and its
    // destructor can still run.
    std::weak_ptr<KXMessenger> weak = shared_from_this();
    readWatch_ =
        loop_->watchFd(fd_, platform::EventLoop::Readable | platform::EventLoop::Hangup | platform::EventLoop::Failed,
                       [weak](unsigned events) {
                           auto self = weak.lock();
                           return self && self->onSocketEvent(events);
                       });
}

// While writing_ is set the front frame is in progress, not waiting, so it is left out.
std::size_t KXMessenger::queuedFrameCount() const { return frames_.size() - (writing_ ? 1 : 0); }

// The view points into the front frame and is dangling once that frame has been sent or dropped.
std::string_view KXMessenger::sendBuffer() const {
    return writing_ && !frames_.empty() ? std::string_view(frames_.front().payload) : std::string_view();
}

bool KXMessenger::startSendingData(std::string_view data) { return startSendingData(std::string(data)); }

bool KXMessenger::startSendingData(const Bytes& data) {
    return startSendingData(std::string(data.begin(), data.end()));
}

bool KXMessenger::startSendingData(std::string&& data) {
    if (shutdown_) {
        systemLogf(SystemLogPriority::Info, "KXMessenger %p: Messenger has been shut down. Ignoring send request.",
                   static_cast<void*>(this));
        return false;
    }
    if (data.size() > kMaxFrameSize) {
        systemLogf(SystemLogPriority::Error, "KXMessenger %p: Frame of %zu bytes exceeds the limit of %zu. Not sent.",
                   static_cast<void*>(this), data.size(), kMaxFrameSize);
        return false;
    }
    // queuedBytes_ includes the frame in progress; taking it off makes the limits below apply to
    // waiting frames only.
    const std::size_t queuedBytes = queuedBytes_ - (writing_ ? frames_.front().payload.size() : 0);
    if (queuedFrameCount() >= kMaxQueuedFrames || queuedBytes + data.size() > kMaxQueuedBytes) {
        systemLogf(SystemLogPriority::Warning,
                   "KXMessenger %p: Send queue is full (%zu frames, %zu bytes). Send request refused.",
                   static_cast<void*>(this), queuedFrameCount(), queuedBytes);
        return false;
    }
    if (writing_)
        systemLogf(SystemLogPriority::Debug,
                   "KXMessenger %p: Another data is still sending. Placing send request into queue.",
                   static_cast<void*>(this));
    OutFrame frame;
    // The cast loses nothing, as larger frames were refused above. The length goes out in this
    // machine's byte order, so the peer must use the same one.
    const auto length = static_cast<std::uint32_t>(data.size());
    std::memcpy(frame.header, &length, sizeof frame.header);
    frame.payload = std::move(data);
    queuedBytes_ += frame.payload.size();
    frames_.push_back(std::move(frame));
    // If a frame is in progress, the writable watch will reach this one in its turn; starting here
    // as well is not needed.
    if (!writing_) sendPending();
    // Posted, so the delegate is not called back before this function has returned to its caller.
    scheduleSentNotifications();
    return true;
}

// Writes frames from the front until none are left, room runs out or the socket fails. Each pass
// gathers headers and payloads into one sendmsg() call, then settles how far it got. writing_
// stays set when it leaves for want of room, which tells startSendingData() to queue only.
void KXMessenger::sendPending() {
    std::chrono::microseconds waited{0};
    while (!frames_.empty() && !shutdown_) {
        writing_ = true;
        iovec iov[2 * kFramesPerWrite];
        int count = 0;
        std::size_t batch = 0;
        // Only the front frame can be partly sent. With a 4-byte header and 10 bytes sent, the
        // header is left out and the payload starts at its byte 6.
        std::size_t skip = sentOfFront_;
        for (auto it = frames_.begin();
             it != frames_.end() && count + 2 <= 2 * kFramesPerWrite && batch < kBytesPerWrite; ++it) {
            if (skip < sizeof it->header) {
                iov[count++] = {it->header + skip, sizeof it->header - skip};
                batch += sizeof it->header - skip;
                skip = 0;
            } else {
                skip -= sizeof it->header;
            }
            // An empty payload adds no entry; its frame is the header alone.
            if (it->payload.size() > skip) {
                iov[count++] = {const_cast<char*>(it->payload.data()) + skip, it->payload.size() - skip};
                batch += it->payload.size() - skip;
            }
            skip = 0;
        }
        msghdr message{};
        message.msg_iov = iov;
        message.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
        // which would end the process by default.
        const ssize_t written = sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (wouldBlock(errno)) {
                // Room appeared during the short wait, so the batch is built again from the same
                // position.
                if (waitBriefly(waited)) continue;
                setWritableWatch(true);
                armStallCheck();
                return;
            }
            abortSend(errno);
            return;
        }
        bytesWritten_ += static_cast<std::uint64_t>(written);
        auto left = static_cast<std::size_t>(written);
        // A write can end anywhere, even inside a header. Two frames of 14 and 24 bytes with 20
        // written: the first is removed and noted as sent, the second stays with sentOfFront_ = 6.
        while (left > 0) {
            const std::size_t remaining = frames_.front().size() - sentOfFront_;
            if (left < remaining) {
                sentOfFront_ += left;
                break;
            }
            left -= remaining;
            queuedBytes_ -= frames_.front().payload.size();
            frames_.pop_front();
            sentOfFront_ = 0;
            pendingNotes_.push_back(true);
        }
    }
    writing_ = false;
    setWritableWatch(false);
}

// Answers true only if room appeared. The time spent adds up in the caller's counter, so repeated
// short waits in one pass end once the budget is used.
bool KXMessenger::waitBriefly(std::chrono::microseconds& waited) {
    if (waited >= kInlineWaitBudget) return false;
    const auto start = std::chrono::steady_clock::now();
    pollfd room{fd_, POLLOUT, 0};
    const int ready = poll(&room, 1, static_cast<int>(kInlineWaitSlice.count()));
    waited += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    return ready > 0 && (room.revents & POLLOUT);
}

// Gives up the front frame only. The failure reaches the delegate as a false note, which both
// callers of sendPending() see to afterwards.
void KXMessenger::abortSend(int error) {
    systemLogf(SystemLogPriority::Error, "KXMessenger %p: Error writing to output stream %d: %s.",
               static_cast<void*>(this), fd_, strerror(error));
    queuedBytes_ -= frames_.front().payload.size();
    frames_.pop_front();
    sentOfFront_ = 0;
    writing_ = false;
    pendingNotes_.push_back(false);
    // Frames queued behind the failed one go out from the next room event.
    setWritableWatch(!frames_.empty());
}

void KXMessenger::setWritableWatch(bool on) {
    // Does nothing if the watch is already in the wanted state, so callers need not track it; a
    // second watch would overwrite the first one's id.
    if (on == (writeWatch_ != 0) || shutdown_) return;
    if (!on) {
        loop_->remove(writeWatch_);
        writeWatch_ = 0;
        return;
    }
    std::weak_ptr<KXMessenger> weak = shared_from_this();
    writeWatch_ = loop_->watchFd(fd_, platform::EventLoop::Writable, [weak](unsigned) {
        if (auto self = weak.lock(); self && !self->shutdown_) {
            self->sendPending();
            self->deliverSentNotifications();
        }
        return true;  // the watch is removed explicitly once nothing is pending
    });
}

void KXMessenger::armStallCheck() {
    // One check at a time; its callback clears the id so that a later wait can arm another.
    if (stallCheck_ != 0) return;
    std::weak_ptr<KXMessenger> weak = shared_from_this();
    // bytesWritten_ only grows, so finding the same value later proves that not one byte went out
    // in between.
    const std::uint64_t mark = bytesWritten_;
    stallCheck_ = loop_->postDelayed(kStallReport, [weak, mark] {
        auto self = weak.lock();
        if (!self) return;
        self->stallCheck_ = 0;
        if (self->writing_ && self->bytesWritten_ == mark)
            systemLogf(SystemLogPriority::Warning,
                       "KXMessenger %p: No room to write for 10 seconds; the frame stays pending.",
                       static_cast<void*>(self.get()));
    });
}

void KXMessenger::scheduleSentNotifications() {
    // One posted task delivers all the notes there are, so no second one is posted while it is
    // due.
    if (pendingNotes_.empty() || notesPosted_ || shutdown_) return;
    notesPosted_ = true;
    std::weak_ptr<KXMessenger> weak = shared_from_this();
    loop_->post([weak] {
        if (auto self = weak.lock()) {
            self->notesPosted_ = false;
            self->deliverSentNotifications();
        }
    });
}

void KXMessenger::deliverSentNotifications() {
    // The delegate may release the last outside reference; this one keeps the object alive until
    // the loop ends.
    auto self = shared_from_this();
    while (!pendingNotes_.empty() && !shutdown_) {
        const bool sent = pendingNotes_.front();
        // Removed before the call, because the delegate may send again or shut down, and both
        // change this queue.
        pendingNotes_.pop_front();
        if (!delegate_) continue;
        if (sent)
            callDelegate(this, "messengerSentSuccessfully", [&] { delegate_->messengerSentSuccessfully(*this); });
        else
            callDelegate(this, "messengerFailedToSend", [&] { delegate_->messengerFailedToSend(*this); });
    }
}

bool KXMessenger::onSocketEvent(unsigned events) {
    if (shutdown_) return false;
    // Handling the event can call the delegate, which may let go of the messenger; shutdown_ is
    // still read below.
    auto self = shared_from_this();
    receiveAvailable(events);
    return !shutdown_;
}

void KXMessenger::receiveAvailable(unsigned events) {
    if (scratch_.empty()) scratch_.resize(kReadChunk);
    for (int round = 0; round < kReadsPerEvent && !shutdown_; ++round) {
        const ssize_t got = recv(fd_, scratch_.data(), scratch_.size(), MSG_DONTWAIT);
        if (got > 0) {
            consumeReceived(scratch_.data(), static_cast<std::size_t>(got));
            // A buffer not filled means the socket was emptied for now, which saves a read that
            // would only report no data.
            if (static_cast<std::size_t>(got) < scratch_.size()) return;
            continue;
        }
        if (got == 0) {
            systemLogf(SystemLogPriority::Info, "KXMessenger %p read stream %d hit end.", static_cast<void*>(this),
                       fd_);
            // A frame cut off by the end of the stream is discarded and not delivered.
            resetReceiveState();
            closeAndNotify();
            return;
        }
        if (errno == EINTR) continue;
        if (wouldBlock(errno)) {
            // A hang-up or error with nothing left to read ends the connection.
            if (events & (platform::EventLoop::Hangup | platform::EventLoop::Failed)) closeAndNotify();
            return;
        }
        systemLogf(SystemLogPriority::Error, "KXMessenger %p: read stream %d reported error %s.",
                   static_cast<void*>(this), fd_, strerror(errno));
        closeAndNotify();
        return;
    }
}

// lengthRead_ and recvBuffer_ keep the position between calls, so a frame may arrive in any pieces
// and one piece may hold several frames. With a 4-byte length, a piece of 6 bytes announcing 10
// leaves 2 in the buffer; the next 8 complete it.
void KXMessenger::consumeReceived(const std::uint8_t* data, std::size_t size) {
    for (;;) {
        if (lengthRead_ < sizeof lengthBytes_) {
            // Tested only before a length, so an empty frame whose length ends the piece is still
            // delivered at once.
            if (size == 0) return;
            const std::size_t take = std::min(sizeof lengthBytes_ - lengthRead_, size);
            std::memcpy(lengthBytes_ + lengthRead_, data, take);
            lengthRead_ += take;
            data += take;
            size -= take;
            if (lengthRead_ < sizeof lengthBytes_) return;
            std::memcpy(&messageSizeToRead_, lengthBytes_, sizeof messageSizeToRead_);
            if (messageSizeToRead_ > kMaxFrameSize) {
                systemLogf(SystemLogPriority::Error,
                           "KXMessenger %p: Peer announced a frame of %u bytes, over the limit of %zu. Closing.",
                           static_cast<void*>(this), messageSizeToRead_, kMaxFrameSize);
                closeAndNotify();
                return;
            }
            // Reserves 4 MiB at most; beyond that the buffer grows with the bytes that really
            // arrive, not with the announced size.
            recvBuffer_.reserve(std::min<std::size_t>(messageSizeToRead_, kKeptReceiveCapacity));
        }
        const std::size_t take = std::min<std::size_t>(messageSizeToRead_ - recvBuffer_.size(), size);
        recvBuffer_.insert(recvBuffer_.end(), data, data + take);
        data += take;
        size -= take;
        if (recvBuffer_.size() < messageSizeToRead_) return;
        if (delegate_)
            callDelegate(this, "messengerReceivedData", [&] { delegate_->messengerReceivedData(*this, recvBuffer_); });
        // The delegate may have shut the messenger down; the rest of the piece is then dropped.
        if (shutdown_) return;
        resetReceiveState();
    }
}

void KXMessenger::resetReceiveState() {
    lengthRead_ = 0;
    messageSizeToRead_ = 0;
    recvBuffer_.clear();
    // clear() keeps the memory, so swapping with an empty buffer is what gives it back.
    if (recvBuffer_.capacity() > kKeptReceiveCapacity) Bytes().swap(recvBuffer_);
}

void KXMessenger::closeAndNotify() {
    if (shutdown_) return;
    auto self = shared_from_this();
    // Closed before the delegate hears of it, so a send from inside the callback is refused. A
    // direct call of shutdown() does not notify the delegate.
    shutdown();
    if (delegate_)
        callDelegate(this, "messengerConnectionClosed", [&] { delegate_->messengerConnectionClosed(*this); });
}

// May be called repeatedly, the destructor included; calls after the first do nothing. Frames not
// yet sent and notes not yet delivered are dropped without telling the delegate.
void KXMessenger::shutdown() {
    if (shutdown_) return;
    systemLog(SystemLogPriority::Info, "Messenger shutdown");
    shutdown_ = true;
    if (loop_) {
        // The watches go before close(), since the system may give the same descriptor number to
        // another file right after it.
        loop_->remove(readWatch_);
        loop_->remove(writeWatch_);
        loop_->remove(stallCheck_);
    }
    readWatch_ = writeWatch_ = stallCheck_ = 0;
    if (fd_ >= 0 && close(fd_) < 0)
        systemLogf(SystemLogPriority::Error, "KXMessenger %p: Error closing write fd: %d: %s", static_cast<void*>(this),
                   errno, strerror(errno));
    fd_ = -1;
    frames_.clear();
    queuedBytes_ = 0;
    sentOfFront_ = 0;
    writing_ = false;
    pendingNotes_.clear();
}
