// The web window's music mode: the two sign-in page modes, the native sign-in
// form of "Login.html", the tokens handed over by the page, the background
// sign-in that picks a music-capable watch, and the music flow's hosting.

#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebViewWindowController.h"

#include "common/ClientCommon/UrlCodec.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/TaskQueue.h"
#include "platform/session/Localization.h"

namespace {

// Takes the window into and out of music mode and signs the user in. startMusicFlow shows the
// hosted flow to a signed-in user and otherwise one of two sign-in pages. Credentials arrive as
// tokens, which startBackgroundMusicSignIn completes with a tracker and user record, or as form
// fields in processNativeMusicActionWithParams; a successful sign-in ends in finishMusicSetup.
// Late replies change the page only while the window exists, musicSignInAlive_ has not been let go
// and state_ is 1.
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

int KXWebViewWindowController::musicLoginMode() const {
    // The result is 1 for the online sign-in page, 2 for the embedded form and 0 for every other
    // mode. Without a music context 1 cannot occur, since the mode to compare with comes from its
    // login manager.
    if (!currentMode_) return 0;
    if (musicContext_ && *currentMode_ == musicContext_->loginManager().pellimarLoginFlowMode()) return 1;
    if (*currentMode_ == kMusicLoginModeEmbeddedUrl) return 2;
    return 0;
}

bool KXWebViewWindowController::hasDeviceWithMusicSupport() const {
    // No device is asked: the answer is whether the login manager is signed in, and false without
    // a context.
    return musicContext_ && musicContext_->loginManager().isLoggedIn();
}

// ---- The flow ----

void KXWebViewWindowController::startMusicFlow() {
    if (hasDeviceWithMusicSupport()) {
        if (!musicFlowController_) {
            musicFlowController_ = KXMusicFlowController::newInstanceWithContext(musicContext_);
            musicFlowController_->setParentWindow(window_);  // the pages' settings menu and sheet
            setMainView(musicFlowController_->view());
            musicFlowController_->startWithDelegate(this);
        } else {
            setMainView(musicFlowController_->view());
        }
        // From here on webViewDecidePolicyForNavigation refuses the pages' close commands, until
        // stopMusicFlow enables them again.
        disableCommand(CommandClose);
        disableCommand(CommandCloseAndGoto);
        return;
    }
    if (preferences().useOnlineLoginFromForMusic() && musicContext_) {
        currentMode_ = musicContext_->loginManager().pellimarLoginFlowMode();
        showMainPage();
        return;
    }
    currentMode_ = kMusicLoginModeEmbeddedUrl;
    showHTMLPageWithFilename(kLoginPage);
}

void KXWebViewWindowController::stopMusicFlow() {
    if (musicFlowController_) {
        // The web view comes back before the controller is stopped, so the window is not left
        // showing the view of a stopped flow.
        setMainView(webView_);
        // With the member already empty, a finish report sent from inside stop() fails the
        // identity check in musicFlowControllerDidFinishWithResult and is ignored.
        auto controller = std::move(musicFlowController_);  // alive until stop() returns
        musicFlowController_.reset();
        controller->stop();
    }
    enableCommand(CommandClose);
    enableCommand(CommandCloseAndGoto);
}

void KXWebViewWindowController::setMainView(const std::shared_ptr<platform::ui::View>& view) {
    if (!view || window_->contentView() == view) return;
    window_->setContentView(view);
}

void KXWebViewWindowController::musicFlowControllerDidFinishWithResult(KXMusicFlowController& controller,
                                                                       KXMusicFlowResult result) {
    if (&controller != musicFlowController_.get()) return;
    auto self = shared_from_this();
    // The controller was started for the user who has now signed out. It is dropped first, as
    // startMusicFlow would otherwise show it again after the next sign-in.
    if (result == KXMusicFlowResultLoggedOut) {
        stopMusicFlow();
        openWindowWithMode(kWindowModeMusic);
    } else {
        openWindowWithMode(kWindowModeWeb);
    }
}

std::string KXWebViewWindowController::backButtonTitleForMusicFlowController(KXMusicFlowController&) {
    return platform::localized("Menu");
}

// ---- Sign-in ----

void KXWebViewWindowController::finishMusicSetup() {
    if (hasDeviceWithMusicSupport())
        openWindowWithMode(kWindowModeMusic);
    else
        showMusicTrackerNotFoundPage();
}

void KXWebViewWindowController::startBackgroundMusicSignIn() {
    if (!musicLoginCredentials_) return;
    showHTMLPageWithFilename("LoadingSimple.html");
    // Copied before the reset: the tokens serve one sign-in, and a second call finds none and
    // returns at once.
    const Site::OAuth tokens = *musicLoginCredentials_;
    musicLoginCredentials_.reset();
    const auto context = musicContext_;
    // The web API calls block: they run on a queue. The login runs on the
    // main thread (the login manager and its listeners live there).
    struct Found {
        // Read after the last web call, so a pair refreshed on the way is the one kept.
        Site::OAuth tokens;
        Site::TrackerInfo tracker;
        Site::UserInfo user;
    };
    // Written by the work and read by the reply that follows it. It stays empty when the context
    // is gone, the trackers cannot be had or none supports music; the reply then skips the login,
    // and finishMusicSetup goes by the login state as it stands.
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
        // The first music-capable tracker in the list is taken: of no, yes, yes, the second.
        for (const auto& tracker : *trackers.value()) {
            if (!tracker.isMusicSupported()) continue;
            const auto user = context->getUserInfo(signIn);
            // A missing user record does not stop the sign-in; an empty one takes its place.
            if (user.isError())
                KXLogWarning("%s: no user record: %s", "startBackgroundMusicSignIn", Site::errorName(*user.error()));
            *found = Found{signIn->currentTokens(), tracker, user.isError() ? Site::UserInfo() : *user.value()};
            return;
        }
    };
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    std::weak_ptr<bool> alive = musicSignInAlive_;
    platform::TaskQueue::create("music.finishsetup")->postWithReply(std::move(work), [context, found, weak, alive] {
        // The login goes ahead even when the window is gone; only the page change below depends on
        // it. A filled slot also proves that the context was not null, because the work had to
        // lock it first.
        if (*found) context->loginManager().logInWithCredentials((*found)->tokens, (*found)->tracker, (*found)->user);
        auto self = weak.lock();
        if (self && alive.lock() && self->state_ == 1) self->finishMusicSetup();
    });
}

