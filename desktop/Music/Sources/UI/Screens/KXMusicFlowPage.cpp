/*
 * Puts page controllers behind one interface, so that the flow can open, close and exchange them
 * alike. Opening hands the controller its back button and action and then starts it; closing cuts
 * the delegate first and then releases controller and context. The three page kinds add what they
 * listen to: the first-run page hears its controller's end, the connecting page hears the device
 * manager, and both answer by building the next page and passing it to switchTo(). An emptied
 * controller or context marks a closed page, which is why the methods test for them.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowPage.h"

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicInitialConnectionViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicViewController.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "platform/base/MainThreadChecker.h"

// ---- The page ----

KXMusicFlowPage::KXMusicFlowPage(std::shared_ptr<KXMusicPageController> controller,
                                 std::shared_ptr<KXMusicContext> context)
    : controller_(std::move(controller)), context_(std::move(context)) {}

std::shared_ptr<KXBaseView> KXMusicFlowPage::view() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPage");
    return controller_ ? controller_->view() : nullptr;
}

// Pages whose view has no back button of its own get the music one at the top left.
void KXMusicFlowPage::provideBackButton() {
    const auto pageView = controller_->view();
    if (controller_->backButton() || !pageView) return;
    auto button = KXMusicBackButton::create(true);
    button->setFrame(kBackButtonFrame);
    // The controller learns of the button only when the view has accepted it, so it never refers
    // to one that is not shown.
    if (pageView->addSubview(button)) controller_->setBackButton(button);
}

void KXMusicFlowPage::openWithDelegate(KXMusicFlowPageDelegate* delegate) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPage");
    delegate_ = delegate;
    if (!controller_) return;
    provideBackButton();
    // The order matters: the button exists before its action arrives, and both are in place when
    // the controller opens. Without a delegate the action is none.
    controller_->setBackButtonAction(delegate_ ? delegate_->backButtonActionForPage(*this) : nullptr);
    controller_->open();
}

void KXMusicFlowPage::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPage");
    // The delegate goes first, so nothing the controller reports while closing can ask the flow
    // for a switch.
    delegate_ = nullptr;
    // A page is normally closed twice, by the flow and again by the deleter from makeFlowPage().
    // The exchange leaves controller_ empty before the controller is closed, so the second call,
    // or a nested one, finds nothing to do.
    if (const auto controller = std::exchange(controller_, nullptr)) controller->close();
    context_.reset();
}

void KXMusicFlowPage::switchTo(std::shared_ptr<KXMusicFlowPage> next) {
    const auto self = shared_from_this();  // the delegate may drop this page
    // Without a delegate, or when the flow refuses the switch, NEXT is simply released, and its
    // deleter closes it unopened.
    if (delegate_) delegate_->switchFromPageToPage(*this, std::move(next));
}

void KXMusicFlowPage::record(const std::string& view, const std::string& element) const {
    // The user id comes from the context's login manager, so a closed page records nothing.
    if (!context_) return;
    KXMusicAnalytics::record(view, element, kKXAnalyticsAction_Viewed,
                             KXMusicAnalytics::userIdOf(&context_->loginManager()));
}

// ---- The main page ----

std::shared_ptr<KXMusicFlowPageMain> KXMusicFlowPageMain::pageWithContext(std::shared_ptr<KXMusicContext> context,
                                                                          KXMusicRefreshType pendingRefreshType) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageMain");
    // The deleter that makeFlowPage() attaches calls close() while the object is still whole, so
    // the overrides of derived pages run. A page constructed directly would lack that.
    return makeFlowPage<KXMusicFlowPageMain>(std::move(context), pendingRefreshType);
}

// The context is copied for both arguments and not moved: their order of evaluation is not fixed,
// so a move could leave the controller without one.
KXMusicFlowPageMain::KXMusicFlowPageMain(std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType)
    : KXMusicFlowPage(KXMusicViewController::newInstanceWithContext(context, pendingRefreshType), context) {}

// The cast holds because the constructor above puts in no other kind of controller. After close()
// the result is none, so callers test it.
std::shared_ptr<KXMusicViewController> KXMusicFlowPageMain::mainController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageMain");
    return std::static_pointer_cast<KXMusicViewController>(controller());
}

void KXMusicFlowPageMain::openWithDelegate(KXMusicFlowPageDelegate* delegate) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageMain");
    KXMusicFlowPage::openWithDelegate(delegate);
    record("Playlist List View", "Playlist List Container");
}

void KXMusicFlowPageMain::setParentWindow(const std::shared_ptr<platform::ui::Window>& window) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageMain");
    if (const auto controller = mainController()) controller->setParentWindow(window);
}

// ---- The first-run page ----

std::shared_ptr<KXMusicFlowPageOnboarding> KXMusicFlowPageOnboarding::pageWithContext(
    std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageOnboarding");
    return makeFlowPage<KXMusicFlowPageOnboarding>(std::move(context));
}

KXMusicFlowPageOnboarding::KXMusicFlowPageOnboarding(std::shared_ptr<KXMusicContext> context)
    : KXMusicFlowPage(KXMusicOnboardingViewController::newInstanceWithContext(context), context) {}

std::shared_ptr<KXMusicOnboardingViewController> KXMusicFlowPageOnboarding::onboardingController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageOnboarding");
    return std::static_pointer_cast<KXMusicOnboardingViewController>(controller());
}

void KXMusicFlowPageOnboarding::openWithDelegate(KXMusicFlowPageDelegate* delegate) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageOnboarding");
    // Set before the controller opens, so an end reported during opening is not lost.
    if (const auto controller = onboardingController()) controller->setDelegate(this);
    KXMusicFlowPage::openWithDelegate(delegate);
}

void KXMusicFlowPageOnboarding::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageOnboarding");
    // This must come before the base close(), which releases the controller and would leave no way
    // to reach it. In the second close by the deleter the controller is none already.
    if (const auto controller = onboardingController()) controller->setDelegate(nullptr);
    KXMusicFlowPage::close();
}

void KXMusicFlowPageOnboarding::musicOnboardingFlowDidFinishWithResult(KXMusicOnboardingViewController& sender,
                                                                       KXMusicOnboardingResult result) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageOnboarding");
    const auto controller = onboardingController();  // the switch releases it
    // A report from another controller, or one that comes after this page was closed, is ignored.
    if (controller.get() != &sender || !context()) return;
    // Stored before the switch, so the page rule passes over the first run from now on, even if
    // the flow ignores the request.
    context()->settings().setIsOnboardingFlowShown(true);
    const KXMusicRefreshType refresh =
        result == KXMusicOnboardingResultSkippedBeforeScan ? KXMusicRefreshTypeLocal : KXMusicRefreshTypeNone;
    switchTo(KXMusicFlowPageMain::pageWithContext(context(), refresh));
}

// ---- The connecting page ----

std::shared_ptr<KXMusicFlowPageInitialConnection> KXMusicFlowPageInitialConnection::pageWithContext(
    std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageInitialConnection");
    return makeFlowPage<KXMusicFlowPageInitialConnection>(std::move(context));
}

KXMusicFlowPageInitialConnection::KXMusicFlowPageInitialConnection(std::shared_ptr<KXMusicContext> context)
    : KXMusicFlowPage(KXMusicInitialConnectionViewController::newInstanceWithContext(context), context) {}

std::shared_ptr<KXMusicInitialConnectionViewController> KXMusicFlowPageInitialConnection::connectionController() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageInitialConnection");
    return std::static_pointer_cast<KXMusicInitialConnectionViewController>(controller());
}

void KXMusicFlowPageInitialConnection::setParentWindow(const std::shared_ptr<platform::ui::Window>& window) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageInitialConnection");
    if (const auto controller = connectionController()) controller->setParentWindow(window);
}

void KXMusicFlowPageInitialConnection::openWithDelegate(KXMusicFlowPageDelegate* delegate) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageInitialConnection");
    KXMusicFlowPage::openWithDelegate(delegate);
    // The base call may have led to this page being closed, which empties the context; then no
    // listener may be left behind.
    if (!context()) return;
    deviceManager_ = &context()->deviceManager();
    deviceManager_->registerListener(this);
    record("Media Management Connecting", std::string());
}

void KXMusicFlowPageInitialConnection::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageInitialConnection");
    // Unregistering comes before the base close() lets go of the context that the manager was
    // obtained from. The pointer is then cleared, so a repeated close does not unregister again.
    if (deviceManager_) deviceManager_->unregisterListener(this);
    deviceManager_ = nullptr;
    KXMusicFlowPage::close();
}

void KXMusicFlowPageInitialConnection::musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager,
                                                                                   Music::ConnectionStatus,
                                                                                   Music::ConnectionStatus) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicFlowPageInitialConnection");
    // Changes that leave the watch unconnected are passed over here; the page's controller deals
    // with those by trying again.
    if (&manager != deviceManager_ || !manager.isConnected() || !context()) return;
    // The next page is built while this one still has its context, as the switch will empty it.
    // Being connected, the rule gives the first-run page or the main page, never this kind again.
    switchTo(KXMusicFlowController::pageForContext(context(), KXMusicRefreshTypeLocal));
}
