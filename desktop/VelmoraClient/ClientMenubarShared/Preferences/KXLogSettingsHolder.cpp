#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXLogSettingsHolder.h"

#include <atomic>
#include <mutex>

#include "platform/base/EventLoop.h"

// What work handed to the main loop reaches: the holder while it lives.
struct KXLogSettingsHolder::Anchor {
    std::mutex mutex;
    KXLogSettingsHolder* owner = nullptr;
    // Work handed to the main loop and not yet run.
    std::atomic<int> waiting{0};
};

KXLogSettingsHolder::KXLogSettingsHolder(std::function<void()> changed)
    : changed_(std::move(changed)), anchor_(std::make_shared<Anchor>()) {
    anchor_->owner = this;
    onMainThread([] {});
}

KXLogSettingsHolder::~KXLogSettingsHolder() {
    {
        std::lock_guard<std::mutex> lock(anchor_->mutex);
        anchor_->owner = nullptr;
    }
    if (session_) session_->setDelegate(nullptr);
}

std::shared_ptr<KXLogSettingsManager> KXLogSettingsHolder::session() {
    pending_ = false;
    if (!session_) session_ = KXLogSettingsManager::create(this);
    return session_;
}

void KXLogSettingsHolder::whenHeld(std::function<void(KXLogSettingsManager&)> work) {
    onMainThread([this, work = std::move(work)] {
        if (session_) work(*session_);
    });
}

void KXLogSettingsHolder::onMainThread(std::function<void()> work) {
    // On the main thread the work runs at once, unless work of other threads
    // waits for the loop: then it queues behind, so the order holds.
    if (platform::isMainThread() && anchor_->waiting.load() == 0) {
        if (pending_) session();
        work();
        return;
    }
    ++anchor_->waiting;
    platform::EventLoop::main().post([anchor = anchor_, work = std::move(work)] {
        std::lock_guard<std::mutex> lock(anchor->mutex);
        --anchor->waiting;
        if (!anchor->owner) return;
        if (anchor->owner->pending_) anchor->owner->session();
        work();
    });
}

void KXLogSettingsHolder::receivedLogSettings(KXLogSettingsManager&) {
    if (changed_) changed_();
}

void KXLogSettingsHolder::logSettingsManagerDidFinish(KXLogSettingsManager& manager) {
    if (session_.get() != &manager) return;
    // The session is inside its own call: it goes on a later pass of the loop.
    session_->setDelegate(nullptr);
    platform::deleteSoon(std::move(session_));
    session_.reset();
}
