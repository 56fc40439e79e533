/*
 * Checks three duties of the basic view: answering drag messages, holding subviews and reading
 * color attributes. Drag messages go to a delegate if one is set and alive, and otherwise get the
 * view's own refusal. Subviews are mirrored in the native container, so the tests compare the
 * frames on both sides.
 */
#include "desktop/Utils/Views/KXView.h"

#include <gtest/gtest.h>

#include "desktop/Utils/Views/KXColoredView.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using namespace platform::ui;
using widgetstest::HeadlessTest;
using KXViewTest = HeadlessTest;

// Answers the entering and the drop and counts the two endings; the other messages are left to the
// base class, so the view has to fill in for them.
struct Destination : KXDraggingDestination {
    int ended = 0, exited = 0;
    std::optional<KXDragOperation> draggingEntered(const KXDraggingInfo&) override { return 4; }
    std::optional<bool> performDragOperation(const KXDraggingInfo&) override { return true; }
    void draggingEnded(const KXDraggingInfo&) override { ++ended; }
    void draggingExited(const KXDraggingInfo&) override { ++exited; }
};

TEST_F(KXViewTest, DragMessagesGoToTheDelegateOrGetTheViewsOwnAnswer) {
    auto view = KXView::create();
    const KXDraggingInfo info{{"file:///music/a.mp3"}, 3, 4, 1};
    EXPECT_EQ(view->draggingEntered(info), kKXDragOperationNone);
    EXPECT_FALSE(view->performDragOperation(info));

    auto destination = std::make_shared<Destination>();
    view->setDragDelegate(destination);
    EXPECT_EQ(view->draggingEntered(info), 4u);
    EXPECT_TRUE(view->performDragOperation(info));
    EXPECT_EQ(view->draggingUpdated(info), kKXDragOperationNone) << "what the delegate does not answer";
    EXPECT_FALSE(view->wantsPeriodicDraggingUpdates());
    // Nothing carries over from one message to another: the delegate accepts the drop itself, but
    // leaves this question open and the view says no.
    EXPECT_FALSE(view->prepareForDragOperation(info));
    view->draggingEnded(info);
    view->draggingExited(info);
    view->concludeDragOperation(info);
    EXPECT_EQ(destination->ended, 1);
    EXPECT_EQ(destination->exited, 1);

    destination.reset();  // never retained: gone means no answer
    EXPECT_EQ(view->draggingEntered(info), kKXDragOperationNone);
    // The message has no result to check; it must simply do no harm without a delegate.
    view->draggingEnded(info);
}

TEST_F(KXViewTest, SubviewsSitInTheContainerAtTheirFrames) {
    auto root = KXView::create();
    auto child = KXColoredView::create();
    child->setFrame({10, 20, 30, 40});
    ASSERT_TRUE(root->addSubview(child));
    auto& container = static_cast<headless::HeadlessColorView&>(*root->colorView());
    ASSERT_EQ(container.subviewCount(), 1u);
    // The frame was set before the child was added, so adding has to bring it along; the later
    // setFrame() has to reach the container as well.
    EXPECT_EQ(container.frameOf(*child->platformView()), (Rect{10, 20, 30, 40}));
    child->setFrame({1, 2, 3, 4});
    EXPECT_EQ(container.frameOf(*child->platformView()), (Rect{1, 2, 3, 4}));
    // The root already holds the child, so this would close a loop in the tree.
    EXPECT_FALSE(child->addSubview(root)) << "a view never holds its own ancestor";
    child->removeFromSuperview();
    EXPECT_EQ(container.subviewCount(), 0u);
    EXPECT_EQ(child->superview(), nullptr);
}

TEST_F(KXViewTest, ColoredViewAttributeReadsBackAsHex) {
    auto view = KXColoredView::create();
    EXPECT_FALSE(view->attribute("__backgroundClr"));
    // With eight digits the first pair is the alpha: 80 is 128, and 128 / 255 is about 0.502. The
    // rest, ff0000, is the color, and it reads back in lower case.
    ASSERT_TRUE(view->setAttribute("__backgroundClr", "#80FF0000"));
    EXPECT_EQ(view->attribute("__backgroundClr"), "#80ff0000");
    const auto shown = static_cast<headless::HeadlessColorView&>(*view->colorView()).backgroundColor();
    ASSERT_TRUE(shown);
    EXPECT_NEAR(shown->alpha, 128 / 255.0, 1e-9);
    EXPECT_FALSE(view->setAttribute("__startClr", "#000000")) << "not a key of this view";
}

}  // namespace
