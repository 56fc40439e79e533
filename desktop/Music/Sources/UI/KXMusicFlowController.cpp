/*
 * Carries the music flow from start to end: starting stores the owner and subscribes to the login
 * manager, and a back press or a log-out ends it through finishWithResult(), which tells the
 * owner. stop() takes the same state down silently.
 */
#include "desktop/Music/Sources/UI/KXMusicFlowController.h"

#include "platform/base/EventLoop.h"
#include "platform/ui/Backend.h"
#include "platform/ui/ColorView.h"

std::shared_ptr<KXMusicFlowController> KXMusicFlowController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context) {
    return std::shared_ptr<KXMusicFlowController>(new KXMusicFlowController(std::move(context)));
}

KXMusicFlowController::KXMusicFlowController(std::shared_ptr<KXMusicContext> context)
    : context_(std::move(context)), view_(platform::ui::Backend::current().createColorView()) {}

KXMusicFlowController::~KXMusicFlowController() { unregister(); }

void KXMusicFlowController::unregister() {
    // registered_ pairs each registration with one removal, so stop(), finishWithResult() and the
    // destructor may all call this in turn.
    if (registered_ && context_) context_->loginManager().unregisterListener(this);
    registered_ = false;
}

void KXMusicFlowController::startWithDelegate(KXMusicFlowControllerDelegate* owner) {
    owner_ = owner;
    running_ = true;
    if (context_ && !registered_) {
        context_->loginManager().registerListener(this);
        registered_ = true;
    }
}

void KXMusicFlowController::stop() {
    running_ = false;
    owner_ = nullptr;
    unregister();
}

void KXMusicFlowController::backButtonPressed() { finishWithResult(KXMusicFlowResultStopped); }

std::string KXMusicFlowController::backButtonTitle() {
    return owner_ ? owner_->backButtonTitleForMusicFlowController(*this) : std::string();
}

void KXMusicFlowController::musicLoginManagerDidLogout(KXMusicLoginManager&) {
    // The login manager may tell this on any thread: the owner hears on the main loop.
    std::weak_ptr<KXMusicFlowController> weak = weak_from_this();
    // The flow may be destroyed while the post waits, hence the weak pointer; if it was stopped
    // meanwhile, finishWithResult() finds running_ false and returns.
    platform::EventLoop::main().post([weak] {
        if (auto self = weak.lock()) self->finishWithResult(KXMusicFlowResultLoggedOut);
    });
}

void KXMusicFlowController::finishWithResult(KXMusicFlowResult result) {
    if (!running_) return;
    auto self = shared_from_this();  // the owner may drop the flow inside its call
    running_ = false;
    unregister();
    // The owner is copied and the state cleared before the call, so an owner that starts the flow
    // again inside it does not have its new state wiped afterwards.
    KXMusicFlowControllerDelegate* owner = owner_;
    owner_ = nullptr;
    if (owner) owner->musicFlowControllerDidFinishWithResult(*this, result);
}
