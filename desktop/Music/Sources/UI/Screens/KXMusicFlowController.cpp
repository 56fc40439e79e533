/*
 * Runs the music window as a chain of pages inside one container view. startWithDelegate() lets
 * the page rule pick the first page from the context's state; after that a page asks for its
 * successor through switchFromPageToPage(). showPage() first exchanges the page object, which
 * closes the old page and opens the new one, and then exchanges their views. The back button, a
 * log-out and stop() meet in stopWithResult(), which takes everything down before the owner hears
 * of it. Since pages and the owner may drop the flow from inside a call, the longer steps hold a
 * reference to it.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"

#include <algorithm>

#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Backend.h"

std::shared_ptr<KXMusicFlowController> KXMusicFlowController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    return std::shared_ptr<KXMusicFlowController>(new KXMusicFlowController(std::move(context)));
}

KXMusicFlowController::KXMusicFlowController(std::shared_ptr<KXMusicContext> context)
    : context_(std::move(context)), view_(platform::ui::Backend::current().createColorView()), viewAsView_(view_) {
    // Every page is shown at one size, the window's, never below the largest page's design.
    view_->setMinimumSize(platform::ui::Size{kPageWidth, kPageHeight});
    // The callback can use a bare this because the watch is a member. It is declared after view_,
    // so it is also destroyed before the view it watches.
    geometryWatch_ = platform::ui::Backend::current().watchViewGeometry(*view_, [this] { placePageView(); });
}

KXMusicFlowController::~KXMusicFlowController() {
    owner_ = nullptr;  // never called back from here
    stop();
}

const std::shared_ptr<platform::ui::View>& KXMusicFlowController::view() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    return viewAsView_;
}

// ---- The page rule ----

std::shared_ptr<KXMusicFlowPage> KXMusicFlowController::pageForContext(const std::shared_ptr<KXMusicContext>& context,
                                                                       KXMusicRefreshType pending) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    if (!context) return nullptr;
    // The connection is tested first, so an unconnected watch gives the connecting page even when
    // the first run is still to come. That page applies this rule again once connected and then
    // gets the first-run page.
    if (!context->deviceManager().isConnected()) return KXMusicFlowPageInitialConnection::pageWithContext(context);
    if (!context->settings().isOnboardingFlowShown()) return KXMusicFlowPageOnboarding::pageWithContext(context);
    return KXMusicFlowPageMain::pageWithContext(context, pending);
}

// ---- Start and end ----

void KXMusicFlowController::startWithDelegate(KXMusicFlowControllerDelegate* owner) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    owner_ = owner;
    running_ = true;
    if (!context_) return;
    // The page is chosen only after these two steps, so the rule reads the connection state as
    // they leave it.
    context_->settings().resetConnectionOptions();
    context_->rebindDevice();
    // A second start without a stop in between must not register the listener twice.
    if (!registered_) {
        context_->loginManager().registerListener(this);
        registered_ = true;
    }
    showPage(pageForContext(context_, KXMusicRefreshTypeFull));
}

void KXMusicFlowController::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    owner_ = nullptr;
    stopWithResult(KXMusicFlowResultStopped);
}

void KXMusicFlowController::stopWithResult(KXMusicFlowResult result) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    const auto self = weak_from_this().lock();  // none from the destructor; else the owner may drop the flow
    // Cleared before the teardown, so a back press or a posted log-out that arrives during it does
    // nothing.
    running_ = false;
    unregister();
    if (currentPage_)
        if (const auto pageView = currentPage_->view()) view_->removeSubview(*pageView->platformView());
    // This is only an address for comparison. It is cleared before the page is released, so a
    // later view at the same address is not taken for one already placed.
    placedView_ = nullptr;
    setCurrentPage(nullptr);
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(parentWindow().get());
    // The exchange empties owner_ before the call, so a stop made from inside the callback cannot
    // report a second time.
    if (KXMusicFlowControllerDelegate* owner = std::exchange(owner_, nullptr))
        owner->musicFlowControllerDidFinishWithResult(*this, result);
}

void KXMusicFlowController::unregister() {
    if (registered_ && context_) context_->loginManager().unregisterListener(this);
    registered_ = false;
}

void KXMusicFlowController::backButtonPressed(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    if (running_) stopWithResult(KXMusicFlowResultStopped);
}

std::string KXMusicFlowController::backButtonTitle() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    return owner_ ? owner_->backButtonTitleForMusicFlowController(*this) : std::string();
}

void KXMusicFlowController::musicLoginManagerDidLogout(KXMusicLoginManager&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    // The login manager may tell this on any thread: the owner hears on the main loop.
    std::weak_ptr<KXMusicFlowController> weak = weak_from_this();
    // The post holds no strong reference and reads running_ only when it runs, so a flow dropped
    // or stopped by then ignores the log-out.
    platform::EventLoop::main().post([weak] {
        if (auto self = weak.lock(); self && self->running_) self->stopWithResult(KXMusicFlowResultLoggedOut);
    });
}

void KXMusicFlowController::setParentWindow(const std::shared_ptr<platform::ui::Window>& window) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    parentWindow_ = window;
    if (currentPage_) currentPage_->setParentWindow(window);
}

// ---- Pages ----

std::shared_ptr<KXButtonActionWithTitle> KXMusicFlowController::backButtonActionForPage(KXMusicFlowPage& page) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    // setCurrentPage() stores the page before opening it, so a page asking for its action while it
    // opens already passes this test.
    if (&page != currentPage_.get()) return nullptr;
    return KXButtonActionWithTitle::actionWithTarget(std::static_pointer_cast<KXActionTarget>(shared_from_this()),
                                                     &KXMusicFlowController::backButtonPressed, backButtonTitle());
}

void KXMusicFlowController::switchFromPageToPage(KXMusicFlowPage& from, std::shared_ptr<KXMusicFlowPage> to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    if (!to || to.get() == &from || &from != currentPage_.get()) return;
    showPage(to);
}

void KXMusicFlowController::showPage(const std::shared_ptr<KXMusicFlowPage>& page) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowController");
    if (!page || page == currentPage_) return;
    const auto self = shared_from_this();
    // The old view stays alive for the whole step.
    const auto oldView = currentPage_ ? currentPage_->view() : nullptr;
    // The old view had to be fetched before this call: close() releases the old page's controller,
    // and its view() gives none from then on.
    setCurrentPage(page);
    if (oldView) view_->removeSubview(*oldView->platformView());
    placedView_ = nullptr;
    placePageView();
}

void KXMusicFlowController::setCurrentPage(std::shared_ptr<KXMusicFlowPage> page) {
    if (page == currentPage_) return;
    // currentPage_ is empty while the old page closes, so a request or a layout arriving in that
    // time finds no page to act on.
    if (auto old = std::exchange(currentPage_, nullptr)) {
        old->close();
        old.reset();
    }
    currentPage_ = std::move(page);
    if (!currentPage_) return;
    // The window is handed over before opening, so the page knows it when its controller starts.
    currentPage_->setParentWindow(parentWindow());
    currentPage_->openWithDelegate(this);
}

// The current page's view over all of the flow's view.
void KXMusicFlowController::placePageView() {
    const auto pageView = currentPage_ ? currentPage_->view() : nullptr;
    if (!pageView) return;
    // Each side is raised to the page size on its own: a shown size of 1000 by 600 gives a frame
    // of 1000 by 640.
    platform::ui::Rect frame{0, 0, kPageWidth, kPageHeight};  // until the flow's view is shown
    if (const auto shown = KXMusicPageLayout::shownSize(*view_))
        frame = {0, 0, std::max(kPageWidth, int(shown->width)), std::max(kPageHeight, int(shown->height))};
    if (placedView_ == pageView.get() && placedFrame_ == frame) return;  // a re-layout of its own
    placedView_ = pageView.get();
    placedFrame_ = frame;
    pageView->setFrame(frame);
    view_->addSubview(pageView->platformView(), frame);
}
