/*
 * Checks a list view that asks a model for its rows and reports the user's actions back to it.
 * Rows is both data source and delegate: it supplies text field views, logs each report as a line
 * of text, and really moves its items when told to. The tests act as the user through clicks,
 * drags, drops and keys, then compare the whole log, so a missing, extra or misplaced report
 * fails. After changing the items, the model must call reloadData for the list to notice.
 */
#include "platform/headless/HeadlessListView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessBackend.h"
#include "platform/ui/ListRows.h"

namespace {

using namespace platform::ui;
using platform::ui::headless::HeadlessListView;
using platform::ui::headless::HeadlessTextField;

// A model of numbered rows whose views are text fields.
struct Rows : ListViewDataSource, ListViewDelegate {
    std::vector<std::string> items;
    std::vector<std::string> events;
    double height = 24;
    // When set, the selection report releases the list through this pointer.
    std::shared_ptr<ListView>* dropOnSelect = nullptr;

    explicit Rows(size_t count) {
        for (size_t i = 0; i < count; ++i) items.push_back("row " + std::to_string(i));
    }
    size_t numberOfRowsInListView(ListView&) override { return items.size(); }
    double listViewHeightOfRow(ListView&, size_t) override { return height; }
    std::shared_ptr<View> listViewViewForRow(ListView&, size_t row, std::shared_ptr<View> reusable) override {
        // The cast gives null both when there is no view to reuse and when it is of another kind;
        // either way a new field is made.
        auto field = std::dynamic_pointer_cast<HeadlessTextField>(reusable);
        if (!field) field = std::make_shared<HeadlessTextField>();
        // Set on reused fields too, since they still carry the text of the row they showed before.
        field->setText(items[row]);
        return field;
    }
    void listViewSelectionChanged(ListView& list) override {
        // The selection must be read before the reset, which may release the last outside
        // reference to the list.
        events.push_back("selected " + (list.selectedRow() ? std::to_string(*list.selectedRow()) : "none"));
        if (dropOnSelect) dropOnSelect->reset();
    }
    void listViewRowClicked(ListView&, size_t row) override { events.push_back("clicked " + std::to_string(row)); }
    void listViewRowActivated(ListView&, size_t row) override { events.push_back("activated " + std::to_string(row)); }
    void listViewDeleteRow(ListView&, size_t row) override { events.push_back("delete " + std::to_string(row)); }
    // Here to is the row's place after it has been taken out, so erase comes before insert. Moving
    // 0 to 2 in rows 0 1 2 3 4 gives 1 2 0 3 4. The item is copied first because erase destroys
    // it, and the reload makes the list show the new order.
    void listViewMoveRow(ListView& list, size_t from, size_t to) override {
        events.push_back("moved " + std::to_string(from) + "->" + std::to_string(to));
        auto item = items[from];
        items.erase(items.begin() + static_cast<long>(from));
        items.insert(items.begin() + static_cast<long>(to), item);
        list.reloadData();
    }
    void listViewDropFiles(ListView&, const std::vector<std::string>& paths, size_t row) override {
        std::string line = "dropped at " + std::to_string(row) + ":";
        for (const auto& path : paths) line += " " + path;
        events.push_back(line);
    }
};

std::string textOf(const HeadlessListView& list, size_t row) {
    auto field = std::dynamic_pointer_cast<HeadlessTextField>(list.viewOfRow(row));
    return field ? field->text() : "<none>";
}

// The list is given the address of rows, so rows must outlive it; the tests declare rows first for
// that reason.
std::shared_ptr<HeadlessListView> makeList(Rows& rows) {
    auto list = std::make_shared<HeadlessListView>();
    list->setDataSource(&rows);
    list->setDelegate(&rows);
    list->reloadData();
    return list;
}

// Only the rows in sight and a margin have views; scrolling reuses them.
TEST(HeadlessListViewTest, RowsAreMadeForWhatIsInSightAndReused) {
    Rows rows(10000);
    auto list = makeList(rows);
    EXPECT_EQ(list->numberOfRows(), 10000u);
    EXPECT_DOUBLE_EQ(list->contentHeight(), 240000);
    // 240 points of 24-point rows: 10 in sight and 3 below.
    EXPECT_EQ(list->rowsWithViews().size(), 10u + ListRows::kMarginRows);
    const size_t first = list->rowViewsMade();
    // Steps of 60 points pass two and a half rows at a time, so rows come into sight at uneven
    // offsets. The last steps ask for more than the largest offset, 240000 - 240, and must still
    // end on the last row.
    for (double top = 0; top <= list->contentHeight(); top += 60) list->scrollTo(top);
    EXPECT_EQ(list->rowsWithViews().back(), 9999u);
    EXPECT_LE(list->rowViewsMade(), first + ListRows::kMarginRows + 3) << "views are reused, not made per row";
    EXPECT_EQ(textOf(*list, 9999), "row 9999");
    EXPECT_EQ(textOf(*list, 0), "<none>");
}

TEST(HeadlessListViewTest, ClicksSelectReportTheUsersChangesAndEveryClick) {
    Rows rows(5);
    auto list = makeList(rows);
    EXPECT_TRUE(list->clickRow(2));
    EXPECT_TRUE(list->clickRow(2));  // the same row again: no change, but the action
    EXPECT_TRUE(list->doubleClickRow(3));
    // Selecting from the program is not reported: the log goes straight from "activated 3" to
    // "selected none".
    list->selectRow(1);
    list->selectRow(99);  // past the end: ignored
    EXPECT_EQ(list->selectedRow(), 1u);
    EXPECT_FALSE(list->clickRow(5));
    // One row is left, so selected row 1 no longer exists. Losing it in a reload is reported,
    // unlike a call to selectRow.
    rows.items.resize(1);
    list->reloadData();  // the selected row is gone
    EXPECT_EQ(rows.events, (std::vector<std::string>{"selected 2", "clicked 2", "clicked 2", "selected 3", "clicked 3",
                                                     "activated 3", "selected none"}));
    list->setAllowsSelection(false);
    EXPECT_FALSE(list->clickRow(0));
}

TEST(HeadlessListViewTest, ThePlaceholderShowsWhileThereAreNoRows) {
    Rows rows(0);
    auto list = makeList(rows);
    EXPECT_FALSE(list->isShowingPlaceholder()) << "no placeholder set";
    list->setPlaceholder(std::make_shared<HeadlessTextField>());
    EXPECT_TRUE(list->isShowingPlaceholder());
    rows.items = {"one"};
    list->reloadData();
    EXPECT_FALSE(list->isShowingPlaceholder());
    EXPECT_EQ(textOf(*list, 0), "one");
}

// Where a dragged row lands, by where it is dropped: before the row under the
// drop, or after it past its middle.
TEST(HeadlessListViewTest, ADraggedRowMovesWithinTheList) {
    struct Case {
        size_t from;
        double y;
        const char* event;  // "" for no move
    };
    // Rows are 24 high, so row 3 spans 72 to 96 with its middle at 84. A drop at 74 means the gap
    // before row 3, and taking row 0 out first makes that place 2; a drop at 92 means the gap
    // after it, place 3. Row 2 dropped at 73 lands in gap 3, which is place 2 again, so nothing is
    // reported.
    const std::vector<Case> cases = {
        {0, 24 * 3 + 2, "moved 0->2"},   // top of row 3: before it
        {0, 24 * 3 + 20, "moved 0->3"},  // lower half of row 3: after it
        {4, 1, "moved 4->0"},
        {2, 24 * 2 + 5, ""},       // onto itself
        {2, 24 * 3 + 1, ""},       // just after itself
        {1, 10000, "moved 1->4"},  // below the last row
    };
    for (const auto& c : cases) {
        Rows rows(5);
        auto list = makeList(rows);
        EXPECT_FALSE(list->dragRow(c.from, c.y)) << "rows are not movable until asked";
        list->setRowsMovable(true);
        // A drag that ends where it began still returns true; only the report is left out.
        EXPECT_TRUE(list->dragRow(c.from, c.y));
        const auto expected = *c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{};
        EXPECT_EQ(rows.events, expected) << "from " << c.from << " at " << c.y;
    }
    Rows rows(5);
    auto list = makeList(rows);
    list->setRowsMovable(true);
    // 116 is past the middle of the last row, so row 0 goes to the end.
    list->dragRow(0, 24 * 4 + 20);
    EXPECT_EQ(textOf(*list, 4), "row 0") << "the model moved the row and the list shows it";
}

TEST(HeadlessListViewTest, FilesDroppedFromAFileManagerArriveAsLocalPaths) {
    Rows rows(3);
    auto list = makeList(rows);
    // One case per line: a comment, an escaped space, a web address, a file on another host, a
    // file on localhost and plain junk. Only the two local files come through, in their order.
    const std::string uris =
        "# from the file manager\r\nfile:///home/u/Music/a%20b.mp3\r\nhttps://example.com/x.mp3\r\n"
        "file://otherhost/etc/passwd\r\nfile://localhost/home/u/Music/Folder\r\nnot a uri\r\n";
    EXPECT_FALSE(list->dropUriList(uris, 30)) << "files are not taken until asked";
    list->setAcceptsFileDrops(true);
    EXPECT_TRUE(list->dropUriList(uris, 30));
    // A bare newline ends a line as well, and a drop far below the rows gives row 3, the count of
    // rows and thus the place after the last.
    EXPECT_TRUE(list->dropUriList("file:///a.mp3\n", 1000));
    EXPECT_FALSE(list->dropUriList("https://example.com/only.mp3\n", 0)) << "nothing local: nothing reported";
    EXPECT_EQ(rows.events, (std::vector<std::string>{"dropped at 1: /home/u/Music/a b.mp3 /home/u/Music/Folder",
                                                     "dropped at 3: /a.mp3"}));
}

TEST(HeadlessListViewTest, KeysMoveTheSelectionAndOpenTheSelectedRow) {
    Rows rows(3);
    auto list = makeList(rows);
    // A key the list knows returns true even when it has nothing to do, so the log and not the
    // result shows what happened.
    EXPECT_TRUE(list->pressKey(ListKey::Activate));  // nothing selected: nothing opens
    EXPECT_TRUE(list->pressKey(ListKey::Down));
    EXPECT_TRUE(list->pressKey(ListKey::Down));
    EXPECT_TRUE(list->pressKey(ListKey::Up));
    EXPECT_TRUE(list->pressKey(ListKey::Up));  // at the top: stays
    EXPECT_TRUE(list->pressKey(ListKey::Activate));
    // Down with nothing selected picks row 0. Activate by key reports a click on the selected row,
    // not the "activated" of a double click.
    EXPECT_EQ(rows.events, (std::vector<std::string>{"selected 0", "selected 1", "selected 0", "clicked 0"}));
}

// Alt+Up and Alt+Down move the selected row of a list whose rows move (the
// selection follows it, never past an end); Delete asks to delete the selected row.
TEST(HeadlessListViewTest, KeysMoveAndDeleteTheSelectedRow) {
    Rows rows(3);
    auto list = makeList(rows);
    EXPECT_TRUE(list->pressKey(ListKey::Delete));  // nothing selected: nothing
    EXPECT_TRUE(list->pressKey(ListKey::Down));
    EXPECT_TRUE(list->pressKey(ListKey::MoveDown));  // rows do not move yet
    list->setRowsMovable(true);
    EXPECT_TRUE(list->pressKey(ListKey::MoveUp));  // at the top: stays
    EXPECT_TRUE(list->pressKey(ListKey::MoveDown));
    EXPECT_TRUE(list->pressKey(ListKey::MoveDown));
    EXPECT_TRUE(list->pressKey(ListKey::MoveDown));  // at the end: stays
    EXPECT_TRUE(list->pressKey(ListKey::Delete));
    // A move by key is reported before the new selection, so the model has already reordered its
    // items when it hears of "selected 1". The refused moves leave no trace in the log.
    EXPECT_EQ(rows.events, (std::vector<std::string>{"selected 0", "moved 0->1", "selected 1", "moved 1->2",
                                                     "selected 2", "delete 2"}));
}

TEST(HeadlessListViewTest, TheListMayBeDroppedInsideItsOwnDelegateCall) {
    Rows rows(3);
    std::shared_ptr<ListView> list = makeList(rows);
    std::weak_ptr<ListView> weak = list;
    rows.dropOnSelect = &list;
    auto* headless = static_cast<HeadlessListView*>(list.get());
    // The reset comes in the selection report, which a click normally follows with a click report,
    // so the list has to stay alive until clickRow returns.
    EXPECT_TRUE(headless->clickRow(1));
    EXPECT_TRUE(weak.expired());
}

TEST(HeadlessListViewTest, TheBackEndRemembersTheListsItMade) {
    platform::ui::headless::HeadlessBackend backend;
    auto list = backend.createListView();
    EXPECT_EQ(backend.views<HeadlessListView>().size(), 1u);
}

}  // namespace
