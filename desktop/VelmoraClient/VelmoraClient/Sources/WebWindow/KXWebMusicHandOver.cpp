#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebMusicHandOver.h"

#include "common/ClientCommon/UrlCodec.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"
#include "platform/base/TaskQueue.h"

namespace {

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

constexpr const char* kLoginPage = "Login.html";

// The value of a form part after its name, percent-decoded; none when it is not UTF-8.
std::optional<std::string> formValue(const std::string& part, size_t nameLength) {
    std::string value = VelmoraClientCommon::UrlDecode(part.substr(nameLength));  // "+" is a space
    if (!isValidUTF8(value)) return std::nullopt;
    return value;
}

std::string lastPathComponent(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Modes ----

int KXWebMusicHandOver::loginMode() const {
    const auto& mode = owner_.currentMode();
    if (!mode) return 0;
    if (context_ && *mode == context_->loginManager().pellimarLoginFlowMode()) return 1;
    if (*mode == KXWebViewWindowController::kMusicLoginModeEmbeddedUrl) return 2;
    return 0;
}

bool KXWebMusicHandOver::hasDeviceWithMusicSupport() const {
    return context_ && context_->loginManager().isLoggedIn();
}

// ---- The flow ----

void KXWebMusicHandOver::startFlow() {
    using Controller = KXWebViewWindowController;
    if (hasDeviceWithMusicSupport()) {
        if (!flowController_) {
            flowController_ = KXMusicFlowController::newInstanceWithContext(context_);
            flowController_->setParentWindow(owner_.window());  // the pages' settings menu and sheet
            owner_.setMainView(flowController_->view());
            flowController_->startWithDelegate(&owner_);
        } else {
            owner_.setMainView(flowController_->view());
        }
        owner_.disableCommand(Controller::CommandClose);
        owner_.disableCommand(Controller::CommandCloseAndGoto);
        return;
    }
    if (preferences().useOnlineLoginFromForMusic() && context_) {
        owner_.currentMode_ = context_->loginManager().pellimarLoginFlowMode();
        owner_.showMainPage();
        return;
    }
    owner_.currentMode_ = Controller::kMusicLoginModeEmbeddedUrl;
    owner_.showHTMLPageWithFilename(kLoginPage);
}

void KXWebMusicHandOver::stopFlow() {
    if (flowController_) {
        owner_.setMainView(owner_.webView());
        auto controller = std::move(flowController_);  // alive until stop() returns
        flowController_.reset();
        controller->stop();
    }
    owner_.enableCommand(KXWebViewWindowController::CommandClose);
    owner_.enableCommand(KXWebViewWindowController::CommandCloseAndGoto);
}

void KXWebMusicHandOver::stopFlowForTearDown() {
    if (auto flow = std::move(flowController_)) flow->stop();
}

void KXWebMusicHandOver::flowDidFinish(KXMusicFlowController& controller, KXMusicFlowResult result) {
    if (&controller != flowController_.get()) return;
    auto self = owner_.shared_from_this();
    if (result == KXMusicFlowResultLoggedOut) {
        stopFlow();
        owner_.openWindowWithMode(KXWebViewWindowController::kWindowModeMusic);
    } else {
        owner_.openWindowWithMode(KXWebViewWindowController::kWindowModeWeb);
    }
}

// ---- Sign-in ----

void KXWebMusicHandOver::finishSetup() {
    if (hasDeviceWithMusicSupport())
        owner_.openWindowWithMode(KXWebViewWindowController::kWindowModeMusic);
    else
        owner_.showMusicTrackerNotFoundPage();
}

void KXWebMusicHandOver::finishSetupForPage() {
    if (credentials_)
        startBackgroundSignIn();
    else
        finishSetup();
}

void KXWebMusicHandOver::takeTokens(Site::OAuth tokens) {
    if (context_) context_->loginManager().logOutAndReset(true);
    credentials_ = std::move(tokens);
}

void KXWebMusicHandOver::startBackgroundSignIn() {
    if (!credentials_) return;
    owner_.showHTMLPageWithFilename("LoadingSimple.html");
    const Site::OAuth tokens = *credentials_;
    credentials_.reset();
    const auto context = context_;
    // The web API calls block: they run on a queue. The login runs on the
    // main thread (the login manager and its listeners live there).
    struct Found {
        Site::OAuth tokens;
        Site::TrackerInfo tracker;
        Site::UserInfo user;
    };
    auto found = std::make_shared<std::optional<Found>>();
    auto work = [weakContext = std::weak_ptr<KXMusicContext>(context), tokens, found] {
        // Weakly: the context is let go on the main thread, never here.
        const auto context = weakContext.lock();
        if (!context) return;
        // One token set for the whole sign-in: a refresh by one call (the
        // server rotates the pair) is what the next call and the login use.
        const auto signIn = KXMusicContext::signInTokens(tokens);
        const auto trackers = context->getTrackers(signIn);
        if (trackers.isError()) {
            KXLogWarning("%s: no trackers: %s", "startBackgroundMusicSignIn", Site::errorName(*trackers.error()));
            return;
        }
        for (const auto& tracker : *trackers.value()) {
            if (!tracker.isMusicSupported()) continue;
            const auto user = context->getUserInfo(signIn);
            if (user.isError())
                KXLogWarning("%s: no user record: %s", "startBackgroundMusicSignIn", Site::errorName(*user.error()));
            *found = Found{signIn->currentTokens(), tracker, user.isError() ? Site::UserInfo() : *user.value()};
            return;
        }
    };
    std::weak_ptr<KXWebViewWindowController> weak = owner_.weak_from_this();
    std::weak_ptr<bool> alive = alive_;
    platform::TaskQueue::create("music.finishsetup")->postWithReply(std::move(work), [context, found, weak, alive] {
        if (*found) context->loginManager().logInWithCredentials((*found)->tokens, (*found)->tracker, (*found)->user);
        auto self = weak.lock();
        if (self && alive.lock() && self->state() == 1) self->finishMusicSetup();
    });
}

void KXWebMusicHandOver::processNativeActionWithParams(const std::string& params) {
    std::optional<std::string> username = std::string(), password = std::string();
    size_t start = 0;
    while (start <= params.size()) {
        size_t end = params.find('&', start);
        if (end == std::string::npos) end = params.size();
        const std::string part = params.substr(start, end - start);
        if (part.rfind("username=", 0) == 0) {
            username = formValue(part, 9);
        } else if (part.rfind("password=", 0) == 0) {
            password = formValue(part, 9);
        } else if (part.rfind("back=", 0) == 0) {
            sendLoginEvent("Back Button", "Tapped");
            owner_.openWindowWithMode(KXWebViewWindowController::kWindowModeWeb);
            return;
        }
        start = end + 1;
    }
    sendLoginEvent("Log In", "Tapped");
    if (!username || !password || !context_) return;

    owner_.showHTMLPageWithFilename("LoadingSimple.html");
    std::weak_ptr<KXWebViewWindowController> weak = owner_.weak_from_this();
    std::weak_ptr<bool> alive = alive_;
    const std::string name = *username;
    context_->loginWithUsername(
        *username, *password,
        [weak, alive, name](std::optional<Site::OAuth> tokens, std::optional<Site::TrackerInfo> tracker,
                            std::optional<std::string> userId) {
            auto self = weak.lock();
            if (!self || !alive.lock() || self->state() != 1) return;
            if (!tokens) return self->openWindowWithMode(KXWebViewWindowController::kWindowModeMusic);
            if (!tracker) return self->showMusicTrackerNotFoundPage();
            if (const auto& context = self->musicContext())
                context->loginManager().logInWithCredentials(*tokens, *tracker,
                                                             Site::UserInfo(name, userId.value_or("")));
            self->finishMusicSetup();
        });
}

// ---- Analytics of the sign-in screen ----

void KXWebMusicHandOver::sendLoginEvent(const std::optional<std::string>& element, const std::string& action) {
    const std::string userId = context_ ? context_->loginManager().userInfo().userId : std::string();
    if (loginEventSink_) return loginEventSink_(element, action, userId);
    KXAnalytics::sharedInstance().trackWithFeature(std::string("Music"), std::string("Login Screen"), element, action,
                                                   std::nullopt, userId);
}

void KXWebMusicHandOver::pageDidFinishLoad(const std::string& mainFrameURL) {
    const int mode = loginMode();
    if (mode == 2 && lastPathComponent(mainFrameURL) == kLoginPage) sendLoginEvent(std::nullopt, "Viewed");
    if (mode == 1 && URLHelper::fetchGETParameterFromUrl(mainFrameURL, "mode") == owner_.currentMode())
        sendLoginEvent(std::nullopt, "Viewed");
}

void KXWebMusicHandOver::windowWillClose() {
    stopFlow();
    alive_ = std::make_shared<bool>(true);  // a sign-in still running reports to nobody
}
