/*
 * Drives KXMusicPopover through a headless backend, where the tests state where a view is and how
 * much of it is in sight, then play the presses, Escape keys and scrolling themselves. Closing and
 * hiding caused by such input are queued on the main loop, so a test acts, checks that nothing has
 * changed yet where that matters, and calls drain() to let the change happen. The content and the
 * delegate record what the pop-over tells them.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicPopover.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistInfoPopoverViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/Utils/Views/KXView.h"
#include "platform/base/EventLoop.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::headless::HeadlessPopoverWindow;
using widgetstest::HeadlessTest;

// Counts the calls it gets, so a test can tell one notification from a repeated one. The 200 × 80
// view is the basis of the window frames expected below.
struct Content : KXMusicPopoverViewController {
    int changes = 0, cancels = 0;
    std::shared_ptr<KXBaseView> makeView() override {
        auto view = KXView::create();
        view->setFrame({0, 0, 200, 80});
        return view;
    }
    void didChangePopover() override { ++changes; }
    void cancelOperation() override { ++cancels; }
};

// Logs the delegate calls in order. With dropOnDetach set, it also resets the test's own pointer
// to the pop-over in the middle of the detach call.
struct Events : KXMusicPopoverDelegate {
    std::vector<std::string> log;
    std::shared_ptr<KXMusicPopover>* dropOnDetach = nullptr;
    void popoverDidAttachToView(KXMusicPopover&, KXBaseView& view) override { log.push_back("attach " + name(view)); }
    void popoverDidDetachFromView(KXMusicPopover&, KXBaseView& view) override {
        log.push_back("detach " + name(view));
        if (dropOnDetach) dropOnDetach->reset();
    }
    void popoverDidShow(KXMusicPopover&) override { log.push_back("show"); }
    void popoverDidHide(KXMusicPopover&) override { log.push_back("hide"); }
    // A view is identified by its width, so views that must be told apart in the log need
    // different widths.
    std::string name(KXBaseView& view) { return std::to_string(view.frame().width); }
};

class KXMusicPopoverTest : public HeadlessTest {
protected:
    // A shown view of WIDTH × 40 at (300, 400) on the screen, all in sight.
    std::shared_ptr<KXBaseView> shownView(int width) {
        auto view = KXView::create();
        view->setFrame({0, 0, width, 40});
        // The headless backend is told the position and the visible part by hand; both must be set
        // before the view is attached, since the attach places the window from them.
        backend->setScreenOriginOfView(*view->platformView(), Point{300, 400});
        backend->setVisibleRectOfView(*view->platformView(), Rect{0, 0, width, 40});
        return view;
    }
    // Gives the newest pop-over window, so it needs an attach before it, and it should be called
    // again after each further attach rather than kept.
    HeadlessPopoverWindow* platformWindow() { return backend->popoverWindows().back().get(); }
    static KXMusicPopoverSettings behaving(KXMusicPopoverBehaviour behaviour) {
        auto settings = KXMusicPopoverSettings::defaultSettings();
        settings.behaviour = behaviour;
        return settings;
    }
    void drain() { platform::EventLoop::main().drain(); }
};

TEST_F(KXMusicPopoverTest, AttachedWithTheZeroRectItPointsAtTheMiddleOfTheViewsUpperEdge) {
    auto content = std::make_shared<Content>();
    auto popover = KXMusicPopover::create(content);
    auto view = shownView(100);
    popover->attachToView(view, {});
    EXPECT_EQ(popover->viewAnchorPoint(), (Point{50, 0}));
    EXPECT_TRUE(popover->isVisible());
    // The anchor is at 300 + 50 = 350 across and 400 down. The window is 200 wide and 80 + 10 high
    // with its arrow, which puts it at 350 − 100 = 250 and 400 − 90 = 310.
    EXPECT_EQ(platformWindow()->frame(), (Rect{250, 310, 200, 90})) << "above the spot, centred";
    EXPECT_TRUE(platformWindow()->ignoresMouseEvents()) << "transient: mouse events go through";
    EXPECT_EQ(platformWindow()->contentView(), content->view()->platformView());
    EXPECT_EQ(content->popover(), popover.get());
    auto below = KXMusicPopoverSettings::defaultSettings();
    below.orientation = KXMusicPopoverOrientationBelow;
    // With a rectangle given, the anchor is taken from it and not from the whole view: 10 + 20 / 2
    // = 20 across, and 5 + 10 − 1 = 14 down.
    popover->attachToView(view, {10, 5, 20, 10}, below);
    EXPECT_EQ(popover->viewAnchorPoint(), (Point{20, 14})) << "the lower edge's last row";
}

TEST_F(KXMusicPopoverTest, AttachingToAnotherViewKeepsTheContentPointingAtThePopover) {
    auto content = std::make_shared<Content>();
    auto popover = KXMusicPopover::create(content);
    Events events;
    popover->setDelegate(&events);
    popover->attachToView(shownView(100), {});
    popover->attachToView(shownView(120), {});
    // The new attach is reported before the old detach, so a delegate must not take a detach to
    // mean that the pop-over is now without a view.
    EXPECT_EQ(events.log, (std::vector<std::string>{"attach 100", "attach 120", "detach 100"}));
    // The old view's detach comes last, and it must not clear the link that the content has to the
    // pop-over.
    EXPECT_EQ(content->popover(), popover.get());
    popover->detach();
    EXPECT_EQ(events.log.back(), "detach 120");
    EXPECT_EQ(content->popover(), nullptr);
    EXPECT_FALSE(popover->window()) << "the window goes with the detach";
    // Two attaches and one detach make two changes: the content's pop-over goes from null to this
    // one and back to null, and moving between views leaves it as it was.
    EXPECT_EQ(content->changes, 2);
}

// Which behaviours a press elsewhere closes, on the next turn of the main loop.
TEST_F(KXMusicPopoverTest, APressElsewhereClosesTransientAndSemitransientPopoversOnTheNextTurn) {
    struct Case {
        KXMusicPopoverBehaviour behaviour;
        bool closes;
    };
    for (const auto& c : std::vector<Case>{{KXMusicPopoverBehaviourTransient, true},
                                           {KXMusicPopoverBehaviourSemitransient, true},
                                           {KXMusicPopoverBehaviourApplicationDefined, false}}) {
        SCOPED_TRACE(c.behaviour);
        auto popover = KXMusicPopover::create(std::make_shared<Content>());
        auto view = shownView(100);
        popover->attachToView(view, {}, behaving(c.behaviour));
        // The return value tells whether the pop-over was listening for such presses at all.
        EXPECT_EQ(platformWindow()->pressElsewhere(), c.closes) << "watched only when it closes";
        EXPECT_TRUE(popover->isAttached()) << "not inside the press";
        drain();
        EXPECT_EQ(popover->isAttached(), !c.closes);
    }
}

// Only the semi-transient pop-over (a menu a person opened) takes the
// keyboard; Escape closes it on the next turn of the main loop.
TEST_F(KXMusicPopoverTest, ASemitransientPopoverTakesTheKeyboardAndClosesOnEscape) {
    for (auto behaviour : {KXMusicPopoverBehaviourTransient, KXMusicPopoverBehaviourSemitransient,
                           KXMusicPopoverBehaviourApplicationDefined}) {
        SCOPED_TRACE(behaviour);
        auto popover = KXMusicPopover::create(std::make_shared<Content>());
        popover->attachToView(shownView(100), {}, behaving(behaviour));
        const bool takes = behaviour == KXMusicPopoverBehaviourSemitransient;
        EXPECT_EQ(platformWindow()->hasFocus(), takes);
        // The key is sent to the pop-over's own window, and without the focus there is nothing to
        // take it.
        EXPECT_EQ(platformWindow()->pressEscape(), takes);
        drain();
        EXPECT_EQ(popover->isAttached(), !takes);
    }
}

// The others leave the keyboard where it is, and close on an Escape in the
// window under them that nothing there took; the content hears it first.
TEST_F(KXMusicPopoverTest, APopoverThatTakesNoKeysClosesOnEscapeInItsWindow) {
    for (auto behaviour : {KXMusicPopoverBehaviourTransient, KXMusicPopoverBehaviourSemitransient,
                           KXMusicPopoverBehaviourApplicationDefined}) {
        SCOPED_TRACE(behaviour);
        const auto content = std::make_shared<Content>();
        auto popover = KXMusicPopover::create(content);
        popover->attachToView(shownView(100), {}, behaving(behaviour));
        const bool takes = behaviour == KXMusicPopoverBehaviourSemitransient;
        // Here the key goes to the window underneath. Unlike a press elsewhere, it closes the
        // application-defined pop-over as well.
        EXPECT_EQ(platformWindow()->pressEscapeInParent(), !takes);
        EXPECT_EQ(content->cancels, takes ? 0 : 1);
        drain();
        EXPECT_EQ(popover->isAttached(), takes);
    }
}

TEST_F(KXMusicPopoverTest, AttachingAgainCancelsAPendingClose) {
    auto popover = KXMusicPopover::create(std::make_shared<Content>());
    auto view = shownView(100);
    popover->attachToView(view, {}, behaving(KXMusicPopoverBehaviourSemitransient));
    platformWindow()->pressElsewhere();
    // The press has queued a close that has not run. Had the second attach left it in the queue,
    // the drain would detach the pop-over that was just attached.
    popover->attachToView(view, {}, behaving(KXMusicPopoverBehaviourSemitransient));
    drain();
    EXPECT_TRUE(popover->isAttached());
}

TEST_F(KXMusicPopoverTest, ATransientPopoverClosesWhenItsWindowIsNoLongerActive) {
    auto popover = KXMusicPopover::create(std::make_shared<Content>());
    popover->attachToView(shownView(100), {});
    EXPECT_TRUE(platformWindow()->deactivateParent());
    drain();
    EXPECT_FALSE(popover->isAttached());
    // The same object is attached again after it has closed, which shows that a close does not use
    // it up.
    popover->attachToView(shownView(100), {}, behaving(KXMusicPopoverBehaviourSemitransient));
    platformWindow()->deactivateParent();
    drain();
    EXPECT_TRUE(popover->isAttached()) << "semi-transient: only a press closes it";
}

// Out of sight, an application-defined pop-over hides and shows again when the
// spot comes back; a semi-transient one is detached.
TEST_F(KXMusicPopoverTest, ScrollingTheSpotOutOfSightHidesOrDetaches) {
    auto popover = KXMusicPopover::create(std::make_shared<Content>());
    Events events;
    popover->setDelegate(&events);
    auto view = shownView(100);
    popover->attachToView(view, {}, behaving(KXMusicPopoverBehaviourApplicationDefined));
    // The lower half of the view is still in sight, but the anchor at (50, 0) is not. It is the
    // anchor's visibility that decides, not that of the view as a whole.
    backend->setVisibleRectOfView(*view->platformView(), Rect{0, 20, 100, 20});
    // The new rectangle is announced by this separate call; the pop-over reacts on the next turn.
    backend->changeGeometryOfView(*view->platformView());  // what holds it scrolled
    EXPECT_TRUE(popover->isVisible()) << "not inside the change";
    drain();
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(popover->isAttached());
    backend->setVisibleRectOfView(*view->platformView(), Rect{0, 0, 100, 40});
    backend->changeGeometryOfView(*view->platformView());
    drain();
    EXPECT_TRUE(popover->isVisible());
    // Hiding and showing again add no attach or detach entries, so a delegate can tell them from a
    // real close.
    EXPECT_EQ(events.log, (std::vector<std::string>{"attach 100", "show", "hide", "show"}));

    popover->attachToView(view, {}, behaving(KXMusicPopoverBehaviourSemitransient));
    // No rectangle at all stands for a view that is entirely out of sight.
    backend->setVisibleRectOfView(*view->platformView(), std::nullopt);
    backend->changeGeometryOfView(*view->platformView());
    drain();
    EXPECT_FALSE(popover->isAttached());
    backend->changeGeometryOfView(*view->platformView());
    drain();  // detached: no longer watching
}

TEST_F(KXMusicPopoverTest, ThePopoverMayBeDroppedInsideItsDelegateCall) {
    auto content = std::make_shared<Content>();
    auto popover = KXMusicPopover::create(content);
    // Watches the pop-over without keeping it alive, so it can show that the delegate's reset let
    // go of the last owner.
    std::weak_ptr<KXMusicPopover> weak = popover;
    Events events;
    events.dropOnDetach = &popover;
    popover->setDelegate(&events);
    popover->attachToView(shownView(100), {});
    // The detach runs inside this call, without a drain, and the pop-over loses its owner halfway
    // through. It has to stay alive until the call has unwound, and the content's link must be
    // null afterwards.
    content->closePopover();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(content->popover(), nullptr);
}

}  // namespace

namespace {

TEST_F(KXMusicPopoverTest, ThePlaylistInfoContentShowsItsTexts) {
    auto info = std::make_shared<KXPlaylistInfoPopoverViewController>();
    EXPECT_FALSE(info->isViewLoaded());
    info->setTitleText(std::string("Workout"));
    EXPECT_TRUE(info->isViewLoaded()) << "writing loads the view";
    // A missing description is stored as an empty text, so it reads back as "" rather than as no
    // value.
    info->setDescriptionText(std::nullopt);
    EXPECT_EQ(info->titleText(), "Workout");
    EXPECT_EQ(info->descriptionText(), "");
    auto popover = KXMusicPopover::create(info);
    popover->attachToView(shownView(100), {});
    // The window takes its width from the content's view; the arrow adds to the height alone.
    EXPECT_EQ(platformWindow()->frame().width, 240);
}

}  // namespace
