/*
 * Feeds a platform list with rows built from the screen's current snapshot and hands what the
 * person does on a row back to the screen. Each time the list asks for its row count, the
 * playlists' ids go into listed_, and reloadRows() compares a later snapshot with them to choose
 * between redrawing in place and a full reload. The views given to the list stay in rows_ with
 * their row, so width, selection and content changes can reach them.
 */
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsTable.h"

#include <algorithm>

#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"
#include "platform/base/MainThreadChecker.h"

KXPlaylistsTable::KXPlaylistsTable(KXPlaylistsViewController& screen, std::shared_ptr<platform::ui::ListView> list)
    : screen_(screen), list_(std::move(list)), rowWidth_(KXPlaylistsViewController::kWidth) {
    list_->setDataSource(this);
    list_->setDelegate(this);
}

KXPlaylistsTable::~KXPlaylistsTable() {
    // The list is shared and may outlive this object, so its pointers back to it are cleared here.
    list_->setDataSource(nullptr);
    list_->setDelegate(nullptr);
}

std::shared_ptr<KXPlaylistItem> KXPlaylistsTable::itemForRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsTable");
    const auto& data = screen_.data();
    // The list can still have more rows than a newer snapshot, so a row past the end gives null
    // instead of an out-of-range read.
    if (!data || row >= data->allPlaylists().size()) return nullptr;
    return data->itemForPlaylistWithId(data->allPlaylists()[row]->playlistId());
}

std::shared_ptr<KXPlaylistCellView> KXPlaylistsTable::cellViewForRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsTable");
    const auto shown = list_->rowsWithViews();
    if (std::find(shown.begin(), shown.end(), row) == shown.end()) return nullptr;
    // A use count above one means someone besides the cell view, namely the list, still holds the
    // platform view.
    for (const auto& [platformView, entry] : rows_)
        if (entry.row == row && entry.view->colorView().use_count() > 1) return entry.view;
    return nullptr;
}

void KXPlaylistsTable::reloadRows() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsTable");
    // The ids must match in order, not just in number: going from a, b to b, a keeps two rows but
    // still reloads.
    if (list_->numberOfRows() != listed_.size() || playlistIds() != listed_) return list_->reloadData();
    for (const size_t row : list_->rowsWithViews()) refreshRow(row);
}

std::vector<std::string> KXPlaylistsTable::playlistIds() const {
    std::vector<std::string> ids;
    if (const auto& data = screen_.data())
        for (const auto& playlist : data->allPlaylists()) ids.push_back(playlist->playlistId());
    return ids;
}

void KXPlaylistsTable::refreshRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsTable");
    if (auto cell = cellViewForRow(row)) cell->setupWithItem(itemForRow(row));
}

void KXPlaylistsTable::setRowWidth(int width) {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsTable");
    rowWidth_ = width;
    // Cells already made are resized here; later ones take rowWidth_ when they are created.
    for (auto& [platformView, row] : rows_) row.view->setWidth(width);
}

void KXPlaylistsTable::updateSelectedLook() {
    VELMORA_ASSERT_MAIN_THREAD("KXPlaylistsTable");
    for (const auto& [platformView, entry] : rows_) entry.view->setSelected(list_->selectedRow() == entry.row);
}

size_t KXPlaylistsTable::numberOfRowsInListView(platform::ui::ListView& list) {
    const auto& data = screen_.data();
    if (&list != list_.get()) return 0;
    listed_ = playlistIds();
    return data ? data->allPlaylists().size() : 0;
}

std::string KXPlaylistsTable::listViewIdentityOfRow(platform::ui::ListView& list, size_t row) {
    return &list == list_.get() && row < listed_.size() ? listed_[row] : std::string();
}

std::shared_ptr<platform::ui::View> KXPlaylistsTable::listViewViewForRow(platform::ui::ListView& list, size_t row,
                                                                         std::shared_ptr<platform::ui::View> reusable) {
    if (&list != list_.get()) return nullptr;
    // Forget the views the list let go of, and any other view of this row.
    std::erase_if(rows_, [&](const auto& entry) {
        // A count of one means the list has dropped the view. The reusable view passes the second
        // test because it is about to be set up for this row.
        return entry.second.view->colorView().use_count() == 1 ||
               (entry.second.row == row && entry.first != reusable.get());
    });
    std::shared_ptr<KXPlaylistCellView> cell;
    if (reusable)
        if (const auto it = rows_.find(reusable.get()); it != rows_.end()) cell = it->second.view;
    if (!cell) {
        cell = KXPlaylistCellView::create(rowWidth_);
        cell->setArtworksProvider(screen_.models().artworksProvider);
    }
    // A reused view keeps its key and gets a new row: one that showed row 2 and now serves row 9
    // is found under 9 from here on.
    rows_[cell->platformView().get()] = {cell, row};
    cell->setupWithItem(itemForRow(row));
    cell->setSelected(list_->selectedRow() == row);
    return cell->platformView();
}

void KXPlaylistsTable::listViewSelectionChanged(platform::ui::ListView& list) {
    if (&list == list_.get()) updateSelectedLook();
}

void KXPlaylistsTable::listViewRowClicked(platform::ui::ListView& list, size_t) {
    // The clicked row is not passed on; the screen reads the list's selected row instead.
    if (&list == list_.get()) screen_.onPlaylistSelected(nullptr);
}

void KXPlaylistsTable::listViewRenameRow(platform::ui::ListView& list, size_t row) {
    if (&list == list_.get()) screen_.renamePlaylistAtRow(row);
}

void KXPlaylistsTable::listViewDeleteRow(platform::ui::ListView& list, size_t row) {
    if (&list == list_.get()) screen_.deletePlaylistAtRow(row);
}

std::string KXPlaylistsTable::listViewTypeAheadTextOfRow(platform::ui::ListView& list, size_t row) {
    const auto item = &list == list_.get() ? itemForRow(row) : nullptr;
    return item && item->playlist() ? item->playlist()->name() : "";
}

// Space ticks or unticks the row as a click on its check box does.
void KXPlaylistsTable::listViewRowToggled(platform::ui::ListView& list, size_t row) {
    if (&list != list_.get()) return;
    const auto cell = cellViewForRow(row);
    const auto& box = cell ? cell->statusView()->imageButton() : nullptr;
    // A disabled or hidden check box makes Space do nothing.
    if (box && box->isEnabled() && !box->isHidden()) box->sendAction();
}
