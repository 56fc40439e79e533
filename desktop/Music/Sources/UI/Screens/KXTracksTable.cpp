/*
 * Stands between the list and the screen: the list asks for rows, identities and views, and
 * setupRow() fills each view from the screen's cell values. Counting the rows also rebuilds
 * listed_, from which the identities are then answered. rows_ holds the row views, so that a
 * platform view handed back by the list can be matched to its row object and a row can be
 * refreshed in place. Events run the other way, from the list or a row view to the screen, which
 * decides what they do.
 */
#include "desktop/Music/Sources/UI/Screens/KXTracksTable.h"

#include <algorithm>
#include <map>

#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/UI/Views/KXProgressCell.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksFileDrop.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "platform/base/MainThreadChecker.h"

const platform::ui::Color& KXTracksTable::gridColor() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksTable");
    // One colour for the whole run, so the reference stays valid for the rows and for the line
    // under the titles, which both use it.
    static const platform::ui::Color color{0.87, 0.89, 0.9, 1};
    return color;
}

KXTracksTable::KXTracksTable(KXTracksViewController& screen, KXProgressCell& spinners, const KXTracksFileDrop& files,
                             std::shared_ptr<platform::ui::ListView> list)
    : screen_(screen), spinners_(spinners), files_(files), list_(std::move(list)) {
    list_->setDataSource(this);
    list_->setDelegate(this);
}

// The list is shared and may outlive this object, so it must not keep pointers to it.
KXTracksTable::~KXTracksTable() {
    list_->setDataSource(nullptr);
    list_->setDelegate(nullptr);
}

// ---- Rows ----

size_t KXTracksTable::numberOfRowsInListView(platform::ui::ListView& list) {
    if (&list != list_.get()) return 0;
    const auto& tracks = screen_.tracks();
    std::map<std::string, size_t> copies;
    listed_.clear();
    for (const auto& track : tracks) {
        const std::string id = track ? track->trackId() : std::string();
        const size_t copy = copies[id]++;
        // The first copy keeps the plain id and later ones get a number: tracks A, B, A, A are
        // listed as A, B, A#1, A#2. A null track or one without an id gets an empty identity,
        // however many there are.
        listed_.push_back(id.empty() ? id : copy ? id + "#" + std::to_string(copy) : id);
    }
    return tracks.size();
}

std::string KXTracksTable::listViewIdentityOfRow(platform::ui::ListView& list, size_t row) {
    // A row beyond those counted at the last reload has an empty identity.
    return &list == list_.get() && row < listed_.size() ? listed_[row] : std::string();
}

std::shared_ptr<platform::ui::View> KXTracksTable::listViewViewForRow(platform::ui::ListView& list, size_t row,
                                                                      std::shared_ptr<platform::ui::View> reusable) {
    if (&list != list_.get()) return nullptr;
    // Two kinds of view are let go. A use count of 1 means that nothing else holds the colour view
    // any more, so an extra reference kept elsewhere would keep the row view in rows_. A view
    // still marked with this row, but not the one offered for reuse, would give rowViewForRow()
    // two candidates.
    std::erase_if(rows_, [&](const auto& view) {
        return view->colorView().use_count() == 1 || (view->row() == row && view->platformView() != reusable);
    });
    std::shared_ptr<KXTrackRowView> rowView;
    for (const auto& candidate : rows_)
        if (reusable && candidate->platformView() == reusable) rowView = candidate;
    // Reached with no view when the list offers none, or offers one that matches nothing in rows_.
    if (!rowView) {
        rowView = KXTrackRowView::create(this);
        rowView->setGridColor(gridColor());
        rows_.push_back(rowView);
    }
    // The row number is set first because setupRow() reads it to choose the track.
    rowView->setRow(row);
    setupRow(*rowView);
    return rowView->platformView();
}

std::shared_ptr<KXTrackRowView> KXTracksTable::rowViewForRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksTable");
    const auto shown = list_->rowsWithViews();
    // Both tests are needed: a view in rows_ may still carry the number of a row that the list no
    // longer shows.
    if (std::find(shown.begin(), shown.end(), row) == shown.end()) return nullptr;
    for (const auto& view : rows_)
        if (view->row() == row && view->colorView().use_count() > 1) return view;
    return nullptr;
}

