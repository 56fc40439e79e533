#pragma once
// Holds a client program's log-settings session to the sync service
// (KXLogSettingsManager) for the preferences object, and runs work from any
// thread on it in order.
//
// Guarantees:
// - The session belongs to the main loop. The holder opens it when it is
//   made: at once on the main thread, else on the main loop's next pass.
// - While the sync service does not run there is no session: session() is
//   null and work handed to whenHeld() is dropped.
// - whenHeld() may be called from any thread. Off the main thread (or while
//   earlier work still waits) the work is handed to the main loop, so the
//   service hears it after the session's opening, in the order it was given;
//   it never runs after the holder is gone.
// - A session the service ends is let go on a later pass of the loop, and
//   the next session() opens a new one.
// - changed is called on the main thread when the service reports its log
//   settings.
//
// Everything but whenHeld() belongs to the main thread; the holder is
// destroyed there.

#include <functional>
#include <memory>

#include "desktop/VelmoraClient/Sources/Sessions/KXLogSettingsManager.h"

class KXLogSettingsHolder : private KXLogSettingsManagerDelegate {
public:
    explicit KXLogSettingsHolder(std::function<void()> changed);
    ~KXLogSettingsHolder() override;
    KXLogSettingsHolder(const KXLogSettingsHolder&) = delete;
    KXLogSettingsHolder& operator=(const KXLogSettingsHolder&) = delete;

    // The held session, else a new one (null while the service does not run).
    std::shared_ptr<KXLogSettingsManager> session();
    // Runs WORK with the held session on the main loop; nothing without one.
    void whenHeld(std::function<void(KXLogSettingsManager&)> work);

private:
    // KXLogSettingsManagerDelegate
    void receivedLogSettings(KXLogSettingsManager& manager) override;
    void logSettingsManagerDidFinish(KXLogSettingsManager& manager) override;

    // Runs WORK on the main loop after any work handed there before: at once
    // on the main thread when none waits, else on a later pass (never after
    // this object is gone). The pending session is opened first.
    void onMainThread(std::function<void()> work);

    std::function<void()> changed_;
    std::shared_ptr<KXLogSettingsManager> session_;
    // The session is still to be opened on the main thread.
    bool pending_ = true;
    // This object, for work posted to the main loop; cleared by the destructor.
    struct Anchor;
    std::shared_ptr<Anchor> anchor_;
};
