// The first run in the music window under Xvfb, over homes of each kind a
// Linux user has: chosen music folders with M3U lists and no library XML; no
// folder chosen and lists in the XDG music folder (named in user-dirs.dirs),
// also when the chosen folders were all removed; a library XML alone; and
// nothing at all. The window runs the flow on a real music context against
// the WebDAV server and the web API stand-in, and what the first-run page
// and then the main screen show is read from the accessibility tree, as a
// screen reader hears it. Nobody clicks: a readable library goes on to the
// scan and the playlists by itself, and a home with nothing says how to
// choose a music folder until one is made, then goes on by itself too.

#include "desktop/Music/Sources/UI/Screens/KXMusicOnboardingViewController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <set>

#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkView.h"
#include "tests/desktop/Music/Sources/MusicContextFixture.h"
#include "tests/desktop/Music/Sources/MusicLiveTestSupport.h"
#include "tests/desktop/Music/Sources/MusicFlowWindow.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/atspi/AccessibleTree.h"

namespace {

using accessibletest::AccessibleObject;

constexpr const char* kWelcomeTitle = "Welcome to Music";
constexpr const char* kWelcomeText = "We're searching your computer's Music folder for playlists.";
constexpr const char* kChooseTitle = "Choose Your Music Folder";

// One home: its folder, the XDG music folder its user-dirs.dirs names (not
// made), the folder a person may choose, and the library XML's place.
struct Home {
    std::string dir, xdgMusic, chosen, libraryXml;
};

using musiclivetest::LivePeers;

// M3U lists "Morning" and "Evening" in FOLDER, made.
void writeLists(const LivePeers& peers, const std::string& folder) {
    std::filesystem::create_directories(folder);
    peers.writePlaylists(folder, {{"Morning", {"a"}}, {"Evening", {"b"}}});
}

// A library XML at PATH with one playlist, "Library Mix", of the tones a and b.
void writeLibrary(const LivePeers& peers, const std::string& path) {
    std::string tracks, items;
    int id = 1;
    for (const char* tone : {"a", "b"}) {
        const std::string key = std::to_string(id++);
        tracks += "<key>" + key + "</key><dict><key>Persistent ID</key><string>P" + key +
                  "</string><key>Track Type</key><string>File</string><key>Location</key><string>file://" +
                  peers.track(tone) + "</string></dict>";
        items += "<dict><key>Track ID</key><integer>" + key + "</integer></dict>";
    }
    testsupport::writeFile(path,
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict>" +
                               tracks +
                               "</dict><key>Playlists</key><array><dict><key>Name</key><string>Library "
                               "Mix</string><key>Playlist Persistent ID</key><string>00000000000000AB</string>"
                               "<key>Playlist Items</key><array>" +
                               items + "</array></dict></array></dict></plist>\n");
}

// A kind of home: what it holds (made before the window opens), the first-run
// page's title there, the playlists the main screen then lists, and the music
// folders the settings hold after the first run (none: as they were).
struct HomeCase {
    const char* name;
    std::function<void(const Home&, KXMusicSettings&, const LivePeers&)> make;
    const char* title;
    std::set<std::string> playlists;
    std::function<std::vector<std::string>(const Home&)> foldersAfter;
};

class FirstRunGtkTest : public gtktest::GtkTest {
protected:
    static void SetUpTestSuite() { peers_ = LivePeers::start({.names = {"a", "b"}}); }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        GtkTest::SetUp();
        if (IsSkipped()) return;
        if (!peers_->beginTest()) return;
        peers_->signIn("first-access", "first-refresh");
        ::unsetenv("XDG_MUSIC_DIR");
    }
    void TearDown() override {
        closeWindow();
        GtkTest::TearDown();
    }

    // A new home, named in user-dirs.dirs as the XDG music folder's place.
    static Home newHome(const std::string& name) {
        Home home;
        home.dir = testsupport::makeTempDir(name);
        home.xdgMusic = home.dir + "/Music";
        home.chosen = home.dir + "/Chosen";
        home.libraryXml = home.dir + "/Library.xml";
        const std::string config = ::getenv("XDG_CONFIG_HOME");
        std::filesystem::create_directories(config);
        testsupport::writeFile(config + "/user-dirs.dirs", "XDG_MUSIC_DIR=\"" + home.xdgMusic + "\"\n");
        return home;
    }

