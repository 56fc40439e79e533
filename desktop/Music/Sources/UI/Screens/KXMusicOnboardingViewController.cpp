#include "desktop/Music/Sources/UI/Screens/KXMusicOnboardingViewController.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "desktop/Music/Sources/Library/KXSearchLocalPlaylistsOperation.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

constexpr const char* kTag = "KXMusicOnboardingViewController";
constexpr size_t kHeadBytes = 1024;  // where a property list's XML shows itself

const char* const kDescription = R"(
<view class="KXColoredView" id="root" frame="0 0 780 560" __backgroundClr="#FFFFFF">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="140 214 500 34" textColor="#2D2E32"
        __proximaStyle="Semibold" __proximaSize="26"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="description" frame="140 262 500 72"
        textColor="#636B70" __proximaSize="15"/>
  <view class="KXButton" cell="KXRoundedButtonCell" id="skip" frame="330 470 120 34" title="Skip"
        __proximaStyle="Semibold" __proximaSize="14"/>
  <view class="KXButton" cell="KXRoundedButtonCell" id="getHelp" frame="330 420 120 34" title="Get Help"
        hidden="YES" enabled="NO"/>
</view>)";

constexpr platform::ui::Rect kSpinnerFrame{374, 150, 32, 32};

const char* const kWelcomeTitle = "Welcome to Music";
const char* const kWelcomeDescription = "We're searching your computer's Music folder for playlists.";
const char* const kShareTitle = "Do You Use iTunes?";
const char* const kShareDescription =
    "In Preferences under the iTunes menu, go to the\nAdvanced section and make sure 'Share iTunes Library\nXML with "
    "other applications' is marked.";

// A regular file we may read whose head looks like XML.
bool isReadableXml(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head.find("<?xml") != std::string::npos || head.find("<plist") != std::string::npos;
}

// The check's work, on its queue: it touches no page.
bool anyReadableXml(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (isReadableXml(path)) return true;
    return false;
}

}  // namespace

// One run of the library check: its cancel flag and, once done, its answer.
struct KXMusicOnboardingViewController::Check {
    platform::CancelToken token;
    bool readable = false;
};

std::shared_ptr<KXMusicOnboardingViewController> KXMusicOnboardingViewController::newInstanceWithContext(
    std::shared_ptr<KXMusicContext> context, double stepDelay) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return makePage<KXMusicOnboardingViewController>(std::move(context), stepDelay);
}

KXMusicOnboardingViewController::KXMusicOnboardingViewController(std::shared_ptr<KXMusicContext> context,
                                                                 double stepDelay)
    : context_(std::move(context)), stepDelay_(stepDelay) {}

KXMusicOnboardingViewController::~KXMusicOnboardingViewController() {
    close();
    if (getHelpButton_) getHelpButton_->resetAction();
    if (skipButton_) skipButton_->resetAction();
}

bool KXMusicOnboardingViewController::isLibraryReadable(const std::vector<std::string>& paths) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return anyReadableXml(paths);
}

// ---- The view ----

std::shared_ptr<KXBaseView> KXMusicOnboardingViewController::makeView() {
    auto tree = KXMusicPageLayout::builtInTree(kDescription, kTag, "page");
    titleField_ = tree.viewWithId<KXTextField>("title");
    descriptionField_ = tree.viewWithId<KXTextField>("description");
    skipButton_ = tree.viewWithId<KXButton>("skip");
    getHelpButton_ = tree.viewWithId<KXButton>("getHelp");
    for (auto* button : {skipButton_.get(), getHelpButton_.get()})
        button->setTitle(platform::localized(button->title()));
    progressIndicator_ = KXHostedView<platform::ui::ProgressIndicator>::create(
        platform::ui::Backend::current().createProgressIndicator());
    progressIndicator_->view().setStyle(platform::ui::ProgressStyle::Spinner);
    progressIndicator_->setFrame(kSpinnerFrame);
    tree.root->addSubview(progressIndicator_);
    block_ = tree.root;
    return KXMusicPageLayout::pageAroundBlock(block_);
}

// The design stays whole and centred.
void KXMusicOnboardingViewController::layOutForSize(platform::ui::Size size) {
    KXMusicPageLayout::placeBlock(*block_, size);
}

void KXMusicOnboardingViewController::viewDidLoad() {
    KXMusicPageController::viewDidLoad();
    KXMusicTurquoiseButtonStyle().applyToObject(skipButton_.get());
    KXMusicTurquoiseButtonStyle().applyToObject(getHelpButton_.get());
    skipButton_->setTarget(weak_from_this());
    skipButton_->setAction(&KXMusicOnboardingViewController::skipButtonClicked);
    itunesOperationQueue_ = platform::TaskQueue::create("com.korvex.music.onboarding", 0);
    updateView();
}

