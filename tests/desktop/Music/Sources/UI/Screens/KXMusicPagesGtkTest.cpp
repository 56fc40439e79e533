// The connecting page, its four troubleshooting pages and the first-run page
// in both texts, on real windows under Xvfb, each kept as a screenshot
// (test-artifacts/shell/music-*.png); every label of each at the desktop's
// text sizes. The first troubleshooting page names
// the network a NetworkManager stand-in on a private bus gives.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicFlowPage.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicInitialConnectionViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicOnboardingViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFirstScreenViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"
#include "desktop/Utils/Views/KXTextFieldWithLink.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/gtk/GtkView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/desktop/Music/Sources/MusicPagesTestSupport.h"
#include "tests/desktop/Music/Sources/ShownLabels.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/platform/gtk/XTestKeyboard.h"
#include "tests/platform/gtk/XTestMouse.h"
#include "tests/support/SystemBusDaemon.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/networkmanager/NetworkManagerStandIn.h"
#include "tests/support/atspi/AccessibleTree.h"
// Xlib's names last.
#include "tests/desktop/Music/Sources/FocusWalk.h"

namespace {

using namespace std::chrono_literals;
using gtktest::GtkTest;

using musicpages::makeContext;

class MusicPagesGtkTest : public GtkTest {
protected:
    // VIEW in a window of its own, shown and drawn.
    std::shared_ptr<platform::ui::Window> show(const std::shared_ptr<KXBaseView>& view, const std::string& title) {
        auto window = backend->createWindow({{40, 40, 780, 560}, title, true, true});
        window->setContentView(view->platformView());
        window->makeKeyAndOrderFront();
        settle();
        return window;
    }
    static void settle() { platform::EventLoop::main().runFor(400ms); }
    // The connecting page over CONTEXT in a window of its own, once its
    // "Get Help" shows (a null page when it never does).
    struct Connecting {
        std::shared_ptr<KXMusicInitialConnectionViewController> page;
        std::shared_ptr<platform::ui::Window> window;
    };
    Connecting showConnecting(const decltype(makeContext())& context) {
        auto page = KXMusicInitialConnectionViewController::newInstanceWithContext(context, {600, 600, 0.05});
        page->open();
        auto window = show(page->view(), "Connecting");
        if (!runUntil([&] { return !page->helpButton().isHidden(); })) return {nullptr, window};
        return {page, window};
    }
    // The person's X click on PAGE's "Get Help", until the troubleshooting pages show.
    void openTroubleshootingPages(KXMusicInitialConnectionViewController& page) {
        gtktest::XTestMouse mouse;
        const auto& help = page.helpButton();
        const auto at =
            backend->screenPointOfView(*help.platformView(), {help.frame().width / 2.0, help.frame().height / 2.0});
        ASSERT_TRUE(at);
        mouse.clickAt(int(at->x), int(at->y));
        ASSERT_TRUE(runUntil([&] { return page.pageController()->view()->superview() != nullptr; }));
        settle();
    }
    // The first-run page over a library that is not there, open in a window of its own.
    struct FirstRun {
        std::shared_ptr<KXMusicOnboardingViewController> page;
        std::shared_ptr<platform::ui::Window> window;
    };
    FirstRun showFirstRun() {
        const std::string library = testsupport::makeTempDir("library") + "/Library.xml";
        auto page = KXMusicOnboardingViewController::newInstanceWithContext(makeContext({library}), 600);
        page->open();
        return {page, show(page->view(), "First run")};
    }
    static void keep(const std::string& name) {
        GdkPixbuf* shot = keepScreenshot(name);
        EXPECT_NE(shot, nullptr) << name;
        if (shot) g_object_unref(shot);
    }
};

TEST_F(MusicPagesGtkTest, ConnectingPageAndItsTroubleshootingPages) {
    testsupport::SystemBusDaemon bus;
    const char* address = bus.address().empty() ? nullptr : bus.address().c_str();
    testsupport::NetworkManagerStandIn networkManager;
    if (address) {
        ASSERT_TRUE(networkManager.start(address));
        networkManager.setNetwork("Home Wi-Fi");
    }
    {
        auto context = makeContext();
        auto page = KXMusicInitialConnectionViewController::newInstanceWithContext(context, {600, 600, 0.05});
        page->open();
        auto window = show(page->view(), "Connecting");
        ASSERT_TRUE(runUntil([&] { return !page->helpButton().isHidden(); }));
        settle();
        keep("music-connecting.png");

        page->helpButton().sendAction();
        auto& container = *page->pageController();
        for (int screen = 1; screen <= 4; ++screen) {
            settle();
            keep("music-troubleshooting-" + std::to_string(screen) + ".png");
            if (screen == 1 && address) {
                EXPECT_EQ(page->troubleshootingFirstScreen()->wifiNameLabel().stringValue(), "Home Wi-Fi");
            }
            container.nextButton().sendAction();
        }
        page->close();
        window->close();
    }
}

// Every text and mark of each page (the connecting page with its spinner,
// "Get Help" and the flow's "‹ Menu", each troubleshooting page with its
// "Next" and links, the first-run page) stands out from what lies behind
// it, read from the screen in the default and both high-contrast themes:
// 4.5:1 for small text, 3:1 for large text and marks.
TEST_F(MusicPagesGtkTest, EveryPageReadsInEveryTheme) {
    auto context = makeContext();
    auto controller = KXMusicInitialConnectionViewController::newInstanceWithContext(context, {600, 600, 0.05});
    auto button = KXMusicBackButton::create(true);  // as the flow gives a page its back button
    button->setFrame(KXMusicFlowPage::kBackButtonFrame);
    ASSERT_TRUE(controller->view()->addSubview(button));
    controller->setBackButton(button);
    controller->open();
    auto window = show(controller->view(), "Connecting");
    ASSERT_TRUE(runUntil([&] { return !controller->helpButton().isHidden(); }));
    expectReadableInEveryTheme(*window, "connecting");
    controller->helpButton().sendAction();
    for (int page = 1; page <= 4; ++page) {
        expectReadableInEveryTheme(*window, "troubleshooting-" + std::to_string(page));
        controller->pageController()->nextButton().sendAction();
    }
    controller->close();
    window->close();

    auto firstRun = showFirstRun();
    expectReadableInEveryTheme(*firstRun.window, "first-run");
    firstRun.page->close();
    firstRun.window->close();
}

// After "Get Help" the troubleshooting pages lie below the header: the
// person's X click on "‹ Menu" still reaches the back button.
TEST_F(MusicPagesGtkTest, TheMenuButtonStaysClickableOverTheTroubleshootingPages) {
    struct Back : KXActionTarget {
        int presses = 0;
        void pressed(KXActionSender*) { ++presses; }
    };
    const auto back = std::make_shared<Back>();
    auto context = makeContext();
    auto controller = KXMusicInitialConnectionViewController::newInstanceWithContext(context, {600, 600, 0.05});
    // As the flow gives a page its back button.
    auto button = KXMusicBackButton::create(true);
    button->setFrame(KXMusicFlowPage::kBackButtonFrame);
    ASSERT_TRUE(controller->view()->addSubview(button));
    controller->setBackButton(button);
    controller->setBackButtonAction(KXButtonActionWithTitle::actionWithTarget(back, &Back::pressed, "Menu"));
    controller->open();
    auto window = show(controller->view(), "Connecting");
    ASSERT_TRUE(runUntil([&] { return !controller->helpButton().isHidden(); }));
    settle();
    gtktest::XTestMouse mouse;
    const auto clickCenter = [&](const KXBaseView& view) {
        const auto at =
            backend->screenPointOfView(*view.platformView(), {view.frame().width / 2.0, view.frame().height / 2.0});
        ASSERT_TRUE(at.has_value());
        mouse.clickAt(int(at->x), int(at->y));
        mouse.settle();
    };
    ASSERT_NO_FATAL_FAILURE(clickCenter(controller->helpButton()));
    ASSERT_TRUE(runUntil([&] { return controller->pageController()->view()->superview() != nullptr; }));
    settle();
    keep("music-troubleshooting-under-header.png");
    ASSERT_TRUE(controller->backButton());
    ASSERT_NO_FATAL_FAILURE(clickCenter(*controller->backButton()));
    EXPECT_TRUE(runUntil([&] { return back->presses == 1; })) << "the container took the click";
    controller->close();
    window->close();
}

// What the troubleshooting pages cover of the connecting page (its title,
// text, spinner and watch) is gone for a screen reader as it is for the eye
// once the person's X click on "Get Help" shows them; what stays in sight
// (the activity line, the buttons) stays showing.
TEST_F(MusicPagesGtkTest, TheTroubleshootingPagesHideWhatTheyCoverFromAScreenReader) {
    auto context = makeContext();
    auto [controller, window] = showConnecting(context);
    ASSERT_TRUE(controller);
    settle();
    // Whether a screen reader hears each of VIEW's widgets as showing (all of them, or none).
    const auto showing = [](const KXBaseView& view) {
        const auto* native = dynamic_cast<const platform::ui::gtk::GtkView*>(view.platformView().get());
        int shown = 0, all = 0;
        for (GtkWidget* widget : native ? native->accessibleWidgets() : std::vector<GtkWidget*>{}) {
            AtkStateSet* states = atk_object_ref_state_set(gtk_widget_get_accessible(widget));
            shown += states && atk_state_set_contains_state(states, ATK_STATE_SHOWING);
            ++all;
            if (states) g_object_unref(states);
        }
        return all > 0 && shown == all;
    };
    const std::vector<std::pair<const char*, const KXBaseView*>> covered = {
        {"title", &controller->headingLabel()},
        {"text", &controller->hintLabel()},
        {"spinner", &controller->progressIndicator()},
        {"watch", &controller->activityIndicatorImageView()},
    };
    for (const auto& [name, view] : covered) ASSERT_TRUE(showing(*view)) << name << " before the pages";
    ASSERT_NO_FATAL_FAILURE(openTroubleshootingPages(*controller));
    for (const auto& [name, view] : covered) EXPECT_FALSE(showing(*view)) << name << " is still heard under the pages";
    EXPECT_TRUE(showing(controller->activityLabel()));
    EXPECT_TRUE(showing(controller->settingsButton()));
    controller->close();
    window->close();
}

// The help link of the first troubleshooting page, reached by the person's X
// click on the help button, shows as a link: one row of its pixels, under
// the text, is the link's colour across the whole text.
TEST_F(MusicPagesGtkTest, TheHelpLinkIsUnderlined) {
    auto context = makeContext();
    auto [controller, window] = showConnecting(context);
    ASSERT_TRUE(controller);
    settle();
    ASSERT_NO_FATAL_FAILURE(openTroubleshootingPages(*controller));
    auto& link = controller->troubleshootingFirstScreen()->helpLabel();
    const auto corner = backend->screenPointOfView(*link.platformView(), {0, 0});
    ASSERT_TRUE(corner);
    const int textWidth = std::min(static_cast<int>(link.platformField()->measure().width), link.frame().width);
    ASSERT_GT(textWidth, 40);
    // The link's colour, also where a line covers a pixel in part (blended with the white).
    const auto teal = [](guint32 p) {
        const guint32 r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r < 0xA0 && g > r + 0x30 && b > r + 0x30;
    };
    // The longest run of the link's colour along one row of the label.
    int longest = 0;
    ASSERT_TRUE(runUntilEvery(
        50ms,
        [&] {
            GdkPixbuf* area = screenArea(int(corner->x), int(corner->y), link.frame().width, link.frame().height);
            if (!area) return false;
            longest = 0;
            for (int y = 0; y < link.frame().height; ++y) {
                int run = 0;
                for (int x = 0; x < link.frame().width; ++x) {
                    run = teal(pixel(area, x, y)) ? run + 1 : 0;
                    longest = std::max(longest, run);
                }
            }
            g_object_unref(area);
            return longest >= textWidth * 9 / 10;
        },
        20s))
        << "the longest line of the link's colour is " << longest << " of " << textWidth << " pixels";
    keep("music-troubleshooting-link.png");
    controller->close();
    window->close();
}

// The same help link from the keyboard: Tab reaches it and Return opens it,
// as a click does; a screen reader meets it as a link named by its text.
TEST_F(MusicPagesGtkTest, TheHelpLinkIsAFocusStopThatReturnOpens) {
    auto context = makeContext();
    auto [controller, window] = showConnecting(context);
    ASSERT_TRUE(controller);
    settle();
    ASSERT_NO_FATAL_FAILURE(openTroubleshootingPages(*controller));
    auto& link = controller->troubleshootingFirstScreen()->helpLabel();
    int opened = 0;
    link.setClickHandler([&](KXTextFieldWithLink&) { ++opened; });
    link.setLinkURL("velmora-test:help");  // refused and logged: no browser starts
    GtkWidget* widget = platform::ui::gtk::widgetOf(link.platformView().get());
    ASSERT_TRUE(widget);
    AtkObject* spoken = gtk_widget_get_accessible(widget);
    EXPECT_EQ(atk_object_get_role(spoken), ATK_ROLE_LINK);
    EXPECT_STREQ(atk_object_get_name(spoken), link.stringValue().c_str());
    gtktest::XTestKeyboard keys;
    // The window manager's part when the person clicks the window: the input focus.
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(*window).nativeWindow();
    XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                   CurrentTime);
    keys.settle();
    keys.tabUntilFocused(widget, 30, [](const auto& done) { return runUntil(done, 200ms); });
    ASSERT_TRUE(gtk_widget_has_focus(widget)) << "Tab never reaches the help link";
    keys.press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return opened == 1; })) << "Return did not open the link";
    controller->close();
    window->close();
}

