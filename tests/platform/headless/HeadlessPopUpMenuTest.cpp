/*
 * Checks that a pop-up menu closes first and runs the chosen item's action later, on the main
 * loop. Closes and the action write into one shared log, which shows their order.
 */
#include "platform/headless/HeadlessPopUpMenu.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "platform/headless/HeadlessColorView.h"

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessPopUpMenu;

struct Closes : PopUpMenuDelegate {
    // Must be set before the menu can close, since the delegate call uses it unchecked.
    std::vector<std::string>* log = nullptr;
    void popUpMenuDidClose(PopUpMenu&) override { log->push_back("closed"); }
};

TEST(HeadlessPopUpMenuTest, AChosenItemRunsAfterTheMenuClosed) {
    std::vector<std::string> log;
    auto menu = std::make_shared<HeadlessPopUpMenu>();
    Closes closes;
    closes.log = &log;
    menu->setDelegate(&closes);
    menu->setItems({{1, "Rename", true, false, [&] { log.push_back("rename"); }},
                    {-1, "", true, true, nullptr},
                    {2, "Delete", false, false, [&] { log.push_back("delete"); }}});
    platform::ui::headless::HeadlessColorView anchor;
    EXPECT_FALSE(menu->choose(0)) << "closed";
    menu->popUpAtPoint(anchor, {12, 30});
    EXPECT_EQ(menu->anchorPoint(), (Point{12, 30}));
    // The number is the position in the list, not the item's id: 1 is the separator, though
    // "Rename" has id 1. Refused choices leave the menu open.
    EXPECT_FALSE(menu->choose(1)) << "a separator";
    EXPECT_FALSE(menu->choose(2)) << "disabled";
    EXPECT_TRUE(menu->choose(0));
    EXPECT_EQ(log, (std::vector<std::string>{"closed"})) << "the action waits for the main loop";
    platform::EventLoop::main().drain();
    EXPECT_EQ(log, (std::vector<std::string>{"closed", "rename"}));
    menu->popUpUnderView(anchor);
    // A menu under a view has no point, and the one from the earlier pop-up must not linger.
    EXPECT_FALSE(menu->anchorPoint());
    menu->dismiss();
    menu->dismiss();
    EXPECT_EQ(log.back(), "closed");
    EXPECT_EQ(log.size(), 3u) << "one close per pop-up";
}

}  // namespace
