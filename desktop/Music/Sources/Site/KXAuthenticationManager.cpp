#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"

#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Site/KXLatestWriteQueue.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"

namespace {

KXLatestWriteQueue& credentialsQueue() {
    static auto* shared = new KXLatestWriteQueue("com.korvex.KXAuthenticationManager.credentials");  // lives to the end
    return *shared;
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
        if (copy.accessToken.empty() || copy.refreshToken.empty())
            store.deletePersistent(kCredentials);
        else
            store.storePersistentValue(kCredentials, copy.serialize());
    });
}

void KXAuthenticationManager::waitForPendingWrites() { credentialsQueue().waitForPendingWrites(); }