// Every control of the connecting page, of a troubleshooting page and of the
// first-run page that takes the keyboard ("Get Help", the link, the page
// arrows, "Skip") shows a focus mark that stands out from what it sits on
// (at least 3:1), read from the screen, Tab after Tab.
TEST_F(MusicPagesGtkTest, EveryFocusedControlOfThePagesShowsItsMark) {
    gtktest::XTestKeyboard keys;
    gtktest::XTestMouse mouse;
    const auto tab = [&] {
        keys.press(XK_Tab);
        keys.settle();
    };
    // WINDOW's controls, from the first Tab on; the pointer off every control.
    const auto check = [&](platform::ui::Window& window, const std::string& name, size_t atLeast) {
        auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow();
        GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(native));
        ASSERT_TRUE(shown);
        int x = 0, y = 0;
        gdk_window_get_origin(shown, &x, &y);
        mouse.moveTo(x + 5, y + 5);
        mouse.settle();
        XSetInputFocus(keys.display, GDK_WINDOW_XID(shown), RevertToParent, CurrentTime);
        keys.settle();
        tab();
        ASSERT_TRUE(runUntil([&] { return gtk_window_get_focus(native) != nullptr; })) << name << ": no focus";
        const auto stops = focusStops(native, 12, name, tab);
        EXPECT_GE(stops.size(), atLeast) << name;
        for (const auto& stop : stops)
            EXPECT_TRUE(stop.standsOut())
                << name << ": " << stop.name << ": " << stop.markPixels << " pixels of its mark stand out ("
                << stop.width << " x " << stop.height << ")";
    };
    {
        auto context = makeContext();
        auto [controller, window] = showConnecting(context);
        ASSERT_TRUE(controller);
        ASSERT_NO_FATAL_FAILURE(check(*window, "music-connecting-focus", 1));
        controller->helpButton().sendAction();
        ASSERT_TRUE(runUntil([&] { return controller->pageController()->view()->superview() != nullptr; }));
        ASSERT_NO_FATAL_FAILURE(check(*window, "music-troubleshooting-focus", 2));
        controller->close();
        window->close();
    }
    const auto [page, window] = showFirstRun();
    ASSERT_TRUE(runUntil([&] { return !page->skipButton().isHidden(); }));
    ASSERT_NO_FATAL_FAILURE(check(*window, "music-first-run-focus", 1));
    page->close();
    window->close();
}

