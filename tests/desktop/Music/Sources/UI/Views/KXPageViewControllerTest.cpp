// The paged container: its pages from the delegate, the arrow buttons hidden
// at the ends, the breadcrumb's picture per index, and the shown page kept
// alive by the container alone.

#include "desktop/Music/Sources/UI/Views/KXPageViewController.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/desktop/Music/Sources/MusicPagesTestSupport.h"

namespace {

// Creates a page the first time its id is asked for and returns the same object from then on. The
// counter rises on every request, repeated ones included.
class Pages : public KXPageViewControllerDelegate {
public:
    std::shared_ptr<KXViewController> pageControllerViewControllerForIdentifier(KXPageViewController&,
                                                                                const std::string& id) override {
        ++asked;
        // For a new id, operator[] inserts a null pointer, which the next line replaces. The
        // reference makes that assignment land in the map itself.
        auto& page = pages[id];
        if (!page) page = std::make_shared<KXViewController>();
        return page;
    }
    std::map<std::string, std::shared_ptr<KXViewController>> pages;
    int asked = 0;
};

using KXPageViewControllerTest = musicpages::HeadlessPagesTest;

TEST_F(KXPageViewControllerTest, WalksThePagesWithButtonsAndBreadcrumb) {
    Pages delegate;
    auto container = KXPageViewController::newInstance();
    container->setDelegate(&delegate);
    container->setArrangedObjects({"a", "b", "c", "d", "e"});
    container->loadView();
    EXPECT_EQ(container->previousButton().title(), "Back");
    EXPECT_EQ(container->nextButton().title(), "Next");
    const struct {
        long index;
        bool previousHidden, nextHidden;
        const char* crumb;
    } steps[] = {
        {0, true, false, "Breadcrumb_One"},    {1, false, false, "Breadcrumb_Two"},
        {2, false, false, "Breadcrumb_Three"}, {3, false, false, "Breadcrumb_Four"},
        {4, false, true, "Breadcrumb_Four"},   {4, false, true, "Breadcrumb_Four"},  // no page beyond the last
    };
    // Each round checks the current page and then clicks Next, so a row describes the state left
    // by the clicks before it. The fifth click falls on index 4, the last of five pages, and the
    // sixth row shows that nothing moved. With four pictures for five pages, indexes 3 and 4 share
    // the last one.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.index);
        EXPECT_EQ(container->selectedIndex(), step.index);
        EXPECT_EQ(container->selectedViewController(), delegate.pages[container->arrangedObjects()[step.index]]);
        EXPECT_EQ(container->previousButton().isHidden(), step.previousHidden);
        EXPECT_EQ(container->nextButton().isHidden(), step.nextHidden);
        EXPECT_FALSE(container->breadCrumb().isHidden());
        EXPECT_EQ(container->breadCrumbImageName(), step.crumb);
        EXPECT_TRUE(container->breadCrumb().view().hasImage());
        container->nextButton().sendAction();
    }
    // Four clicks lead from index 4 back to 0. The other two show that Back stops at the first
    // page.
    for (int i = 0; i < 6; ++i) container->previousButton().sendAction();
    EXPECT_EQ(container->selectedIndex(), 0);
    EXPECT_EQ(container->breadCrumbImageName(), "Breadcrumb_One");
}

TEST_F(KXPageViewControllerTest, OnePageHasNoBreadcrumbAndTheShownPageLivesWithTheContainer) {
    Pages delegate;
    auto container = KXPageViewController::newInstance();
    container->setDelegate(&delegate);
    container->setArrangedObjects({"only"});
    container->loadView();
    EXPECT_TRUE(container->breadCrumb().isHidden());
    EXPECT_TRUE(container->previousButton().isHidden());
    EXPECT_TRUE(container->nextButton().isHidden());
    // A weak pointer lets the test watch the page without keeping it alive itself.
    std::weak_ptr<KXViewController> shown = delegate.pages["only"];
    container->setSelectedIndex(0);  // asked for the page already shown: it stays
    // The delegate has been asked twice by now, but its map gave the same object both times, so
    // the selected page is unchanged.
    EXPECT_EQ(delegate.asked, 2);
    EXPECT_EQ(container->selectedViewController(), shown.lock());
    // This drops the delegate's own reference. If the page survives, its remaining owner is the
    // container.
    delegate.pages.clear();
    EXPECT_FALSE(shown.expired()) << "the container holds the shown page";
}

TEST_F(KXPageViewControllerTest, TheBreadcrumbMarksItsIndexInTurquoise) {
    // Each picture's one turquoise dot sits at its own place.
    std::vector<size_t> marked;
    for (const char* name : {"Breadcrumb_One", "Breadcrumb_Two", "Breadcrumb_Three", "Breadcrumb_Four"}) {
        const auto picture = KXPageViewController::breadCrumbPicture(name);
        // Stops here on an invalid picture, before its size and bytes are used for indexing.
        ASSERT_TRUE(picture.valid());
        // The scan runs along the middle row, with four bytes to a pixel in the order red, green,
        // blue, alpha.
        const size_t row = static_cast<size_t>(picture.height / 2) * picture.width;
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgba[(row + x) * 4];
            // The pixel must be opaque and clearly greener than it is red. For the colour named
            // here green is 157 and red 0, which passes the margin of 100, while a grey has equal
            // parts and fails.
            if (p[3] == 255 && p[1] > p[0] + 100) {  // #009DA5
                // Turns the column into a quarter of the width: in a picture 80 wide, column 50
                // gives 200 / 80 = 2. Stopping at the first hit leaves one entry per picture, and
                // a picture without a dot would make the list too short.
                marked.push_back(static_cast<size_t>(x) * 4 / picture.width);
                break;
            }
        }
    }
    EXPECT_EQ(marked, (std::vector<size_t>{0, 1, 2, 3}));
}

}  // namespace
