#include "desktop/Music/Sources/Site/KXAuthenticationManager.h"

#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "platform/base/TaskQueue.h"

#include <mutex>

namespace {

struct CredentialsQueue {
    std::shared_ptr<platform::TaskQueue> queue =
        platform::TaskQueue::create("com.korvex.KXAuthenticationManager.credentials", 1);
    std::mutex mutex;
    platform::CancelToken pending;  // the writes not yet started
};

CredentialsQueue& credentialsQueue() {
    static CredentialsQueue* shared = new CredentialsQueue;  // lives to the end of the process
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

KXAuthenticationManager::KXAuthenticationManager(const std::optional<Site::OAuth>& pair)
    : Site::AuthenticationManager(pair) {}

void KXAuthenticationManager::onChanged(const Site::OAuth& pair) {
    KXLogInfo("[%s] credentials is changed", "KXAuthenticationManager");
    CredentialsQueue& credentials = credentialsQueue();
    {
        std::lock_guard<std::mutex> lock(credentials.mutex);
        credentials.pending.cancel();
        credentials.pending = platform::CancelToken();
        const Site::OAuth copy(pair.accessToken, pair.refreshToken);
        credentials.queue->post(
            [copy] {
                UserPersistentStore& store = UserPersistentStore::sharedPersistentStore();
                if (copy.accessToken.empty() || copy.refreshToken.empty())
                    store.deletePersistent(kCredentials);
                else
                    store.storePersistentValue(kCredentials, copy.serialize());
            },
            credentials.pending);
    }
    if (KXAuthenticationManagerDelegate* delegate = delegate_.load()) delegate->authenticationManagerDidUpdate();
}

void KXAuthenticationManager::waitForPendingWrites() { credentialsQueue().queue->postAndWait([] {}); }
