#pragma once
// The bookkeeping both back ends of ListView share: where each row lies, which
// rows are in sight, which row views are shown and which wait for reuse, and
// where a dragged row lands. It holds no toolkit type; the back end places
// and removes the views it is told of. Main thread only.
//
// Guarantees:
// - Offsets are exact sums of the heights given (each at least 1).
// - update() asks for a view only for rows that have none, hands back every
//   view that leaves sight before asking, and offers a retired view for reuse
//   before asking for a new one. At most kSpareViews views wait for reuse;
//   older ones are let go.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {

class ListRows {
public:
    static constexpr size_t kMarginRows = 3;
    static constexpr size_t kSpareViews = 8;

    using MakeView = std::function<std::shared_ptr<View>(size_t row, std::shared_ptr<View> reusable)>;
    using Place = std::function<void(View&, size_t row, double y, double height)>;
    using Remove = std::function<void(View&)>;

    // Measures COUNT rows; shown views all go to the reuse pool (REMOVE told).
    void reset(size_t count, const std::function<double(size_t)>& height, const Remove& remove);
    size_t count() const { return offsets_.empty() ? 0 : offsets_.size() - 1; }
    double totalHeight() const { return offsets_.empty() ? 0 : offsets_.back(); }
    double offsetOfRow(size_t row) const;
    double heightOfRow(size_t row) const;
    // The row at Y (count() below the last row).
    size_t rowAt(double y) const;
    // [first, last): the rows meeting TOP..TOP+HEIGHT, widened by kMarginRows on each side.
    std::pair<size_t, size_t> rowsInSight(double top, double height) const;

    // Where the selection goes across a reload: the row now showing what
    // SELECTED showed (SAME), else its nearest neighbour still listed, else
    // the row at its place (the last when fewer are left); none without rows.
    // Takes the COUNT rows' identities (IDENTITY(row), empty for none) for the
    // next reload. Without an identity for SELECTED, its row number while
    // left (taken for the same).
    struct Followed {
        std::optional<size_t> row;
        bool same = false;
    };
    Followed follow(std::optional<size_t> selected, size_t count, const std::function<std::string(size_t)>& identity);
    // Where a selection taken away for a while was (selection not allowed,
    // or a reload that left no rows): park() keeps SELECTED's item, unpark()
    // answers the row of that item, or of its nearest neighbour, among the
    // rows now (none without rows or parked item); a selection made
    // meanwhile forgets it (forgetParked()).
    void park(std::optional<size_t> selected);
    Followed unpark();
    void forgetParked();
    // The selection a list is to have once selection is allowed or not
    // (ALLOWS) with SELECTED now: none, SELECTED kept for later, when not
    // allowed; when allowed, SELECTED, else the one kept given back.
    std::optional<size_t> allowSelection(bool allows, std::optional<size_t> selected);
    // The row FROM was moved to TO (the model moved, or will before the next reload).
    void moveIdentity(size_t from, size_t to);

    // Shows exactly the rows [FIRST, LAST): views leaving go to REMOVE and the
    // pool, rows without one get one from MAKE and go to PLACE. Answers how
    // many views MAKE gave that were not the reused one it was offered.
    size_t update(size_t first, size_t last, const MakeView& make, const Place& place, const Remove& remove);

    // The view shown for ROW, or null.
    std::shared_ptr<View> viewOfRow(size_t row) const;
    // The row VIEW shows, if any.
    std::optional<size_t> rowOfView(const View& view) const;
    std::vector<size_t> rowsWithViews() const;

    // Where a row dragged FROM lands when dropped at Y: the index it has once
    // moved, or none when it stays where it is.
    std::optional<size_t> moveTarget(size_t from, double y) const;

private:
    struct Shown {
        size_t row;
        std::shared_ptr<View> view;
    };
    void retire(Shown shown, const Remove& remove);

    Followed follow(const std::vector<std::string>& before, size_t selected, size_t count) const;

    std::vector<double> offsets_;          // count()+1 entries: the top of each row, then the end
    std::vector<std::string> identities_;  // of the rows at the last follow()
    std::optional<std::pair<std::vector<std::string>, size_t>> parked_;  // the identities then, the selected row
    std::vector<Shown> shown_;
    std::vector<std::shared_ptr<View>> spare_;
};

}  // namespace platform::ui

namespace platform::ui {

// The local paths of the file: addresses in URI_LIST (text/uri-list: one
// address a line, "#" lines are comments), in order; other addresses and
// malformed lines are left out. Bounded: at most 10,000 paths.
std::vector<std::string> localPathsOfUriList(const std::string& uriList);

// The keys a list answers while it has the keyboard's focus: Up, Down,
// Home, End, Page Up, Page Down, Return (Activate), space (Toggle), Alt+Up
// and Alt+Down (MoveUp, MoveDown), Delete, F2 (Rename), the Menu key and
// Shift+F10 (Actions).
enum class ListKey {
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Activate,
    Toggle,
    MoveUp,
    MoveDown,
    Delete,
    Rename,
    Actions
};
// The row the selection moves to from SELECTED among COUNT rows: Up or Down
// one row (Down from none: the first; Up from none: the last), Home the
// first, End the last, PageUp or PageDown PAGE rows (at least one, never past
// either end; from none: the first, the last); the selected row for the
// other keys; none without rows.
std::optional<size_t> rowAfterKey(std::optional<size_t> selected, ListKey key, size_t count, size_t page = 1);
// Type-ahead: the first row from FROM on (round to the start past the end)
// among COUNT rows whose text, TEXTOF(row), begins with PREFIX, letter case
// folded; none when no row's does or PREFIX is empty.
std::optional<size_t> rowWithPrefix(const std::string& prefix, size_t from, size_t count,
                                    const std::function<std::string(size_t)>& textOf);
// The move MoveUp or MoveDown makes of the SELECTED row among COUNT rows:
// (from, to); none without a selection, at the end it would leave, or for
// another key.
std::optional<std::pair<size_t, size_t>> moveAfterKey(std::optional<size_t> selected, ListKey key, size_t count);

}  // namespace platform::ui
