/*
 * Builds the settings menu's view from a text description, fills in the user's name and wires two
 * buttons to their actions. makeView() finds the outlets and viewDidLoad() then styles and
 * connects them, while the outlet getters load the view on demand. Each action holds the
 * controller, closes the pop-over, records an event and only then opens the settings sheet or logs
 * out. Both events and label read the user from the login manager in the context, with empty text
 * standing in when there is none.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsPopoverViewController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"

#include <cstdlib>

#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicScreenTexts.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/KXColorUtils.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

namespace {

constexpr const char* kTag = "KXMusicSettingsPopoverViewController";

// Frames are x, y, width and height, with y growing downwards. The name's label ends at 10 + 38 =
// 48, above the separator at 56; the buttons start at 62 and 92, and the last ends at 120, 4 short
// of the menu's height. A further button needs a taller root.
const char* const kMenuDescription = R"(
<view class="KXView" id="root" frame="0 0 220 124">
  <view class="KXTextField" cell="KXTextFieldCell" id="userInfo" frame="14 10 192 38" wraps="YES"/>
  <view class="KXColoredView" id="separator" frame="0 56 220 1" __backgroundClr="#DADADA"/>
  <view class="KXButton" cell="KXButtonCell" id="advancedSettings" frame="14 62 192 28" title="Advanced Settings"
        bordered="NO" __noFocusRing="YES"/>
  <view class="KXButton" cell="KXButtonCell" id="logout" frame="14 92 192 28" title="Log Out" bordered="NO"
        __noFocusRing="YES"/>
</view>)";

}  // namespace

std::shared_ptr<KXMusicSettingsPopoverViewController> KXMusicSettingsPopoverViewController::newInstanceWithContext(
    KXMusicSettingsContext context, std::shared_ptr<platform::ui::Window> parentWindow) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    return std::make_shared<KXMusicSettingsPopoverViewController>(std::move(context), std::move(parentWindow));
}

KXMusicSettingsPopoverViewController::KXMusicSettingsPopoverViewController(
    KXMusicSettingsContext context, std::shared_ptr<platform::ui::Window> parentWindow)
    : context_(std::move(context)), parentWindow_(std::move(parentWindow)) {}

std::string KXMusicSettingsPopoverViewController::accessibilityTitle() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    return platform::localized("Settings");
}

KXMusicPopoverSettings KXMusicSettingsPopoverViewController::popoverSettings() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    return KXMusicPopoverSettings::settingsWithOrientation(
        KXMusicPopoverOrientationBelow, KXMusicPopoverArrowPositionRight, KXMusicPopoverBehaviourSemitransient,
        KXColorUtils::colorWithRGBValue(0xF5F5F5), KXColorUtils::colorWithRGBValue(0xC0C0C0), false, false);
}

std::string KXMusicSettingsPopoverViewController::userInfoText(const std::string& name) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    // The value takes the place of the %@ mark, so a translation has to keep that mark. An empty
    // name leaves the second line blank.
    return KXMusicScreenTexts::withValue(platform::localized("Logged in as\n%@"), name);
}

// ---- The view ----

std::shared_ptr<KXBaseView> KXMusicSettingsPopoverViewController::makeView() {
    auto tree = KXMusicPageLayout::builtInTree(kMenuDescription, kTag, "menu");
    // Done before the outlets are used, because viewDidLoad() takes each button's spoken name from
    // its title, which must already be translated.
    KXMusicScreenTexts::localizeTexts(tree);
    userInfoLabel_ = tree.viewWithId<KXTextField>("userInfo");
    advancedSettingsButton_ = tree.viewWithId<KXButton>("advancedSettings");
    logoutButton_ = tree.viewWithId<KXButton>("logout");
    return tree.root;
}

void KXMusicSettingsPopoverViewController::viewDidLoad() {
    // The controller owns the buttons, so a strong pointer back to it as their target would keep
    // both alive for good.
    const std::weak_ptr<KXActionTarget> self = weak_from_this();
    advancedSettingsButton_->setTarget(self);
    advancedSettingsButton_->setAction(&KXMusicSettingsPopoverViewController::onAdvancedSettingsButtonClicked);
    logoutButton_->setTarget(self);
    logoutButton_->setAction(&KXMusicSettingsPopoverViewController::onLogoutButtonClicked);
    // A screen reader meets a menu of menu items.
    view()->setAccessibility(spokenAs(platform::ui::AccessibleRole::Menu, platform::localized("Settings")));
    for (auto* button : {advancedSettingsButton_.get(), logoutButton_.get()}) {
        KXDarkTextStyle().applyToObject(button);
        button->cell().setAlignment(platform::ui::ButtonAlignment::Left);
        button->setAccessibility(spokenAs(platform::ui::AccessibleRole::MenuItem, button->title()));
    }
    KXSecondaryTextStyle().applyToObject(userInfoLabel_.get());
    const auto& login = context_.loginManager;
    // The name is read once, as the view loads; nothing here refreshes the label afterwards.
    userInfoLabel_->setStringValue(userInfoText(login ? login->userInfo().name : std::string()));
}

KXButton& KXMusicSettingsPopoverViewController::advancedSettingsButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    // The outlet is null until the view is loaded. The comma operator runs loadView() first and
    // then yields the button; the two getters below work the same way.
    return loadView(), *advancedSettingsButton_;
}
KXButton& KXMusicSettingsPopoverViewController::logoutButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    return loadView(), *logoutButton_;
}
KXTextField& KXMusicSettingsPopoverViewController::userInfoLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    return loadView(), *userInfoLabel_;
}

// ---- Events and actions ----

void KXMusicSettingsPopoverViewController::record(const std::optional<std::string>& element,
                                                  const std::string& action) const {
    const auto& login = context_.loginManager;
    // Read afresh for each event, so the id is that of the user logged in at this moment.
    const std::string userId = login ? login->userInfo().userId : std::string();
    // A sink replaces the shared analytics rather than adding to it: the event goes to one or the
    // other.
    if (analyticsSink_) return analyticsSink_(element, action, userId);
    KXAnalytics::sharedInstance().trackWithFeature(std::string(kKXAnalyticsFeature_Music),
                                                   std::string(kKXAnalyticsView_SettingsMenu), element, action,
                                                   std::nullopt, userId);
}

void KXMusicSettingsPopoverViewController::didChangePopover() {
    // With no pop-over set there is nothing on view, so only being placed in one counts as a
    // viewing.
    if (popover()) record(std::nullopt, kKXAnalyticsAction_Viewed);
}

void KXMusicSettingsPopoverViewController::onAdvancedSettingsButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    // Closing may release the pop-over's hold on this controller, perhaps the last one. This
    // pointer keeps the members read below valid until the method returns.
    const auto self = shared_from_this();
    closePopover();
    record(std::string("Advanced Settings"), kKXAnalyticsAction_Tapped);
    // Does nothing when the parent window is null, when the context has no settings or when that
    // window already shows the sheet.
    KXMusicSettingsWindowController::showMusicSettingsInWindow(parentWindow_.get(), context_);
}

void KXMusicSettingsPopoverViewController::onLogoutButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
    const auto self = shared_from_this();
    closePopover();
    // Has to come before the log-out, since record() asks the login manager for the user's id and
    // the event should carry the id of the user who is leaving.
    record(std::string("Log Out"), kKXAnalyticsAction_Tapped);
    if (context_.loginManager) context_.loginManager->logOutAndReset(true);
}
