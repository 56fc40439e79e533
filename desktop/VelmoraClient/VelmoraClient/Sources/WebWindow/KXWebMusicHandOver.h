#pragma once
// The main window's music hand-over: the two sign-in page modes, the native
// sign-in form of "Login.html", the tokens a page hands over, the background
// sign-in that picks a music-capable watch, the sign-in screen's analytics
// events, and the music screens shown in place of the web view.
//
// Guarantees:
// - Main thread only; owned by its KXWebViewWindowController, which outlives
//   it. The music flow's delegate is the window controller.
// - Tokens handed over by a page are held only until the set-up's finish
//   takes them (or newer ones replace them); they are never logged and never
//   handed back to a page.
// - The sign-in's web API requests run off the main thread; the login itself
//   and every report run on the main loop. A result arriving after the
//   window closed (windowWillClose) is dropped.
// - While the music screens are shown, the "close" and "closeandgoto:"
//   commands are switched off.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Site/OAuth.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"

class KXMusicContext;
class KXWebViewWindowController;

class KXWebMusicHandOver {
public:
    // A sign-in screen's analytics event: element (none for the page view) and action.
    using LoginEventSink = std::function<void(const std::optional<std::string>& element, const std::string& action,
                                              const std::string& userId)>;

    explicit KXWebMusicHandOver(KXWebViewWindowController& owner) : owner_(owner) {}
    KXWebMusicHandOver(const KXWebMusicHandOver&) = delete;
    KXWebMusicHandOver& operator=(const KXWebMusicHandOver&) = delete;

    // The flow: its screens when a music-capable watch is signed in, else a sign-in page.
    void startFlow();
    void stopFlow();
    // Stops the flow without touching the window (its views are still whole).
    void stopFlowForTearDown();
    void flowDidFinish(KXMusicFlowController& controller, KXMusicFlowResult result);

    bool hasDeviceWithMusicSupport() const;
    // 1: the online sign-in page mode, 2: the local "Login.html", 0: no sign-in page.
    int loginMode() const;
    void finishSetup();
    // A page's "FinishMusicSetup": the background sign-in with held tokens, else finishSetup().
    void finishSetupForPage();
    // A page's "UpdateOAuthTokens": the current login is reset and TOKENS held.
    void takeTokens(Site::OAuth tokens);
    void startBackgroundSignIn();
    // The native form's text: "username=", "password=", "back=" parts joined by "&".
    void processNativeActionWithParams(const std::string& params);

    void sendLoginEvent(const std::optional<std::string>& element, const std::string& action);
    void pageDidFinishLoad(const std::string& mainFrameURL);
    // The window closed: a sign-in still running reports to nobody.
    void windowWillClose();

    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    void setContext(std::shared_ptr<KXMusicContext> context) { context_ = std::move(context); }
    const std::shared_ptr<KXMusicFlowController>& flowController() const { return flowController_; }
    bool holdsCredentials() const { return credentials_.has_value(); }
    void setLoginEventSink(LoginEventSink sink) { loginEventSink_ = std::move(sink); }

private:
    KXWebViewWindowController& owner_;
    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<KXMusicFlowController> flowController_;
    std::optional<Site::OAuth> credentials_;
    LoginEventSink loginEventSink_;
    // Tells late sign-in replies that the window has closed.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
