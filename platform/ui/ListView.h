#pragma once
// A vertical list of rows backed by a model: the data source tells how many
// rows there are, how high each is and gives the view of a row when the list
// needs it. Rows are made on demand: only the rows in sight (and a margin of
// a few rows) have views; a view that leaves the sight is handed back to the
// data source for the next row it needs (reuse). One row at a time may be
// selected. With no rows the placeholder view, when one is set, is shown.
//
// Drag and drop: with rowsMovable on, the user drags a row to another place of
// the same list (a private type only this list takes); with acceptsFileDrops
// on, files and folders dropped from a file manager (text/uri-list of file:
// addresses) are handed to the delegate as local paths. The list itself
// changes no model: the delegate moves or adds and then calls reloadData().
//
// Guarantees:
// - Main thread only. Data source and delegate are never retained; their calls
//   arrive on the main loop, from the toolkit's event handling or from
//   reloadData() and scrolling, never from the setters of selection (but
//   setAllowsSelection(true) giving a selection back, below).
// - The selection belongs to an item, not to a row number, where the data
//   source names its rows' items (listViewIdentityOfRow): across
//   reloadData() it stays on the row that shows the same item, else goes to
//   its nearest neighbour still listed (the item that followed it, else the
//   one before it, and so on outwards), else to the row at its place; it is
//   cleared only when no row is left. A selection that moves to another
//   row or item is reported; a focused list keeps the selected row in sight
//   and announces a selection that went to another item. A selection taken
//   away by a reload that left no rows, or by setAllowsSelection(false),
//   comes back the same way (reported) at the next reload with rows or once
//   selection is allowed again, unless a row was selected meanwhile. Without
//   identities the selection keeps its row number while that row is left.
// - viewForRow() is asked only for rows below numberOfRows(); a view it
//   answers is held by the list while it shows that row and then kept for
//   reuse (at most a few more than those in sight).
// - A user's click on a row selects it and reports listViewSelectionChanged()
//   when the selection changed; selectRow() made by the program reports
//   nothing. A selection past the rows left after reloadData() is cleared
//   (and reported) where the rows have no identities.
// - listViewRowClicked() (the list's action) follows every user's click on a
//   row (press and release on it, no drag between), the selected row's too,
//   after the selection the press made was reported.
// - listViewRowActivated() follows a double click on a row.
// - The keyboard: the list is a focus stop, its one (a click on a row
//   gives it the focus; what scrolls it is no stop of its own); Up and Down move the selection as a user's click does (reported,
//   the row brought into sight), and so do Home and End (the first and the
//   last row), Page Up and Page Down (a page: as many rows as show whole)
//   and type-ahead (letters typed one soon after another, under a second
//   apart: the first row after the selected one, round past the end, whose
//   type-ahead text, from the data source, begins with them, letter case
//   folded; the selected row itself while it still begins with them as
//   more letters come; a row with no such text is never found). F2 on the selected row reports
//   listViewRenameRow(), the Menu key and Shift+F10
//   listViewShowActionsOfRow(). Return or Enter on the selected row reports
//   listViewRowClicked(), space listViewRowToggled() (which a delegate
//   without check boxes in its rows leaves as a click). With rowsMovable on, Alt+Up and Alt+Down
//   move the selected row one place (reported as a move, the selection
//   following the row); Delete or BackSpace on the selected row reports
//   listViewDeleteRow(). While the keyboard's focus is in the list, the
//   selected row (the whole list, with none) shows a focus mark. A reload
//   that takes the last rows away while the list has the keyboard's focus
//   hands the focus on, never keeping it where nothing is left: to the
//   placeholder's first control where the placeholder shows one, else to
//   the control before the list in Tab order (the one Shift+Tab goes to;
//   the window's last when the list is its first); a screen reader is told
//   of the control that has it (the GTK back end: the headless one has no
//   Tab order).
// - A move reports (from, to): TO is the index the row has once moved, in
//   0..numberOfRows()-1; a drop on the row itself reports nothing. Files
//   dropped report their paths in the order given and the row under the drop
//   (numberOfRows() below the last one). Addresses other than local files are
//   left out; a drop with none left reports nothing.
// - The list may be dropped inside its own delegate calls; it goes once the
//   call has returned.
// - A screen reader meets the list as a list, named by
//   Backend::setAccessibility() on it, and each row in sight as a list item
//   named from the texts its view shows followed by the names of the buttons
//   it shows (a status icon's); selectable while the list allows selection,
//   with the selected and focused states following the selection and the
//   keyboard, and checked as the check box in its view is. A selection the
//   user moves is announced, and so is a tick of the check box, on the item.
//   A row moved by the keys is announced at its new place once the list
//   shows it there (after the delegate's reloadData()), never the row it
//   replaced. The buttons inside rows are no focus stops of their own: the
//   list is one, and its keys act on the rows.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ListView;

