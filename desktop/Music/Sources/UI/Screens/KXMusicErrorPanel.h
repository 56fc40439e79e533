#pragma once
// The error panel of the main music screen: a panel that slides down from
// the top of the screen with the current error's title, for the two
// connection errors with a spinner, "Searching..." and a "Get Help" link,
// and a click-blocking overlay over the screen while the watch is away.
//
// Guarantees:
// - Main thread only. Panel and overlay hidden after creation.
// - showError(): no error hides the overlay and the panel; any other hides
//   the completion notice given with setCompletionNotice() (when it is still
//   there). A connection error shows the overlay, the title with the device
//   name filled in (without printf) and the failure's cause when one is
//   given (Music::failureCauseText: the same words as the tools'), the
//   extra info and the panel; the
//   storage-full error hides the overlay and the extra info and shows its
//   fixed title in the panel.
// - The panel slides in 0.3 s when shown animated and out in 0.1 s when
//   hidden animated; at once otherwise. Showing a shown panel does not slide
//   it again (its title still changes); hiding a hidden one does nothing but
//   hide the overlay. A panel hidden animated stops taking room (and clicks)
//   once it is out of sight; the panel going away first cancels that.

#include <chrono>
#include <memory>
#include <string>

#include "desktop/Music/Sources/Context/KXMusicErrorsController.h"
#include "desktop/Utils/KXBlockTimer.h"
#include "desktop/Utils/Views/KXHostedView.h"
#include "desktop/Utils/Views/KXView.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/PageSwitcher.h"
#include "platform/ui/ProgressIndicator.h"

class KXBlockingOverlayView;
class KXColoredView;
class KXMusicTransferCompleteNotice;
class KXTextField;
class KXTextFieldWithLink;

class KXMusicErrorPanel : public std::enable_shared_from_this<KXMusicErrorPanel> {
public:
    static constexpr std::chrono::milliseconds kShowDuration{300};
    static constexpr std::chrono::milliseconds kHideDuration{100};
    static constexpr int kPanelHeight = 48;
    static constexpr const char* kHelpArticlePath = "/articles/en_US/Help_article/2249";

    // The panel WIDTH wide (its frame set by the screen that holds it).
    static std::shared_ptr<KXMusicErrorPanel> create(int width);
    // Lays the panel out WIDTH wide; the sliding area keeps its place.
    void setWidth(int width);
    ~KXMusicErrorPanel();
    KXMusicErrorPanel(const KXMusicErrorPanel&) = delete;
    KXMusicErrorPanel& operator=(const KXMusicErrorPanel&) = delete;

    // The name the titles give the watch: its version text, "watch" without one.
    static std::string deviceName(const std::string& trackerVersion);
    // The panel title of ERROR, DEVICENAME filled in; empty for no error.
    static std::string titleFor(KXMusicError error, const std::string& deviceName);

    void setCompletionNotice(std::weak_ptr<KXMusicTransferCompleteNotice> notice) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicErrorPanel");
        notice_ = std::move(notice);
    }
    // CAUSE: why the sync failed (Music::failureCauseText), "" for none.
    void showError(KXMusicError error, const std::string& deviceName, bool animated, const std::string& cause = "");
    // TITLE with CAUSE after it: "Transfer interrupted because your watch
    // disconnected: the connection to the watch was lost."; TITLE for no cause.
    static std::string titleWithCause(const std::string& title, const std::string& cause);

    void showConnectionErrorPanelAnimated(bool animated);
    void hideConnectionErrorPanelAnimated(bool animated);
    void showErrorPanelExtraInfo();
    void hideErrorPanelExtraInfo();
    bool isPanelShown() const { return shown_; }

    // The sliding area the screen places at the top of its view, and the
    // overlay it places over everything below the panel.
    const std::shared_ptr<KXHostedView<platform::ui::PageSwitcher>>& slider() const { return slider_; }
    const std::shared_ptr<KXBlockingOverlayView>& overlayView() const { return overlay_; }
    const std::shared_ptr<KXColoredView>& errorPanel() const { return panel_; }
    const std::shared_ptr<KXTextField>& errorPanelTitleLabel() const { return titleLabel_; }
    const std::shared_ptr<KXTextField>& errorPanelActivityLabel() const { return activityLabel_; }
    const std::shared_ptr<KXTextFieldWithLink>& errorPanelHelpLabel() const { return helpLabel_; }
    const std::shared_ptr<KXHostedView<platform::ui::ProgressIndicator>>& errorPanelActivityIndicator() const {
        return indicator_;
    }

private:
    explicit KXMusicErrorPanel(int width);
    void cancelPendingHide();

    std::shared_ptr<KXHostedView<platform::ui::PageSwitcher>> slider_;
    std::shared_ptr<KXView> emptyPage_;
    std::shared_ptr<KXColoredView> panel_;
    std::shared_ptr<KXTextField> titleLabel_;
    std::shared_ptr<KXTextField> activityLabel_;
    std::shared_ptr<KXTextFieldWithLink> helpLabel_;
    std::shared_ptr<KXHostedView<platform::ui::ProgressIndicator>> indicator_;
    std::shared_ptr<KXBlockingOverlayView> overlay_;
    std::weak_ptr<KXMusicTransferCompleteNotice> notice_;
    bool shown_ = false;
    KXBlockTimer hideTimer_;  // the slide up's end, when the panel leaves the layout
};
