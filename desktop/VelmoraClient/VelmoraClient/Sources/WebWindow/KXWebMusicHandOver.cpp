/*
 * Takes the user from a sign-in page to the music screens and back. startFlow shows the flow
 * controller's view or, when nobody is logged in, one of two sign-in pages. From there a login
 * comes either from the native form (processNativeActionWithParams) or from tokens a page hands
 * over (takeTokens, then finishSetupForPage). Both ways lead to the login manager's
 * logInWithCredentials and to finishSetup, which asks the window for the music mode or the
 * not-found page. Before a reply reports to the window, it checks the alive_ token and the
 * window's state.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebMusicHandOver.h"

#include "common/ClientCommon/UrlCodec.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "desktop/KorvexMacToolkit/URLHelper.h"
#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "common/Logging/KXLog.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "desktop/VelmoraClient/VelmoraClient/Sources/WebWindow/KXWebNavigationCommands.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/TaskQueue.h"

namespace {

KXPreferences& preferences() { return *KXPreferences::sharedPreferences(); }

using Commands = KXWebNavigationCommands;

constexpr const char* kLoginPage = "Login.html";

// The value of a form part after its name, percent-decoded; none when it is not UTF-8.
std::optional<std::string> formValue(const std::string& part, size_t nameLength) {
    std::string value = VelmoraClientCommon::UrlDecode(part.substr(nameLength));  // "+" is a space
    if (!isValidUTF8(value)) return std::nullopt;
    return value;
}

// The query and fragment are cut off first, so that a slash inside them is not taken for the
// path's last one: "/x/Login.html?next=/a" gives "Login.html". A text without a slash comes back
// whole.
std::string lastPathComponent(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Modes ----

int KXWebMusicHandOver::loginMode() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    const auto& mode = window_.currentMode();
    if (!mode) return 0;
    // The online mode's name comes from the login manager, so without a context only the local
    // page's mode can be recognised.
    if (context_ && *mode == context_->loginManager().pellimarLoginFlowMode()) return 1;
    if (*mode == kLoginModeEmbeddedUrl) return 2;
    return 0;
}

bool KXWebMusicHandOver::hasDeviceWithMusicSupport() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    // The test is the login state alone; no tracker is looked up here. The background sign-in
    // keeps this meaningful by logging in only with a tracker that supports music.
    return context_ && context_->loginManager().isLoggedIn();
}

// ---- The flow ----

void KXWebMusicHandOver::startFlow() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (hasDeviceWithMusicSupport()) {
        // A start while the flow already exists only puts its view back, because the controller
        // must not be started a second time.
        if (!flowController_) {
            flowController_ = KXMusicFlowController::newInstanceWithContext(context_);
            flowController_->setParentWindow(window_.window());  // the pages' settings menu and sheet
            window_.setMainView(flowController_->view());
            flowController_->startWithDelegate(&window_);
        } else {
            window_.setMainView(flowController_->view());
        }
        // stopFlow switches both commands on again. It does so even when no flow exists, so
        // calling it without a matching start is harmless to them.
        window_.disableCommand(Commands::CommandClose);
        window_.disableCommand(Commands::CommandCloseAndGoto);
        return;
    }
    if (preferences().useOnlineLoginFromForMusic() && context_) {
        window_.setCurrentMode(context_->loginManager().pellimarLoginFlowMode());
        window_.showMainPage();
        return;
    }
    window_.setCurrentMode(kLoginModeEmbeddedUrl);
    window_.showHTMLPageWithFilename(kLoginPage);
}

void KXWebMusicHandOver::stopFlow() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (flowController_) {
        // The web view returns before the flow stops, so the window is not left showing the view
        // of a stopped flow. The member is emptied before stop() so that a flowDidFinish arriving
        // during that call no longer matches and is ignored.
        window_.setMainView(window_.webView());
        auto controller = std::move(flowController_);  // alive until stop() returns
        flowController_.reset();
        controller->stop();
    }
    window_.enableCommand(Commands::CommandClose);
    window_.enableCommand(Commands::CommandCloseAndGoto);
}

void KXWebMusicHandOver::stopFlowForTearDown() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    // Unlike stopFlow, this leaves the main view and the commands as they are. The move empties
    // the member, so a second call does nothing.
    if (auto flow = std::move(flowController_)) flow->stop();
}

void KXWebMusicHandOver::flowDidFinish(KXMusicFlowController& controller, KXMusicFlowResult result) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (&controller != flowController_.get()) return;
    // After a logout the controller is dropped before the music mode is asked for again, so that
    // the next startFlow cannot bring back the old screens. In the other case the flow is left in
    // place here.
    if (result == KXMusicFlowResultLoggedOut) {
        stopFlow();
        window_.openWindowWithMode(Commands::kWindowModeMusic);
    } else {
        window_.openWindowWithMode(Commands::kWindowModeWeb);
    }
}

// ---- Sign-in ----

void KXWebMusicHandOver::finishSetup() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (hasDeviceWithMusicSupport())
        window_.openWindowWithMode(Commands::kWindowModeMusic);
    else
        window_.showMusicTrackerNotFoundPage();
}

void KXWebMusicHandOver::finishSetupForPage() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (credentials_)
        startBackgroundSignIn();
    else
        finishSetup();
}

void KXWebMusicHandOver::takeTokens(Site::OAuth tokens) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (context_) context_->loginManager().logOutAndReset(true);
    credentials_ = std::move(tokens);
}

void KXWebMusicHandOver::startBackgroundSignIn() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    if (!credentials_) return;
    window_.showHTMLPageWithFilename("LoadingSimple.html");
    // Copied out and cleared at once, so one set of tokens serves one attempt: another call
    // returns early until a page hands over new ones.
    const Site::OAuth tokens = *credentials_;
    credentials_.reset();
    // The reply captures this strong reference, so it logs in to the context the search used even
    // if setContext has changed the member meanwhile. A null context is allowed: the work then
    // finds nothing to lock and leaves the result empty.
    const auto context = context_;
    // The web API calls block: they run on a queue. The login runs on the
    // main thread (the login manager and its listeners live there).
    struct Found {
        Site::OAuth tokens;
        Site::TrackerInfo tracker;
        Site::UserInfo user;
    };
    // Shared between the work, which fills it, and the reply, which reads it afterwards. It stays
    // empty when the context is gone, the tracker request fails or no tracker supports music; the
    // reply then skips the login.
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
            // The first tracker with music support wins and ends the search: if the second and
            // third of three support it, the second is used and the user record is requested once.
            if (!tracker.isMusicSupported()) continue;
            const auto user = context->getUserInfo(signIn);
            // A missing user record does not stop the login, which goes on with an empty UserInfo.
            // The tokens are read only after both requests, so a pair refreshed on the way is the
            // one handed on.
            if (user.isError())
                KXLogWarning("%s: no user record: %s", "startBackgroundMusicSignIn", Site::errorName(*user.error()));
            *found = Found{signIn->currentTokens(), tracker, user.isError() ? Site::UserInfo() : *user.value()};
            return;
        }
    };
    std::weak_ptr<bool> alive = alive_;
    platform::TaskQueue::create("music.finishsetup")->postWithReply(std::move(work), [this, context, found, alive] {
        if (*found) context->loginManager().logInWithCredentials((*found)->tokens, (*found)->tracker, (*found)->user);
        // The token goes with the hand-over: while it is held, so is this.
        if (alive.lock() && window_.state() == 1) finishSetup();
    });
}

void KXWebMusicHandOver::processNativeActionWithParams(const std::string& params) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    // A field that is absent stays an empty string, while one that is not valid UTF-8 becomes
    // none. Only the latter stops the sign-in below; empty fields are still passed to
    // loginWithUsername.
    std::optional<std::string> username = std::string(), password = std::string();
    size_t start = 0;
    // For "username=a&password=b" (21 characters) the parts are 0 to 10 and 11 to 21, then start
    // becomes 22 and the loop ends. An empty text or a trailing "&" yields one empty part, which
    // matches no name.
    while (start <= params.size()) {
        size_t end = params.find('&', start);
        if (end == std::string::npos) end = params.size();
        const std::string part = params.substr(start, end - start);
        if (part.rfind("username=", 0) == 0) {
            // Both "username=" and "password=" are 9 characters long, so the value starts there.
            // If a name occurs twice, the later value replaces the earlier one.
            username = formValue(part, 9);
        } else if (part.rfind("password=", 0) == 0) {
            password = formValue(part, 9);
        } else if (part.rfind("back=", 0) == 0) {
            // A "back=" part ends the handling at once, whatever fields came before it; its own
            // value is not used.
            sendLoginEvent("Back Button", "Tapped");
            window_.openWindowWithMode(Commands::kWindowModeWeb);
            return;
        }
        start = end + 1;
    }
    sendLoginEvent("Log In", "Tapped");
    if (!username || !password || !context_) return;

    window_.showHTMLPageWithFilename("LoadingSimple.html");
    std::weak_ptr<bool> alive = alive_;
    const std::string name = *username;
    context_->loginWithUsername(
        *username, *password,
        [this, alive, name](std::optional<Site::OAuth> tokens, std::optional<Site::TrackerInfo> tracker,
                            std::optional<std::string> userId) {
            // The token goes with the hand-over: while it is held, so is this.
            if (!alive.lock() || window_.state() != 1) return;
            // The checks go from tokens to tracker because the login needs both. The user id is
            // optional: when it is missing, the record gets the typed name and an empty id.
            if (!tokens) return window_.openWindowWithMode(Commands::kWindowModeMusic);
            if (!tracker) return window_.showMusicTrackerNotFoundPage();
            if (context_)
                context_->loginManager().logInWithCredentials(*tokens, *tracker,
                                                              Site::UserInfo(name, userId.value_or("")));
            finishSetup();
        });
}

// ---- Analytics of the sign-in screen ----

void KXWebMusicHandOver::sendLoginEvent(const std::optional<std::string>& element, const std::string& action) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    const std::string userId = context_ ? context_->loginManager().userInfo().userId : std::string();
    // A sink that has been set receives the event in place of KXAnalytics, not in addition to it.
    if (loginEventSink_) return loginEventSink_(element, action, userId);
    KXAnalytics::sharedInstance().trackWithFeature(std::string("Music"), std::string("Login Screen"), element, action,
                                                   std::nullopt, userId);
}

void KXWebMusicHandOver::pageDidFinishLoad(const std::string& mainFrameURL) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    const int mode = loginMode();
    if (mode == 2 && lastPathComponent(mainFrameURL) == kLoginPage) sendLoginEvent(std::nullopt, "Viewed");
    // The online mode can stay set while other pages load, so a page counts as the sign-in screen
    // only when its "mode" parameter repeats the window's current mode.
    if (mode == 1 && URLHelper::fetchGETParameterFromUrl(mainFrameURL, "mode") == window_.currentMode())
        sendLoginEvent(std::nullopt, "Viewed");
}

void KXWebMusicHandOver::windowWillClose() {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    stopFlow();
    // Replacing the token makes the weak pointers of running sign-ins expire. A fresh token, not
    // an empty one, is stored so that sign-ins started after the window opens again can still
    // report.
    alive_ = std::make_shared<bool>(true);  // a sign-in still running reports to nobody
}

// ---- State ----

const std::shared_ptr<KXMusicContext>& KXWebMusicHandOver::context() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    return context_;
}

void KXWebMusicHandOver::setContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    // Only the member changes: a flow that is already running is neither stopped nor made anew for
    // the new context.
    context_ = std::move(context);
}

const std::shared_ptr<KXMusicFlowController>& KXWebMusicHandOver::flowController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    return flowController_;
}

bool KXWebMusicHandOver::holdsCredentials() const {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    return credentials_.has_value();
}

void KXWebMusicHandOver::setLoginEventSink(LoginEventSink sink) {
    VELMORA_ASSERT_MAIN_THREAD("KXWebMusicHandOver");
    loginEventSink_ = std::move(sink);
}
