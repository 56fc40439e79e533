/*
 * Looks for a music folder or a library XML, then starts the playlist scan and tells the delegate
 * how the page ended. Opening the page starts a check on a background queue and a step timer; the
 * check's reply stores the answer on the main thread and starts the timer again. When the timer
 * fires, the page refreshes its texts and either checks once more or scans. The stored answer has
 * three states: unset while unknown, false when nothing was found, true when the scan may start.
 * Closing cancels the check and clears the answer.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicOnboardingViewController.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "desktop/Music/Sources/Library/KXSearchLocalPlaylistsOperation.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"
#include "desktop/Music/Sources/UI/Views/KXMusicScreenTexts.h"
#include "desktop/Music/Sources/UI/Views/KXStyle.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

constexpr const char* kTag = "KXMusicOnboardingViewController";
constexpr size_t kHeadBytes = 1024;  // where a property list's XML shows itself

const char* const kDescription = R"(
<view class="KXColoredView" id="root" frame="0 0 780 560" __backgroundClr="#FFFFFF">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="140 214 500 34" textColor="#2D2E32"
        __proximaStyle="Semibold" __proximaSize="26"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="description" frame="120 262 540 96"
        textColor="#636B70" __proximaSize="15"/>
  <view class="KXButton" cell="KXRoundedButtonCell" id="skip" frame="330 470 120 34" title="Skip"
        __proximaStyle="Semibold" __proximaSize="14"/>
  <view class="KXButton" cell="KXRoundedButtonCell" id="getHelp" frame="330 420 120 34" title="Get Help"
        hidden="YES" enabled="NO"/>
</view>)";

// Centred in the 780 wide design like the fields and buttons above: 374 + 32 / 2 = 390.
constexpr platform::ui::Rect kSpinnerFrame{374, 150, 32, 32};

const char* const kWelcomeTitle = "Welcome to Music";
const char* const kWelcomeDescription = "We're searching your computer's Music folder for playlists.";
// Neither a library XML nor a music folder: how a person here chooses one.
const char* const kChooseTitle = "Choose Your Music Folder";
// updateView puts the folder the check looked in at the %@.
const char* const kChooseDescription =
    "No music folder or library XML was found. Put your M3U playlists in\n%@,\nor press Skip and add the folders "
    "that hold them\nwith Add Folder under Advanced Settings in the gear's menu.";

// A regular file we may read whose head looks like XML.
bool isReadableXml(const std::string& path) {
    // stat follows links, so a link to a regular file passes. Folders and pipes are turned away
    // before the open, which could block on a pipe.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer ends the read early, but its bytes still count: 300 bytes
    // leave a head of 300. A file that can't be opened leaves an empty head, and the answer is
    // false.
    head.resize(static_cast<size_t>(in.gcount()));
    return head.find("<?xml") != std::string::npos || head.find("<plist") != std::string::npos;
}

// A folder whose entries we may list.
bool isSearchableFolder(const std::string& path) {
    // Opening the folder is the whole test, so an empty folder counts as searchable too.
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return false;
    ::closedir(folder);
    return true;
}

// The check's work, on its queue: it touches no page.
bool anyReadableXml(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        if (isReadableXml(path)) return true;
    return false;
}

bool anySearchableFolder(const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (isSearchableFolder(folder)) return true;
    return false;
}

}  // namespace

// One run of the library check: its cancel flag and, once done, its answer.
struct KXMusicOnboardingViewController::Check {
    // Shared by the page and the queued work, so it outlives whichever lets go first. The work
    // fills in the two fields below and the page reads them in the reply.
    platform::CancelToken token;
    bool readable = false;
    // The XDG music folder, found searchable while no folder was chosen.
    std::string folderToChoose;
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
    // The buttons are null when the view was never loaded. They are shared objects and may outlive
    // the page, so their actions are cleared.
    if (getHelpButton_) getHelpButton_->resetAction();
    if (skipButton_) skipButton_->resetAction();
}

KXMusicOnboardingViewController::Places KXMusicOnboardingViewController::placesFor(
    const std::optional<KXLocalPlaylistsSettings>& settings) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    Places places;
    if (settings) places.libraryXmlPaths = settings->libraryXmlPaths;
    if (places.libraryXmlPaths.empty())
        places.libraryXmlPaths = KXSearchITunesPlaylistsOperation::defaultLibraryPaths();
    if (settings) places.musicFolders = settings->musicFolders;
    // Must be read before the next line fills in the default folder, or the default would look
    // like the user's choice. After that line the list has at least one entry, which
    // checkItunesIfNeeded relies on when it takes the front.
    places.foldersChosen = !places.musicFolders.empty();
    if (!places.foldersChosen) places.musicFolders = {platform::Paths::musicDir()};
    return places;
}

bool KXMusicOnboardingViewController::isLibraryReadable(const Places& places) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    // Gives the same answer as the queued check, but reads the disk on the calling thread.
    return anyReadableXml(places.libraryXmlPaths) || anySearchableFolder(places.musicFolders);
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
    // Until the view is loaded there is no queue, and checkItunesIfNeeded does nothing.
    itunesOperationQueue_ = platform::TaskQueue::create("com.korvex.music.onboarding", 0);
    updateView();
}

void KXMusicOnboardingViewController::updateView() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (!isViewLoaded()) return;
    getHelpButton_->setEnabled(false);
    getHelpButton_->setHidden(true);
    // An unset answer does not equal false, so the page keeps its welcome text and spinner until a
    // check has really failed. Testing with ! would treat "not known yet" as missing.
    const bool missing = itunesOperationResult_ == false;
    if (missing)
        progressIndicator_->view().stopAnimation();
    else
        progressIndicator_->view().startAnimation();
    titleField_->setStringValue(platform::localized(missing ? kChooseTitle : kWelcomeTitle));
    descriptionField_->setStringValue(
        missing ? KXMusicScreenTexts::withValue(platform::localized(kChooseDescription), lookedInFolder_)
                : platform::localized(kWelcomeDescription));
    KXMusicPageLayout::centreHorizontally(*titleField_, kWidth);
    KXMusicPageLayout::centreHorizontally(*descriptionField_, kWidth);
}

// ---- Open and close ----

void KXMusicOnboardingViewController::pageDidOpen() {
    // An answer of true left here would keep checkItunesIfNeeded from running.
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
    // One check runs at a time, and a found library is not looked for again. An answer of false
    // does not stop a new check.
    if (itunesOperation_ || itunesOperationResult_ == true || !itunesOperationQueue_) return;
    Places places = placesFor(context_->localPlaylistsManager().settings());
    lookedInFolder_ = places.musicFolders.front();
    auto check = std::make_shared<Check>();
    itunesOperation_ = check;
    // Weak, so that a check still queued doesn't keep a released page alive.
    const std::weak_ptr<KXViewController> weak = weak_from_this();
    // The reply comes back to this (the main) thread's loop.
    itunesOperationQueue_->postWithReply(
        [check, places = std::move(places)] {
            // Cancelling is looked at just once, before the disk is touched. Work already past
            // this point runs to its end, and checkFinished drops its answer.
            if (check->token.isCancelled()) return;
            // A searchable folder settles the answer, so the XML files are opened just when no
            // folder was found.
            const bool folder = anySearchableFolder(places.musicFolders);
            check->readable = folder || anyReadableXml(places.libraryXmlPaths);
            // With no chosen folders the list holds the default one alone, so the front is the
            // folder that was found. A find by XML alone leaves this empty and the settings
            // untouched.
            if (folder && !places.foldersChosen) check->folderToChoose = places.musicFolders.front();
        },
        [weak, check] {
            if (auto page = weak.lock()) static_cast<KXMusicOnboardingViewController&>(*page).checkFinished(check);
        });
}

void KXMusicOnboardingViewController::checkFinished(const std::shared_ptr<Check>& check) {
    // A cancelled check still replies, with readable possibly left at false. Comparing the
    // pointers also keeps out a check from before the page was closed and opened again.
    if (check != itunesOperation_ || check->token.isCancelled()) return;
    itunesOperation_.reset();
    itunesOperationResult_ = check->readable;
    // The settings tell the local playlists manager on a later pass of the
    // main loop, before the step's end starts the scan.
    if (!check->folderToChoose.empty()) context_->settings().setMusicFolders({check->folderToChoose});
    // The answer is acted on when the timer fires, not here, so the texts change a step later.
    startPlaceholderTimer();
}

void KXMusicOnboardingViewController::cancelCheck() {
    // The flag is set before the page lets go, as the work holds its own reference and would
    // otherwise run on unaware.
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
    // Without a library the page keeps going round: check, reply, step, check, so a folder added
    // meanwhile is found without a click. If a check is still running the call does nothing, and
    // its reply starts the timer again.
    if (itunesOperationResult_ != true) return checkItunesIfNeeded();
    searchStarted_ = true;
    auto& manager = context_->localPlaylistsManager();
    manager.scan();
    // If no scan is running after the call, the page ends here. Otherwise the manager's state
    // change ends it.
    if (!manager.isScanning()) finish(KXMusicOnboardingResultFinished);
}

// ---- Ends ----

void KXMusicOnboardingViewController::skipButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (!isOpen()) return;
    // Tells the delegate whether the skip came before or after the page asked for a scan.
    finish(searchStarted_ ? KXMusicOnboardingResultSkippedDuringScan : KXMusicOnboardingResultSkippedBeforeScan);
}

void KXMusicOnboardingViewController::onBackButtonClicked() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    // Calls the scan off but does not itself report a result to the delegate.
    context_->localPlaylistsManager().cancelScan();
}

void KXMusicOnboardingViewController::localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager& manager,
                                                                                    KXLocalPlaylistsScanState,
                                                                                    KXLocalPlaylistsScanState to) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    if (&manager != &context_->localPlaylistsManager()) return;
    // Leaving the search counts as finished whatever the new state is.
    if (to != KXLocalPlaylistsScanState::SearchingPlaylists) finish(KXMusicOnboardingResultFinished);
}

void KXMusicOnboardingViewController::finish(KXMusicOnboardingResult result) {
    if (delegate_) delegate_->musicOnboardingFlowDidFinishWithResult(*this, result);
}

// ---- Outlets ----

KXButton& KXMusicOnboardingViewController::getHelpButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicOnboardingViewController");
    // The view is loaded first, since makeView sets the pointer; the outlets below work the same
    // way.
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
