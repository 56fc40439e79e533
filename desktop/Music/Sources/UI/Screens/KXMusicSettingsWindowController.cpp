/*
 * Runs the Advanced Settings sheet: a manual watch address, a list of music folders and a
 * ReplayGain switch. The static functions show, find and hide the sheet, using a list of shown
 * sheets that allows one per parent window. The window is built at the first call of window(),
 * which creates the controls and fills them from the stored settings. Edits stay in the controls
 * and in musicFolders_ until OK checks the address, writes all three settings and asks for the
 * rebinding; Cancel just ends the sheet. Ending it runs the presenter's completion, which closes
 * the window and lets go of the controller.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPageLayout.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicScreenTexts.h"
#include "desktop/Music/Sources/UI/Screens/KXWatchAddress.h"
#include "desktop/Utils/Controls/KXButton.h"
#include "desktop/Utils/Views/KXSheetPresenter.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/Utils/Views/KXView.h"
#include "desktop/Utils/Views/KXViewDescription.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/Paths.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

namespace {

constexpr const char* kTag = "KXMusicSettingsWindowController";

// The sheet: the address switch and the folder list are placed in code (the
// description has no check boxes or lists); their frames are below.
const char* const kSheetDescription = R"(
<view class="KXColoredView" id="root" frame="0 0 460 444" __backgroundClr="#F5F5F5">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="20 16 420 22" text="Advanced Settings"
        textColor="#222222" __proximaStyle="Semibold" __proximaSize="15"/>
  <view class="KXColoredView" id="urlFrame" frame="44 82 396 26" __backgroundClr="#C0C0C0">
    <view class="KXColoredView" id="urlFill" frame="1 1 394 24" __backgroundClr="#FFFFFF">
      <view class="KXTextField" cell="KXTextFieldCell" id="urlTextField" frame="0 0 394 24" leftPadding="5"
            rightPadding="5" __vertCentered="YES"/>
    </view>
  </view>
  <view class="KXTextField" cell="KXTextFieldCell" id="urlError" frame="44 112 396 34" wraps="YES" hidden="YES"
        textColor="#C62828"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="foldersTitle" frame="20 154 420 20" text="Music folders"
        textColor="#222222" __proximaStyle="Semibold" __proximaSize="13"/>
  <view class="KXTextField" cell="KXTextFieldCell" id="foldersHint" frame="20 174 420 18"
        text="Playlist files (M3U) in these folders are offered for syncing." textColor="#707070"/>
  <view class="KXColoredView" id="folderFrame" frame="20 198 420 122" __backgroundClr="#C0C0C0">
    <view class="KXColoredView" id="folderFill" frame="1 1 418 120" __backgroundClr="#FFFFFF"/>
  </view>
  <view class="KXButton" id="addFolder" frame="20 326 110 28" title="Add Folder…"/>
  <view class="KXButton" id="removeFolder" frame="136 326 110 28" title="Remove" enabled="NO"/>
  <view class="KXButton" id="cancel" frame="230 400 100 30" title="Cancel"/>
  <view class="KXButton" id="ok" frame="340 400 100 30" title="OK"/>
</view>)";

// Fits between the title and the address field of the description: it ends at 50 + 26 = 76 and the
// field's border starts at 82. Moving either means checking the other by hand.
constexpr platform::ui::Rect kUrlButtonFrame{20, 50, 420, 26};
// Measured from the corner of folderFill, not of the sheet, and equal to that view's size of 418
// by 120.
constexpr platform::ui::Rect kFolderTableFrame{0, 0, 418, 120};  // in the white fill
// Sits between the folder buttons, which end at 326 + 28 = 354, and the bottom row at 400: this
// box covers 364 to 390.
constexpr platform::ui::Rect kReplayGainButtonFrame{20, 364, 420, 26};
constexpr double kFolderRowHeight = 22;

// The text colours of the address field and of the folder rows.
const platform::ui::Color kEnabledText{0.13, 0.13, 0.13, 1};
// Marks an address that is shown for information and cannot be edited.
const platform::ui::Color kDisabledText{0.55, 0.55, 0.55, 1};
const platform::ui::Color kSelectedRowText{1, 1, 1, 1};

// The settings sheets shown, by the window they are shown on.
struct ShownSheet {
    // Serves as a key only: it is compared with other pointers and never followed.
    const platform::ui::Window* parent;
    // Weak, so being listed does not keep a sheet's controller alive; the presenter's completion
    // does that.
    std::weak_ptr<KXMusicSettingsWindowController> controller;
};

// Created at first use and shared by all controllers. It has no lock, which holds because the
// functions that reach it check for the main thread.
std::vector<ShownSheet>& shownSheets() {
    static std::vector<ShownSheet> sheets;
    return sheets;
}

void forgetEndedSheets() {
    std::erase_if(shownSheets(), [](const ShownSheet& shown) {
        const auto controller = shown.controller.lock();
        // The order matters: window() builds a window that does not exist yet, so isWindowLoaded()
        // has to be asked first. Otherwise a mere clean-up could create a sheet.
        return !controller || !controller->isWindowLoaded() || controller->window()->isClosed();
    });
}

}  // namespace

// ---- Showing and finding the sheet ----

bool KXMusicSettingsWindowController::showMusicSettingsInWindow(platform::ui::Window* window,
                                                                const KXMusicSettingsContext& context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Refuses a second sheet on the same window. The context is tested here too, so
    // newInstanceWithContext() below cannot return null.
    if (!window || !context || settingsWindowControllerInWindow(window)) return false;
    auto controller = newInstanceWithContext(context);
    controller->placeOver(*window);
    // The presenter's completion holds the controller until the sheet has ended.
    auto presenter =
        KXSheetPresenter::presenterWithSheet(controller->window(), [controller](long) { controller->close(); });
    // On failure the window built by placeOver() is closed at once and the controller is not
    // listed, so a later attempt starts afresh.
    if (!presenter->showForWindow(window)) {
        controller->close();
        return false;
    }
    // Listed only once the sheet is showing, so a lookup does not find one that failed to appear.
    shownSheets().push_back({window, controller});
    return true;
}

void KXMusicSettingsWindowController::placeOver(const platform::ui::Window& parent) {
    // At the top of the parent, centred across it, where a sheet comes down.
    const auto outer = parent.frame();
    // This call to window() also loads root_, which the next two lines follow; asking for root_
    // first would meet a null pointer on a new controller.
    auto frame = window()->frame();
    frame.width = root_->frame().width;
    frame.height = root_->frame().height;
    // For a parent at x = 100 that is 1000 wide, the sheet of 460 starts at 100 + (1000 - 460) / 2
    // = 370. A parent narrower than the sheet gives a negative half, so the sheet sticks out
    // equally on both sides.
    frame.x = outer.x + (outer.width - frame.width) / 2;
    frame.y = outer.y;
    window_->setFrame(frame);
}

void KXMusicSettingsWindowController::hideMusicSettingsForWindow(platform::ui::Window* window) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    const auto controller = settingsWindowControllerInWindow(window);
    if (!controller) return;
    KXSheetPresenter::endThisSheet(*controller->window());
    // Harmless if ending the sheet has already closed the window, as close() then does nothing.
    controller->close();
}

std::shared_ptr<KXMusicSettingsWindowController> KXMusicSettingsWindowController::settingsWindowControllerInWindow(
    const platform::ui::Window* window) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    if (!window) return nullptr;
    // Clearing out ended sheets first means that an entry found below still has its controller and
    // an open window, and that a window whose sheet was closed can show a new one.
    forgetEndedSheets();
    for (const auto& shown : shownSheets())
        if (shown.parent == window) return shown.controller.lock();
    return nullptr;
}

std::shared_ptr<KXMusicSettingsWindowController> KXMusicSettingsWindowController::newInstanceWithContext(
    KXMusicSettingsContext context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Settings are the one part a sheet cannot do without: loading and OK follow that pointer
    // unchecked. The login manager and the callback may be missing and are tested where used.
    if (!context) return nullptr;
    return std::shared_ptr<KXMusicSettingsWindowController>(new KXMusicSettingsWindowController(std::move(context)));
}

KXMusicSettingsWindowController::KXMusicSettingsWindowController(KXMusicSettingsContext context)
    : context_(std::move(context)) {}

KXMusicSettingsWindowController::~KXMusicSettingsWindowController() {
    // The window is created after the controls, so without one there is no loaded sheet to take
    // apart.
    if (!window_) return;
    // Emptied before the reload, so the list asks this object for no rows and drops those it shows
    // while its data source can still answer.
    musicFolders_.clear();
    // A closed window has taken the list's widgets with it: nothing is shown to drop.
    if (!window_->isClosed()) folderTable_->reloadData();
    // The list and the boxes were given a plain pointer to this object, and the field's handler
    // captured one. All are cleared here, so a control that outlives the controller has nothing
    // stale to call.
    folderTable_->setDataSource(nullptr);
    folderTable_->setDelegate(nullptr);
    urlButton_->setDelegate(nullptr);
    replayGainButton_->setDelegate(nullptr);
    urlTextField_->setTextDidChangeHandler(nullptr);
    close();
}

// ---- Loading ----

const std::shared_ptr<platform::ui::Window>& KXMusicSettingsWindowController::window() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    if (!window_) loadWindow();
    return window_;
}

void KXMusicSettingsWindowController::close() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // May be called repeatedly: the presenter's completion, the hiding of the sheet and the
    // destructor all come through here. It does not load a window just to close it.
    if (window_ && !window_->isClosed()) window_->close();
}

// Creates the sheet in a fixed order: the described views, then the controls made in code, then
// the wiring, then the window. windowDidLoad() comes last because it uses all of them.
void KXMusicSettingsWindowController::loadWindow() {
    auto& backend = platform::ui::Backend::current();
    auto tree = KXMusicPageLayout::builtInTree(kSheetDescription, kTag, "sheet");
    KXMusicScreenTexts::localizeTexts(tree);
    root_ = tree.root;
    urlTextField_ = tree.viewWithId<KXTextField>("urlTextField");
    errorLabel_ = tree.viewWithId<KXTextField>("urlError");
    addFolderButton_ = tree.viewWithId<KXButton>("addFolder");
    removeFolderButton_ = tree.viewWithId<KXButton>("removeFolder");
    okButton_ = tree.viewWithId<KXButton>("ok");
    cancelButton_ = tree.viewWithId<KXButton>("cancel");

    // Check boxes and the list come from the platform backend as native controls, not as views of
    // the description, and are put into its views by hand.
    urlButton_ = backend.createCheckBox();
    replayGainButton_ = backend.createCheckBox();
    replayGainButton_->setTitle(platform::localized("Even out the loudness of songs (ReplayGain)"));
    // The sheet paints its own light ground: the boxes' titles keep the sheet's text colour in every theme.
    for (const auto& box : {urlButton_, replayGainButton_}) box->setTitleColor(kEnabledText);
    folderTable_ = backend.createListView();
    folderTable_->setDataSource(this);
    folderTable_->setDelegate(this);
    // Relies on the description's root and folderFill being views of a KXView kind; changing their
    // class there would leave this cast null.
    auto root = std::dynamic_pointer_cast<KXView>(root_);
    root->colorView()->addSubview(urlButton_, kUrlButtonFrame);
    root->colorView()->addSubview(replayGainButton_, kReplayGainButtonFrame);
    tree.viewWithId<KXView>("folderFill")->colorView()->addSubview(folderTable_, kFolderTableFrame);

    // The controller owns these buttons, so they refer back to it weakly to avoid keeping each
    // other alive.
    const std::weak_ptr<KXActionTarget> self = weak_from_this();
    const std::pair<KXButton*, KXSelector> actions[] = {
        {addFolderButton_.get(), &KXMusicSettingsWindowController::onAddFolderButtonClicked},
        {removeFolderButton_.get(), &KXMusicSettingsWindowController::onRemoveFolderButtonClicked},
        {okButton_.get(), &KXMusicSettingsWindowController::onOkButtonClicked},
        {cancelButton_.get(), &KXMusicSettingsWindowController::onCancelButtonClicked},
    };
    for (const auto& [button, action] : actions) {
        button->setTarget(self);
        button->setAction(action);
    }
    urlButton_->setDelegate(this);
    replayGainButton_->setDelegate(this);
    // The message concerns the text as it was when OK was pressed, so any edit takes it away until
    // the next check.
    urlTextField_->setTextDidChangeHandler([this](KXTextField&) { showAddressError(false); });
    urlTextField_->setAccessibility(
        spokenAs(platform::ui::AccessibleRole::Default, platform::localized("Watch address")));
    backend.setAccessibility(*folderTable_,
                             spokenAs(platform::ui::AccessibleRole::List, platform::localized("Music folders")));

    const auto frame = root_->frame();
    // Resizable: a window that is not takes the natural width of its content,
    // which a wrapped message (its text on one line) would widen.
    window_ = backend.createWindow(
        {{0, 0, frame.width, frame.height}, platform::localized("Advanced Settings"), false, true});
    window_->setContentView(root_->platformView());
    windowDidLoad();
}

void KXMusicSettingsWindowController::windowDidLoad() {
    const auto record = tracker();
    // Without a tracker, or with an empty version, the title falls back to the plain word, as in
    // "Force manual IP address for watch".
    urlButton_->setTitle(urlButtonTitle(record && !record->data.version.empty() ? record->data.version : "watch"));
    KXMusicSettings& settings = *context_.settings;
    // The switch has no stored value of its own: a stored address means on, none means off. OK
    // keeps to this by storing no address when the box is off.
    urlButton_->setOn(settings.connectionString().has_value());
    // Needs the box set first, since it reads the box to choose the text and whether it can be
    // edited.
    updateUrlTextField();
    // A working copy. Adding and removing folders change only this list, so Cancel has nothing to
    // undo.
    musicFolders_ = settings.musicFolders();
    folderTable_->reloadData();
    removeFolderButton_->setEnabled(false);
    replayGainButton_->setOn(settings.useReplayGain());
}

std::optional<Site::TrackerInfo> KXMusicSettingsWindowController::tracker() const {
    // Empty both without a login manager and when the manager has no current tracker; callers
    // treat the two alike.
    return context_.loginManager ? context_.loginManager->currentTracker() : std::nullopt;
}

std::string KXMusicSettingsWindowController::urlButtonTitle(const std::string& modelName) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return KXMusicScreenTexts::withValue(platform::localized("Force manual IP address for %@"), modelName);
}

std::string KXMusicSettingsWindowController::invalidAddressText() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return platform::localized(
        "Enter an IPv4 or IPv6 address (such as 192.168.1.20 or fd00::20) or a host name (such as watch.local).");
}

// ---- The address ----

void KXMusicSettingsWindowController::updateUrlTextField() {
    const auto record = tracker();
    const std::string trackerAddress = record ? record->data.ipAddress : std::string();
    const bool manual = urlButton_->isOn();
    const auto& stored = context_.settings->connectionString();
    urlTextField_->setEditable(manual);
    urlTextField_->cell().setTextColor(manual ? kEnabledText : kDisabledText);
    // Three cases: box on with a stored address shows that address; box on with none stored starts
    // from the tracker's address; box off shows the tracker's address, dimmed. The field is
    // rewritten at each toggle, so text typed but not yet stored is replaced.
    urlTextField_->setStringValue(manual && stored ? *stored : trackerAddress);
}

void KXMusicSettingsWindowController::showAddressError(bool show) {
    // The text is emptied as well as hidden, so an old message does not linger in the label.
    errorLabel_->setStringValue(show ? invalidAddressText() : std::string());
    errorLabel_->setHidden(!show);
}

std::string KXMusicSettingsWindowController::addressErrorText() const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Works before the sheet is loaded, when the label is still null, and does not load it: no
    // label and a hidden one both give an empty text.
    return errorLabel_ && !errorLabel_->isHidden() ? errorLabel_->stringValue() : std::string();
}

void KXMusicSettingsWindowController::onUrlButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // A message about the manual address has no meaning once the choice is made anew.
    showAddressError(false);
    updateUrlTextField();
    // Turned on, the address is typed next.
    if (urlButton_->isOn()) platform::ui::Backend::current().focusView(*urlTextField_->platformView());
}

void KXMusicSettingsWindowController::checkBoxToggled(platform::ui::CheckBox& box) {
    // Both boxes report here, but only the address box changes other controls. The ReplayGain box
    // is simply read when OK is pressed.
    if (&box == urlButton_.get()) onUrlButtonClicked(nullptr);
}

// ---- The folders ----

std::optional<std::string> KXMusicSettingsWindowController::folderAtIndex(size_t index) const {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // The list may ask for a row past the end of the folders; the caller shows such a row as
    // blank.
    if (index >= musicFolders_.size()) return std::nullopt;
    return musicFolders_[index];
}

std::shared_ptr<platform::ui::View> KXMusicSettingsWindowController::listViewViewForRow(
    platform::ui::ListView& list, size_t row, std::shared_ptr<platform::ui::View> reusable) {
    // A row scrolled out of sight may be handed back for reuse. Centring and padding are set once
    // on a new label, while colour and text are set each time because they belong to the row.
    auto label = std::dynamic_pointer_cast<platform::ui::TextField>(reusable);
    if (!label) {
        label = platform::ui::Backend::current().createTextField();
        label->setVerticallyCentered(true);
        label->setPadding(6, 6);
    }
    // With nothing selected the optional is empty and equals no row number, so each row gets the
    // ordinary colour.
    const bool selected = list.selectedRow() == row;
    label->setTextColor(selected ? kSelectedRowText : kEnabledText);
    label->setText(folderAtIndex(row).value_or(""));
    return label;
}

void KXMusicSettingsWindowController::onAddFolderButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Kept in a member and used again, so the chooser is still there while its dialog waits for an
    // answer.
    if (!folderChooser_) folderChooser_ = platform::ui::Backend::current().createFileChooser();
    platform::ui::FileChooserOptions options;
    options.mode = platform::ui::FileChooserMode::Folders;
    options.title = platform::localized("Choose a Music Folder");
    options.allowsMultiple = false;
    options.folder = chooserFolder();
    // The answer may come after the sheet has gone. A weak pointer lets the controller end
    // meanwhile, and the folders picked are then dropped.
    const std::weak_ptr<KXMusicSettingsWindowController> weak = weak_from_this();
    folderChooser_->run(options, window_.get(), [weak](std::vector<std::string> paths) {
        if (auto self = weak.lock(); self && !paths.empty()) self->addFolder(paths.front());
    });
}

// The music folder picked in the list, else the first one there is, else the home folder.
std::string KXMusicSettingsWindowController::chooserFolder() const {
    const auto row = folderTable_->selectedRow();
    std::vector<std::string> candidates;
    // The picked folder goes in front and appears again in its usual place, which does no harm:
    // with B picked from A, B and C, the order tried is B, A, B, C.
    if (row && *row < musicFolders_.size()) candidates.push_back(musicFolders_[*row]);
    candidates.insert(candidates.end(), musicFolders_.begin(), musicFolders_.end());
    for (const auto& folder : candidates) {
        std::error_code error;
        // The form taking an error code does not throw, so a folder that is missing or cannot be
        // read is passed over and the next one is tried.
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return platform::Paths::homeDir();
}

void KXMusicSettingsWindowController::addFolder(const std::string& path) {
    // Folders are compared by their exact text, and one already listed leaves the list as it is.
    if (std::find(musicFolders_.begin(), musicFolders_.end(), path) != musicFolders_.end()) return;
    musicFolders_.push_back(path);
    folderTable_->reloadData();
}

void KXMusicSettingsWindowController::onRemoveFolderButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    const auto row = folderTable_->selectedRow();
    // Guards the erase below, which needs an existing row: no selection, or one past the end of
    // the folders, changes nothing.
    if (!row || *row >= musicFolders_.size()) return;
    musicFolders_.erase(musicFolders_.begin() + static_cast<std::ptrdiff_t>(*row));
    folderTable_->reloadData();
    // Asked after the reload, so the button follows the selection the list has once the row is
    // gone.
    updateRemoveButton();
    // Remove gave up the keyboard as it went dim: the list it acted on takes
    // it, or Add Folder once no folder is left to pick.
    if (!removeFolderButton_->isEnabled())
        platform::ui::Backend::current().focusView(folderTable_->numberOfRows() ? *folderTable_
                                                                                : *addFolderButton_->platformView());
}

void KXMusicSettingsWindowController::onFolderSelected(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Choosing a row is what makes Remove available, as the sheet opens with it disabled.
    updateRemoveButton();
    // The selected row's text turns white over the selection's colour.
    folderTable_->reloadData();
}

void KXMusicSettingsWindowController::updateRemoveButton() {
    removeFolderButton_->setEnabled(folderTable_->selectedRow().has_value());
}

// ---- OK and Cancel ----

void KXMusicSettingsWindowController::onOkButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Stays empty when the box is off, and storing it then clears any manual address saved before.
    std::optional<std::string> address;
    if (urlButton_->isOn()) {
        address = KXWatchAddress::validated(urlTextField_->stringValue());
        // Leaves before the first write, so a rejected address changes none of the settings, keeps
        // the sheet open and leaves the folder edits in place.
        if (!address) return showAddressError(true);
    }
    KXMusicSettings& settings = *context_.settings;
    settings.setConnectionString(address);
    settings.setMusicFolders(musicFolders_);
    settings.setUseReplayGain(replayGainButton_->isOn());
    // Comes after the writes, so that the rebinding finds the new address. The callback is tested
    // because calling an empty std::function throws.
    if (context_.rebindDevice) context_.rebindDevice();
    // Closing the window is left to the presenter's completion, which runs as the sheet ends.
    KXSheetPresenter::endThisSheet(*window_);
}

void KXMusicSettingsWindowController::onCancelButtonClicked(KXActionSender*) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Nothing was written while editing, so ending the sheet is enough to discard the changes.
    KXSheetPresenter::endThisSheet(*window_);
}

// ---- Outlets ----

platform::ui::CheckBox& KXMusicSettingsWindowController::urlButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // The control is null until the sheet is loaded, so window() runs first and the comma operator
    // then yields the control. The getters below follow the same pattern, and calling one of them
    // can therefore build the whole sheet.
    return window(), *urlButton_;
}
KXTextField& KXMusicSettingsWindowController::urlTextField() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return window(), *urlTextField_;
}
platform::ui::ListView& KXMusicSettingsWindowController::folderTable() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return window(), *folderTable_;
}
KXButton& KXMusicSettingsWindowController::addFolderButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return window(), *addFolderButton_;
}
KXButton& KXMusicSettingsWindowController::removeFolderButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return window(), *removeFolderButton_;
}
platform::ui::CheckBox& KXMusicSettingsWindowController::replayGainButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return window(), *replayGainButton_;
}
KXButton& KXMusicSettingsWindowController::okButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    // Loading also fills the controls from the stored settings, so pressing this button straight
    // afterwards works on those values.
    return window(), *okButton_;
}
KXButton& KXMusicSettingsWindowController::cancelButton() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
    return window(), *cancelButton_;
}
