#pragma once
// The music sign-in's token keeper: Site::AuthenticationManager that loads
// the tokens from the per-user store ("music.credentials") and writes every
// change back, then tells its delegate.
//
// Guarantees:
// - Store writes run on one process-wide width-1 task queue
//   ("com.korvex.KXAuthenticationManager.credentials"), in the order of the
//   changes; a change cancels the writes queued before it that have not
//   started, so the store ends up holding the last reported pair (or no key
//   after a sign-out). A write that fails leaves the tokens in memory valid;
//   it is logged, and waitForStoreWrites() answers its reason until a later
//   write succeeds.
// - The delegate hears authenticationManagerDidUpdate() synchronously on the
//   thread that made the change, with the manager's locks held: it must not
//   wait for another thread that needs them (re-post to the main loop).
//   The delegate is not retained; clear it before it goes: once
//   setDelegate() has returned, the delegate it replaced is not called and no
//   call to it is under way on another thread.
// - The log gets one info line per change, never the tokens.
// - An in-memory manager (createInMemory) writes nothing to the store; it
//   tells its delegate all the same.
// Any thread may call it. Nothing is thrown.

#include "common/ClientCommon/Site/AuthenticationManager.h"
#include "platform/base/Expected.h"

#include <mutex>
#include <memory>

class KXAuthenticationManagerDelegate {
public:
    virtual ~KXAuthenticationManagerDelegate() = default;
    virtual void authenticationManagerDidUpdate() = 0;
};

class KXAuthenticationManager : public Site::AuthenticationManager {
public:
    // The key of the tokens in the per-user store.
    static constexpr const char* kCredentials = "music.credentials";

    // A manager signed in with the stored pair when there is a usable one.
    static std::shared_ptr<KXAuthenticationManager> createPtr();

    // A manager without tokens that keeps its tokens in memory only.
    static std::shared_ptr<KXAuthenticationManager> createInMemory();

    explicit KXAuthenticationManager(const std::optional<Site::OAuth>& pair, bool persistent = true);
    void setDelegate(KXAuthenticationManagerDelegate* delegate);
    // Whether the tokens are kept in the per-user store (the program's own
    // keeper) rather than in memory or elsewhere.
    bool isPersistent() const { return persistent_; }

    // Runs every store write queued so far (for orderly shutdown and tests).
    static void waitForPendingWrites();
    // The same, then whether the store holds the last pair reported: the
    // error of the last write that ran, when it failed.
    static platform::Expected<void> waitForStoreWrites();
    static constexpr const char* kErrorDomain = "KXAuthenticationManager";

protected:
    void onChanged(const Site::OAuth& pair) override;

private:
    static void writeToStore(const Site::OAuth& pair);

    const bool persistent_;
    std::recursive_mutex delegateMutex_;  // held over each delegate call
    KXAuthenticationManagerDelegate* delegate_ = nullptr;
};
