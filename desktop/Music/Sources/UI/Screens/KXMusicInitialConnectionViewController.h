#pragma once
// The connecting page of the music flow, shown while the watch is not
// connected: a spinner while the program keeps trying to reach the watch
// over Wi-Fi, a settings button (the settings menu in a music pop-over), and
// after a while a "Get Help" button that lays the four troubleshooting pages,
// in a paged container, over the page.
//
// Guarantees:
// - Main thread only. Made with newInstanceWithContext() (a page of
//   KXMusicPageController::makePage: its release closes it first).
// - While open, and only then: the page listens to the context's device
//   manager, holds an automatic connection (retrying every retryTimeout
//   seconds) and runs the help timer. The first attempt (startIfNeeded, then
//   connectNow) comes firstAttemptDelay seconds after opening, never at once;
//   an attempt that arrives after the page closed does nothing. A new device,
//   or a disconnected status, restarts the attempt at once.
// - The help button shows helpDelay seconds after opening and stays; a click
//   on it lays the troubleshooting container at the page's origin (once) and
//   sets the activity text to "Still trying to connect…".
// - The settings menu is the music settings menu (a test may set another
//   with setSettingsMenuMaker); a second click while it is shown does nothing.
//   Closing the page detaches it.
// - Usage events (feature "Music", view "Media Management Connecting") go
//   through KXMusicAnalytics with the music login's user id.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Services/KXDeviceAutoConnectionController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicPageController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Views/KXPageViewController.h"
#include "desktop/Utils/KXBlockTimer.h"
#include "desktop/Utils/KXTimerScheduler.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXHostedView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/Window.h"
#include "platform/base/MainThreadChecker.h"

class KXMusicTroubleshootingFirstScreenViewController;
class KXMusicTroubleshootingSecondScreenViewController;
class KXMusicTroubleshootingThirdScreenViewController;
class KXMusicTroubleshootingFourthScreenViewController;

class KXMusicInitialConnectionViewController : public KXMusicPageController,
                                               public KXMusicDeviceManagerListener,
                                               public KXTimerSchedulerDelegate,
                                               public KXMusicPopoverDelegate,
                                               public KXPageViewControllerDelegate {
public:
    static constexpr int kWidth = 780, kHeight = 560;

    // Seconds; the product's values by default, shorter in tests.
    struct Timing {
        double firstAttemptDelay = 1.0;
        double retryTimeout = 10.0;
        double helpDelay = 30.0;
    };
    // The settings menu for the context, to open on the parent window, and the
    // pop-over settings it is shown with.
    using SettingsMenu = std::pair<std::shared_ptr<KXMusicPopoverViewController>, KXMusicPopoverSettings>;
    using SettingsMenuMaker = std::function<SettingsMenu(const std::shared_ptr<KXMusicContext>&,
                                                         const std::shared_ptr<platform::ui::Window>&)>;

    static std::shared_ptr<KXMusicInitialConnectionViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context);
    static std::shared_ptr<KXMusicInitialConnectionViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context, Timing timing);
    // Where the settings button's menu comes from (one for the program, for
    // tests); none: the music settings menu (KXMusicSettingsPopoverViewController).
    static void setSettingsMenuMaker(SettingsMenuMaker maker);
    ~KXMusicInitialConnectionViewController() override;

    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    // The window the page is shown in (for the settings menu's sheet).
    void setParentWindow(std::shared_ptr<platform::ui::Window> window) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicInitialConnectionViewController");
        parentWindow_ = std::move(window);
    }

    void startAutoConnection();
    void startTroubleshootingHelpTimer();
    void stopTroubleshootingHelpTimer();
    void onMoreHelpClicked(KXActionSender* sender = nullptr);
    void onSettingsButtonClicked(KXActionSender* sender = nullptr);
    void onBackButtonClicked() override;

    void musicDeviceManagerDidChangeDevice(KXMusicDeviceManager& manager) override;
    void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager, Music::ConnectionStatus from,
                                                     Music::ConnectionStatus to) override;
    void schedulerDidFireTimer(KXTimerScheduler& scheduler) override;
    void popoverDidDetachFromView(KXMusicPopover& popover, KXBaseView& view) override;
    std::shared_ptr<KXViewController> pageControllerViewControllerForIdentifier(KXPageViewController& controller,
                                                                                const std::string& identifier) override;
    std::optional<std::string> pageControllerIdentifierForObject(KXPageViewController& controller,
                                                                 const KXViewController& object) override;

    // State, for the flow and tests.
    const std::shared_ptr<KXDeviceAutoConnectionController>& autoConnectionController() const {
        return autoConnection_;
    }
    const std::shared_ptr<KXPageViewController>& pageController() const { return pageController_; }
    const std::shared_ptr<KXMusicPopover>& settingsMenuPopover() const { return settingsMenuPopover_; }
    bool isHelpTimerRunning() const { return helpTimer_ && helpTimer_->isActive(); }
    const std::shared_ptr<KXMusicTroubleshootingFirstScreenViewController>& troubleshootingFirstScreen() const {
        return first_;
    }

    // The outlets, loaded with the view.
    KXTextField& headingLabel();
    KXTextField& hintLabel();
    KXTextField& activityLabel();
    KXButton& helpButton();
    KXButton& settingsButton();
    KXHostedView<platform::ui::ImageView>& activityIndicatorImageView();
    KXHostedView<platform::ui::ProgressIndicator>& progressIndicator();

    // Use newInstanceWithContext().
    KXMusicInitialConnectionViewController(std::shared_ptr<KXMusicContext> context, Timing timing);

protected:
    std::shared_ptr<KXBaseView> makeView() override;
    void viewDidLoad() override;
    void layOutForSize(platform::ui::Size size) override;
    void pageDidOpen() override;
    void pageDidClose() override;

private:
    void placeTroubleshootingPages();
    void stopAutoConnection();
    void closeSettingsMenu();
    std::shared_ptr<KXMusicInitialConnectionViewController> self();
    void record(const std::string& element, const std::string& action) const;

    std::shared_ptr<KXMusicContext> context_;
    const Timing timing_;
    std::shared_ptr<platform::ui::Window> parentWindow_;
    std::shared_ptr<KXPageViewController> pageController_;
    std::shared_ptr<KXMusicTroubleshootingFirstScreenViewController> first_;
    std::shared_ptr<KXMusicTroubleshootingSecondScreenViewController> second_;
    std::shared_ptr<KXMusicTroubleshootingThirdScreenViewController> third_;
    std::shared_ptr<KXMusicTroubleshootingFourthScreenViewController> fourth_;
    std::shared_ptr<KXDeviceAutoConnectionController> autoConnection_;
    std::shared_ptr<KXMusicPopover> settingsMenuPopover_;
    std::unique_ptr<KXTimerScheduler> helpTimer_;
    KXBlockTimer firstAttemptTimer_;

    std::shared_ptr<KXBaseView> block_;  // the designed views, centred in the page
    std::shared_ptr<KXTextField> headingLabel_, hintLabel_, activityLabel_;
    std::shared_ptr<KXButton> helpButton_, settingsButton_;
    std::shared_ptr<KXHostedView<platform::ui::ImageView>> activityIndicatorImageView_;
    std::shared_ptr<KXHostedView<platform::ui::ProgressIndicator>> progressIndicator_;
};