    // The music window at its first run over HOME: the context (its settings
    // made by MAKE) signed in, the flow in a window, and the watch found.
    void openWindow(const Home& home, const HomeCase& kind) {
        store_ = std::make_unique<KXInternalPlaylistStore>(home.dir + "/playlists.db");
        auto options = musiclivetest::contextOptions(*peers_->site);
        options.libraryXmlPaths = {home.libraryXml};
        options.playlistStore = store_.get();
        context_ = musictest::makeContext(std::move(options), home.dir + "/settings.plist");
        kind.make(home, context_->settings(), *peers_);
        ASSERT_NO_FATAL_FAILURE(musiclivetest::signIn(context_, "first-access", "first-refresh"));
        auto [window, flow] = musicflowwindow::open(*backend, context_);
        window_ = std::move(window);
        flow_ = std::move(flow);
        // The watch's address and key, which the flow's start clears.
        auto& settings = context_->settings();
        settings.setConnectionString(peers_->server->httpsURL());
        settings.setPSK(peers_->server->pskHex());
        settings.setUseTLS(true);
        context_->rebindDevice();
    }
    void closeWindow() {
        if (flow_) flow_->stop();
        flow_.reset();
        if (window_) window_->close();
        window_.reset();
        musiclivetest::closeContext(context_);
        store_.reset();
    }

    std::shared_ptr<KXMusicOnboardingViewController> firstRunPage() const {
        const auto page = flow_ ? std::dynamic_pointer_cast<KXMusicFlowPageOnboarding>(flow_->currentPage()) : nullptr;
        return page ? page->onboardingController() : nullptr;
    }
    // What FIELD's accessible object is named, read in this program: the page
    // may leave before a reader of the tree from outside is done.
    static std::string spoken(KXTextField& field) {
        const auto* native = dynamic_cast<const platform::ui::gtk::GtkView*>(field.platformView().get());
        for (GtkWidget* widget : native ? native->accessibleWidgets() : std::vector<GtkWidget*>{})
            if (const char* name = atk_object_get_name(gtk_widget_get_accessible(widget)); name && *name) return name;
        return {};
    }
    // Until the tree read from outside holds DONE.
    bool hears(const std::function<bool()>& done) {
        return platform::EventLoop::main().runUntil(
            [&] {
                auto read = accessibletest::readAccessibleTree();
                if (read) tree_ = std::move(*read);
                return read && done();
            },
            std::chrono::minutes(2));
    }
    bool heard(const std::string& role, const std::string& name) const {
        return !accessibletest::find(tree_, role, name).empty();
    }
    // The name of the label the tree holds that begins with START; empty when none.
    std::string labelStartingWith(const std::string& start) const {
        for (const AccessibleObject& object : tree_)
            if (object.role == "label" && object.name.rfind(start, 0) == 0) return object.name;
        return {};
    }
    // The main screen shows, with a check box for each of PLAYLISTS, and no first-run text is heard.
    bool mainScreenLists(const std::set<std::string>& playlists) const {
        if (!std::dynamic_pointer_cast<KXMusicFlowPageMain>(flow_->currentPage())) return false;
        if (heard("label", kWelcomeTitle) || heard("label", kChooseTitle)) return false;
        for (const auto& name : playlists)
            if (!heard("check box", name)) return false;
        return true;
    }

    static inline std::unique_ptr<LivePeers> peers_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXMusicContext> context_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<KXMusicFlowController> flow_;
    std::vector<AccessibleObject> tree_;
};

