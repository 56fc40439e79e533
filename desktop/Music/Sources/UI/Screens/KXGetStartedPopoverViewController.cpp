/*
 * Builds and runs the content of a small hint pop-over: a title, a wrapped description and a close
 * button. The factory stores the models first, makeView() then creates the controls, and
 * viewDidLoad() fills in the texts, so it needs the labels that makeView() made. Both ways of
 * dismissing the hint record it as shown through the settings in the models, which may be absent.
 */
#include "desktop/Music/Sources/UI/Screens/KXGetStartedPopoverViewController.h"

#include "common/ClientCommon/Music/Engine/Tracker.h"
#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "desktop/Music/Sources/Settings/KXMusicSettings.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicScreenTexts.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Controls/KXFontHelper.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

std::shared_ptr<KXGetStartedPopoverViewController> KXGetStartedPopoverViewController::newInstanceWithModels(
    KXMusicScreenModels models) {
    VELMORA_ASSERT_MAIN_THREAD("KXGetStartedPopoverViewController");
    auto controller = std::make_shared<KXGetStartedPopoverViewController>();
    controller->models_ = std::move(models);
    return controller;
}

// The fixed frames fit the 260 by 96 view: the title ends at x 214, leaving 16 before the button
// at 230, and the description ends at 246, 14 short of the right edge.
std::shared_ptr<KXBaseView> KXGetStartedPopoverViewController::makeView() {
    auto view = KXView::create();
    view->setFrame({0, 0, 260, 96});
    titleLabel_ = makeMusicLabel(KXProximaFontStyleSemibold, 15);
    titleLabel_->setFrame({14, 12, 200, 22});
    descriptionLabel_ = makeMusicLabel(KXProximaFontStyleRegular, 12);
    descriptionLabel_->cell().setWraps(true);
    descriptionLabel_->setFrame({14, 38, 232, 48});
    KXDarkTextStyle().applyToObject(titleLabel_.get());
    KXSecondaryTextStyle().applyToObject(descriptionLabel_.get());
    closeButton_ = makeMusicImageButton("Close");
    closeButton_->setFrame({230, 10, 20, 20});
    // The controller owns the button, so a strong target would let the two keep each other alive.
    // weak_from_this() needs a shared_ptr owner, which newInstanceWithModels() provides.
    closeButton_->setTarget(weak_from_this());
    closeButton_->setAction(&KXGetStartedPopoverViewController::onCloseButtonClicked);
    closeButton_->setAccessibility(spokenAs(platform::ui::AccessibleRole::PushButton, platform::localized("Close Hint"),
                                            platform::localized("Escape closes the hint too")));
    // The list's type is spelled out because labels and button are different pointer types, from
    // which no common element type could be deduced.
    for (const auto& subview :
         std::initializer_list<std::shared_ptr<KXBaseView>>{titleLabel_, descriptionLabel_, closeButton_})
        view->addSubview(subview);
    return view;
}

void KXGetStartedPopoverViewController::viewDidLoad() {
    VELMORA_ASSERT_MAIN_THREAD("KXGetStartedPopoverViewController");
    titleLabel_->setStringValue(platform::localized("Let's Get Started"));
    // "watch" stays in the sentence when there is no login manager, no tracker or an empty version
    // text; otherwise the version text replaces it.
    std::string device = "watch";
    if (models_.loginManager)
        if (const auto tracker = models_.loginManager->musicTracker())
            if (!tracker->getInfo().data.version.empty()) device = tracker->getInfo().data.version;
    const std::string text = KXMusicScreenTexts::withValue(
        platform::localized("Check/uncheck playlists to transfer to %@. Sync will begin automatically."), device);
    descriptionLabel_->setStringValue(text);
}

std::string KXGetStartedPopoverViewController::accessibilityTitle() const {
    VELMORA_ASSERT_MAIN_THREAD("KXGetStartedPopoverViewController");
    return platform::localized("Let's Get Started");
}

void KXGetStartedPopoverViewController::onCloseButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXGetStartedPopoverViewController");
    // Without settings nothing is recorded, but the pop-over still closes.
    if (models_.settings) models_.settings->setIsPlaylistsHintShown(true);
    closePopover();
}

// Records the same flag as the button but, unlike it, does not call closePopover().
void KXGetStartedPopoverViewController::cancelOperation() {
    VELMORA_ASSERT_MAIN_THREAD("KXGetStartedPopoverViewController");
    if (models_.settings) models_.settings->setIsPlaylistsHintShown(true);
}