TEST_F(MusicPagesGtkTest, FirstRunPageInBothTexts) {
    const std::string library = testsupport::makeTempDir("library") + "/Library.xml";
    auto context = makeContext({library});
    auto page = KXMusicOnboardingViewController::newInstanceWithContext(context, 600);
    page->open();
    auto window = show(page->view(), "First run");
    keep("music-first-run-welcome.png");
    page->close();
    page->open();  // a new check, which finds no library, then a step
    page->updateView();
    ASSERT_TRUE(runUntil([&] { return page->itunesOperationResult() == false; }));
    page->updateView();
    settle();
    EXPECT_EQ(page->titleField().stringValue(), "Choose Your Music Folder");
    keep("music-first-run-share.png");
    // The explanation stands at least 4.5:1 against the page's white.
    auto& description = page->descriptionField();
    EXPECT_GE(contrastOfView(*description.platformView(),
                             {double(description.frame().width), double(description.frame().height)}, 0xFFFFFF),
              4.5);
    page->close();
    window->close();
}

// Return on "Next" to the last troubleshooting page hides "Next", and on
// "Back" to the first hides "Back": the keyboard stays on the pages (the
// other arrow, or the page's first control). A screen reader listening on
// the accessibility bus is told each new page's title as the page appears.
TEST_F(MusicPagesGtkTest, TheKeyboardStaysOnThePagesAndEachNewTitleIsHeard) {
    auto context = makeContext();
    auto [controller, window] = showConnecting(context);
    ASSERT_TRUE(controller);
    accessibletest::AccessibleEvents told;
    ASSERT_TRUE(told.start()) << "no reader listens";
    controller->helpButton().sendAction();
    auto& container = *controller->pageController();
    ASSERT_TRUE(runUntil([&] { return container.view()->superview() != nullptr; }));
    settle();
    auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(*window).nativeWindow();
    gtktest::XTestKeyboard keys;
    XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                   CurrentTime);
    keys.settle();
    GtkWidget* pages = platform::ui::gtk::widgetOf(container.view()->platformView().get());
    const auto focusNow = [&] {
        GtkWidget* focus = gtk_window_get_focus(native);
        return focus ? focuswalk::spokenAs(focus) : std::string("nothing");
    };
    // Whether the title of the page shown was told as an alert after the first FROM events.
    const auto titleToldSince = [&](size_t from, std::string& title) {
        const auto page =
            std::dynamic_pointer_cast<KXMusicTroubleshootingScreenViewController>(container.selectedViewController());
        title = page && page->titleLabel() ? page->titleLabel()->stringValue() : "";
        const auto events = told.told();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].type == "object:state-changed:showing" && events[i].role == "alert" &&
                events[i].name == title && events[i].detail == 1 && !title.empty())
                return true;
        return false;
    };
    const std::vector<std::pair<KXBaseView*, long>> arrows = {{&container.nextButton(), 3},
                                                              {&container.previousButton(), 0}};
    for (const auto& [arrow, last] : arrows) {
        GtkWidget* widget = platform::ui::gtk::widgetOf(arrow->platformView().get());
        keys.tabUntilFocused(widget, 30, [](const auto& done) { return runUntil(done, 200ms); });
        ASSERT_TRUE(gtk_widget_has_focus(widget)) << "Tab never reaches the arrow";
        while (container.selectedIndex() != last) {
            const long before = container.selectedIndex();
            const size_t from = told.told().size();
            keys.press(XK_Return);
            ASSERT_TRUE(runUntil([&] { return container.selectedIndex() != before; }))
                << "Return did not turn page " << before + 1 << "; the keyboard is on " << focusNow();
            std::string title;
            EXPECT_TRUE(runUntil([&] { return titleToldSince(from, title); }))
                << "page " << container.selectedIndex() + 1 << ": its title \"" << title << "\" was not told\n"
                << told.describe();
        }
        EXPECT_TRUE(runUntil([&] {
            GtkWidget* focus = focuswalk::showingFocus(native);
            return focus && gtk_widget_is_ancestor(focus, pages);
        })) << "on page "
            << last + 1 << " the keyboard is on " << focusNow();
    }
    controller->close();
    window->close();
}

