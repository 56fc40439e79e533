#pragma once
// The first-run page of the music flow: it checks in the background whether
// the music library can be read (a library XML at the paths the local
// playlists manager is set to read), asks the user to share the library's
// XML when it cannot, and otherwise starts the first scan for local
// playlists. It tells its delegate how it ended:
//   0  the scan finished (or did not start),
//   1  skipped before the scan began,
//   2  skipped while the scan ran.
//
// Guarantees:
// - Main thread only; the library check runs on the page's own queue and its
//   answer comes back to the main loop, where an answer of a check that is no
//   longer the current one (the page closed meanwhile) is dropped.
// - While open: a step timer of stepDelay seconds (2 by default) runs; at each
//   step the view is updated, and then, without a readable library, the check
//   runs again; with one, the scan starts (and the delegate hears 0 at once
//   when the manager does not scan). A check's answer restarts the step timer,
//   so the welcome text stays at least one step before the scan starts.
// - Any scan-state report of the context's manager other than
//   SearchingPlaylists tells the delegate 0. The delegate is not retained;
//   the flow clears it when it leaves the page, so later reports go nowhere.
// - Texts: while unknown or readable, the spinner runs with "Welcome to Music"
//   and "We're searching your computer's Music folder for playlists."; without
//   a library it stops and asks to share the library XML. "Get Help" is
//   always hidden and disabled.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicPageController.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/KXBlockTimer.h"
#include "desktop/Utils/Views/KXHostedView.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/base/TaskQueue.h"
#include "platform/ui/ProgressIndicator.h"

class KXMusicOnboardingViewController;

enum KXMusicOnboardingResult : int {
    KXMusicOnboardingResultFinished = 0,
    KXMusicOnboardingResultSkippedBeforeScan = 1,
    KXMusicOnboardingResultSkippedDuringScan = 2,
};

class KXMusicOnboardingViewControllerDelegate {
public:
    virtual ~KXMusicOnboardingViewControllerDelegate() = default;
    virtual void musicOnboardingFlowDidFinishWithResult(KXMusicOnboardingViewController&, KXMusicOnboardingResult) {}
};

class KXMusicOnboardingViewController : public KXMusicPageController, public KXLocalPlaylistsManagerListener {
public:
    static constexpr int kWidth = 780, kHeight = 560;
    static constexpr double kStepDelay = 2.0;

    static std::shared_ptr<KXMusicOnboardingViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context, double stepDelay = kStepDelay);
    ~KXMusicOnboardingViewController() override;

    KXMusicOnboardingViewControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMusicOnboardingViewControllerDelegate* delegate) { delegate_ = delegate; }
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    bool searchStarted() const { return searchStarted_; }
    // The check's answer: none while unknown.
    std::optional<bool> itunesOperationResult() const { return itunesOperationResult_; }
    bool isCheckRunning() const { return itunesOperation_ != nullptr; }

    // Whether a library XML can be read at one of PATHS (the check's work).
    static bool isLibraryReadable(const std::vector<std::string>& paths);

    void checkItunesIfNeeded();
    void updateView();
    void skipButtonClicked(KXActionSender* sender = nullptr);
    void onBackButtonClicked() override;
    void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager, KXLocalPlaylistsScanState from,
                                                       KXLocalPlaylistsScanState to) override;

    // The outlets, loaded with the view.
    KXButton& getHelpButton();
    KXButton& skipButton();
    KXTextField& titleField();
    KXTextField& descriptionField();
    KXHostedView<platform::ui::ProgressIndicator>& progressIndicator();

    // Use newInstanceWithContext().
    KXMusicOnboardingViewController(std::shared_ptr<KXMusicContext> context, double stepDelay);

protected:
    std::shared_ptr<KXBaseView> makeView() override;
    void viewDidLoad() override;
    void layOutForSize(platform::ui::Size size) override;
    void pageDidOpen() override;
    void pageDidClose() override;

private:
    struct Check;
    void startPlaceholderTimer();
    void stopPlaceholderTimer();
    void placeholderTimerFired();
    void cancelCheck();
    void checkFinished(const std::shared_ptr<Check>& check);
    void finish(KXMusicOnboardingResult result);

    KXMusicOnboardingViewControllerDelegate* delegate_ = nullptr;
    std::shared_ptr<KXMusicContext> context_;
    const double stepDelay_;
    bool searchStarted_ = false;
    std::shared_ptr<Check> itunesOperation_;
    std::optional<bool> itunesOperationResult_;
    std::shared_ptr<platform::TaskQueue> itunesOperationQueue_;
    KXBlockTimer placeholderTimer_;

    std::shared_ptr<KXBaseView> block_;  // the designed views, centred in the page
    std::shared_ptr<KXButton> getHelpButton_, skipButton_;
    std::shared_ptr<KXTextField> titleField_, descriptionField_;
    std::shared_ptr<KXHostedView<platform::ui::ProgressIndicator>> progressIndicator_;
};
