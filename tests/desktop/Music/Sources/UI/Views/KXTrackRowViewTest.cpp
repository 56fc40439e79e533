// One row of the tracks table: its columns for a width, the mouse and clicks
// it reports; the playlist name field's Escape; the status pop-over's text.
#include "desktop/Music/Sources/UI/Views/KXTrackRowView.h"

#include <gtest/gtest.h>

#include "desktop/Music/Sources/UI/Views/KXEditTrackNameField.h"
#include "desktop/Music/Sources/UI/Screens/KXTrackStatusPopoverViewController.h"
#include "platform/headless/HeadlessButton.h"
#include "platform/headless/HeadlessDrawingView.h"
#include "platform/headless/HeadlessTextField.h"
#include "tests/desktop/Utils/HeadlessFixture.h"

namespace {

using widgetstest::HeadlessTest;

TEST(KXTrackColumns, ShareTheWidthBetweenTheMargins) {
    const auto c = KXTrackColumns::forWidth(760, 70);
    EXPECT_EQ(c.leftmargin.x, 0);
    EXPECT_EQ(c.song.x, 20);
    EXPECT_EQ(c.duration.width, 70);
    EXPECT_EQ(c.width(), 760);
    // The fixed parts leave 760 - 40 - 70 - 30 - 24 - 24 = 572, and the song takes four tenths of
    // that in integer arithmetic: 2288 / 10 = 228, rounded down.
    EXPECT_EQ(c.song.width, (760 - 40 - 70 - 30 - 24 - 24) * 4 / 10);
    EXPECT_EQ(c.identifierAt(c.status.x + 1), "status");
    // An x of 5 lies before the song column's start at 20, so no column is named and the answer is
    // an empty optional.
    EXPECT_EQ(c.identifierAt(5), std::nullopt) << "a margin";
    // A requested duration of 10 is below the minimum and is raised to it. At a width of 100 the
    // other fixed parts already take 40 + 30 + 24 + 24 = 118, so the remainder is negative and the
    // song's width has to be held at 0.
    EXPECT_EQ(KXTrackColumns::forWidth(100, 10).duration.width, KXTrackColumns::kMinDuration);
    EXPECT_EQ(KXTrackColumns::forWidth(100, 10).song.width, 0) << "too narrow: the texts get nothing, never less";
}

// Each callback appends one string to a single log, so one comparison checks the order of the
// reports as well as their content.
struct Owner : KXTrackRowOwner {
    std::vector<std::string> log;
    void trackRowMouseMoved(KXTrackRowView& row, platform::ui::Point) override {
        log.push_back("over " + std::to_string(row.row()));
    }
    void trackRowMouseExited(KXTrackRowView& row) override { log.push_back("left " + std::to_string(row.row())); }
    void trackRowStatusHovered(KXTrackRowView&, bool inside) override {
        log.push_back(inside ? "status in" : "status out");
    }
    void trackRowStatusClicked(KXTrackRowView&) override { log.push_back("status click"); }
    void trackRowRemoveClicked(KXTrackRowView&) override { log.push_back("remove"); }
};

TEST_F(HeadlessTest, TrackRowReportsTheMouseAndItsButtons) {
    Owner owner;
    // The row gets a plain pointer to the owner. The owner is declared first, so it is destroyed
    // after the local handle to the row.
    auto row = KXTrackRowView::create(&owner);
    row->setRow(4);
    row->setTexts("Title", "Artist", "Album", "3:07");
    row->setStatusImage("TrackStatusError");
    row->setShowsRemoveButton(true);
    EXPECT_EQ(row->durationLabel()->stringValue(), "3:07");
    EXPECT_TRUE(row->moveButton()->isHidden());
    // The static casts are unchecked: they hold only while the headless platform supplies the
    // views and buttons.
    auto& tracking = static_cast<platform::ui::headless::HeadlessDrawingView&>(*row->trackingView());
    ASSERT_TRUE(tracking.mouseEnter({30, 10}));
    ASSERT_TRUE(tracking.mouseMove({40, 10}));
    ASSERT_TRUE(tracking.mouseExit());
    auto& status = static_cast<platform::ui::headless::HeadlessButton&>(*row->statusButton()->platformButton());
    ASSERT_TRUE(status.hover(true));
    ASSERT_TRUE(status.press());
    ASSERT_TRUE(status.hover(false));
    ASSERT_TRUE(static_cast<platform::ui::headless::HeadlessButton&>(*row->removeButton()->platformButton()).press());
    // Entering and moving both arrive as a move over the row, hence "over 4" twice. The button
    // entries carry no number because Owner does not log it for them.
    EXPECT_EQ(owner.log, (std::vector<std::string>{"over 4", "over 4", "left 4", "status in", "status click",
                                                   "status out", "remove"}));
    row->setStatusImage(std::nullopt);
    EXPECT_TRUE(row->statusButton()->isHidden());
}

TEST_F(HeadlessTest, NameFieldEscapeRestoresTheName) {
    auto field = KXEditTrackNameField::create();
    field->setStringValue("Mix");
    field->startEditing();
    auto& platformField = static_cast<platform::ui::headless::HeadlessTextField&>(*field->platformField());
    ASSERT_TRUE(platformField.type(" two"));
    // Taken after the typing, so the comparison below counts only the invalidations that Escape
    // causes.
    const int before = field->intrinsicSizeInvalidations();
    ASSERT_TRUE(platformField.pressEscape());
    EXPECT_EQ(field->stringValue(), "Mix");
    EXPECT_FALSE(field->isEditable());
    EXPECT_GT(field->intrinsicSizeInvalidations(), before);

    auto popover = std::make_shared<KXTrackStatusPopoverViewController>();
    // An absent text must read back as an empty string.
    popover->setText(std::nullopt);
    EXPECT_EQ(popover->text(), "");
    popover->setText("Not synced. Transfer interrupted.");
    EXPECT_EQ(popover->textField()->stringValue(), "Not synced. Transfer interrupted.");
}

}  // namespace
