#pragma once
// What a shown GTK window shows, read back from its widgets, for the list
// benchmarks' checks: the text of each drawn label whose place in the window
// lies, at least in part, inside every widget around it (so a row scrolled
// out of its list's view is not counted, though its widget lives on), in
// the order they stand on the screen (top to bottom, then left to right);
// and whether the rows shown are the rows a
// list of N should show at its top or at its bottom. Header-only, for the
// benchmarks that link GTK.
//
// Guarantees: main thread; reads the widgets as they are now (the caller
// waits for the frame first). Nothing throws but std::bad_alloc.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/support/Verdict.h"

namespace benchsupport {

namespace shown {

inline GdkRectangle inWindow(GtkWidget* widget, GtkWidget* window) {
    GtkAllocation own{};
    gtk_widget_get_allocation(widget, &own);
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y)) return {0, 0, 0, 0};
    return {x, y, own.width, own.height};
}

struct Placed {
    GdkRectangle place;
    std::string text;
};

inline void collect(GtkWidget* widget, GtkWidget* window, GdkRectangle clip, std::vector<Placed>& texts) {
    if (!gtk_widget_is_drawable(widget)) return;
    const GdkRectangle place = inWindow(widget, window);
    GdkRectangle inside{};
    if (widget != window && !gdk_rectangle_intersect(&clip, &place, &inside)) return;
    if (widget != window) clip = inside;
    if (GTK_IS_LABEL(widget)) {
        const char* text = gtk_label_get_text(GTK_LABEL(widget));
        if (text && *text) texts.push_back({place, text});
        return;
    }
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) collect(GTK_WIDGET(child->data), window, clip, texts);
    g_list_free(children);
}

}  // namespace shown

// The texts WINDOW's drawn labels show now, top to bottom, then left to right.
inline std::vector<std::string> shownTexts(GtkWidget* window) {
    std::vector<shown::Placed> placed;
    GtkAllocation whole{};
    gtk_widget_get_allocation(window, &whole);
    shown::collect(window, window, {0, 0, whole.width, whole.height}, placed);
    std::stable_sort(placed.begin(), placed.end(), [](const shown::Placed& a, const shown::Placed& b) {
        return a.place.y != b.place.y ? a.place.y < b.place.y : a.place.x < b.place.x;
    });
    std::vector<std::string> texts;
    for (auto& one : placed) texts.push_back(std::move(one.text));
    return texts;
}

// TEXTS as a broken build would show them: none, or each of zeros.
inline void spoil(std::vector<std::string>& texts) {
    if (breakage() == Breakage::Nothing) texts.clear();
    for (auto& text : texts) spoil(text);
}

// Whether TEXTS show a run of at least LEAST rows of a list of ROWS, one
// after the other in the list's order with no row missing or shown twice,
// that starts at its first row (AT_END false) or ends at its last (AT_END
// true); TITLE names row i. WHAT names the run in the check said.
inline bool showsRows(Verdict& verdict, const std::vector<std::string>& texts, size_t rows,
                      const std::function<std::string(size_t)>& title, size_t least, bool atEnd,
                      const std::string& what) {
    std::map<std::string, size_t> rowOf;
    for (size_t row = 0; row < rows; ++row) rowOf.emplace(title(row), row);
    std::vector<size_t> found;  // the rows shown, in the order shown
    for (const auto& text : texts)
        if (const auto row = rowOf.find(text); row != rowOf.end()) found.push_back(row->second);
    bool inOrder = !found.empty();
    for (size_t i = 1; i < found.size(); ++i) inOrder = inOrder && found[i] == found[i - 1] + 1;
    const bool placed = !found.empty() && (atEnd ? found.back() == rows - 1 : found.front() == 0);
    return verdict.check(
        inOrder && placed && found.size() >= std::min(least, rows),
        what + ": " + std::to_string(found.size()) + " rows shown " +
            (found.empty() ? std::string("(none)") : "from " + title(found.front()) + " to " + title(found.back())) +
            ", each after the one before from the list's " + (atEnd ? "last" : "first") + " row, at least " +
            std::to_string(std::min(least, rows)));
}

}  // namespace benchsupport
