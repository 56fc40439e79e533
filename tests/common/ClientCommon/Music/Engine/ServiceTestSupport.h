#pragma once
// Small helpers of the services' tests: a listener that records every state
// change with its thread, and a wait on a condition with a generous limit.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/ClientCommon/Music/Engine/Service.h"

namespace enginetest {

// Polls PRED until it holds or LIMIT passes; whether it held.
inline bool waitFor(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class RecordingListener : public Music::SyncServiceListener {
public:
    using S = Music::Service::State;

    void onStateChanged(const std::shared_ptr<Music::Service>&, S from, S to) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            states_.emplace_back(from, to);
            threads_.push_back(std::this_thread::get_id());
        }
        if (onChange) onChange(from, to);
    }
    std::vector<std::pair<S, S>> states() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    std::function<void(S, S)> onChange;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<S, S>> states_;
    std::vector<std::thread::id> threads_;
};

}  // namespace enginetest
