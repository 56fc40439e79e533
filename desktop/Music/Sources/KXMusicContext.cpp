#include "desktop/Music/Sources/KXMusicContext.h"

#include "common/ClientCommon/Site/API.h"
#include "platform/base/TaskQueue.h"

namespace {

const KX::CancellationCallback kNeverCancel;  // empty: never cancelled

}  // namespace

// ---- Login manager ----

KXMusicLoginManager::KXMusicLoginManager() : auth_(Site::AuthenticationManager::createPtr()) {}

void KXMusicLoginManager::setAuthenticationManager(std::shared_ptr<Site::AuthenticationManager> manager) {
    if (manager) auth_ = std::move(manager);
}

bool KXMusicLoginManager::isLoggedIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loggedIn_;
}

std::vector<KXMusicLoginManagerListener*> KXMusicLoginManager::listenersCopy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_;  // a listener may remove itself while it is told
}

void KXMusicLoginManager::logOutAndReset(bool reset) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!loggedIn_) return;
        if (reset) {
            loggedIn_ = false;
            tracker_.reset();
            user_ = Site::UserInfo();
        }
    }
    if (reset) auth_->resetAuthentication();
    for (auto* listener : listenersCopy()) listener->musicLoginManagerDidLogout(*this);
}

bool KXMusicLoginManager::logInWithCredentials(const Site::OAuth& credentials, const Site::TrackerInfo& tracker,
                                               const Site::UserInfo& user) {
    if (credentials.accessToken.empty() || credentials.refreshToken.empty() || !tracker.isMusicSupported())
        return false;
    if (!auth_->authenticate(credentials)) return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tracker_ = tracker;
        user_ = user;
    }
    markLoggedIn();
    return true;
}

void KXMusicLoginManager::markLoggedIn() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        loggedIn_ = true;
    }
    for (auto* listener : listenersCopy()) listener->musicLoginManagerDidLogin(*this);
}

Site::UserInfo KXMusicLoginManager::userInfo() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_;
}

std::optional<Site::TrackerInfo> KXMusicLoginManager::currentTracker() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tracker_;
}

void KXMusicLoginManager::registerListener(KXMusicLoginManagerListener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.push_back(listener);
}

void KXMusicLoginManager::unregisterListener(KXMusicLoginManagerListener* listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

// ---- Context ----

KXMusicContext::KXMusicContext(int environment)
    : environment_(environment), signInQueue_(platform::TaskQueue::create("music.signin", 2)) {}

KXMusicContext::~KXMusicContext() = default;

std::shared_ptr<KXMusicContext> KXMusicContext::initWithEnvinronment(int environment) {
    return std::shared_ptr<KXMusicContext>(new KXMusicContext(environment));
}

int KXMusicContext::environmentForURL(const std::string& url) {
    const size_t scheme = url.find("://");
    const std::string host = scheme == std::string::npos ? std::string() : url.substr(scheme + 3);
    if (host.rfind("qa1", 0) == 0) return 1;
    if (host.rfind("qa2", 0) == 0) return 2;
    if (host.rfind("qa3", 0) == 0) return 3;
    return 0;
}

std::shared_ptr<Site::AuthenticationManager> KXMusicContext::signInTokens(const Site::OAuth& credentials) {
    return std::make_shared<Site::AuthenticationManager>(credentials);
}

std::shared_ptr<Site::API> KXMusicContext::apiWith(const std::shared_ptr<Site::AuthenticationManager>& tokens) const {
    if (!handler_ || !tokens) return nullptr;
    return Site::API::createPtr(environment_, handler_, tokens);
}

Site::Result<std::vector<Site::TrackerInfo>> KXMusicContext::getTrackers(
    const std::shared_ptr<Site::AuthenticationManager>& tokens) const {
    auto api = apiWith(tokens);
    if (!api) return Site::Error::CONNECTION_ERROR;
    return api->getTrackers(kNeverCancel);
}

Site::Result<Site::UserInfo> KXMusicContext::getUserInfo(
    const std::shared_ptr<Site::AuthenticationManager>& tokens) const {
    auto api = apiWith(tokens);
    if (!api) return Site::Error::CONNECTION_ERROR;
    return api->getUserInfo(kNeverCancel);
}

void KXMusicContext::loginWithUsername(const std::string& username, const std::string& password,
                                       LoginCompletion completion) {
    struct Outcome {
        std::optional<Site::OAuth> tokens;
        std::optional<Site::TrackerInfo> tracker;
        std::optional<std::string> userId;
    };
    auto outcome = std::make_shared<Outcome>();
    const int environment = environment_;
    const auto handler = handler_;
    // The requests keep the context alive until they are done.
    auto work = [self = shared_from_this(), outcome, environment, handler, username, password] {
        Site::OAuth tokens;
        const auto grant =
            Site::AuthenticationManager::requestTokensWithPassword(environment, username, password, handler,
                                                                   kNeverCancel, tokens);
        if (grant.isError()) return;
        const auto signIn = signInTokens(tokens);
        const auto trackers = self->getTrackers(signIn);
        if (!trackers.isError())
            for (const auto& tracker : *trackers.value())
                if (tracker.isMusicSupported()) {
                    outcome->tracker = tracker;
                    break;
                }
        const auto user = self->getUserInfo(signIn);
        if (!user.isError()) outcome->userId = user.value()->userId;
        // The pair as the calls left it: refreshed, or empty when a refresh was refused.
        if (signIn->isAuthenticated()) outcome->tokens = signIn->currentTokens();
    };
    signInQueue_->postWithReply(std::move(work), [outcome, completion = std::move(completion)] {
        if (completion) completion(outcome->tokens, outcome->tracker, outcome->userId);
    });
}
