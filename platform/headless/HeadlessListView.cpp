/*
 * Runs a list on plain state: reloadData() reads the row count, identities and heights from the
 * data source into rows_, and layout() then asks it for the views of the rows in sight. Clicks and
 * keys change selected_ first and call the delegate afterwards, so a callback that asks the list
 * sees the new selection. Row numbers are checked against the count of the last reload. Where a
 * callback could release the list, a shared pointer keeps it alive until the method returns.
 */
#include "platform/headless/HeadlessListView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

void HeadlessListView::reloadData() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    const auto keep = weak_from_this().lock();  // the data source may drop the list
    const size_t count = dataSource_ ? dataSource_->numberOfRowsInListView(*this) : 0;
    // This has to come before reset(), while rows_ still describes the old rows and can tell where
    // the selected one went.
    auto followed =
        rows_.follow(selected_, count, [&](size_t row) { return dataSource_->listViewIdentityOfRow(*this, row); });
    if (!followed.row && allowsSelection_) followed = rows_.unpark();
    rows_.reset(
        count, [&](size_t row) { return dataSource_->listViewHeightOfRow(*this, row); }, nullptr);
    // Fewer or shorter rows can leave the old offset past the end: with 300 points of rows and a
    // viewport of 240 the largest offset is 60, so 100 becomes 60. The inner max keeps the upper
    // bound at 0 when the rows do not fill the viewport, since std::clamp needs low <= high.
    top_ = std::clamp(top_, 0.0, std::max(0.0, rows_.totalHeight() - viewport_));
    // An equal index is not enough: if row 2 was selected and still is, but followed.same is
    // false, the delegate hears of a change.
    const bool changed = followed.row != selected_ || (selected_ && !followed.same);
    selected_ = followed.row;
    layout();
    if (changed && delegate_) delegate_->listViewSelectionChanged(*this);
}

void HeadlessListView::layout() {
    if (!dataSource_) return;
    const auto [first, last] = rows_.rowsInSight(top_, viewport_);
    // made_ adds up over all layouts. The placing callback is empty because there is no screen to
    // put a view on.
    made_ += rows_.update(
        first, last,
        [&](size_t row, std::shared_ptr<View> reusable) {
            return dataSource_->listViewViewForRow(*this, row, std::move(reusable));
        },
        [](View&, size_t, double, double) {}, nullptr);
}

// Sets the selection without telling the delegate or scrolling. No row clears it, even while
// selection is off; a row past the end is ignored.
void HeadlessListView::selectRow(std::optional<size_t> row) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (row && *row >= rows_.count()) return;
    if (!allowsSelection_ && row) return;
    // Without this, a later reload that ends with no selected row could bring a parked one back
    // through unpark().
    rows_.forgetParked();
    selected_ = row;
}

// rows_ answers which row is selected under the new setting. Losing the selection this way is
// silent; the delegate hears only when a row is selected afterwards.
void HeadlessListView::setAllowsSelection(bool allows) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    allowsSelection_ = allows;
    const auto now = rows_.allowSelection(allows, selected_);
    if (now == selected_) return;
    const auto keep = weak_from_this().lock();  // the delegate may drop the list
    selected_ = now;
    if (selected_ && delegate_) delegate_->listViewSelectionChanged(*this);  // given back
}

// Scrolls by the least that brings the row into sight. With a viewport of 240 at offset 0, a row
// at 250 that is 20 high ends at 270, so the offset becomes 30. While hidden, scrollTo() refuses
// and the offset stays.
void HeadlessListView::scrollToRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (row >= rows_.count()) return;
    const double y = rows_.offsetOfRow(row), h = rows_.heightOfRow(row);
    if (y < top_)
        scrollTo(y);
    else if (y + h > top_ + viewport_)
        scrollTo(y + h - viewport_);
}

void HeadlessListView::setViewportHeight(double height) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    // Zero, negative and NaN heights all end as 1.
    viewport_ = std::max(1.0, height);
    layout();
}

bool HeadlessListView::scrollTo(double top) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (hidden_) return false;
    top_ = std::clamp(top, 0.0, std::max(0.0, rows_.totalHeight() - viewport_));
    layout();
    return true;
}

