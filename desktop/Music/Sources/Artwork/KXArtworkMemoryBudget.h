#pragma once
// The memory that the covers being decoded at once may take together. A
// decode reserves its estimated cost before it starts and gives it back when
// it ends; a reservation that does not fit what is free waits until it fits,
// in the order the reservations were asked for (a large picture is not
// passed over for ever by small ones).
//
// Guarantees:
// - The reservations held never add up to more than total().
// - reserve() answers at once, with nothing, for a cost over total() (it
//   could never fit) and after cancel(); a waiting reserve() ends with
//   nothing when cancel() is called. Nothing else ends a wait but a release.
// - Any thread; a Reservation may be released on another thread than the
//   one that made it. The budget must outlive its reservations.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

class KXArtworkMemoryBudget {
public:
    explicit KXArtworkMemoryBudget(uint64_t total) : total_(total) {}
    KXArtworkMemoryBudget(const KXArtworkMemoryBudget&) = delete;
    KXArtworkMemoryBudget& operator=(const KXArtworkMemoryBudget&) = delete;

    // BYTES of the budget, held until the object goes (or is moved from).
    class Reservation {
    public:
        Reservation(Reservation&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
            other.budget_ = nullptr;
        }
        Reservation& operator=(Reservation&& other) noexcept {
            if (this != &other) {
                if (budget_) budget_->release(bytes_);
                budget_ = other.budget_;
                bytes_ = other.bytes_;
                other.budget_ = nullptr;
            }
            return *this;
        }
        Reservation(const Reservation&) = delete;
        ~Reservation() {
            if (budget_) budget_->release(bytes_);
        }
        uint64_t bytes() const { return bytes_; }

    private:
        friend class KXArtworkMemoryBudget;
        Reservation(KXArtworkMemoryBudget* budget, uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        KXArtworkMemoryBudget* budget_;
        uint64_t bytes_;
    };

    // Waits until BYTES fit beside what is held and every earlier waiter has
    // had its turn, then holds them; nothing when BYTES exceed total() or
    // the budget is (or gets) cancelled.
    std::optional<Reservation> reserve(uint64_t bytes);

    // Ends every wait with nothing, and every later reserve().
    void cancel();
    bool isCancelled() const;

    uint64_t total() const { return total_; }
    // What the reservations hold now, and the most they ever held at once.
    uint64_t inUse() const;
    uint64_t peak() const;
    // How many reserve() calls wait now.
    std::size_t waiting() const;

private:
    void release(uint64_t bytes);

    const uint64_t total_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    uint64_t inUse_ = 0;
    uint64_t peak_ = 0;
    uint64_t nextTicket_ = 0;  // the turn the next waiter takes
    uint64_t serving_ = 0;     // the turn that may reserve now
    std::size_t waiting_ = 0;
    bool cancelled_ = false;
};
