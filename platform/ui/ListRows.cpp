/*
 * Works out which rows of a list need views, and where the selection goes when the rows change.
 * reset() turns row heights into running offsets, rowsInSight() searches these for a viewport, and
 * update() takes such a range, retiring views that left it and filling the gaps, from spare views
 * where it can. Separately, follow() compares the rows' identities before and after a reload, and
 * a parked copy carries the selection over an empty list or a time without selection. New rows
 * need reset() before update(), which reads the offsets. The free functions at the end keep no
 * state.
 */
#include "platform/ui/ListRows.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <glib.h>

#include "platform/base/MainThreadChecker.h"

namespace platform::ui {

void ListRows::reset(size_t count, const std::function<double(size_t)>& height, const Remove& remove) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // One entry more than there are rows: heights 20 and 30 give 0, 20, 50, so a row's height is
    // the difference of two neighbours.
    offsets_.assign(1, 0.0);
    offsets_.reserve(count + 1);
    for (size_t row = 0; row < count; ++row) {
        const double h = height(row);
        // A height of at least 1 keeps the offsets rising, which the binary searches rely on; a
        // NaN or infinite height counts as 1.
        offsets_.push_back(offsets_.back() + (std::isfinite(h) ? std::clamp(h, 1.0, 100000.0) : 1.0));
    }
    // Emptied before the callbacks run, so a REMOVE that asks viewOfRow() finds none of the old
    // rows.
    auto shown = std::move(shown_);
    shown_.clear();
    for (auto& entry : shown) retire(std::move(entry), remove);
}

double ListRows::offsetOfRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    return row < count() ? offsets_[row] : totalHeight();
}

double ListRows::heightOfRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    return row < count() ? offsets_[row + 1] - offsets_[row] : 0;
}

size_t ListRows::rowAt(double y) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // Above the top answers row 0, even for an empty list; otherwise an empty list answers
    // count(), as does a point below the last row.
    if (count() == 0 || y < 0) return y < 0 ? 0 : count();
    const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), y);
    // The first offset beyond Y belongs to the next row, hence the -1: with offsets 0, 20, 50, Y =
    // 20 finds index 2 and answers row 1.
    return std::min(count(), static_cast<size_t>(it - offsets_.begin()) - 1);
}

std::pair<size_t, size_t> ListRows::rowsInSight(double top, double height) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    if (count() == 0) return {0, 0};
    const size_t first = rowAt(top);
    // The rows that begin above the viewport's lower edge.
    const auto end = std::lower_bound(offsets_.begin(), offsets_.end() - 1, top + std::max(0.0, height));
    // A viewport without height still gets one row. The answered range is half-open and widened by
    // kMarginRows at both ends, cut to the list.
    const size_t last = std::max(first + 1, static_cast<size_t>(end - offsets_.begin()));
    return {first > kMarginRows ? first - kMarginRows : 0, std::min(count(), last + kMarginRows)};
}

// REMOVE runs while the view is still held. Spares are reused from the back, so the one dropped
// from a full pool is the longest unused.
void ListRows::retire(Shown shown, const Remove& remove) {
    if (remove) remove(*shown.view);
    spare_.push_back(std::move(shown.view));
    if (spare_.size() > kSpareViews) spare_.erase(spare_.begin());
}

// Rows are FIRST up to but not including LAST. Answers how many views MAKE built anew, not
// counting reused spares.
size_t ListRows::update(size_t first, size_t last, const MakeView& make, const Place& place, const Remove& remove) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    last = std::min(last, count());
    std::vector<Shown> keep;
    auto leaving = std::move(shown_);
    shown_.clear();
    // Views that leave are retired before any row is filled, so this same pass can reuse them.
    for (auto& entry : leaving) {
        if (entry.row >= first && entry.row < last)
            keep.push_back(std::move(entry));
        else
            retire(std::move(entry), remove);
    }
    shown_ = std::move(keep);
    size_t made = 0;
    for (size_t row = first; row < last; ++row) {
        // A kept view is not placed again; it moves to new offsets only after reset() has retired
        // it.
        if (viewOfRow(row)) continue;
        std::shared_ptr<View> reusable;
        if (!spare_.empty()) {
            reusable = std::move(spare_.back());
            spare_.pop_back();
        }
        auto view = make(row, reusable);
        // A row without a view is tried again on the next update(). A spare that MAKE was offered
        // but did not return does not go back to the pool.
        if (!view) continue;
        if (view != reusable) ++made;
        place(*view, row, offsets_[row], heightOfRow(row));
        shown_.push_back({row, std::move(view)});
    }
    return made;
}