bool HeadlessListView::clickRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (hidden_ || row >= rows_.count() || !allowsSelection_) return false;
    const auto keep = shared_from_this();
    if (selected_ != row) {
        selected_ = row;
        if (delegate_) delegate_->listViewSelectionChanged(*this);
    }
    // The selection callback may have reloaded the list with fewer rows or cleared the delegate,
    // so both are checked again.
    if (delegate_ && row < rows_.count()) delegate_->listViewRowClicked(*this, row);
    return true;
}

// True means the key was taken, even if it changed nothing, as when no row can be moved or
// reached.
bool HeadlessListView::pressKey(ListKey key) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (hidden_ || rows_.count() == 0) return false;
    const auto keep = shared_from_this();
    if (key == ListKey::MoveUp || key == ListKey::MoveDown) {
        const auto move = movable_ ? moveAfterKey(selected_, key, rows_.count()) : std::nullopt;
        if (!move) return true;
        // The selection and the identities move before the delegate is called, so a reload from
        // inside listViewMoveRow() follows the moved row and not the one now in its old place.
        selected_ = move->second;
        rows_.moveIdentity(move->first, move->second);
        scrollToRow(move->second);
        if (delegate_) delegate_->listViewMoveRow(*this, move->first, move->second);
        if (delegate_) delegate_->listViewSelectionChanged(*this);
        return true;
    }
    const double rowHeight = rows_.heightOfRow(selected_.value_or(0) % rows_.count());
    // Rows in a page, reckoned at the selected row's height: 240 over 50 is 4.8, so 4. A row
    // taller than the viewport still gives 1.
    const auto page = static_cast<size_t>(std::max(1.0, std::floor(viewport_ / rowHeight)));
    const auto row = rowAfterKey(selected_, key, rows_.count(), page);
    if (!row) return true;
    if (key == ListKey::Activate || key == ListKey::Toggle || key == ListKey::Delete || key == ListKey::Rename ||
        key == ListKey::Actions) {
        // These keys leave the selection alone and only report. Activate arrives as a click, not
        // as the activation that doubleClickRow() sends.
        if (delegate_ && key == ListKey::Activate) delegate_->listViewRowClicked(*this, *row);
        if (delegate_ && key == ListKey::Toggle) delegate_->listViewRowToggled(*this, *row);
        if (delegate_ && key == ListKey::Delete) delegate_->listViewDeleteRow(*this, *row);
        if (delegate_ && key == ListKey::Rename) delegate_->listViewRenameRow(*this, *row);
        if (delegate_ && key == ListKey::Actions) delegate_->listViewShowActionsOfRow(*this, *row);
        return true;
    }
    if (row != selected_ && allowsSelection_) {
        selected_ = row;
        scrollToRow(*row);
        if (delegate_) delegate_->listViewSelectionChanged(*this);
    }
    return true;
}

// The delegate hears of the selection, then the click, then the activation. With selection off
// clickRow() does nothing, yet the activation is still sent.
bool HeadlessListView::doubleClickRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (hidden_ || row >= rows_.count()) return false;
    const auto keep = shared_from_this();
    clickRow(row);
    if (delegate_) delegate_->listViewRowActivated(*this, row);
    return true;
}

bool HeadlessListView::dragRow(size_t from, double y) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (hidden_ || !movable_ || from >= rows_.count()) return false;
    const auto keep = shared_from_this();
    // Nothing is reordered here; the delegate is told and the rows stay as they are until it acts.
    // A drop without a target still counts as taken.
    if (const auto to = rows_.moveTarget(from, y); to && delegate_) delegate_->listViewMoveRow(*this, from, *to);
    return true;
}

bool HeadlessListView::dropUriList(const std::string& uriList, double y) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessListView");
    if (hidden_ || !acceptsFiles_) return false;
    const auto paths = localPathsOfUriList(uriList);
    if (paths.empty()) return false;
    const auto keep = shared_from_this();
    if (delegate_) delegate_->listViewDropFiles(*this, paths, rows_.rowAt(y));
    return true;
}

}  // namespace platform::ui::headless
