/*
 * Checks that a drawing view hands its owner a cairo context of the asked size and passes mouse
 * events on only while tracking is on. Owner serves both tests: it paints the left half red and
 * writes each mouse call into a log, with the x position where there is one. The second test also
 * lets the owner drop the view from inside the exit call.
 */
#include "platform/headless/HeadlessDrawingView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessDrawingView;

struct Owner : DrawingViewDelegate {
    std::vector<std::string> events;
    // Set just before the exit, so that the earlier mouse calls find the view still owned.
    std::shared_ptr<DrawingView>* dropOnExit = nullptr;
    void drawingViewDraw(DrawingView&, cairo_t* cr, Size size) override {
        // The left half red.
        cairo_set_source_rgb(cr, 1, 0, 0);
        // At 10 by 4 this fills columns 0 to 4 and leaves 5 to 9 untouched.
        cairo_rectangle(cr, 0, 0, size.width / 2, size.height);
        cairo_fill(cr);
    }
    void drawingViewMouseEntered(DrawingView&, Point p) override {
        events.push_back("enter " + std::to_string(int(p.x)));
    }
    void drawingViewMouseMoved(DrawingView&, Point p) override { events.push_back("move " + std::to_string(int(p.x))); }
    void drawingViewMouseDown(DrawingView&, Point p) override { events.push_back("down " + std::to_string(int(p.x))); }
    void drawingViewMouseExited(DrawingView&) override {
        events.push_back("exit");
        if (dropOnExit) dropOnExit->reset();
    }
};

TEST(HeadlessDrawingViewTest, TheOwnerDrawsWithCairoAtTheViewsSize) {
    HeadlessDrawingView view;
    Owner owner;
    view.setDelegate(&owner);
    const auto pixels = view.render({10, 4});
    ASSERT_EQ(pixels.size(), 40u);
    // Pixels are 32-bit values with alpha on top, so opaque red is FF FF 00 00. Index 39 below is
    // the right end of the last row, outside the red half.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[4 * 10 - 1], 0u) << "the right half stays transparent";
}

TEST(HeadlessDrawingViewTest, MouseCallsComeInOrderOnlyWhileTracking) {
    std::shared_ptr<DrawingView> view = std::make_shared<HeadlessDrawingView>();
    std::weak_ptr<DrawingView> weak = view;
    auto* headless = static_cast<HeadlessDrawingView*>(view.get());
    Owner owner;
    view->setDelegate(&owner);
    EXPECT_FALSE(headless->mouseEnter({1, 1})) << "not tracking";
    EXPECT_FALSE(headless->mouseDown({1, 1})) << "not tracking";
    view->setTracksMouse(true);
    // Turning tracking on does not count as an entry, so a move is refused until mouseEnter has
    // come, while a press is taken at once. That is why the log starts with "down 2".
    EXPECT_FALSE(headless->mouseMove({2, 2})) << "no move before an entry";
    EXPECT_TRUE(headless->mouseDown({2, 2})) << "a press needs no entry";
    EXPECT_TRUE(headless->mouseEnter({3, 3}));
    EXPECT_TRUE(headless->mouseMove({4, 4}));
    EXPECT_TRUE(headless->mouseDown({5, 5}));
    owner.dropOnExit = &view;
    EXPECT_TRUE(headless->mouseExit());
    EXPECT_EQ(owner.events, (std::vector<std::string>{"down 2", "enter 3", "move 4", "down 5", "exit"}));
    EXPECT_TRUE(weak.expired()) << "dropped inside its own call";
}

}  // namespace