ListRows::Followed ListRows::follow(std::optional<size_t> selected, size_t count,
                                    const std::function<std::string(size_t)>& identity) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // A reload with no rows (a list emptied while its model loads again)
    // keeps where the selection was.
    if (count == 0) park(selected);
    // park() has to come before this, since it copies the old list's identities.
    auto before = std::move(identities_);
    identities_.clear();
    identities_.reserve(count);
    for (size_t row = 0; row < count; ++row) identities_.push_back(identity ? identity(row) : std::string());
    // Without a selection the parked place stays, for unpark() to use later; a live selection
    // replaces it below.
    if (!selected || count == 0) return {};
    parked_.reset();
    return follow(before, *selected, count);
}

void ListRows::park(std::optional<size_t> selected) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // A row without identity could not be found again, so it is not parked, and an earlier parked
    // place stays.
    if (selected && *selected < identities_.size() && !identities_[*selected].empty())
        parked_ = {identities_, *selected};
}

ListRows::Followed ListRows::unpark() {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // The rows' identities are those of the last follow(), which may be ahead of their measures.
    if (!parked_ || identities_.empty()) return {};
    const auto [before, selected] = std::move(*parked_);
    parked_.reset();
    // The flag is false even when the parked item itself is back, unlike in follow().
    return {follow(before, selected, identities_.size()).row, false};
}

// Turning selection off parks the row and clears it; while it is allowed, a missing selection is
// restored from the parked place, if there is one.
std::optional<size_t> ListRows::allowSelection(bool allows, std::optional<size_t> selected) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    if (!allows) {
        park(selected);
        return std::nullopt;
    }
    return selected ? selected : unpark().row;
}

void ListRows::forgetParked() {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    parked_.reset();
}

ListRows::Followed ListRows::follow(const std::vector<std::string>& before, size_t selected, size_t count) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // Without an identity just the row number can be kept, provided the new list still has that
    // row.
    if (selected >= before.size() || before[selected].empty())
        return selected < count ? Followed{selected, true} : Followed{};
    std::map<std::string, size_t> now;
    // emplace() keeps the first entry, so among duplicate identities the topmost row wins.
    for (size_t row = 0; row < count; ++row)
        if (!identities_[row].empty()) now.emplace(identities_[row], row);
    const auto rowOf = [&](size_t old) -> std::optional<size_t> {
        const auto it = now.find(before[old]);
        return it == now.end() ? std::nullopt : std::optional<size_t>(it->second);
    };
    if (const auto same = rowOf(selected)) return {same, true};
    // The nearest neighbour: the item that followed first, then the one before, and so on outwards.
    for (size_t step = 1; step < before.size(); ++step) {
        if (selected + step < before.size())
            if (const auto row = rowOf(selected + step)) return {row, false};
        if (step <= selected)
            if (const auto row = rowOf(selected - step)) return {row, false};
    }
    // Nothing of the old list is left, so the row number is kept, cut to the last row. Both
    // callers rule out a COUNT of 0, which would wrap here.
    return {std::min(selected, count - 1), false};
}

// Keeps the identities in step with a moved row, for the next follow() or park(). TO is the row's
// index after the move: a, b, c, d from 0 to 2 becomes b, c, a, d.
void ListRows::moveIdentity(size_t from, size_t to) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    if (from >= identities_.size() || to >= identities_.size() || from == to) return;
    if (from < to)
        std::rotate(identities_.begin() + from, identities_.begin() + from + 1, identities_.begin() + to + 1);
    else
        std::rotate(identities_.begin() + to, identities_.begin() + from, identities_.begin() + from + 1);
}

