#include "desktop/Music/Sources/KXMusicContext.h"

void KXMusicLoginManager::logOutAndReset(bool reset) {
    if (!loggedIn_) return;
    if (reset) loggedIn_ = false;
    const auto listeners = listeners_;  // a listener may remove itself
    for (auto* listener : listeners) listener->musicLoginManagerDidLogout(*this);
}

void KXMusicLoginManager::markLoggedIn() {
    loggedIn_ = true;
    const auto listeners = listeners_;
    for (auto* listener : listeners) listener->musicLoginManagerDidLogin(*this);
}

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
