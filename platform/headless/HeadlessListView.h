#pragma once
// A list without a screen: its viewport (240 points high at first) and scroll
// offset are plain state, rows are made for what lies in sight as the GTK list
// makes them, and a test clicks, double-clicks, drags a row or drops files as
// the user would. Gives the guarantees of ListView (see platform/ui/ListView.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/ListRows.h"
#include "platform/ui/ListView.h"

namespace platform::ui::headless {

class HeadlessListView : public ListView, public std::enable_shared_from_this<HeadlessListView> {
public:
    void setDataSource(ListViewDataSource* dataSource) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        dataSource_ = dataSource;
    }
    void setDelegate(ListViewDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        delegate_ = delegate;
    }
    void reloadData() override;
    size_t numberOfRows() const override { return rows_.count(); }
    std::optional<size_t> selectedRow() const override { return selected_; }
    void selectRow(std::optional<size_t> row) override;
    void setAllowsSelection(bool allows) override;
    bool allowsSelection() const override { return allowsSelection_; }
    void scrollToRow(size_t row) override;
    void setPlaceholder(std::shared_ptr<View> placeholder) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        placeholder_ = std::move(placeholder);
    }
    bool isShowingPlaceholder() const override { return placeholder_ && rows_.count() == 0; }
    void setRowsMovable(bool movable) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        movable_ = movable;
    }
    bool rowsMovable() const override { return movable_; }
    void setAcceptsFileDrops(bool accepts) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        acceptsFiles_ = accepts;
    }
    bool acceptsFileDrops() const override { return acceptsFiles_; }
    std::vector<size_t> rowsWithViews() const override { return rows_.rowsWithViews(); }
    size_t rowViewsMade() const override { return made_; }
    void setHidden(bool hidden) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        hidden_ = hidden;
    }
    bool isHidden() const override { return hidden_; }

    // The view showing ROW, or null when it has none.
    std::shared_ptr<View> viewOfRow(size_t row) const {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
        return rows_.viewOfRow(row);
    }
    std::shared_ptr<View> placeholder() const { return placeholder_; }
    double contentHeight() const { return rows_.totalHeight(); }
    double scrollOffset() const { return top_; }
    void setViewportHeight(double height);

    // The user's side; each answers false when the list took nothing (hidden,
    // no such row, selection or drops not allowed).
    bool scrollTo(double top);
    bool clickRow(size_t row);
    bool doubleClickRow(size_t row);
    // A key pressed while the list has the keyboard's focus (false: hidden, no rows).
    bool pressKey(ListKey key);
    // Drags row FROM and drops it at Y (in the rows' coordinates: 0 is the top of row 0).
    bool dragRow(size_t from, double y);
    // Drops URI_LIST (text/uri-list) from a file manager at Y.
    bool dropUriList(const std::string& uriList, double y);

private:
    void layout();

    ListViewDataSource* dataSource_ = nullptr;
    ListViewDelegate* delegate_ = nullptr;
    ListRows rows_;
    std::shared_ptr<View> placeholder_;
    std::optional<size_t> selected_;
    double viewport_ = 240, top_ = 0;
    size_t made_ = 0;
    bool allowsSelection_ = true, movable_ = false, acceptsFiles_ = false, hidden_ = false;
};

}  // namespace platform::ui::headless
