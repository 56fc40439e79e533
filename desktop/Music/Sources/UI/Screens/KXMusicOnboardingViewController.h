#pragma once
// The first-run page of the music flow: it checks in the background whether
// the music library can be read (a library XML at the paths the local
// playlists manager is set to read, or a music folder that can be searched
// for M3U lists: the chosen folders, else the XDG music folder), asks the
// user to choose a music folder when neither is there, and otherwise starts
// the first scan for local playlists. It tells its delegate how it ended:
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
// - With no folder chosen, the XDG music folder found by the check becomes
//   the chosen music folder (in the music settings) before the scan, so the
//   scan searches what the check found and the settings show it.
// - Texts: while unknown or readable, the spinner runs with "Welcome to Music"
//   and "We're searching your computer's Music folder for playlists."; when
//   neither a library XML nor a music folder is there it stops and says how
//   to choose a music folder, naming the folder it looks in; the check goes on,
//   so the folder or the library made later moves the page on by itself.
//   "Get Help" is always hidden and disabled.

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
#include "platform/base/MainThreadChecker.h"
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
    void setDelegate(KXMusicOnboardingViewControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
        delegate_ = delegate;
    }
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }
    bool searchStarted() const { return searchStarted_; }
    // The check's answer: none while unknown.
    std::optional<bool> itunesOperationResult() const { return itunesOperationResult_; }
    bool isCheckRunning() const { return itunesOperation_ != nullptr; }

    // Where the check looks.
    struct Places {
        std::vector<std::string> libraryXmlPaths;
        std::vector<std::string> musicFolders;
        bool foldersChosen = false;  // the music folders are the chosen ones, not the XDG music folder
    };
    // The places of SETTINGS: its library XML files (else the usual ones) and
    // its music folders (else the XDG music folder).
    static Places placesFor(const std::optional<KXLocalPlaylistsSettings>& settings);
    // Whether a library XML can be read at one of PLACES' paths, or one of its
    // music folders can be searched (the check's work).
    static bool isLibraryReadable(const Places& places);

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
    std::string lookedInFolder_;  // the first music folder the last check looked in
    std::shared_ptr<platform::TaskQueue> itunesOperationQueue_;
    KXBlockTimer placeholderTimer_;

    std::shared_ptr<KXBaseView> block_;  // the designed views, centred in the page
    std::shared_ptr<KXButton> getHelpButton_, skipButton_;
    std::shared_ptr<KXTextField> titleField_, descriptionField_;
    std::shared_ptr<KXHostedView<platform::ui::ProgressIndicator>> progressIndicator_;
};