void KXTracksTable::setupRow(KXTrackRowView& row) {
    const auto& columns = screen_.columns();
    // Columns are set again only when the total or the length column's width differs, the same two
    // widths that fitDurations() compares.
    if (row.columns().width() != columns.width() || row.columns().duration.width != columns.duration.width)
        row.setColumns(columns);
    const size_t index = row.row();
    auto text = [&](const char* column) { return screen_.objectValueForColumnRow(column, index).value_or(""); };
    row.setTexts(text("song"), text("artist"), text("album"), text("duration"));
    const auto& tracks = screen_.tracks();
    const auto status = screen_.objectValueForColumnRow("status", index);
    // A status value equal to the track's own id stands for a spinner: for track "t7" the value
    // "t7" spins if spinners_ has that key, and otherwise goes to setStatusImage(). The index is
    // tested before the track is read, as the row may lie beyond the tracks.
    const bool spinning =
        status && index < tracks.size() && *status == tracks[index]->trackId() && spinners_.keys().count(*status);
    const bool selected = list_->selectedRow() == index;
    if (spinning) {
        row.setSendingStatus(screen_.sendingText());
        spinners_.drawWithFrame(row.frameOfColumn("status"), std::static_pointer_cast<KXView>(row.shared_from_this()),
                                status);
        // On the selection's blue the spinner draws in the row's text colour.
        if (const auto spinner = spinners_.indicatorForKey(*status))
            spinner->setInk(selected ? std::optional(KXMusicTheme::defaultTheme().lightTextColor()) : std::nullopt);
    } else {
        // Row views are reused, so a spinner drawn for an earlier track has to be taken out before
        // the image is set.
        spinners_.removeIndicatorsFromView(row);
        const auto ui = index < tracks.size() ? screen_.uiStatusForTrack(tracks[index]) : std::nullopt;
        const bool failed = ui && ui->icon == KXTrackStatusIconError;
        // Only a failed track passes its status text along with the image; other states pass an
        // empty one.
        row.setStatusImage(status, failed ? ui->statusText.value_or("") : "");
    }
    row.setMoveImage(screen_.objectValueForColumnRow("moveArrows", index));
    // Only the presence of a value counts here, not what it is.
    row.setShowsRemoveButton(screen_.objectValueForColumnRow("removeTrack", index).has_value());
    row.setSelected(selected);
}

void KXTracksTable::refreshRow(std::optional<size_t> row) {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksTable");
    if (!row) return;
    if (auto view = rowViewForRow(*row)) setupRow(*view);
}

void KXTracksTable::refreshRowsInSight() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksTable");
    for (const size_t row : list_->rowsWithViews()) refreshRow(row);
}

void KXTracksTable::reloadRows() {
    VELMORA_ASSERT_MAIN_THREAD("KXTracksTable");
    list_->reloadData();
    // Fills the rows in sight whether or not the reload asked for their views again.
    refreshRowsInSight();
}

// ---- The mouse over the rows ----

void KXTracksTable::trackRowMouseMoved(KXTrackRowView& row, platform::ui::Point) {
    screen_.mouseOverTableRow(row.row());
}

void KXTracksTable::trackRowMouseExited(KXTrackRowView&) { screen_.mouseExitedTable(); }

void KXTracksTable::trackRowStatusHovered(KXTrackRowView& row, bool inside) {
    if (inside)
        screen_.mouseEnteredStatusCell(row.row());
    else
        screen_.mouseExitedStatusCell();
}

void KXTracksTable::trackRowStatusClicked(KXTrackRowView& row) { screen_.actionOnTableClick(row.row(), "status"); }

void KXTracksTable::trackRowRemoveClicked(KXTrackRowView& row) { screen_.actionOnTableClick(row.row(), "removeTrack"); }

// ---- Keys, moves and drops ----

void KXTracksTable::listViewSelectionChanged(platform::ui::ListView& list) {
    if (&list != list_.get()) return;
    // A status text opened by Return goes as the keys leave its track.
    const int shown = screen_.highlightedStatusRow();
    // A negative row means that no status is highlighted. With row 3 highlighted, moving the
    // selection to 4 ends the highlight, while selecting 3 itself keeps it.
    if (shown >= 0 && list_->selectedRow() != static_cast<size_t>(shown)) screen_.mouseExitedStatusCell();
    // The selected look and the spinner's ink are set in setupRow(), so both the row left and the
    // row entered need filling again.
    refreshRowsInSight();
}

void KXTracksTable::listViewRowClicked(platform::ui::ListView& list, size_t row) {
    const auto& tracks = screen_.tracks();
    if (&list != list_.get() || row >= tracks.size()) return;
    const auto status = screen_.uiStatusForTrack(tracks[row]);
    // A click on a row acts only for the error icon; a click on the status icon itself goes
    // through trackRowStatusClicked() without this test.
    if (status && status->icon == KXTrackStatusIconError) screen_.actionOnTableClick(row, "status");
}

void KXTracksTable::listViewDeleteRow(platform::ui::ListView& list, size_t row) {
    if (&list == list_.get()) screen_.actionOnTableClick(row, "removeTrack");
}

// The row's one action is its status: the Menu key shows it as a click on its
// icon does, where the row shows one.
void KXTracksTable::listViewShowActionsOfRow(platform::ui::ListView& list, size_t row) {
    // A call from another list gives a null view here and so ends in the same test as a row
    // without a view.
    const auto view = &list == list_.get() ? rowViewForRow(row) : nullptr;
    if (view && !view->statusButton()->isHidden()) screen_.actionOnTableClick(row, "status");
}

std::string KXTracksTable::listViewTypeAheadTextOfRow(platform::ui::ListView& list, size_t row) {
    if (&list != list_.get()) return "";
    const auto& tracks = screen_.tracks();
    return row < tracks.size() && tracks[row] ? tracks[row]->title() : "";
}

void KXTracksTable::listViewMoveRow(platform::ui::ListView& list, size_t from, size_t to) {
    if (&list != list_.get() || !screen_.validateDropFromTable(true)) return;
    // The list tells the index the row takes; the manager takes the insertion row before the move.
    screen_.acceptDrop(from, static_cast<long long>(to > from ? to + 1 : to));
}

void KXTracksTable::listViewDropFiles(platform::ui::ListView& list, const std::vector<std::string>& paths, size_t) {
    // Editing is tested here because addFiles() does not test it. The row dropped on is not used.
    if (&list != list_.get() || !screen_.canEditPlaylist() || paths.empty()) return;
    files_.addFiles(paths);
}
