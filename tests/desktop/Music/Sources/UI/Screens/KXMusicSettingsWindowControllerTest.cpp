/*
 * Drives the Advanced Settings sheet through its controls and checks what reaches the stored
 * settings. open() shows the sheet on the parent window and looks it up again by that window; the
 * tests then click, type and pick folders, and end with OK or Cancel. Edits stay inside the sheet
 * until OK accepts them, when address, folders and replay gain are stored together and the rebinds
 * counter goes up by one. A refused address or Cancel must leave all of them alone, which
 * expectStoredUnchanged() checks. drain() runs before a test checks that an ended sheet was
 * released.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsWindowController.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Services/KXMusicDeviceManager.h"
#include "desktop/Utils/Views/KXSheetPresenter.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicSettingsTestSupport.h"

namespace {

using musicuitest::MusicSettingsScreenTest;
using platform::ui::FileChooserMode;
using platform::ui::headless::HeadlessListView;
using Folders = std::vector<std::string>;

class KXMusicSettingsWindowControllerTest : public MusicSettingsScreenTest {
protected:
    void SetUp() override {
        MusicSettingsScreenTest::SetUp();
        parent = backend->createWindow({});
    }
    // The sheet opened on the parent window, as the menu opens it.
    std::shared_ptr<KXMusicSettingsWindowController> open() {
        // A refused opening is only noted as a failure here and the lookup then gives null, so
        // callers assert on the result before using it.
        EXPECT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(parent.get(), context()));
        return KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get());
    }
    HeadlessListView& table(KXMusicSettingsWindowController& sheet) {
        // The cast gives access to clickRow(), which stands for the user's click; on another kind
        // of list view the reference cast would throw.
        return dynamic_cast<HeadlessListView&>(sheet.folderTable());
    }
    // The settings as stored before the sheet opened.
    void expectStoredUnchanged(bool replayGain = false) {
        // No manual address, the two folders every test starts with and no rebind. Only replay
        // gain varies, so a test that switched it on beforehand can pass true.
        EXPECT_EQ(settings->connectionString(), std::nullopt);
        EXPECT_EQ(settings->musicFolders(), (Folders{"/music/a", "/music/b"}));
        EXPECT_EQ(settings->useReplayGain(), replayGain);
        EXPECT_EQ(rebinds, 0);
    }
    // The user adds PATH through the folder chooser.
    void addFolder(KXMusicSettingsWindowController& sheet, const std::string& path) {
        press(sheet.addFolderButton());
        // The newest chooser is the one the button just opened; earlier ones may still be in the
        // list.
        auto chooser = backend->fileChoosers().back();
        // A fatal assertion leaves only this helper, not the calling test, so a failed pick also
        // shows up in the caller's later checks.
        ASSERT_TRUE(chooser->isOpen());
        ASSERT_TRUE(chooser->pick({path}));
        drain();
    }

    std::shared_ptr<platform::ui::Window> parent;
};

TEST_F(KXMusicSettingsWindowControllerTest, OpensOncePerWindowFilledFromTheSettingsAndTheWatchRecord) {
    logIn();
    // Set before the sheet opens, since the sheet takes its switch from the stored value at that
    // moment.
    settings->setUseReplayGain(true);
    // Neither a missing window nor a context without settings opens anything, and neither leaves a
    // controller registered for the window.
    EXPECT_FALSE(KXMusicSettingsWindowController::showMusicSettingsInWindow(nullptr, context()));
    EXPECT_FALSE(KXMusicSettingsWindowController::showMusicSettingsInWindow(parent.get(), KXMusicSettingsContext{}));
    EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get()), nullptr);

    auto sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(KXMusicSettingsWindowController::showMusicSettingsInWindow(parent.get(), context()))
        << "one per window";
    auto other = backend->createWindow({});
    ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(other.get(), context()));
    EXPECT_NE(KXMusicSettingsWindowController::settingsWindowControllerInWindow(other.get()), sheet);
    // Hiding goes by window: the sheet of the other window ends while the first one stays
    // registered.
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(other.get());
    EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get()), sheet);
    EXPECT_TRUE(KXSheetPresenter::isSheet(*sheet->window()));
    EXPECT_EQ(sheet->window()->title(), "Advanced Settings");
    EXPECT_EQ(sheet->urlButton().title(), "Force manual IP address for 2");
    EXPECT_FALSE(sheet->urlButton().isOn());
    // With the switch off the field only displays the address in use and cannot be edited.
    EXPECT_FALSE(sheet->urlTextField().isEditable());
    EXPECT_EQ(sheet->urlTextField().stringValue(), "192.0.2.7") << "the watch's own address";
    EXPECT_EQ(sheet->folderTable().numberOfRows(), 2u);
    EXPECT_EQ(sheet->folderAtIndex(1), "/music/b");
    // Two folders have the indexes 0 and 1, so 2 is the first one past the end and gives no value
    // instead of failing.
    EXPECT_EQ(sheet->folderAtIndex(2), std::nullopt);
    EXPECT_FALSE(sheet->removeFolderButton().isEnabled());
    EXPECT_TRUE(sheet->replayGainButton().isOn());
    EXPECT_EQ(sheet->addressErrorText(), "");

    // A manual address kept in memory turns the switch on and shows in the field.
    KXMusicSettingsWindowController::hideMusicSettingsForWindow(parent.get());
    drain();
    EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get()), nullptr);
    // The test still holds the old controller, so its window can be examined although the lookup
    // no longer finds it. Holding it also makes the comparison with the new controller below
    // meaningful, because a live object's address cannot be reused.
    EXPECT_TRUE(sheet->window()->isClosed());
    settings->setConnectionString("watch.local");
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_NE(again, sheet);
    EXPECT_TRUE(again->urlButton().isOn());
    EXPECT_TRUE(again->urlTextField().isEditable());
    EXPECT_EQ(again->urlTextField().stringValue(), "watch.local");
}

TEST_F(KXMusicSettingsWindowControllerTest, WithoutAWatchTheSwitchNamesTheWatchAndTheFieldIsEmpty) {
    auto sheet = open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->urlButton().title(), "Force manual IP address for watch");
    EXPECT_EQ(sheet->urlTextField().stringValue(), "");
    // Without a watch there is no address to offer, so turning the switch on only unlocks an empty
    // field.
    ASSERT_TRUE(click(sheet->urlButton()));
    EXPECT_TRUE(sheet->urlTextField().isEditable());
    EXPECT_EQ(sheet->urlTextField().stringValue(), "");
    press(sheet->okButton());
    EXPECT_NE(sheet->addressErrorText(), "") << "an empty address is refused";
    expectStoredUnchanged();

    // Settings alone are enough to build the sheet; the other two parts of the context may be
    // null. Without settings no instance is made.
    auto noLogin =
        KXMusicSettingsWindowController::newInstanceWithContext(KXMusicSettingsContext{settings, nullptr, nullptr});
    EXPECT_EQ(noLogin->urlButton().title(), "Force manual IP address for watch");
    EXPECT_EQ(KXMusicSettingsWindowController::newInstanceWithContext(KXMusicSettingsContext{}), nullptr);
}

TEST_F(KXMusicSettingsWindowControllerTest, TurningTheSwitchOnOffersTheWatchAddressAndOkStoresItThenRebinds) {
    logIn();
    std::weak_ptr<KXMusicSettingsWindowController> weak;
    {
        auto sheet = open();
        ASSERT_TRUE(sheet);
        weak = sheet;
        ASSERT_TRUE(click(sheet->urlButton()));
        EXPECT_TRUE(sheet->urlTextField().isEditable());
        EXPECT_EQ(sheet->urlTextField().stringValue(), "192.0.2.7");
        press(sheet->okButton());
        // The address is stored although it equals the watch's own: the switch decides that it is
        // manual, not a difference in value.
        EXPECT_EQ(settings->connectionString(), "192.0.2.7");
        EXPECT_EQ(rebinds, 1);
        EXPECT_FALSE(KXSheetPresenter::isSheet(*sheet->window())) << "OK ends the sheet";
    }
    // The weak pointer is read only after the loop has run, because the ended sheet may let go of
    // its controller there.
    drain();
    EXPECT_TRUE(weak.expired()) << "the ended sheet lets its controller go";
    EXPECT_EQ(KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get()), nullptr);

    // Switched off again, OK forgets the manual address.
    auto sheet = open();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(click(sheet->urlButton()));
    EXPECT_FALSE(sheet->urlTextField().isEditable());
    press(sheet->okButton());
    EXPECT_EQ(settings->connectionString(), std::nullopt);
    // Counted on from the first OK: removing the manual address rebinds as well, so 1 becomes 2.
    EXPECT_EQ(rebinds, 2);
}

// What the person types into the address field, and what OK then does.
TEST_F(KXMusicSettingsWindowControllerTest, OkRefusesWhatIsNoAddressAndStoresAddresses) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;  // none: refused
    };
    const std::vector<Case> cases = {
        {"not an address!", std::nullopt}, {"192.168.1", std::nullopt},
        {"300.1.2.3", std::nullopt},       {"http://watch.local/", std::nullopt},
        {"fe80::1%eth0", std::nullopt},    {"   ", std::nullopt},
        {"fd00::20", "fd00::20"},          {"[2001:db8::7]", "2001:db8::7"},
        {" 10.0.0.5 ", "10.0.0.5"},        {"watch-01.local", "watch-01.local"},
    };
    logIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto sheet = open();
        ASSERT_TRUE(sheet);
        // All three settings are changed in each round, so a refused address also proves that the
        // valid folder and replay gain edits beside it were not stored.
        addFolder(*sheet, "/music/new");
        ASSERT_TRUE(click(sheet->replayGainButton()));
        ASSERT_TRUE(click(sheet->urlButton()));
        retype(sheet->urlTextField(), c.typed);
        press(sheet->okButton());
        if (!c.stored) {
            EXPECT_EQ(sheet->addressErrorText(), KXMusicSettingsWindowController::invalidAddressText());
            expectStoredUnchanged();
            EXPECT_TRUE(KXSheetPresenter::isSheet(*sheet->window())) << "the sheet stays for a correction";
            // Any edit clears the message, even to text that is no address either; the check
            // itself waits for OK.
            retype(sheet->urlTextField(), "1");
            EXPECT_EQ(sheet->addressErrorText(), "") << "typing takes the message away";
            // Only one sheet may be open per window, so the refused one has to go before the next
            // round opens its own.
            press(sheet->cancelButton());
        } else {
            EXPECT_EQ(sheet->addressErrorText(), "");
            EXPECT_EQ(settings->connectionString(), c.stored);
            EXPECT_EQ(settings->musicFolders(), (Folders{"/music/a", "/music/b", "/music/new"}));
            EXPECT_TRUE(settings->useReplayGain());
            EXPECT_EQ(rebinds, 1);
            EXPECT_FALSE(KXSheetPresenter::isSheet(*sheet->window()));
            // Puts the starting state back for the next round. Without it the clicks on the two
            // switches would turn them off instead of on, and the folder and rebind checks would
            // count this round's changes too.
            settings->setConnectionString(std::nullopt);
            settings->setMusicFolders({"/music/a", "/music/b"});
            settings->setUseReplayGain(false);
            rebinds = 0;
        }
        drain();
    }
}

TEST_F(KXMusicSettingsWindowControllerTest, FoldersAreAddedOnceAndTheSelectedOneRemoved) {
    auto sheet = open();
    ASSERT_TRUE(sheet);
    press(sheet->addFolderButton());
    auto chooser = backend->fileChoosers().back();
    ASSERT_TRUE(chooser->openOptions());
    // The chooser offers folders, and one at a time.
    EXPECT_EQ(chooser->openOptions()->mode, FileChooserMode::Folders);
    EXPECT_FALSE(chooser->openOptions()->allowsMultiple);
    ASSERT_TRUE(chooser->cancel());
    drain();
    EXPECT_EQ(sheet->musicFolders(), (Folders{"/music/a", "/music/b"})) << "a cancelled chooser adds nothing";

    addFolder(*sheet, "/music/c");
    // "/music/a" is already the first row, so only "/music/c" is added and the list grows from 2
    // rows to 3.
    addFolder(*sheet, "/music/a");
    EXPECT_EQ(sheet->musicFolders(), (Folders{"/music/a", "/music/b", "/music/c"}))
        << "a folder in the list stays once";
    EXPECT_EQ(sheet->folderTable().numberOfRows(), 3u);

    EXPECT_FALSE(sheet->removeFolderButton().isEnabled()) << "nothing selected";
    ASSERT_TRUE(table(*sheet).clickRow(0));
    EXPECT_TRUE(sheet->removeFolderButton().isEnabled());
    press(sheet->removeFolderButton());
    EXPECT_EQ(sheet->musicFolders(), (Folders{"/music/b", "/music/c"}));
    EXPECT_EQ(sheet->folderTable().numberOfRows(), 2u);
    // The list is now b, c, so row 1 is "/music/c"; removing it leaves one row and no selection.
    ASSERT_TRUE(table(*sheet).clickRow(1));
    press(sheet->removeFolderButton());
    EXPECT_EQ(sheet->musicFolders(), (Folders{"/music/b"}));
    EXPECT_FALSE(sheet->removeFolderButton().isEnabled()) << "the selection went with the last row";

    ASSERT_TRUE(click(sheet->replayGainButton()));
    press(sheet->okButton());
    EXPECT_EQ(settings->musicFolders(), (Folders{"/music/b"}));
    EXPECT_TRUE(settings->useReplayGain());
    EXPECT_EQ(settings->connectionString(), std::nullopt);
    // OK rebinds once even when no manual address is involved.
    EXPECT_EQ(rebinds, 1);
    // Stored for the next start.
    settings->waitForPendingWrites();
    auto reread = KXMusicSettings::create(platform::UserDefaults::atPath(settingsPath));
    EXPECT_EQ(reread->musicFolders(), (Folders{"/music/b"}));
    EXPECT_TRUE(reread->useReplayGain());
}

TEST_F(KXMusicSettingsWindowControllerTest, CancelChangesNothing) {
    logIn();
    auto sheet = open();
    ASSERT_TRUE(sheet);
    addFolder(*sheet, "/music/c");
    ASSERT_TRUE(click(sheet->replayGainButton()));
    ASSERT_TRUE(click(sheet->urlButton()));
    // Valid on purpose: Cancel has to discard even an edit that OK would accept.
    retype(sheet->urlTextField(), "fd00::20");
    press(sheet->cancelButton());
    EXPECT_FALSE(KXSheetPresenter::isSheet(*sheet->window()));
    drain();
    EXPECT_TRUE(sheet->window()->isClosed());
    expectStoredUnchanged();
}

TEST_F(KXMusicSettingsWindowControllerTest, AControllerLetGoDetachesItsListAndWindow) {
    auto sheet = KXMusicSettingsWindowController::newInstanceWithContext(context());
    auto window = sheet->window();
    EXPECT_EQ(sheet->folderTable().numberOfRows(), 2u);
    // Keeps the list view alive past its controller. The newest view of this kind belongs to the
    // sheet just built, so its rows can still be counted after the reset below.
    auto held = backend->views<HeadlessListView>().back();
    sheet.reset();
    EXPECT_EQ(held->numberOfRows(), 0u) << "the list dropped its rows";
    EXPECT_TRUE(window->isClosed());
    held->reloadData();  // no data source left to ask
    EXPECT_EQ(held->numberOfRows(), 0u);
}

// The sheet of the music context: what OK stores reaches the context's own
// settings, and the rebind binds the watch at the address typed.
TEST_F(KXMusicSettingsWindowControllerTest, TheContextsSheetStoresInItsSettingsAndRebindsItsWatch) {
    // This context has settings of its own, separate from the fixture's, so the checks below read
    // them through music.
    auto music = musictest::makeContext();
    ASSERT_TRUE(music->loginManager().logInWithCredentials(
        Site::OAuth("access-1", "refresh-1"), logintest::musicTracker(), Site::UserInfo("Ann Lee", "u-1")));
    std::weak_ptr<KXMusicContext> weakContext = music;
    {
        ASSERT_TRUE(KXMusicSettingsWindowController::showMusicSettingsInWindow(parent.get(), music));
        auto sheet = KXMusicSettingsWindowController::settingsWindowControllerInWindow(parent.get());
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->urlButton().title(), "Force manual IP address for 2");
        ASSERT_TRUE(click(sheet->urlButton()));
        retype(sheet->urlTextField(), "127.0.0.1");
        press(sheet->okButton());
    }
    EXPECT_EQ(music->settings().connectionString(), "127.0.0.1");
    const auto session = music->deviceManager().currentSessionParams();
    ASSERT_TRUE(session);
    // The session has to use the connection string the context builds now, and that string has to
    // contain the typed address; together they show that the rebind took the new value.
    EXPECT_EQ(session->connectionParams.connectionString, music->connectionParams().connectionString);
    EXPECT_NE(session->connectionParams.connectionString.find("127.0.0.1"), std::string::npos);
    // The ended sheet can hold the context until the loop has run, so the order is drain, log out,
    // drop the test's own reference and only then look at the weak pointer.
    drain();
    music->loginManager().logOutAndReset(true);
    music.reset();
    EXPECT_TRUE(weakContext.expired()) << "the ended sheet let the context go";
}

}  // namespace