class ListViewDataSource {
public:
    virtual ~ListViewDataSource() = default;
    virtual size_t numberOfRowsInListView(ListView&) = 0;
    // The view that shows ROW. REUSABLE, when given, is a view this data
    // source made for another row that is no longer in sight: answering it,
    // filled for ROW, saves making a new one.
    virtual std::shared_ptr<View> listViewViewForRow(ListView&, size_t row, std::shared_ptr<View> reusable) = 0;
    // Points; rows are at least 1 high.
    virtual double listViewHeightOfRow(ListView&, size_t /*row*/) { return 24; }
    // The text type-ahead finds ROW by (what the row shows first); "" for none.
    virtual std::string listViewTypeAheadTextOfRow(ListView&, size_t /*row*/) { return ""; }
    // What ROW shows, named so that the same item has the same identity
    // across reloads and no two rows share one; empty for none.
    virtual std::string listViewIdentityOfRow(ListView&, size_t /*row*/) { return {}; }
};

class ListViewDelegate {
public:
    virtual ~ListViewDelegate() = default;
    virtual void listViewSelectionChanged(ListView&) {}
    virtual void listViewRowClicked(ListView&, size_t /*row*/) {}
    virtual void listViewRowActivated(ListView&, size_t /*row*/) {}
    // Space on ROW: ticks or unticks the row's check box where it has one.
    virtual void listViewRowToggled(ListView& list, size_t row) {
        VELMORA_ASSERT_MAIN_THREAD("ListViewDelegate");
        listViewRowClicked(list, row);
    }
    virtual void listViewMoveRow(ListView&, size_t /*from*/, size_t /*to*/) {}
    virtual void listViewDeleteRow(ListView&, size_t /*row*/) {}
    // F2 on ROW: renames it where its rows can be renamed.
    virtual void listViewRenameRow(ListView&, size_t /*row*/) {}
    // The Menu key or Shift+F10 on ROW: shows what can be done with it, where it has such actions.
    virtual void listViewShowActionsOfRow(ListView&, size_t /*row*/) {}
    virtual void listViewDropFiles(ListView&, const std::vector<std::string>& /*paths*/, size_t /*row*/) {}
};

class ListView : public View {
public:
    virtual void setDataSource(ListViewDataSource* dataSource) = 0;
    virtual void setDelegate(ListViewDelegate* delegate) = 0;
    // Asks the data source again for the row count, the heights and the rows in sight.
    virtual void reloadData() = 0;
    virtual size_t numberOfRows() const = 0;

    virtual std::optional<size_t> selectedRow() const = 0;
    // NONE clears the selection; a row past the end is ignored.
    virtual void selectRow(std::optional<size_t> row) = 0;
    virtual void setAllowsSelection(bool allows) = 0;
    virtual bool allowsSelection() const = 0;
    // Brings ROW into sight (at the top when it was above, at the bottom when below).
    virtual void scrollToRow(size_t row) = 0;

    // Shown in place of the rows while there are none; null for nothing.
    virtual void setPlaceholder(std::shared_ptr<View> placeholder) = 0;
    virtual bool isShowingPlaceholder() const = 0;

    virtual void setRowsMovable(bool movable) = 0;
    virtual bool rowsMovable() const = 0;
    virtual void setAcceptsFileDrops(bool accepts) = 0;
    virtual bool acceptsFileDrops() const = 0;

    // The rows that have a view now, and how many views the list has made
    // (asked for with no view to reuse) since it was made.
    virtual std::vector<size_t> rowsWithViews() const = 0;
    virtual size_t rowViewsMade() const = 0;

    virtual void setHidden(bool hidden) = 0;
    virtual bool isHidden() const = 0;
};

}  // namespace platform::ui
