#pragma once
// The main window's music hand-over: the two sign-in page modes, the native
// sign-in form of "Login.html", the tokens a page hands over, the background
// sign-in that picks a music-capable watch, the sign-in screen's analytics
// events, and the music screens shown in place of the web view.
//
// Guarantees:
// - Main thread only (checked at every entry in debug and test builds). The
//   window's side (KXWebMusicHandOverWindow) it is made with outlives it and
//   is the music flow's delegate, which hands the flow's end to flowDidFinish.
// - Tokens handed over by a page are held only until the set-up's finish
//   takes them (or newer ones replace them); they are never logged and never
//   handed back to a page.
// - The sign-in's web API requests run off the main thread; the login itself
//   and every report run on the main loop. A result arriving after the
//   window closed (windowWillClose) or after the hand-over went is dropped.
// - While the music screens are shown, the "close" and "closeandgoto:"
//   commands are switched off.
// - The window's page mode is the window's: the hand-over sets it only through
//   setCurrentMode, for its sign-in pages.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Site/OAuth.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"
#include "platform/ui/View.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

class KXMusicContext;

// What the music hand-over asks of the window it shows its pages and screens in.
class KXWebMusicHandOverWindow : public KXMusicFlowControllerDelegate {
public:
    // 1 while the window is open.
    virtual int state() const = 0;
    // The window's page mode (a sign-in page's mode among them), and the one way the hand-over sets it.
    virtual const std::optional<std::string>& currentMode() const = 0;
    virtual void setCurrentMode(std::optional<std::string> mode) = 0;
    virtual const std::shared_ptr<platform::ui::Window>& window() const = 0;
    virtual const std::shared_ptr<platform::ui::WebView>& webView() const = 0;
    // Shows VIEW (the music screens, or the web view again) as the window's content.
    virtual void setMainView(const std::shared_ptr<platform::ui::View>& view) = 0;
    virtual void showMainPage() = 0;
    virtual void showHTMLPageWithFilename(const std::string& filename) = 0;
    virtual void showMusicTrackerNotFoundPage() = 0;
    // KXWebNavigationCommands::kWindowModeWeb or kWindowModeMusic.
    virtual void openWindowWithMode(int mode) = 0;
    // The window's navigation commands (KXWebNavigationCommands::Command).
    virtual void enableCommand(int command) = 0;
    virtual void disableCommand(int command) = 0;
};

class KXWebMusicHandOver {
public:
    // A sign-in screen's analytics event: element (none for the page view) and action.
    using LoginEventSink = std::function<void(const std::optional<std::string>& element, const std::string& action,
                                              const std::string& userId)>;
    // The page mode of the local music sign-in page.
    static constexpr const char* kLoginModeEmbeddedUrl = "kKXMusicLoginMode_EmbeddedUrl";

    explicit KXWebMusicHandOver(KXWebMusicHandOverWindow& window) : window_(window) {}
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

    const std::shared_ptr<KXMusicContext>& context() const;
    void setContext(std::shared_ptr<KXMusicContext> context);
    const std::shared_ptr<KXMusicFlowController>& flowController() const;
    bool holdsCredentials() const;
    void setLoginEventSink(LoginEventSink sink);

private:
    KXWebMusicHandOverWindow& window_;
    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<KXMusicFlowController> flowController_;
    std::optional<Site::OAuth> credentials_;
    LoginEventSink loginEventSink_;
    // Tells late sign-in replies that the window has closed or the hand-over went.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
