#pragma once
// The table of the playlists list: the list's data source and delegate and
// the owner of its row views (one KXPlaylistCellView per playlist of the
// list's snapshot). A click on a row opens it through the list's action;
// Space ticks or unticks the row as a click on its check box does; F2 and
// Delete hand the row's playlist to the screen's rename and deletion;
// type-ahead finds a row by its playlist's name.
//
// Guarantees:
// - Main thread only.
// - The list's data source and delegate from construction to the end of
//   this object, which clears them.
// - A row view is kept while the list shows it; cellViewForRow() answers
//   only for rows the list shows. The selected row, and only it, has the
//   selected look.
// - Calls from any list other than its own are passed over.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/Music/Sources/Model/KXPlaylistItem.h"
#include "desktop/Music/Sources/UI/Views/KXPlaylistCellView.h"
#include "platform/ui/ListView.h"

class KXPlaylistsViewController;

class KXPlaylistsTable : private platform::ui::ListViewDataSource, private platform::ui::ListViewDelegate {
public:
    // SCREEN owns this object.
    KXPlaylistsTable(KXPlaylistsViewController& screen, std::shared_ptr<platform::ui::ListView> list);
    ~KXPlaylistsTable() override;
    KXPlaylistsTable(const KXPlaylistsTable&) = delete;
    KXPlaylistsTable& operator=(const KXPlaylistsTable&) = delete;

    const std::shared_ptr<platform::ui::ListView>& list() const { return list_; }
    // The row view showing ROW, or null while it has none.
    std::shared_ptr<KXPlaylistCellView> cellViewForRow(size_t row) const;
    // The item of the snapshot's playlist at ROW, or null.
    std::shared_ptr<KXPlaylistItem> itemForRow(size_t row) const;
    // Sets up the rows in sight from the snapshot again when it lists the
    // same playlists in the same order as the list shows, else reloads the
    // list (whose selection follows its playlist).
    void reloadRows();
    void refreshRow(size_t row);
    void setRowWidth(int width);
    void updateSelectedLook();

private:
    size_t numberOfRowsInListView(platform::ui::ListView&) override;
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override;
    double listViewHeightOfRow(platform::ui::ListView&, size_t) override { return KXPlaylistCellView::kHeight; }
    std::string listViewIdentityOfRow(platform::ui::ListView&, size_t row) override;
    // The ids of the snapshot's playlists, in order.
    std::vector<std::string> playlistIds() const;
    void listViewSelectionChanged(platform::ui::ListView&) override;
    void listViewRowClicked(platform::ui::ListView&, size_t row) override;
    void listViewRowToggled(platform::ui::ListView&, size_t row) override;
    void listViewRenameRow(platform::ui::ListView&, size_t row) override;
    void listViewDeleteRow(platform::ui::ListView&, size_t row) override;
    std::string listViewTypeAheadTextOfRow(platform::ui::ListView&, size_t row) override;

    KXPlaylistsViewController& screen_;
    const std::shared_ptr<platform::ui::ListView> list_;
    int rowWidth_;
    // The row views the list made, by their platform view, with the row each shows.
    struct Row {
        std::shared_ptr<KXPlaylistCellView> view;
        size_t row = 0;
    };
    std::map<const platform::ui::View*, Row> rows_;
    std::vector<std::string> listed_;  // the playlists' ids at the list's last reload
};