void KXWebViewWindowController::processNativeMusicActionWithParams(const std::string& params) {
    // Empty text stands for a field that was not sent, none for one that was not valid UTF-8. Only
    // the latter stops the sign-in below.
    std::optional<std::string> username = std::string(), password = std::string();
    size_t start = 0;
    // Splitting comes before decoding, so "password=a%26b&username=c" yields the password "a&b".
    // After the last part START is one past the size, which ends the loop; empty parameters make
    // one pass with an empty part.
    while (start <= params.size()) {
        size_t end = params.find('&', start);
        if (end == std::string::npos) end = params.size();
        const std::string part = params.substr(start, end - start);
        if (part.rfind("username=", 0) == 0) {
            username = formValue(part, 9);
        } else if (part.rfind("password=", 0) == 0) {
            password = formValue(part, 9);
        } else if (part.rfind("back=", 0) == 0) {
            // A "back=" part wins over the fields wherever it stands, and returns before a sign-in
            // is reported or tried.
            onMusicLoginBackButtonTapped();
            openWindowWithMode(kWindowModeWeb);
            return;
        }
        start = end + 1;
    }
    onMusicLoginActionButtonTapped();
    // The tap has been reported by now, so unreadable input counts as an attempt, though no
    // sign-in starts and the loading page is not shown.
    if (!username || !password || !musicContext_) return;

    showHTMLPageWithFilename("LoadingSimple.html");
    std::weak_ptr<KXWebViewWindowController> weak = weak_from_this();
    std::weak_ptr<bool> alive = musicSignInAlive_;
    const std::string name = *username;
    musicContext_->loginWithUsername(
        *username, *password,
        [weak, alive, name](std::optional<Site::OAuth> tokens, std::optional<Site::TrackerInfo> tracker,
                            std::optional<std::string> userId) {
            auto self = weak.lock();
            if (!self || !alive.lock() || self->state_ != 1) return;
            // Without tokens there is nothing to log in with, so music mode opens again. Tokens
            // without a tracker mean that the account was accepted but no device came with it.
            if (!tokens) return self->openWindowWithMode(kWindowModeMusic);
            if (!tracker) return self->showMusicTrackerNotFoundPage();
            if (self->musicContext_)
                self->musicContext_->loginManager().logInWithCredentials(*tokens, *tracker,
                                                                         Site::UserInfo(name, userId.value_or("")));
            self->finishMusicSetup();
        });
}

// ---- Analytics of the sign-in screen ----

void KXWebViewWindowController::sendMusicLoginEvent(const std::optional<std::string>& element,
                                                    const std::string& action) {
    const std::string userId = musicContext_ ? musicContext_->loginManager().userInfo().userId : std::string();
    // A sink, when set, takes the event in place of the analytics service, not in addition to it.
    if (musicLoginEventSink_) return musicLoginEventSink_(element, action, userId);
    KXAnalytics::sharedInstance().trackWithFeature(std::string("Music"), std::string("Login Screen"), element, action,
                                                   std::nullopt, userId);
}

void KXWebViewWindowController::onMusicLoginActionButtonTapped() { sendMusicLoginEvent("Log In", "Tapped"); }
void KXWebViewWindowController::onMusicLoginBackButtonTapped() { sendMusicLoginEvent("Back Button", "Tapped"); }

void KXWebViewWindowController::musicPageDidFinishLoad(const std::string& mainFrameURL) {
    const int mode = musicLoginMode();
    // The loading page can appear while the mode is still 2, so the file name is checked to keep
    // it from counting as a view of the form.
    if (mode == 2 && lastPathComponent(mainFrameURL) == kLoginPage) sendMusicLoginEvent(std::nullopt, "Viewed");
    if (mode == 1 && URLHelper::fetchGETParameterFromUrl(mainFrameURL, "mode") == currentMode_)
        sendMusicLoginEvent(std::nullopt, "Viewed");
}
