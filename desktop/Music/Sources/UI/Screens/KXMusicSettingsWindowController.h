#pragma once
// The Advanced Settings sheet of the music window: a switch and a field that
// force a manual address for the watch, the list of music folders searched
// for playlist files (add through the desktop's folder chooser, remove the
// selected one) and the ReplayGain switch. OK writes the three to the music
// settings and asks the context to rebind the watch; Cancel discards the edits.
//
// Guarantees:
// - Main thread only. The window and its views are made by the installed UI
//   back end when the window is first asked for (window()); windowDidLoad()
//   fills them from the settings and the login once.
// - Nothing is written before OK. OK with the switch on and a field that holds
//   no IPv4 or IPv6 address nor host name (see KXWatchAddress.h) writes
//   nothing, leaves the sheet open and shows why under the field; the message
//   goes as soon as the field or the switch changes. Otherwise OK writes the
//   address (none with the switch off), the folders and ReplayGain, then
//   rebinds, then ends the sheet.
// - Turning the address switch on gives the address field the keyboard focus.
// - At most one settings sheet per window: showMusicSettingsInWindow() does
//   nothing while one found by settingsWindowControllerInWindow() is there.
//   A shown sheet keeps its controller (and the controller its context)
//   alive until the sheet has ended and its window is closed.
// - The controller is the folder list's data source and delegate, the
//   switches' delegate and its buttons' target; none of them holds it, and
//   its destructor detaches them (the list then shows no rows).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsContext.h"
#include "desktop/Utils/KXAction.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Window.h"

class KXBaseView;
class KXButton;
class KXTextField;

// It holds more than 40 methods because the sheet's public face is wide and
// thin: eight outlets, six actions, the finding of a sheet on a window and the
// sheet's texts, each a line or two; what it does beyond them (check the
// address, edit the folder list, write on OK) is a few short private steps.
class KXMusicSettingsWindowController final : public KXActionTarget,
                                              public std::enable_shared_from_this<KXMusicSettingsWindowController>,
                                              private platform::ui::ListViewDataSource,
                                              private platform::ui::ListViewDelegate,
                                              private platform::ui::CheckBoxDelegate {
public:
    // Opens the sheet on WINDOW unless WINDOW or CONTEXT is missing or a
    // settings sheet is already there; answers whether it opened.
    static bool showMusicSettingsInWindow(platform::ui::Window* window, const KXMusicSettingsContext& context);
    static bool showMusicSettingsInWindow(platform::ui::Window* window,
                                          const std::shared_ptr<KXMusicContext>& context) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
        return showMusicSettingsInWindow(window, KXMusicSettingsContext::forMusicContext(context));
    }
    // Ends and closes the settings sheet found under WINDOW, if any.
    static void hideMusicSettingsForWindow(platform::ui::Window* window);
    // The controller of the settings sheet shown on WINDOW (sheets are only
    // ever begun on the window itself), or null.
    static std::shared_ptr<KXMusicSettingsWindowController> settingsWindowControllerInWindow(
        const platform::ui::Window* window);
    // A controller that keeps CONTEXT; null without one.
    static std::shared_ptr<KXMusicSettingsWindowController> newInstanceWithContext(KXMusicSettingsContext context);
    static std::shared_ptr<KXMusicSettingsWindowController> newInstanceWithContext(
        const std::shared_ptr<KXMusicContext>& context) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsWindowController");
        return newInstanceWithContext(KXMusicSettingsContext::forMusicContext(context));
    }

    ~KXMusicSettingsWindowController() override;
    KXMusicSettingsWindowController(const KXMusicSettingsWindowController&) = delete;
    KXMusicSettingsWindowController& operator=(const KXMusicSettingsWindowController&) = delete;

    // The sheet's window, loaded first when it is not yet.
    const std::shared_ptr<platform::ui::Window>& window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    // Closes the window (not the sheet: see hideMusicSettingsForWindow()).
    void close();

    const KXMusicSettingsContext& context() const { return context_; }
    // The folders as edited so far.
    const std::vector<std::string>& musicFolders() const { return musicFolders_; }
    // The folder at INDEX, none outside the list.
    std::optional<std::string> folderAtIndex(size_t index) const;
    size_t numberOfRowsInTableView() const { return musicFolders_.size(); }
    // The message shown under the address field ("" when none shows).
    std::string addressErrorText() const;

    // The sheet's actions.
    void onUrlButtonClicked(KXActionSender* sender);
    void onAddFolderButtonClicked(KXActionSender* sender);
    void onRemoveFolderButtonClicked(KXActionSender* sender);
    void onFolderSelected(KXActionSender* sender);
    void onOkButtonClicked(KXActionSender* sender);
    void onCancelButtonClicked(KXActionSender* sender);

    // The outlets, loaded with the window.
    platform::ui::CheckBox& urlButton();
    KXTextField& urlTextField();
    platform::ui::ListView& folderTable();
    KXButton& addFolderButton();
    KXButton& removeFolderButton();
    platform::ui::CheckBox& replayGainButton();
    KXButton& okButton();
    KXButton& cancelButton();

    // The texts of the sheet, also for the tests.
    static std::string urlButtonTitle(const std::string& modelName);
    static std::string invalidAddressText();

private:
    explicit KXMusicSettingsWindowController(KXMusicSettingsContext context);
    void loadWindow();
    void placeOver(const platform::ui::Window& parent);
    void windowDidLoad();
    void updateUrlTextField();
    void showAddressError(bool show);
    void addFolder(const std::string& path);
    std::string chooserFolder() const;
    void updateRemoveButton();
    std::optional<Site::TrackerInfo> tracker() const;

    // platform::ui::ListViewDataSource, ListViewDelegate, CheckBoxDelegate
    size_t numberOfRowsInListView(platform::ui::ListView&) override { return musicFolders_.size(); }
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override;
    void listViewSelectionChanged(platform::ui::ListView&) override { onFolderSelected(nullptr); }
    void checkBoxToggled(platform::ui::CheckBox& box) override;

    KXMusicSettingsContext context_;
    std::vector<std::string> musicFolders_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<KXBaseView> root_;
    std::shared_ptr<KXTextField> urlTextField_, errorLabel_;
    std::shared_ptr<KXButton> addFolderButton_, removeFolderButton_, okButton_, cancelButton_;
    std::shared_ptr<platform::ui::CheckBox> urlButton_, replayGainButton_;
    std::shared_ptr<platform::ui::ListView> folderTable_;
    std::shared_ptr<platform::ui::FileChooser> folderChooser_;
};
