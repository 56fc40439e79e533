#pragma once
// A list of listeners of one type and the one way a view model tells them of a
// change: notify() hands each listener a call on the main loop.
//
// Guarantees:
// - Main thread only: add, remove, notify and the notices themselves.
// - A listener is never retained: it is a raw pointer that its owner removes
//   (removeListener) before the listener goes. Adding a listener already there
//   does nothing; removing one that is not there does nothing.
// - notify() never calls a listener inside the call: the notice is delivered
//   on a later pass of the main loop (EventLoop::main().post). Notices are
//   delivered in the order they were given; within a notice, listeners hear
//   it in the order they were added.
// - A notice reaches the listeners present both when it was given and when it
//   is delivered: one removed meanwhile, or during the delivery of the same
//   notice (by itself or by another listener, also by being destroyed inside
//   its own call), is not called again; one added after notify() does not
//   hear that notice.
// - The notifier may be destroyed at any time, also inside a notice: notices
//   still queued are then dropped, and a delivery under way stops after the
//   call that destroyed it.
// - notifyNow() delivers at once, inside the call, with the same rules; it is
//   for owners already on the main loop that must be heard before they go on.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform {

template <class Listener>
class Notifier {
public:
    using Notice = std::function<void(Listener&)>;

    Notifier() : state_(std::make_shared<State>()) {}
    ~Notifier() { state_->alive = false; }
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void addListener(Listener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("Notifier");
        if (!listener || state_->find(listener) != state_->entries.end()) return;
        state_->entries.push_back({listener, ++state_->serial});
    }

    void removeListener(Listener* listener) {
        VELMORA_ASSERT_MAIN_THREAD("Notifier");
        auto it = state_->find(listener);
        if (it == state_->entries.end()) return;
        if (state_->delivering > 0)
            it->listener = nullptr;  // swept once no delivery walks the list
        else
            state_->entries.erase(it);
    }

    bool hasListener(Listener* listener) const {
        VELMORA_ASSERT_MAIN_THREAD("Notifier");
        return state_->find(listener) != state_->entries.end();
    }
    size_t listenerCount() const {
        VELMORA_ASSERT_MAIN_THREAD("Notifier");
        size_t count = 0;
        for (const auto& entry : state_->entries) count += entry.listener ? 1 : 0;
        return count;
    }

    // Delivers NOTICE to the listeners on a later pass of the main loop.
    void notify(Notice notice) {
        VELMORA_ASSERT_MAIN_THREAD("Notifier");
        const uint64_t upTo = state_->serial;
        EventLoop::main().post([weak = std::weak_ptr<State>(state_), upTo, notice = std::move(notice)] {
            if (auto state = weak.lock(); state && state->alive) State::deliver(state, notice, upTo);
        });
    }

    // Delivers NOTICE inside the call.
    void notifyNow(const Notice& notice) {
        VELMORA_ASSERT_MAIN_THREAD("Notifier");
        State::deliver(state_, notice, state_->serial);
    }

private:
    struct Entry {
        Listener* listener;
        uint64_t serial;
    };
    struct State {
        std::vector<Entry> entries;
        uint64_t serial = 0;
        int delivering = 0;
        bool alive = true;

        typename std::vector<Entry>::iterator find(Listener* listener) {
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->listener == listener && listener) return it;
            return entries.end();
        }

        // Walks by index: listeners may add and remove others meanwhile.
        static void deliver(const std::shared_ptr<State>& state, const Notice& notice, uint64_t upTo) {
            const auto keep = state;  // the notifier may go inside a call
            ++state->delivering;
            for (size_t i = 0; i < state->entries.size() && state->alive; ++i) {
                Listener* listener = state->entries[i].listener;
                if (listener && state->entries[i].serial <= upTo) notice(*listener);
            }
            if (--state->delivering == 0)
                std::erase_if(state->entries, [](const Entry& entry) { return entry.listener == nullptr; });
        }
    };

    std::shared_ptr<State> state_;
};

}  // namespace platform
