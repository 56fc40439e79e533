#pragma once
// The table of the playlist details screen: the list's data source and
// delegate and the owner of its row views. It fills each row from the
// screen's cell values and hands what a person does in the list (hover,
// clicks on the status or remove button, Delete and Alt+arrows, the Menu key
// and Shift+F10 as a click on the status, rows dragged, files dropped) to the
// screen's own calls. Type-ahead finds a row by its song's title.
//
// Guarantees:
// - Main thread only.
// - The list's data source and delegate from construction to the end of
//   this object, which clears them.
// - A row view is kept while the list shows it; rowViewForRow() answers
//   only for rows the list shows.
// - The list's selection stays on its track across reloads (a track listed
//   twice is told apart by its place among its copies).
// - Calls from any list other than its own are passed over.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/UI/Views/KXTrackRowView.h"
#include "platform/ui/ListView.h"

class KXProgressCell;
class KXTracksFileDrop;
class KXTracksViewController;

class KXTracksTable : private KXTrackRowOwner,
                      private platform::ui::ListViewDataSource,
                      private platform::ui::ListViewDelegate {
public:
    // SCREEN owns this object, SPINNERS and FILES.
    KXTracksTable(KXTracksViewController& screen, KXProgressCell& spinners, const KXTracksFileDrop& files,
                  std::shared_ptr<platform::ui::ListView> list);
    ~KXTracksTable() override;
    KXTracksTable(const KXTracksTable&) = delete;
    KXTracksTable& operator=(const KXTracksTable&) = delete;

    // The colour of the lines between rows, and under the columns' titles.
    static const platform::ui::Color& gridColor();

    const std::shared_ptr<platform::ui::ListView>& list() const { return list_; }
    // The row view showing ROW, or null while it has none.
    std::shared_ptr<KXTrackRowView> rowViewForRow(size_t row) const;
    // Fills the row view of ROW again, when it has one.
    void refreshRow(std::optional<size_t> row);
    void refreshRowsInSight();
    void reloadRows();

private:
    void setupRow(KXTrackRowView& row);

    void trackRowMouseMoved(KXTrackRowView& row, platform::ui::Point point) override;
    void trackRowMouseExited(KXTrackRowView& row) override;
    void trackRowStatusHovered(KXTrackRowView& row, bool inside) override;
    void trackRowStatusClicked(KXTrackRowView& row) override;
    void trackRowRemoveClicked(KXTrackRowView& row) override;

    size_t numberOfRowsInListView(platform::ui::ListView&) override;
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override;
    double listViewHeightOfRow(platform::ui::ListView&, size_t) override { return KXTrackRowView::kHeight; }
    // A track's id, with the count of its copies above it where the playlist lists it more than once.
    std::string listViewIdentityOfRow(platform::ui::ListView&, size_t row) override;
    void listViewMoveRow(platform::ui::ListView&, size_t from, size_t to) override;
    void listViewDeleteRow(platform::ui::ListView&, size_t row) override;
    void listViewShowActionsOfRow(platform::ui::ListView&, size_t row) override;
    std::string listViewTypeAheadTextOfRow(platform::ui::ListView&, size_t row) override;
    void listViewSelectionChanged(platform::ui::ListView&) override;
    // Return on a failed track (or a click on its row) shows why, as the mouse over its icon does.
    void listViewRowClicked(platform::ui::ListView&, size_t row) override;
    void listViewDropFiles(platform::ui::ListView&, const std::vector<std::string>& paths, size_t row) override;

    KXTracksViewController& screen_;
    KXProgressCell& spinners_;
    const KXTracksFileDrop& files_;
    const std::shared_ptr<platform::ui::ListView> list_;
    std::vector<std::shared_ptr<KXTrackRowView>> rows_;
    std::vector<std::string> listed_;  // the rows' identities at the list's last reload
};
