/*
 * Checks that a page switcher shows one page by name: the first added at the start, and the first
 * one left when the visible page is removed.
 */
#include "platform/headless/HeadlessPageSwitcher.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/HeadlessColorView.h"

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessColorView;
using platform::ui::headless::HeadlessPageSwitcher;

TEST(HeadlessPageSwitcherTest, OnePageIsShownAtATime) {
    HeadlessPageSwitcher pages;
    // Without pages the name is empty, not an error.
    EXPECT_EQ(pages.visiblePage(), "");
    pages.addPage("list", std::make_shared<HeadlessColorView>());
    pages.addPage("details", std::make_shared<HeadlessColorView>());
    EXPECT_EQ(pages.visiblePage(), "list") << "the first page added";
    EXPECT_TRUE(pages.showPage("details", PageTransition::SlideLeft));
    EXPECT_EQ(pages.visiblePage(), "details");
    EXPECT_EQ(pages.lastTransition(), PageTransition::SlideLeft);
    // An unknown name is refused and leaves the visible page as it was.
    EXPECT_FALSE(pages.showPage("nothing", PageTransition::None));
    EXPECT_EQ(pages.visiblePage(), "details");
    pages.removePage("details");
    EXPECT_EQ(pages.visiblePage(), "list") << "the first one left";
    EXPECT_EQ(pages.pageNames(), (std::vector<std::string>{"list"}));
}

}  // namespace
