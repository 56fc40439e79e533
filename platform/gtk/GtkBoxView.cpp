/*
 * Lays out views in a row or column by turning each BoxItem into GTK packing and a size request.
 * views_ holds the shared ownership and the order of the children, and must match what box_
 * contains. Spacing is left to GTK, but padding depends on which child is first and last, so
 * adding, removing and turning the box all end in applyPadding().
 */
#include "platform/gtk/GtkBoxView.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

GtkBoxView::GtkBoxView() {
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Turns the new widget's floating reference into one that this object owns, so the box stays
    // valid while it has no parent.
    g_object_ref_sink(box_);
    showOnlyOnRequest(box_);
}

GtkBoxView::~GtkBoxView() {
    // The children are taken out while views_ still holds them, before the box itself is let go.
    for (const auto& entry : views_) removeFromContainer(box_, entry.first.get());
    detachAndRelease(box_);
}

void GtkBoxView::setOrientation(BoxOrientation orientation) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    orientation_ = orientation;
    gtk_orientable_set_orientation(GTK_ORIENTABLE(box_), orientation == BoxOrientation::Horizontal
                                                             ? GTK_ORIENTATION_HORIZONTAL
                                                             : GTK_ORIENTATION_VERTICAL);
    // The fixed length lies along the box, so every child's size request has to move to the other
    // axis when the box turns.
    for (const auto& entry : views_)
        if (GtkWidget* child = widgetOf(entry.first.get())) pack(child, entry.second);
    applyPadding();
}

void GtkBoxView::setSpacing(int points) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    gtk_box_set_spacing(GTK_BOX(box_), std::max(0, scaledLength(points)));
}

void GtkBoxView::setPadding(int points) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    padding_ = std::max(0, scaledLength(points));
    applyPadding();
}

void GtkBoxView::applyPadding() {
    // The padding is the children's margins: the first and last get it along the box, all across it.
    const bool horizontal = orientation_ == BoxOrientation::Horizontal;
    for (size_t i = 0; i < views_.size(); ++i) {
        GtkWidget* child = widgetOf(views_[i].first.get());
        if (!child) continue;
        // A sole child is both first and last and gets both ends. With a padding of 8 and three
        // children in a column, the top margins are 8, 0, 0, the bottom margins 0, 0, 8, and all
        // side margins 8.
        const int before = i == 0 ? padding_ : 0, after = i + 1 == views_.size() ? padding_ : 0;
        gtk_widget_set_margin_start(child, horizontal ? before : padding_);
        gtk_widget_set_margin_end(child, horizontal ? after : padding_);
        gtk_widget_set_margin_top(child, horizontal ? padding_ : before);
        gtk_widget_set_margin_bottom(child, horizontal ? padding_ : after);
    }
}

void GtkBoxView::pack(GtkWidget* child, BoxItem item) {
    const bool horizontal = orientation_ == BoxOrientation::Horizontal;
    // In GTK, -1 means no request. Setting both axes each time also clears the request left from
    // the former orientation. A negative length counts as 0, which is still fixed and doesn't
    // expand.
    const int length = item.length ? std::max(0, scaledLength(*item.length)) : -1;
    gtk_widget_set_size_request(child, horizontal ? length : -1, horizontal ? -1 : length);
    gtk_box_set_child_packing(GTK_BOX(box_), child, !item.length, TRUE, 0, GTK_PACK_START);
}

void GtkBoxView::addView(std::shared_ptr<View> view, BoxItem item) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    GtkWidget* child = widgetOf(view.get());
    if (!child) return;
    // Adding a view that is already here moves it to the end with its new item, instead of listing
    // it twice. The parameter keeps the view alive meanwhile.
    removeView(*view);
    takeFromParent(child);
    // The child must be in the box before pack() runs, because that changes the packing of an
    // existing child.
    gtk_box_pack_start(GTK_BOX(box_), child, !item.length, TRUE, 0);
    pack(child, item);
    views_.emplace_back(std::move(view), item);
    applyPadding();
}

void GtkBoxView::removeView(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    removeFromContainer(box_, &view);
    std::erase_if(views_, [&](const auto& entry) { return entry.first.get() == &view; });
    applyPadding();
}

void GtkBoxView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    gtk_widget_set_visible(box_, !hidden);
}

bool GtkBoxView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkBoxView");
    return !gtk_widget_get_visible(box_);
}

}  // namespace platform::ui::gtk