void KXMusicOnboardingViewController::updateView() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (!isViewLoaded()) return;
    getHelpButton_->setEnabled(false);
    getHelpButton_->setHidden(true);
    const bool missing = itunesOperationResult_ == false;
    if (missing)
        progressIndicator_->view().stopAnimation();
    else
        progressIndicator_->view().startAnimation();
    titleField_->setStringValue(platform::localized(missing ? kShareTitle : kWelcomeTitle));
    descriptionField_->setStringValue(platform::localized(missing ? kShareDescription : kWelcomeDescription));
    KXMusicPageLayout::centreHorizontally(*titleField_, kWidth);
    KXMusicPageLayout::centreHorizontally(*descriptionField_, kWidth);
}

// ---- Open and close ----

void KXMusicOnboardingViewController::pageDidOpen() {
    itunesOperationResult_.reset();
    checkItunesIfNeeded();
    updateView();
    context_->localPlaylistsManager().registerListener(this);
    startPlaceholderTimer();
}

void KXMusicOnboardingViewController::pageDidClose() {
    context_->localPlaylistsManager().unregisterListener(this);
    stopPlaceholderTimer();
    cancelCheck();
    itunesOperationResult_.reset();
}

// ---- The library check ----

void KXMusicOnboardingViewController::checkItunesIfNeeded() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (itunesOperation_ || itunesOperationResult_ == true || !itunesOperationQueue_) return;
    const auto& settings = context_->localPlaylistsManager().settings();
    std::vector<std::string> paths = settings ? settings->libraryXmlPaths : std::vector<std::string>();
    if (paths.empty()) paths = KXSearchITunesPlaylistsOperation::defaultLibraryPaths();
    auto check = std::make_shared<Check>();
    itunesOperation_ = check;
    const std::weak_ptr<KXViewController> weak = weak_from_this();
    // The reply comes back to this (the main) thread's loop.
    itunesOperationQueue_->postWithReply(
        [check, paths = std::move(paths)] {
            if (!check->token.isCancelled()) check->readable = anyReadableXml(paths);
        },
        [weak, check] {
            if (auto page = weak.lock()) static_cast<KXMusicOnboardingViewController&>(*page).checkFinished(check);
        });
}

void KXMusicOnboardingViewController::checkFinished(const std::shared_ptr<Check>& check) {
    if (check != itunesOperation_ || check->token.isCancelled()) return;
    itunesOperation_.reset();
    itunesOperationResult_ = check->readable;
    startPlaceholderTimer();
}

void KXMusicOnboardingViewController::cancelCheck() {
    if (itunesOperation_) itunesOperation_->token.cancel();
    itunesOperation_.reset();
}

// ---- The step timer ----

void KXMusicOnboardingViewController::startPlaceholderTimer() {
    std::weak_ptr<KXViewController> weak = weak_from_this();
    placeholderTimer_.startWithTimeInterval(stepDelay_, false, [weak] {
        if (auto page = weak.lock()) static_cast<KXMusicOnboardingViewController&>(*page).placeholderTimerFired();
    });
}

void KXMusicOnboardingViewController::stopPlaceholderTimer() { placeholderTimer_.stop(); }

void KXMusicOnboardingViewController::placeholderTimerFired() {
    updateView();
    stopPlaceholderTimer();
    if (itunesOperationResult_ != true) return checkItunesIfNeeded();
    searchStarted_ = true;
    auto& manager = context_->localPlaylistsManager();
    manager.scan();
    if (!manager.isScanning()) finish(KXMusicOnboardingResultFinished);
}

// ---- Ends ----

void KXMusicOnboardingViewController::skipButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (!isOpen()) return;
    finish(searchStarted_ ? KXMusicOnboardingResultSkippedDuringScan : KXMusicOnboardingResultSkippedBeforeScan);
}

void KXMusicOnboardingViewController::onBackButtonClicked() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    context_->localPlaylistsManager().cancelScan();
}

void KXMusicOnboardingViewController::localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager,
                                                                                    KXLocalPlaylistsScanState,
                                                                                    KXLocalPlaylistsScanState to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (&manager != &context_->localPlaylistsManager()) return;
    if (to != KXLocalPlaylistsScanState::SearchingPlaylists) finish(KXMusicOnboardingResultFinished);
}

void KXMusicOnboardingViewController::finish(KXMusicOnboardingResult result) {
    if (delegate_) delegate_->musicOnboardingFlowDidFinishWithResult(*this, result);
}

// ---- Outlets ----

KXButton& KXMusicOnboardingViewController::getHelpButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return loadView(), *getHelpButton_;
}
KXButton& KXMusicOnboardingViewController::skipButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return loadView(), *skipButton_;
}
KXTextField& KXMusicOnboardingViewController::titleField() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return loadView(), *titleField_;
}
KXTextField& KXMusicOnboardingViewController::descriptionField() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return loadView(), *descriptionField_;
}
KXHostedView<platform::ui::ProgressIndicator>& KXMusicOnboardingViewController::progressIndicator() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    return loadView(), *progressIndicator_;
}