// The walks of the pages, with a screen reader reading the tree every
// 100 ms: the connecting page, each troubleshooting page and the first-run
// page; every stop's action keys leave the keyboard somewhere.
TEST_F(MusicPagesGtkTest, TheKeyboardWalkOverThePages) {
    accessibletest::TreeWalker reader;
    ASSERT_TRUE(reader.start(100ms)) << "the reader never read";
    const auto walk = &focuswalk::expectTheKeyboardNeverGoesNowhere;
    gtktest::XTestKeyboard keys;
    // WINDOW at its start: nothing focused, the X input focus on it.
    const auto start = [&](platform::ui::Window& window) {
        auto* native = dynamic_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow();
        gtk_window_set_focus(native, nullptr);
        XSetInputFocus(keys.display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(native))), RevertToParent,
                       CurrentTime);
        keys.settle();
        platform::EventLoop::main().drain();
        return native;
    };
    {
        // The connecting page anew whenever a walk opened its help (which stays).
        auto context = makeContext();
        std::shared_ptr<KXMusicInitialConnectionViewController> controller;
        std::shared_ptr<platform::ui::Window> window;
        const auto connecting = [&]() -> GtkWindow* {
            if (!controller || controller->pageController()->view()->superview() || window->isClosed()) {
                if (controller) controller->close();
                if (window) window->close();
                controller = KXMusicInitialConnectionViewController::newInstanceWithContext(context, {600, 600, 0.05});
                controller->open();
                window = show(controller->view(), "Connecting");
                controller->setParentWindow(window);
                if (!runUntil([&] { return !controller->helpButton().isHidden(); })) return nullptr;
            }
            return start(*window);
        };
        walk({"connecting page", connecting});
        ASSERT_TRUE(connecting());
        controller->helpButton().sendAction();
        auto& container = *controller->pageController();
        ASSERT_TRUE(runUntil([&] { return container.view()->superview() != nullptr; }));
        for (long page = 0; page < 4; ++page)
            walk({"troubleshooting page " + std::to_string(page + 1), [&, page] {
                      container.setSelectedIndex(page);
                      return start(*window);
                  }});
        controller->close();
        window->close();
    }
    const auto [page, window] = showFirstRun();
    ASSERT_TRUE(runUntil([&] { return !page->skipButton().isHidden(); }));
    walk({"first run", [&] { return start(*window); }});
    EXPECT_TRUE(reader.readsMore(1)) << "the reader stopped";
    page->close();
    window->close();
}

