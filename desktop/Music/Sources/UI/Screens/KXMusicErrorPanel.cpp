/*
 * Shows and hides an error panel inside a two-page switcher, together with an overlay and a row of
 * extra controls. showError() is the main entry: it sets the texts, overlay and extras, then hands
 * over to the show or hide method, which switches the page. The shown_ flag ties these together:
 * it makes repeated calls harmless and tells a delayed hide whether it still applies. The switcher
 * itself is hidden apart from its pages, since an empty page would still take up room.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicErrorPanel.h"

#include "desktop/Music/Sources/UI/Views/KXBlockingOverlayView.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicScreenTexts.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXColoredView.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {
constexpr const char* kNoPanelPage = "none";
constexpr const char* kPanelPage = "panel";
}  // namespace

std::shared_ptr<KXMusicErrorPanel> KXMusicErrorPanel::create(int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    // The constructor is private, so make_shared cannot reach it. The shared_ptr owner is also
    // what makes weak_from_this() work in the animated hide.
    return std::shared_ptr<KXMusicErrorPanel>(new KXMusicErrorPanel(width));
}

KXMusicErrorPanel::KXMusicErrorPanel(int width)
    : slider_(KXHostedView<platform::ui::PageSwitcher>::create(platform::ui::Backend::current().createPageSwitcher())),
      emptyPage_(KXView::create()),
      panel_(KXColoredView::create()),
      titleLabel_(KXTextField::create()),
      activityLabel_(KXTextField::create()),
      helpLabel_(KXTextFieldWithLink::create()),
      indicator_(KXHostedView<platform::ui::ProgressIndicator>::create(
          platform::ui::Backend::current().createProgressIndicator())),
      overlay_(KXBlockingOverlayView::create()) {
    // Runs after all the controls exist, because it lays out each of them and reads the slider's
    // current position.
    setWidth(width);
    panel_->setBackgroundColor(KXMusicTheme::defaultTheme().errorPanelColor());
    overlay_->setBackgroundColor(platform::ui::Color{0, 0, 0, 0.25});
    KXLightTextStyle().applyToObject(titleLabel_.get());
    KXLightTextStyle().applyToObject(activityLabel_.get());
    KXLightTextStyle().applyToObject(helpLabel_.get());
    activityLabel_->setStringValue(platform::localized("Searching..."));
    helpLabel_->setStringValue(platform::localized("Get Help"));
    helpLabel_->setLinkURL(KXMusicTroubleshootingScreenViewController::helpArticleURL(kHelpArticlePath));
    indicator_->view().setStyle(platform::ui::ProgressStyle::Spinner);
    for (const auto& view :
         std::initializer_list<std::shared_ptr<KXBaseView>>{titleLabel_, indicator_, activityLabel_, helpLabel_})
        panel_->addSubview(view);
    auto& switcher = slider_->view();
    switcher.addPage(kNoPanelPage, emptyPage_->platformView());
    switcher.addPage(kPanelPage, panel_->platformView());
    // Starts on the empty page without a transition, matching shown_ being false, so the first
    // animated show has a page to slide over.
    switcher.showPage(kNoPanelPage, platform::ui::PageTransition::None);
    slider_->setHidden(true);
    overlay_->setHidden(true);
    // Leaves the indicator hidden, the state showErrorPanelExtraInfo() looks for before it starts
    // the spinner.
    hideErrorPanelExtraInfo();
}

KXMusicErrorPanel::~KXMusicErrorPanel() { cancelPendingHide(); }

// The title and the help link keep a margin of 16 at the right. For a width of 400 the title is
// 368 wide and the link runs from 304 to 384.
void KXMusicErrorPanel::setWidth(int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    slider_->setFrame({slider_->frame().x, slider_->frame().y, width, kPanelHeight});
    emptyPage_->setFrame({0, 0, width, kPanelHeight});
    panel_->setFrame({0, 0, width, kPanelHeight});
    titleLabel_->setFrame({16, 5, width - 32, 18});
    indicator_->setFrame({16, 26, 16, 16});
    activityLabel_->setFrame({38, 25, 160, 18});
    helpLabel_->setFrame({width - 96, 25, 80, 18});
}

std::string KXMusicErrorPanel::deviceName(const std::string& trackerVersion) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    return trackerVersion.empty() ? platform::localized("watch") : trackerVersion;
}

std::string KXMusicErrorPanel::titleFor(KXMusicError error, const std::string& deviceName) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    switch (error) {
        case KXMusicErrorNone: return "";
        case KXMusicErrorDeviceDisconnected:
            return KXMusicScreenTexts::withValue(
                platform::localized("Could not sync because your %@ has disconnected."), deviceName);
        case KXMusicErrorTransferInterrupted:
            return KXMusicScreenTexts::withValue(
                platform::localized("Transfer interrupted because your %@ disconnected."), deviceName);
        case KXMusicErrorStorageFull:
            return platform::localized("Device storage is full, can't transfer any more playlists right now.");
    }
    // Reached only by a value outside the listed errors, which then gets an empty title like no
    // error does.
    return "";
}

std::string KXMusicErrorPanel::titleWithCause(const std::string& title, const std::string& cause) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    // The empty-title test also protects back() below, which must not be called on an empty
    // string.
    if (cause.empty() || title.empty()) return title;
    // Drops one closing full stop so the cause can follow: "Sync failed." with "no link" gives
    // "Sync failed: no link.". The cause should come without its own full stop, as one is added.
    const std::string stem = title.back() == '.' ? title.substr(0, title.size() - 1) : title;
    return stem + ": " + cause + ".";
}

void KXMusicErrorPanel::showError(KXMusicError error, const std::string& deviceName, bool animated,
                                  const std::string& cause) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    if (error == KXMusicErrorNone) {
        overlay_->setHidden(true);
        hideConnectionErrorPanelAnimated(animated);
        return;
    }
    // The notice is held weakly, so the panel does not keep it alive and skips this step once it
    // is gone.
    if (auto notice = notice_.lock()) notice->hideNotificationPanel();
    // Set before the panel is shown, and on each call, because showConnectionErrorPanelAnimated()
    // returns early for a visible panel. Going from one error to another thus changes the title
    // without a new slide.
    titleLabel_->setStringValue(titleWithCause(titleFor(error, deviceName), cause));
    panel_->setAccessibility(spokenAs(platform::ui::AccessibleRole::Alert, titleLabel_->stringValue()));
    // Storage-full is the one error that leaves the screen below uncovered and the spinner row
    // hidden.
    const bool connectionError = error != KXMusicErrorStorageFull;
    overlay_->setHidden(!connectionError);
    if (connectionError)
        showErrorPanelExtraInfo();
    else
        hideErrorPanelExtraInfo();
    showConnectionErrorPanelAnimated(animated);
}

void KXMusicErrorPanel::showConnectionErrorPanelAnimated(bool animated) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    if (shown_) return;
    shown_ = true;
    // A show within the 100 ms after an animated hide finds that hide's timer still pending; it is
    // stopped so it cannot act on the panel now coming back.
    cancelPendingHide();
    auto& switcher = slider_->view();
    switcher.setTransitionDuration(kShowDuration);
    // The switcher must be visible before the page changes, or the slide would run unseen.
    slider_->setHidden(false);
    switcher.showPage(kPanelPage,
                      animated ? platform::ui::PageTransition::SlideDown : platform::ui::PageTransition::None);
}

void KXMusicErrorPanel::hideConnectionErrorPanelAnimated(bool animated) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    // Comes before the shown_ test so the overlay goes away even when the panel is already hidden.
    overlay_->setHidden(true);
    if (!shown_) return;
    shown_ = false;
    auto& switcher = slider_->view();
    switcher.setTransitionDuration(kHideDuration);
    switcher.showPage(kNoPanelPage,
                      animated ? platform::ui::PageTransition::SlideUp : platform::ui::PageTransition::None);
    // With no slide to wait for, the switcher is hidden at once and no timer is needed.
    if (!animated) {
        slider_->setHidden(true);
        return;
    }
    cancelPendingHide();
    // The panel owns the timer, and a strong pointer in its callback would keep the panel alive
    // through its own member.
    std::weak_ptr<KXMusicErrorPanel> weak = weak_from_this();
    // The interval is given in seconds, so 100 ms becomes 0.1, the length of the slide. The
    // callback checks shown_ again, so a panel shown in the meantime stays visible.
    hideTimer_.startWithTimeInterval(std::chrono::duration<double>(kHideDuration).count(), false, [weak] {
        auto self = weak.lock();
        if (self && !self->shown_) self->slider_->setHidden(true);
    });
}

void KXMusicErrorPanel::cancelPendingHide() { hideTimer_.stop(); }

void KXMusicErrorPanel::showErrorPanelExtraInfo() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    // The spinner starts only when coming out of hiding, so a change between the two connection
    // errors does not restart it.
    if (indicator_->isHidden()) {
        indicator_->view().startAnimation();
        indicator_->setHidden(false);
    }
    activityLabel_->setHidden(false);
    helpLabel_->setHidden(false);
}

void KXMusicErrorPanel::hideErrorPanelExtraInfo() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
    // Stopping and hiding go together: the show method takes a hidden indicator to mean a stopped
    // one.
    indicator_->view().stopAnimation();
    indicator_->setHidden(true);
    activityLabel_->setHidden(true);
    helpLabel_->setHidden(true);
}
