/*
 * Builds the tracker and login managers around one token keeper, and runs password sign-ins in the
 * background. A sign-in asks for a token pair, then uses that pair alone to fetch the trackers and
 * the user, and hands back whatever it obtained as three optional values. The requests block, so
 * they run as one task on the context's own queue, and the completion runs as that task's reply.
 * The site calls need a handler: without one they answer a connection error and send nothing.
 */
#include "desktop/Music/Sources/KXMusicContext.h"

#include "common/ClientCommon/Music/Engine/TrackerManager.h"
#include "common/ClientCommon/Site/API.h"
#include "desktop/Music/Sources/Login/KXSiteDataStorage.h"
#include "platform/base/TaskQueue.h"

namespace {

const KX::CancellationCallback kNeverCancel;  // empty: never cancelled

}  // namespace

// ---- Context ----

KXMusicContext::KXMusicContext(int environment, std::shared_ptr<KXAuthenticationManager> authentication)
    : environment_(environment), signInQueue_(platform::TaskQueue::create("music.signin", 2)) {
    // Records are kept only with the program's own token keeper: a context
    // with tokens in memory must not reset the stored login of the program.
    std::shared_ptr<Music::SiteDataStorage> storage;
    if (authentication)
        storage = KXSiteDataStorage::createPtr();
    else
        authentication = KXAuthenticationManager::createInMemory();
    // Without an authentication manager passed in, the storage is still null here. This line must
    // come before the next, which moves the storage away.
    trackerManager_ = Music::TrackerManager::createPtr(nullptr, storage);
    loginManager_ = KXMusicLoginManager::initWithAuthenticationManager(std::move(authentication), trackerManager_,
                                                                       std::move(storage));
}

KXMusicContext::~KXMusicContext() = default;

std::shared_ptr<KXMusicContext> KXMusicContext::initWithEnvinronment(
    int environment, std::shared_ptr<KXAuthenticationManager> authentication) {
    // The context must be owned by a shared_ptr, because loginWithUsername calls shared_from_this.
    return std::shared_ptr<KXMusicContext>(new KXMusicContext(environment, std::move(authentication)));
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

// Null when the handler or the tokens are missing; getTrackers and getUserInfo turn that into
// CONNECTION_ERROR.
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
    // Shared by the task, which fills it, and the reply, which reads it afterwards.
    auto outcome = std::make_shared<Outcome>();
    const int environment = environment_;
    const auto handler = handler_;
    // The requests keep the context alive until they are done.
    auto work = [self = shared_from_this(), outcome, environment, handler, username, password] {
        Site::OAuth tokens;
        const auto grant =
            Site::AuthenticationManager::requestTokensWithPassword(environment, username, password, handler,
                                                                   kNeverCancel, tokens);
        // The reply still runs, so a refused password reaches the completion as three empty
        // values.
        if (grant.isError()) return;
        const auto signIn = signInTokens(tokens);
        const auto trackers = self->getTrackers(signIn);
        if (!trackers.isError())
            for (const auto& tracker : *trackers.value())
                if (tracker.isMusicSupported()) {
                    // The first match in the site's order wins: if only the second and third
                    // trackers support music, the second is taken.
                    outcome->tracker = tracker;
                    break;
                }
        // Asked even when the tracker list failed, so the completion may get a user without a
        // tracker, or the reverse.
        const auto user = self->getUserInfo(signIn);
        if (!user.isError()) outcome->userId = user.value()->userId;
        // The pair as the calls left it: refreshed, or empty when a refresh was refused.
        if (signIn->isAuthenticated()) outcome->tokens = signIn->currentTokens();
    };
    signInQueue_->postWithReply(std::move(work), [outcome, completion = std::move(completion)] {
        if (completion) completion(outcome->tokens, outcome->tracker, outcome->userId);
    });
}