std::shared_ptr<View> ListRows::viewOfRow(size_t row) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    for (const auto& entry : shown_)
        if (entry.row == row) return entry.view;
    return nullptr;
}

std::optional<size_t> ListRows::rowOfView(const View& view) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    for (const auto& entry : shown_)
        if (entry.view.get() == &view) return entry.row;
    return std::nullopt;
}

std::vector<size_t> ListRows::rowsWithViews() const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    std::vector<size_t> rows;
    for (const auto& entry : shown_) rows.push_back(entry.row);
    // update() appends new rows after the kept ones, so shown_ is not in row order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::optional<size_t> ListRows::moveTarget(size_t from, double y) const {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    if (from >= count()) return std::nullopt;
    // The gap nearest to Y: before the row under it, or after it past its middle.
    size_t gap = rowAt(y);
    if (gap < count() && y >= offsets_[gap] + heightOfRow(gap) / 2) ++gap;
    // Taking the row out shifts later gaps up by one. With rows of 20 and FROM 0, Y = 35 gives gap
    // 2 and target 1; Y = 25 gives gap 1, which is where the row already lies.
    const size_t to = gap > from ? gap - 1 : gap;
    if (to == from) return std::nullopt;
    return to;
}

}  // namespace platform::ui

namespace platform::ui {

std::vector<std::string> localPathsOfUriList(const std::string& uriList) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    std::vector<std::string> paths;
    gchar** uris = g_uri_list_extract_uris(uriList.c_str());
    // The limit counts accepted paths, so skipped addresses do not use it up.
    for (gchar** uri = uris; uri && *uri && paths.size() < 10000; ++uri) {
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(*uri, &host, nullptr);        // null for non-file or malformed addresses
        const bool local = !host || g_strcmp0(host, "localhost") == 0;  // another machine's file is not ours
        if (path && *path && local) paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    g_strfreev(uris);
    return paths;
}

std::optional<std::pair<size_t, size_t>> moveAfterKey(std::optional<size_t> selected, ListKey key, size_t count) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    // The first row cannot move up nor the last one down; both end in no move, as does a selection
    // outside the list.
    if (!selected || *selected >= count) return std::nullopt;
    if (key == ListKey::MoveUp && *selected > 0) return std::pair{*selected, *selected - 1};
    if (key == ListKey::MoveDown && *selected + 1 < count) return std::pair{*selected, *selected + 1};
    return std::nullopt;
}

std::optional<size_t> rowAfterKey(std::optional<size_t> selected, ListKey key, size_t count, size_t page) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    if (count == 0) return selected;
    if (key == ListKey::Home) return 0;
    if (key == ListKey::End) return count - 1;
    const bool down = key == ListKey::Down || key == ListKey::PageDown;
    if (!down && key != ListKey::Up && key != ListKey::PageUp) return selected;
    // With no valid selection, moving down starts at the first row and moving up at the last.
    if (!selected || *selected >= count) return down ? 0 : count - 1;
    const size_t step = key == ListKey::Up || key == ListKey::Down ? 1 : std::max<size_t>(page, 1);
    // Capping the step at COUNT keeps the sum from overflowing for a huge page. With 10 rows and a
    // page of 4, PageDown from 8 gives 9.
    if (down) return std::min(*selected + std::min(step, count), count - 1);
    return *selected < step ? 0 : *selected - step;
}

std::optional<size_t> rowWithPrefix(const std::string& prefix, size_t from, size_t count,
                                    const std::function<std::string(size_t)>& textOf) {
    VELMORA_ASSERT_MAIN_THREAD("ListRows");
    if (prefix.empty() || count == 0) return std::nullopt;
    const auto folded = [](const std::string& text) {
        gchar* made = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
        std::string result = made ? made : "";
        g_free(made);
        return result;
    };
    const std::string wanted = folded(prefix);
    for (size_t i = 0; i < count; ++i) {
        // Starts at FROM itself and wraps round: from 3 of 5 rows the order is 3, 4, 0, 1, 2.
        const size_t row = (from + i) % count;
        if (folded(textOf(row)).rfind(wanted, 0) == 0) return row;
    }
    return std::nullopt;
}

}  // namespace platform::ui