// At the desktop's text sizes 1, 1.5 and 2, every label of each page (the
// connecting page, its troubleshooting pages, the first run in both texts)
// fits in a window of the page's own making (grown as the text needs, within
// the monitor), and the labels grow with the text.
TEST_F(MusicPagesGtkTest, EveryLabelFitsAtEachTextSize) {
    using namespace shownlabels;
    ASSERT_NO_FATAL_FAILURE(expectScreenAsAsked());
    useTextScale(1);
    const double baseline = gdk_screen_get_resolution(gdk_screen_get_default());
    ASSERT_GT(baseline, 0);
    std::map<double, LabelsByScreen> seen;  // by text size
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE("text size " + std::to_string(scale));
        useTextScale(scale);
        ASSERT_DOUBLE_EQ(gdk_screen_get_resolution(gdk_screen_get_default()), baseline * scale);
        auto& screens = seen[scale];
        const auto look = [&](const std::string& screen, platform::ui::Window& window) {
            screens[screen] = settledLabels(topOf(window));
            expectEveryLabelFits(screen, topOf(window), screens[screen]);
        };
        {
            auto [page, window] = showConnecting(makeContext());
            ASSERT_TRUE(page);
            look("connecting", *window);
            page->helpButton().sendAction();
            auto& container = *page->pageController();
            ASSERT_TRUE(runUntil([&] { return container.view()->superview() != nullptr; }));
            for (long index = 0; index < 4; ++index) {
                container.setSelectedIndex(index);
                look("troubleshooting " + std::to_string(index + 1), *window);
            }
            page->close();
            window->close();
        }
        {
            auto [page, window] = showFirstRun();
            look("first run", *window);
            page->close();
            page->open();  // a new check, which finds no library, then a step
            page->updateView();
            ASSERT_TRUE(runUntil([&] { return page->itunesOperationResult() == false; }));
            page->updateView();
            look("first run, folder", *window);
            page->close();
            window->close();
        }
    }
    useTextScale(1);
    expectLabelsGrow(seen[1.0], seen[1.5], 10);
}

}  // namespace
