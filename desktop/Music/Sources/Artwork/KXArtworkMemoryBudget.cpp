/*
 * Shares a fixed number of bytes among threads by numbered turns. reserve() takes a ticket and
 * sleeps until its turn comes and its bytes fit; a Reservation gives them back through release(),
 * which wakes the waiters. One mutex guards the changing counters.
 */
#include "desktop/Music/Sources/Artwork/KXArtworkMemoryBudget.h"

#include <algorithm>

std::optional<KXArtworkMemoryBudget::Reservation> KXArtworkMemoryBudget::reserve(uint64_t bytes) {
    std::unique_lock<std::mutex> guard(lock_);
    // Refused before a ticket is taken: a request that can never fit would hold up every later
    // turn.
    if (cancelled_ || bytes > total_) return std::nullopt;
    const uint64_t ticket = nextTicket_++;
    ++waiting_;
    // With a total of 100 and 60 in use, a request for 50 waits, and a later one for 10 waits
    // behind it although it would fit.
    changed_.wait(guard, [&] { return cancelled_ || (ticket == serving_ && inUse_ + bytes <= total_); });
    --waiting_;
    // A cancelled waiter still passes its turn on, so the turns stay whole.
    if (ticket == serving_) ++serving_;
    if (cancelled_) {
        changed_.notify_all();
        return std::nullopt;
    }
    inUse_ += bytes;
    peak_ = std::max(peak_, inUse_);
    // The next in turn may fit beside this one.
    changed_.notify_all();
    return Reservation(this, bytes);
}

void KXArtworkMemoryBudget::release(uint64_t bytes) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        inUse_ -= bytes;
    }
    // Wakes all, because a single wake-up could reach a waiter whose turn has not come.
    changed_.notify_all();
}

void KXArtworkMemoryBudget::cancel() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        cancelled_ = true;
    }
    changed_.notify_all();
}

bool KXArtworkMemoryBudget::isCancelled() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cancelled_;
}

uint64_t KXArtworkMemoryBudget::inUse() const {
    std::lock_guard<std::mutex> guard(lock_);
    return inUse_;
}

uint64_t KXArtworkMemoryBudget::peak() const {
    std::lock_guard<std::mutex> guard(lock_);
    return peak_;
}

std::size_t KXArtworkMemoryBudget::waiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_;
}
