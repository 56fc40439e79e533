#pragma once
// The music window's flow: one view controller that the client's web window
// puts in place of its web view while it is in music mode. For now it holds
// the music context, shows one empty root view and ends when the music login
// manager reports a log-out or its owner stops it; the connecting, first-run
// and main music pages arrive with the music user interface.
//
// Guarantees:
// - Main thread only; made by the installed UI back end.
// - The owner (delegate) is not retained. musicFlowControllerDidFinishWithResult
//   is sent at most once per start, on the main loop, never inside stop():
//   stop() tells nobody (the owner has already dropped the flow).
// - The flow may be dropped inside its delegate call.

#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "platform/ui/View.h"

class KXMusicFlowController;

enum KXMusicFlowResult : int {
    KXMusicFlowResultStopped = 0,    // its back button, or the owner
    KXMusicFlowResultLoggedOut = 1,  // the music login manager logged out
};

class KXMusicFlowControllerDelegate {
public:
    virtual ~KXMusicFlowControllerDelegate() = default;
    virtual void musicFlowControllerDidFinishWithResult(KXMusicFlowController&, KXMusicFlowResult) {}
    virtual std::string backButtonTitleForMusicFlowController(KXMusicFlowController&) { return std::string(); }
};

class KXMusicFlowController : public std::enable_shared_from_this<KXMusicFlowController>,
                              public KXMusicLoginManagerListener {
public:
    static std::shared_ptr<KXMusicFlowController> newInstanceWithContext(std::shared_ptr<KXMusicContext> context);
    ~KXMusicFlowController() override;
    KXMusicFlowController(const KXMusicFlowController&) = delete;
    KXMusicFlowController& operator=(const KXMusicFlowController&) = delete;

    // Keeps OWNER (not retained), listens to the login manager and shows the first page.
    void startWithDelegate(KXMusicFlowControllerDelegate* owner);
    // Ends the flow with KXMusicFlowResultStopped, telling nobody.
    void stop();
    // The back button's action: ends the flow with KXMusicFlowResultStopped.
    void backButtonPressed();

    const std::shared_ptr<platform::ui::View>& view() const { return view_; }
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    bool isRunning() const { return running_; }
    std::string backButtonTitle();

    void musicLoginManagerDidLogout(KXMusicLoginManager&) override;

private:
    explicit KXMusicFlowController(std::shared_ptr<KXMusicContext> context);
    void finishWithResult(KXMusicFlowResult result);
    void unregister();

    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<platform::ui::View> view_;
    KXMusicFlowControllerDelegate* owner_ = nullptr;
    bool running_ = false;
    bool registered_ = false;
};
