/*
 * Starts a manager from the token pair in the per-user store and puts later changes back there.
 * onChanged() queues the write and then tells the delegate at once, so the delegate can hear of a
 * pair before it is stored. The queue and the last write's outcome are shared by the whole
 * process, so the waiting calls cover the writes of every persistent manager.
 */
#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"

#include <mutex>
#include <optional>

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Site/KXLatestWriteQueue.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"

namespace {

KXLatestWriteQueue& credentialsQueue() {
    static auto* shared = new KXLatestWriteQueue("com.korvex.KXAuthenticationManager.credentials");  // lives to the end
    return *shared;
}

// The outcome of the last store write that ran (written on the queue's thread).
std::mutex outcomeMutex;
// Empty before the first write has run and after a successful one.
std::optional<platform::Error> lastWriteError;

// A success clears the error of an earlier failure. The reason is built and logged before the lock
// is taken, so the mutex covers only the assignment.
void noteWriteOutcome(bool stored, UserPersistentStore& store) {
    std::optional<platform::Error> error;
    if (!stored) {
        const std::string why = store.unusableWhy().empty() ? "cannot write " + store.path() : store.unusableWhy();
        KXLogError("[%s] The sign-in could not be stored: %s", "KXAuthenticationManager", why.c_str());
        error = platform::Error{KXAuthenticationManager::kErrorDomain, 1, why};
    }
    std::lock_guard<std::mutex> lock(outcomeMutex);
    lastWriteError = std::move(error);
}

}  // namespace

std::shared_ptr<KXAuthenticationManager> KXAuthenticationManager::createPtr() {
    const std::string stored = UserPersistentStore::sharedPersistentStore().readPersistent(kCredentials);
    if (stored.empty()) return std::make_shared<KXAuthenticationManager>(std::nullopt);
    Site::OAuth pair;
    pair.deserialize(stored);
    return std::make_shared<KXAuthenticationManager>(pair);
}

std::shared_ptr<KXAuthenticationManager> KXAuthenticationManager::createInMemory() {
    return std::make_shared<KXAuthenticationManager>(std::nullopt, false);
}

KXAuthenticationManager::KXAuthenticationManager(const std::optional<Site::OAuth>& pair, bool persistent)
    : Site::AuthenticationManager(pair), persistent_(persistent) {}

void KXAuthenticationManager::onChanged(const Site::OAuth& pair) {
    KXLogInfo("[%s] credentials is changed", "KXAuthenticationManager");
    if (persistent_) writeToStore(pair);
    // Recursive, so a delegate may call setDelegate() from inside its notice; another thread's
    // setDelegate() waits until the notice returns.
    std::lock_guard<std::recursive_mutex> lock(delegateMutex_);
    if (delegate_) delegate_->authenticationManagerDidUpdate();
}

void KXAuthenticationManager::setDelegate(KXAuthenticationManagerDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> lock(delegateMutex_);
    delegate_ = delegate;
}

void KXAuthenticationManager::writeToStore(const Site::OAuth& pair) {
    credentialsQueue().replaceWaitingWrites([copy = Site::OAuth(pair.accessToken, pair.refreshToken)] {
        UserPersistentStore& store = UserPersistentStore::sharedPersistentStore();
        bool stored;
        // A pair lacking either token counts as signed out. A delete that answers false still
        // counts as done when no value is left to read.
        if (copy.accessToken.empty() || copy.refreshToken.empty())
            stored = store.deletePersistent(kCredentials) || store.readPersistent(kCredentials).empty();
        else
            stored = store.storePersistentValue(kCredentials, copy.serialize());
        noteWriteOutcome(stored, store);
    });
}

void KXAuthenticationManager::waitForPendingWrites() { credentialsQueue().waitForPendingWrites(); }

platform::Expected<void> KXAuthenticationManager::waitForStoreWrites() {
    // Waits before taking outcomeMutex: each write takes that mutex at its end, so holding it here
    // would block both sides.
    waitForPendingWrites();
    std::lock_guard<std::mutex> lock(outcomeMutex);
    if (lastWriteError) return *lastWriteError;
    return {};
}