const HomeCase kHomes[] = {
    {"chosen folders with lists, no library XML",
     [](const Home& home, KXMusicSettings& settings, const LivePeers& peers) {
         settings.setMusicFolders({home.chosen});
         writeLists(peers, home.chosen);
     },
     kWelcomeTitle,
     {"Morning", "Evening"},
     [](const Home& home) { return std::vector<std::string>{home.chosen}; }},
    {"no folder chosen, lists in the XDG music folder",
     [](const Home& home, KXMusicSettings&, const LivePeers& peers) { writeLists(peers, home.xdgMusic); },
     kWelcomeTitle,
     {"Morning", "Evening"},
     [](const Home& home) { return std::vector<std::string>{home.xdgMusic}; }},
    {"every chosen folder removed, lists in the XDG music folder",
     [](const Home& home, KXMusicSettings& settings, const LivePeers& peers) {
         settings.setMusicFolders({});
         writeLists(peers, home.xdgMusic);
     },
     kWelcomeTitle,
     {"Morning", "Evening"},
     [](const Home& home) { return std::vector<std::string>{home.xdgMusic}; }},
    {"a library XML alone",
     [](const Home& home, KXMusicSettings&, const LivePeers& peers) { writeLibrary(peers, home.libraryXml); },
     kWelcomeTitle,
     {"Library Mix"},
     [](const Home& home) { return std::vector<std::string>{home.xdgMusic}; }},
    {"nothing at all", [](const Home&, KXMusicSettings&, const LivePeers&) {}, kChooseTitle, {}, nullptr},
};

// Every kind of home with a library to read goes on to the scan and the
// playlists without a click; a home with nothing says how a Linux user
// chooses a music folder, and goes on by itself once the XDG music folder is
// made with lists in it.
TEST_F(FirstRunGtkTest, EachHomeShowsWhatItHoldsAndAReadableOneGoesOnByItself) {
    int n = 0;
    for (const HomeCase& kind : kHomes) {
        SCOPED_TRACE(kind.name);
        const Home home = newHome("home" + std::to_string(n++));
        ASSERT_NO_FATAL_FAILURE(openWindow(home, kind));
        // The page once the check has answered, and its step has shown the answer.
        const bool readable = kind.title == std::string(kWelcomeTitle);
        ASSERT_TRUE(platform::EventLoop::main().runUntil(
            [&] {
                const auto page = firstRunPage();
                return page && page->itunesOperationResult().has_value() &&
                       (*page->itunesOperationResult() || spoken(page->titleField()) != kWelcomeTitle);
            },
            std::chrono::minutes(2)))
            << "the first-run page never answered";
        const auto page = firstRunPage();
        EXPECT_EQ(page->itunesOperationResult(), readable);
        EXPECT_EQ(spoken(page->titleField()), kind.title);
        if (readable) {
            EXPECT_EQ(spoken(page->descriptionField()), kWelcomeText);
        } else {
            // Neither a library XML nor a music folder: the outside reader hears how to choose one.
            ASSERT_TRUE(hears([&] { return heard("label", kChooseTitle); }))
                << "never heard " << kChooseTitle << " in " << accessibletest::describe(tree_);
            const std::string text = labelStartingWith("No music folder or library XML was found.");
            EXPECT_NE(text.find(home.xdgMusic), std::string::npos) << "the folder looked in is not named: " << text;
            EXPECT_NE(text.find("Advanced Settings"), std::string::npos) << text;
            EXPECT_EQ(text.find("Preferences"), std::string::npos) << "another player's preferences: " << text;
            EXPECT_FALSE(firstRunPage() && firstRunPage()->searchStarted()) << "it scanned nothing";
            // The folder made with lists: the re-check finds it.
            writeLists(*peers_, home.xdgMusic);
        }
        const std::set<std::string> playlists =
            kind.playlists.empty() ? std::set<std::string>{"Morning", "Evening"} : kind.playlists;
        EXPECT_TRUE(hears([&] { return mainScreenLists(playlists); }))
            << "never went on to the playlists by itself; " << (firstRunPage() ? "still on the first-run page" : "")
            << "\n"
            << accessibletest::describe(tree_);
        if (kind.foldersAfter) {
            EXPECT_EQ(context_->settings().musicFolders(), kind.foldersAfter(home));
        }
        EXPECT_TRUE(context_->settings().isOnboardingFlowShown());
        closeWindow();
    }
}

}  // namespace
