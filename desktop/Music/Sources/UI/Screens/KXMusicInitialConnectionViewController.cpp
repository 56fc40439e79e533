/*
 * Shows the connecting screen and keeps trying to reach the watch for as long as it is open.
 * makeView() builds a fixed design and viewDidLoad() wires its buttons and the troubleshooting
 * screens. pageDidOpen() then starts the device listener, a delayed first attempt and the help
 * timer, and pageDidClose() takes them back. Device and status reports only restart the attempts
 * here; moving on after a connection is left to the flow page around this controller. The help
 * button appears when its timer fires, and a click on it lays the troubleshooting pages over most
 * of the design.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicInitialConnectionViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFirstScreenViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFourthScreenViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingSecondScreenViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingThirdScreenViewController.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

constexpr const char* kTag = "KXMusicInitialConnectionViewController";
constexpr const char* kConnectingView = "Media Management Connecting";
// The order counts: it is the order of the pages, and both lookups at the end of the class pair
// each entry with the screen at the same position. A new entry needs a screen in both of their
// arrays.
const char* const kIdentifiers[] = {"firstScreen", "secondScreen", "thirdScreen", "fourthScreen"};

// The ids must match those that makeView() looks up. The texts and titles are also what it passes
// to platform::localized(), so rewording one here changes what is looked up. Frames are in a
// design 780 wide; the help button, for example, is centred in it, as 315 + 150 / 2 = 390.
const char* const kDescription = R"(
<view class="KXColoredView" id="root" frame="0 0 780 560" __backgroundClr="#FFFFFF">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="heading" frame="0 262 780 32" textColor="#2D2E32"
        text="Connecting to Your Watch" __proximaStyle="Semibold" __proximaSize="24"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="hint" frame="0 304 780 22" textColor="#636B70"
        text="Keep your watch close by and on the same Wi-Fi network as this computer." __proximaSize="15"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="activity" frame="0 478 780 24" textColor="#2D2E32"
        text="Looking for your watch…" __proximaSize="15"/>
  <view class="KXButton" cell="KXRoundedButtonCell" id="help" frame="315 512 150 34" title="Get Help"
        __proximaStyle="Semibold" __proximaSize="14"/>
  <view class="KXButton" cell="KXProximaButtonCell" id="settings" frame="660 512 100 34" title="Settings" bordered="NO"
        __noFocusRing="YES" __proximaSize="14"/>
</view>)";

// Centred in the design like the help button, 374 + 32 / 2 = 390, and ending at 468, ten above the
// activity line.
constexpr platform::ui::Rect kSpinnerFrame{374, 436, 32, 32};
// The header's band (the flow's back button, the title) that nothing covers.
constexpr int kHeaderHeight = 50;
// Also centred, 330 + 120 / 2 = 390. Its sides equal those of the drawn picture, and it ends at
// 230, above the heading that starts at 262.
constexpr platform::ui::Rect kWatchFrame{330, 110, 120, 120};

// A ring in turquoise: the watch the page looks for.
platform::ui::Picture watchPicture() {
    // The outer radius with its soft edge reaches 56.5 from the centre, which stays inside the
    // half side of 60, so the ring is not cut off.
    constexpr int kSide = 120;
    constexpr double kOuter = 56, kInner = 46;
    platform::ui::Picture picture{kSide, kSide, std::vector<uint8_t>(kSide * kSide * 4, 0)};
    const auto color = KXMusicTheme::defaultTheme().turquoiseMarkColor();
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The distance is measured from the middle of the pixel, hence the added 0.5. Columns
            // 59 and 60 then lie 0.5 to either side of the centre and the ring comes out
            // symmetrical.
            const double d = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
            // The smaller distance to the two edges gives the opacity, so each edge fades over one
            // pixel. At d = 51 both terms are 5.5, clamped to 1; at d = 56 the outer term gives
            // 0.5; at d = 40 the inner one gives -5.5, clamped to 0.
            const double coverage = std::clamp(std::min(kOuter + 0.5 - d, d - kInner + 0.5), 0.0, 1.0);
            // Rows follow one another with four bytes to a pixel: x = 2, y = 1 starts at byte (120
            // + 2) * 4 = 488.
            uint8_t* pixel = &picture.rgba[(static_cast<size_t>(y) * kSide + x) * 4];
            // The colour is written in full to transparent pixels too; the alpha byte alone
            // carries the shape.
            pixel[0] = static_cast<uint8_t>(color.red * 255);
            pixel[1] = static_cast<uint8_t>(color.green * 255);
            pixel[2] = static_cast<uint8_t>(color.blue * 255);
            pixel[3] = static_cast<uint8_t>(coverage * 255);
        }
    return picture;
}

// One maker serves the whole program. As a local static it is made on first use, so it does not
// depend on the order in which other globals are set up.
KXMusicInitialConnectionViewController::SettingsMenuMaker& settingsMenuMaker() {
    static KXMusicInitialConnectionViewController::SettingsMenuMaker maker;
    return maker;
}

// The program's own settings menu, unless another maker was set.
KXMusicInitialConnectionViewController::SettingsMenu makeSettingsMenu(
    const std::shared_ptr<KXMusicContext>& context, const std::shared_ptr<platform::ui::Window>& window) {
    if (settingsMenuMaker()) return settingsMenuMaker()(context, window);
    return {KXMusicSettingsPopoverViewController::newInstanceWithContext(context, window),
            KXMusicSettingsPopoverViewController::popoverSettings()};
}

}  // namespace

std::shared_ptr<KXMusicInitialConnectionViewController> KXMusicInitialConnectionViewController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return newInstanceWithContext(std::move(context), Timing());
}

std::shared_ptr<KXMusicInitialConnectionViewController> KXMusicInitialConnectionViewController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context, Timing timing) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return makePage<KXMusicInitialConnectionViewController>(std::move(context), timing);
}

// The maker is read at each click on Settings, so a new one counts from the next menu on. An empty
// one brings back the program's own menu.
void KXMusicInitialConnectionViewController::setSettingsMenuMaker(SettingsMenuMaker maker) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    settingsMenuMaker() = std::move(maker);
}

// CONTEXT must be set, as opening, closing and recording use it without a test; the flow's page
// rule makes no page without one.
KXMusicInitialConnectionViewController::KXMusicInitialConnectionViewController(std::shared_ptr<KXMusicContext> context,
                                                                               Timing timing)
    : context_(std::move(context)), timing_(timing) {}

// The buttons and the page container may still be held elsewhere, so their ways back to this
// object are cut first. They are none if the view was never loaded. Closing has to happen here,
// while this class's own part still exists, because virtual calls made from a base destructor
// would no longer reach it.
KXMusicInitialConnectionViewController::~KXMusicInitialConnectionViewController() {
    if (helpButton_) helpButton_->resetAction();
    if (pageController_) pageController_->setDelegate(nullptr);
    close();
}

std::shared_ptr<KXMusicInitialConnectionViewController> KXMusicInitialConnectionViewController::self() {
    return std::static_pointer_cast<KXMusicInitialConnectionViewController>(shared_from_this());
}

// ---- The view ----

std::shared_ptr<KXBaseView> KXMusicInitialConnectionViewController::makeView() {
    auto tree = KXMusicPageLayout::builtInTree(kDescription, kTag, "page");
    for (const char* id : {"heading", "hint", "activity"}) {
        auto field = tree.viewWithId<KXTextField>(id);
        // The translation is put in before centring, so that the line is centred with the text
        // that will be shown.
        field->setStringValue(platform::localized(field->stringValue()));
        KXMusicPageLayout::centreHorizontally(*field, kWidth);
    }
    headingLabel_ = tree.viewWithId<KXTextField>("heading");
    hintLabel_ = tree.viewWithId<KXTextField>("hint");
    activityLabel_ = tree.viewWithId<KXTextField>("activity");
    helpButton_ = tree.viewWithId<KXButton>("help");
    settingsButton_ = tree.viewWithId<KXButton>("settings");
    for (auto* button : {helpButton_.get(), settingsButton_.get()})
        button->setTitle(platform::localized(button->title()));
    // The spinner and the picture are not part of the description. The installed back end makes
    // them, and they join the root by hand, with frames in the same design coordinates.
    auto& backend = platform::ui::Backend::current();
    progressIndicator_ = KXHostedView<platform::ui::ProgressIndicator>::create(backend.createProgressIndicator());
    progressIndicator_->view().setStyle(platform::ui::ProgressStyle::Spinner);
    progressIndicator_->setFrame(kSpinnerFrame);
    activityIndicatorImageView_ = KXHostedView<platform::ui::ImageView>::create(backend.createImageView());
    activityIndicatorImageView_->view().setPicture(watchPicture());
    activityIndicatorImageView_->setFrame(kWatchFrame);
    tree.root->addSubview(progressIndicator_);
    tree.root->addSubview(activityIndicatorImageView_);
    // block_ is the fixed design, while the view returned is the page around it. layOutForSize()
    // can therefore move the design as a whole when the page's size changes.
    block_ = tree.root;
    return KXMusicPageLayout::pageAroundBlock(block_);
}

// The design stays whole and centred; the troubleshooting pages keep their place in it.
void KXMusicInitialConnectionViewController::layOutForSize(platform::ui::Size size) {
    KXMusicPageLayout::placeBlock(*block_, size);
    // The loaded test keeps a mere layout from loading the troubleshooting pages. Until help is
    // asked for there is nothing to place.
    if (pageController_ && pageController_->isViewLoaded()) placeTroubleshootingPages();
}

void KXMusicInitialConnectionViewController::placeTroubleshootingPages() {
    // The pages are added to the page's view and not to the block, so the block's offset has to be
    // included: a block at 110, 40 puts them at 110, 90.
    const auto block = block_->frame();
    pageController_->view()->setFrame(
        {block.x, block.y + kHeaderHeight, KXPageViewController::kWidth, KXPageViewController::kHeight});
}

void KXMusicInitialConnectionViewController::viewDidLoad() {
    KXMusicPageController::viewDidLoad();
    KXMusicTurquoiseButtonStyle().applyToObject(helpButton_.get());
    KXSecondaryTextStyle().applyToObject(settingsButton_.get());
    // The page holds its buttons, so a strong target would close a circle of references and
    // neither side would be released.
    const std::weak_ptr<KXActionTarget> target = weak_from_this();
    settingsButton_->setTarget(target);
    settingsButton_->setAction(&KXMusicInitialConnectionViewController::onSettingsButtonClicked);
    progressIndicator_->view().startAnimation();
    // Stays hidden until schedulerDidFireTimer() shows it, so a quick connection never offers
    // help.
    helpButton_->setHidden(true);
    helpButton_->setTarget(target);
    helpButton_->setAction(&KXMusicInitialConnectionViewController::onMoreHelpClicked);

    // The container and its four screens are made along with the view, but the container's own
    // view is first asked for in onMoreHelpClicked().
    pageController_ = KXPageViewController::newInstance();
    pageController_->setDelegate(this);
    pageController_->setArrangedObjects({std::begin(kIdentifiers), std::end(kIdentifiers)});
    first_ = KXMusicTroubleshootingFirstScreenViewController::newInstanceWithContext(context_);
    second_ = KXMusicTroubleshootingSecondScreenViewController::newInstanceWithContext(context_);
    third_ = KXMusicTroubleshootingThirdScreenViewController::newInstanceWithContext(context_);
    fourth_ = KXMusicTroubleshootingFourthScreenViewController::newInstanceWithContext(context_);
}

// ---- Open and close ----

void KXMusicInitialConnectionViewController::pageDidOpen() {
    context_->deviceManager().registerListener(this);
    // The controller is made here but not started. The timer below starts it, unless a change of
    // device or a disconnection does so earlier.
    autoConnection_ =
        KXDeviceAutoConnectionController::controllerWithDeviceManager(context_->deviceManager(), timing_.retryTimeout);
    const std::weak_ptr<KXViewController> weak = weak_from_this();
    // A negative delay counts as none: -1 becomes 0. The callback holds the page weakly, so a
    // waiting timer does not keep it alive, and startAutoConnection() does nothing if the attempts
    // have begun by then.
    firstAttemptTimer_.startWithTimeInterval(std::max(0.0, timing_.firstAttemptDelay), false, [weak] {
        if (auto page = weak.lock()) static_cast<KXMusicInitialConnectionViewController&>(*page).startAutoConnection();
    });
    startTroubleshootingHelpTimer();
}

void KXMusicInitialConnectionViewController::pageDidClose() {
    // The timers stop first, so neither can start something in a page that is being taken down.
    firstAttemptTimer_.stop();
    stopTroubleshootingHelpTimer();
    // The listener has to go before the attempts are stopped. Otherwise a disconnection reported
    // while stopping would reach startAutoConnection() and start them again.
    context_->deviceManager().unregisterListener(this);
    stopAutoConnection();
    closeSettingsMenu();
}

void KXMusicInitialConnectionViewController::stopAutoConnection() {
    // None when the page was never opened or is already closed, which makes a repeated close
    // harmless.
    if (!autoConnection_) return;
    autoConnection_->setDelegate(nullptr);
    autoConnection_->stop();
    autoConnection_.reset();
}

void KXMusicInitialConnectionViewController::closeSettingsMenu() {
    if (!settingsMenuPopover_) return;
    // Moved out of the member first, so the page counts as having no menu while the popover
    // detaches, and the local reference keeps it alive until detach() has returned. With its
    // delegate cleared it does not report back here.
    auto popover = std::move(settingsMenuPopover_);
    popover->setDelegate(nullptr);
    popover->detach();
}

// ---- Connection ----

void KXMusicInitialConnectionViewController::startAutoConnection() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // The timer, a change of device and a disconnection all lead here, in no fixed order. The test
    // lets the first one start the attempts and the others pass, and it turns away calls when the
    // page is not open.
    if (!autoConnection_ || autoConnection_->isStarted()) return;
    autoConnection_->startIfNeeded();
    autoConnection_->connectNow();
}

void KXMusicInitialConnectionViewController::musicDeviceManagerDidChangeDevice(KXMusicDeviceManager&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // Stopped first because startAutoConnection() leaves a running controller alone; without this
    // the attempts would not begin afresh for the new device.
    if (autoConnection_) autoConnection_->stop();
    startAutoConnection();
}

void KXMusicInitialConnectionViewController::musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager&,
                                                                                         Music::ConnectionStatus,
                                                                                         Music::ConnectionStatus to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // Other states need nothing here: while attempts are under way the controller carries on by
    // itself, and a finished connection is the flow page's concern.
    if (to.state_ == Music::ConnectionStatus::STATE_DISCONNECTED) startAutoConnection();
}

// ---- Help ----

void KXMusicInitialConnectionViewController::startTroubleshootingHelpTimer() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // Each opening gets a scheduler of its own, so the help delay counts anew from that moment.
    helpTimer_ = std::make_unique<KXTimerScheduler>();
    // This pointer shares ownership with the page but points at its scheduler delegate part, so no
    // second reference count arises for the same object.
    helpTimer_->setDelegate(
        std::shared_ptr<KXTimerSchedulerDelegate>(self(), static_cast<KXTimerSchedulerDelegate*>(this)));
    if (!helpTimer_->isActive()) helpTimer_->startWithTimeInterval(timing_.helpDelay, false);
}

void KXMusicInitialConnectionViewController::stopTroubleshootingHelpTimer() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    if (!helpTimer_) return;
    // The delegate is cleared before stopping, so a firing already under way no longer reaches the
    // page.
    helpTimer_->setDelegate({});
    helpTimer_->stop();
    helpTimer_.reset();
}

void KXMusicInitialConnectionViewController::schedulerDidFireTimer(KXTimerScheduler& scheduler) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // Only the current scheduler counts. Once the timer was stopped helpTimer_ is none and no
    // scheduler can match it.
    if (&scheduler == helpTimer_.get()) helpButton_->setHidden(false);
}

void KXMusicInitialConnectionViewController::onMoreHelpClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // Below the header, so that the flow's back button stays in reach.
    placeTroubleshootingPages();
    // Placing the pages has already loaded their view, so from now on layOutForSize() keeps them
    // in position as the window changes.
    view()->addSubview(pageController_->view());
    // What the pages cover is gone from sight, and from a screen reader's.
    for (KXBaseView* covered : std::initializer_list<KXBaseView*>{
             headingLabel_.get(), hintLabel_.get(), progressIndicator_.get(), activityIndicatorImageView_.get()})
        covered->setHidden(true);
    // The activity line is not among the hidden views: it goes on telling that the search
    // continues. The new text differs in length, hence the second centring.
    activityLabel_->setStringValue(platform::localized("Still trying to connect\u2026"));
    KXMusicPageLayout::centreHorizontally(*activityLabel_, kWidth);
}

// ---- Settings menu ----

void KXMusicInitialConnectionViewController::onSettingsButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // One menu at a time: a click while it is open opens nothing and is not recorded either.
    if (settingsMenuPopover_) return;
    record("Settings", kKXAnalyticsAction_Tapped);
    auto [menu, settings] = makeSettingsMenu(context_, parentWindow_);
    // A maker may give no menu. The member then stays empty, and the next click tries again.
    if (!menu) return;
    settingsMenuPopover_ = KXMusicPopover::create(std::move(menu));
    // The member and the delegate are set before attaching, so a detachment reported from within
    // attachToView() already finds its popover.
    settingsMenuPopover_->setDelegate(this);
    settingsMenuPopover_->attachToView(settingsButton_, {0, 0, 0, 0}, settings);
}

void KXMusicInitialConnectionViewController::popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView&) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // A popover that is no longer the current one must not clear the member of a newer menu.
    if (&popover != settingsMenuPopover_.get()) return;
    popover.setDelegate(nullptr);
    const auto keep = std::move(settingsMenuPopover_);  // released once this call has returned
}

// Records the tap and nothing more; ending the flow is the work of the action that the flow page
// handed over on opening.
void KXMusicInitialConnectionViewController::onBackButtonClicked() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    record("Back Button", kKXAnalyticsAction_Tapped);
}

void KXMusicInitialConnectionViewController::record(const std::string& element, const std::string& action) const {
    KXMusicAnalytics::record(kConnectingView, element, action, KXMusicAnalytics::userIdOf(&context_->loginManager()));
}

// ---- Troubleshooting container ----

std::shared_ptr<KXViewController> KXMusicInitialConnectionViewController::pageControllerViewControllerForIdentifier(
    KXPageViewController&, const std::string& identifier) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // Pairs by position with kIdentifiers, so "secondScreen" at index 1 gives second_. An unknown
    // identifier gives none.
    const std::shared_ptr<KXViewController> screens[] = {first_, second_, third_, fourth_};
    for (size_t i = 0; i < std::size(kIdentifiers); ++i)
        if (identifier == kIdentifiers[i]) return screens[i];
    return nullptr;
}

std::optional<std::string> KXMusicInitialConnectionViewController::pageControllerIdentifierForObject(
    KXPageViewController& controller, const KXViewController& object) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    // The way back from screen to identifier, answered for this page's own container only. Screens
    // are compared by address, and an object that is none of the four has no identifier.
    if (&controller != pageController_.get()) return std::nullopt;
    const KXViewController* screens[] = {first_.get(), second_.get(), third_.get(), fourth_.get()};
    for (size_t i = 0; i < std::size(kIdentifiers); ++i)
        if (&object == screens[i]) return std::string(kIdentifiers[i]);
    return std::nullopt;
}

// ---- Outlets ----

KXTextField& KXMusicInitialConnectionViewController::headingLabel() {
    // The label exists only after makeView() has run, so the view is loaded before the pointer is
    // followed. The other outlets work the same way, and each may thus be the first call to build
    // the page.
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *headingLabel_;
}
KXTextField& KXMusicInitialConnectionViewController::hintLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *hintLabel_;
}
KXTextField& KXMusicInitialConnectionViewController::activityLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *activityLabel_;
}
// May well return a hidden button, as it is shown only after the help delay.
KXButton& KXMusicInitialConnectionViewController::helpButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *helpButton_;
}
KXButton& KXMusicInitialConnectionViewController::settingsButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *settingsButton_;
}
KXHostedView<platform::ui::ImageView>& KXMusicInitialConnectionViewController::activityIndicatorImageView() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *activityIndicatorImageView_;
}
// The spinner is hidden, but not stopped, once the troubleshooting pages cover it.
KXHostedView<platform::ui::ProgressIndicator>& KXMusicInitialConnectionViewController::progressIndicator() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
    return loadView(), *progressIndicator_;
}
