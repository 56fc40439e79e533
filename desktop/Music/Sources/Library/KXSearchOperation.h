#pragma once
// The shared run of the searches of the music library (playlists in music
// folders and in the library XML, tracks for a user-made playlist): a
// search() on a task queue that reports records one by one, and the owner
// that receives them in batches on the main loop.
//
// Guarantees:
// - Batches. The first record reported into an empty buffer schedules a
//   delivery 200 ms later on the main loop; records reported meanwhile travel
//   in the same batch. The discovering block runs on the main loop only,
//   never with an empty batch, never after cancel() has been called.
// - End. When search() returns, what is left in the buffer is delivered on
//   the main loop, then the completion runs there (also after a cancel), then
//   the block is dropped.
// - cancel() may be called from any thread; search() polls isCancelled().
// - Made with std::make_shared (the run holds the operation). Nothing throws
//   but std::bad_alloc.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/base/TaskQueue.h"

template <class Record>
class KXSearchOperation : public std::enable_shared_from_this<KXSearchOperation<Record>> {
public:
    using Batch = std::vector<Record>;
    using DiscoveringBlock = std::function<void(Batch&)>;
    static constexpr std::chrono::milliseconds kBatchDelay{200};

    virtual ~KXSearchOperation() = default;

    void setDiscoveringBlock(DiscoveringBlock block) {
        std::lock_guard<std::mutex> lock(mutex_);
        block_ = std::move(block);
    }
    // Runs the search on QUEUE; COMPLETION (may be empty) then runs on the main loop.
    void start(const std::shared_ptr<platform::TaskQueue>& queue, std::function<void()> completion = {}) {
        auto self = this->shared_from_this();
        queue->post([self, completion = std::move(completion)] { self->run(completion); });
    }
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

protected:
    virtual void search() = 0;

    // Called on the search's thread for each record found.
    void report(Record record) {
        if (isCancelled()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_.push_back(std::move(record));
        if (buffer_.size() != 1 || !block_) return;
        std::weak_ptr<KXSearchOperation> weak = this->shared_from_this();
        platform::EventLoop::main().postDelayed(kBatchDelay, [weak] {
            if (auto self = weak.lock()) self->callDiscoveringBlock();
        });
    }

private:
    void run(const std::function<void()>& completion) {
        search();
        auto self = this->shared_from_this();
        platform::EventLoop::main().post([self, completion] {
            self->callDiscoveringBlock();
            if (completion) completion();
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->buffer_.clear();
            self->block_ = nullptr;
        });
    }

    void callDiscoveringBlock() {
        if (isCancelled()) return;
        Batch batch;
        DiscoveringBlock block;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(buffer_);
            block = block_;
        }
        if (block && !batch.empty()) block(batch);
    }

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    Batch buffer_;
    DiscoveringBlock block_;
};
