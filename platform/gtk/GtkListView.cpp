#include "platform/gtk/GtkListView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkAccessibility.h"
#include "platform/gtk/GtkStyle.h"

namespace platform::ui::gtk {

namespace {
constexpr const char* kRowTarget = "application/x-velmora-list-row";
constexpr unsigned kRowInfo = 1, kUriInfo = 2;
constexpr gssize kMaxDropBytes = 4 * 1024 * 1024;
// Type-ahead: a letter typed a second or more after the last begins a new prefix.
constexpr unsigned kTypeAheadPauseMs = 1000;

GtkTargetEntry rowEntry() { return {const_cast<gchar*>(kRowTarget), GTK_TARGET_SAME_WIDGET, kRowInfo}; }

// What a row says: the texts it shows, in order, then the names of the
// buttons it shows (a status icon's); a check box is said by the row's item
// being checked instead. The row's buttons are no focus stops of their own:
// the list is, and its keys act on the row.
struct RowSpeech {
    std::string texts, buttons, descriptions;
    std::string spoken() const { return texts.empty() || buttons.empty() ? texts + buttons : texts + ", " + buttons; }
};

void append(std::string& to, const char* text) {
    if (text && *text) to += (to.empty() ? "" : ", ") + std::string(text);
}

void collectRowSpeech(GtkWidget* widget, RowSpeech& speech) {
    if (GTK_IS_BUTTON(widget)) {
        gtk_widget_set_can_focus(widget, FALSE);
        AtkObject* object = gtk_widget_get_visible(widget) ? gtk_widget_get_accessible(widget) : nullptr;
        if (object && atk_object_get_role(object) != ATK_ROLE_CHECK_BOX) {
            append(speech.buttons, atk_object_get_name(object));
            // What a button says of the row beyond its name (why a track failed) is the row's description.
            append(speech.descriptions, atk_object_get_description(object));
        }
        return;
    }
    if (!gtk_widget_get_visible(widget)) return;
    if (GTK_IS_LABEL(widget)) return append(speech.texts, gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_CONTAINER(widget))
        gtk_container_foreach(
            GTK_CONTAINER(widget),
            +[](GtkWidget* child, gpointer out) { collectRowSpeech(child, *static_cast<RowSpeech*>(out)); }, &speech);
}
// The rows' layout: its children in the order the rows show them from the
// top, then the views put aside; GtkLayout itself keeps them in the order
// they were put, which reuse leaves in any order. A screen reader reads the
// items (and a keyboard walks the children) in this order.
GtkContainerClass* rowsLayoutParent = nullptr;

void forallInRowOrder(GtkContainer* container, gboolean internals, GtkCallback callback, gpointer data) {
    std::vector<GtkWidget*> children;
    rowsLayoutParent->forall(
        container, internals,
        +[](GtkWidget* child, gpointer out) { static_cast<std::vector<GtkWidget*>*>(out)->push_back(child); },
        &children);
    std::vector<std::pair<std::pair<bool, int>, GtkWidget*>> ordered;
    ordered.reserve(children.size());
    for (GtkWidget* child : children) {
        int y = 0;
        gtk_container_child_get(container, child, "y", &y, nullptr);
        ordered.push_back({{!gtk_widget_get_visible(child), y}, child});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, child] : ordered) {
        g_object_ref(child);  // a callback may take children away
        if (gtk_widget_get_parent(child) == GTK_WIDGET(container)) callback(child, data);
        g_object_unref(child);
    }
}

GType rowsLayoutType() {
    static const GType type = g_type_register_static_simple(
        GTK_TYPE_LAYOUT, "VelmoraListRows", sizeof(GtkLayoutClass),
        +[](gpointer klass, gpointer) {
            rowsLayoutParent = GTK_CONTAINER_CLASS(g_type_class_peek_parent(klass));
            GTK_CONTAINER_CLASS(klass)->forall = &forallInRowOrder;
        },
        sizeof(GtkLayout), nullptr, GTypeFlags(0));
    return type;
}
}  // namespace

GtkListView::GtkListView() {
    stack_ = gtk_stack_new();
    g_object_ref_sink(stack_);
    scrolled_ = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // The rows take the keyboard: the pane around them is no stop of its own.
    gtk_widget_set_can_focus(scrolled_, FALSE);
    layout_ = GTK_WIDGET(g_object_new(rowsLayoutType(), nullptr));
    gtk_container_add(GTK_CONTAINER(scrolled_), layout_);
    placeholderBox_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_stack_add_named(GTK_STACK(stack_), scrolled_, "rows");
    gtk_stack_add_named(GTK_STACK(stack_), placeholderBox_, "placeholder");
    // The inner widgets are held too: closing a window destroys what it holds.
    g_object_ref(scrolled_);
    g_object_ref(layout_);
    g_object_ref(placeholderBox_);
    gtk_widget_add_events(layout_, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_widget_set_can_focus(layout_, TRUE);
    applyAccessibility(layout_, {AccessibleRole::List, "", "", "", std::nullopt}, false);
    g_signal_connect(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout_)), "value-changed",
                     G_CALLBACK(&GtkListView::onScrolled), this);
    g_signal_connect(layout_, "size-allocate", G_CALLBACK(&GtkListView::onAllocated), this);
    g_signal_connect(layout_, "draw", G_CALLBACK(&GtkListView::onDraw), this);
    g_signal_connect(layout_, "button-press-event", G_CALLBACK(&GtkListView::onPress), this);
    g_signal_connect(layout_, "button-release-event", G_CALLBACK(&GtkListView::onRelease), this);
    g_signal_connect(layout_, "key-press-event", G_CALLBACK(&GtkListView::onKey), this);
    for (const char* focus : {"focus-in-event", "focus-out-event"})
        g_signal_connect(layout_, focus, G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer) {
                             gtk_widget_queue_draw(w);
                             return FALSE;
                         }),
                         nullptr);
    for (const char* focus : {"focus-in-event", "focus-out-event"})
        g_signal_connect(layout_, focus, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                             static_cast<GtkListView*>(self)->updateRowsAccessibility(true);
                             return FALSE;
                         }),
                         this);
    g_signal_connect(layout_, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer self) {
                         auto* list = static_cast<GtkListView*>(self);
                         list->holdingPointer_ = false;  // the drag holds it now
                         list->clickPending_ = false;    // a drag is no click
                     }),
                     this);
    g_signal_connect(layout_, "drag-data-get", G_CALLBACK(&GtkListView::onDragDataGet), this);
    g_signal_connect(layout_, "drag-data-received", G_CALLBACK(&GtkListView::onDragDataReceived), this);
    showOnlyOnRequest(stack_);
    gtk_stack_set_visible_child(GTK_STACK(stack_), scrolled_);
}

GtkListView::~GtkListView() {
    g_signal_handlers_disconnect_by_data(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout_)), this);
    g_signal_handlers_disconnect_by_data(layout_, this);
    rows_ = ListRows();  // the row views take their widgets out of the layout as they go
    removeFromContainer(placeholderBox_, placeholder_.get());
    detachAndRelease(stack_);
    g_object_unref(placeholderBox_);
    g_object_unref(layout_);
    g_object_unref(scrolled_);
}

void GtkListView::reloadData() {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    const auto keep = weak_from_this().lock();  // the data source may drop the list
    const size_t count = dataSource_ ? dataSource_->numberOfRowsInListView(*this) : 0, before = rows_.count();
    auto followed =
        rows_.follow(selected_, count, [&](size_t row) { return dataSource_->listViewIdentityOfRow(*this, row); });
    if (!followed.row && allowsSelection_) followed = rows_.unpark();
    // A row the keys moved keeps its new place while the model may not show it there yet.
    if (movedTexts_) followed = {selected_ && *selected_ < count ? selected_ : std::nullopt, true};
    const bool moved = followed.row != selected_, anotherItem = selected_ && !followed.same;
    if (moved || anotherItem) movedTexts_.reset();
    selected_ = followed.row;
    rows_.reset(
        count, [&](size_t row) { return dataSource_->listViewHeightOfRow(*this, row) * textScale(); },
        [](View& view) {
            if (GtkWidget* w = widgetOf(&view)) gtk_widget_hide(w);
        });
    gtk_layout_set_size(GTK_LAYOUT(layout_), std::max(1, width_), static_cast<guint>(std::ceil(rows_.totalHeight())));
    gtk_stack_set_visible_child(GTK_STACK(stack_), isShowingPlaceholder() ? placeholderBox_ : scrolled_);
    const bool focused = gtk_widget_has_focus(layout_);
    // A focused list keeps the selected row in sight (the rows are laid out where it scrolls to).
    if (focused && selected_ && (moved || anotherItem)) scrollToRow(*selected_);
    layoutRows();
    gtk_widget_queue_draw(layout_);
    if (anotherItem && focused) updateRowsAccessibility(true);
    if (count == 0 && before > 0) handKeysOn();
    if ((moved || anotherItem) && delegate_) delegate_->listViewSelectionChanged(*this);
}

void GtkListView::handKeysOn() {
    GtkWidget* top = gtk_widget_get_toplevel(layout_);
    // Nothing to hand on unless the list is its window's focus (active or
    // not); taken out with the rows' page (a placeholder shows in their
    // place), it is the window that hands the keys on, to the placeholder's
    // first control.
    if (!GTK_IS_WINDOW(top) || !gtk_widget_is_focus(layout_)) return;
    // Shift+Tab's stop: the control the person came to the list from (the
    // window's last one when the list is its first). GTK tells a screen
    // reader where the focus went.
    gtk_widget_child_focus(top, GTK_DIR_TAB_BACKWARD);
}

void GtkListView::layoutRows() {
    if (!dataSource_) return;
    const double top = gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout_)));
    const auto [first, last] = rows_.rowsInSight(top, gtk_widget_get_allocated_height(layout_));
    const int width = std::max(1, width_);
    made_ += rows_.update(
        first, last,
        [&](size_t row, std::shared_ptr<View> reusable) {
            return dataSource_->listViewViewForRow(*this, row, std::move(reusable));
        },
        [&](View& view, size_t, double y, double height) {
            GtkWidget* w = widgetOf(&view);
            if (!w) return;
            if (gtk_widget_get_parent(w) == layout_) {
                gtk_layout_move(GTK_LAYOUT(layout_), w, 0, static_cast<int>(std::lround(y)));
            } else {
                takeFromParent(w);
                gtk_layout_put(GTK_LAYOUT(layout_), w, 0, static_cast<int>(std::lround(y)));
            }
            gtk_widget_set_size_request(w, width, static_cast<int>(std::lround(height)));
            gtk_widget_show(w);
        },
        [](View& view) {
            if (GtkWidget* w = widgetOf(&view)) gtk_widget_hide(w);
        });
    // The views put aside keep no selection or focus for a reader: one may
    // come back for the selected row, which is then told again.
    gtk_container_foreach(
        GTK_CONTAINER(layout_),
        +[](GtkWidget* child, gpointer) {
            if (!gtk_widget_get_visible(child)) setListItemAside(child);
        },
        nullptr);
    updateRowsAccessibility(false);
}

void GtkListView::updateRowsAccessibility(bool announce) {
    const bool focused = gtk_widget_has_focus(layout_);
    for (size_t row : rows_.rowsWithViews()) {
        GtkWidget* w = widgetOf(rows_.viewOfRow(row).get());
        if (!w) continue;
        RowSpeech speech;
        collectRowSpeech(w, speech);
        bool on = selected_ == row, arrived = false;
        if (on && movedTexts_) {
            // The row the keys moved is told at its new place once it shows there.
            on = arrived = speech.texts == *movedTexts_;
            if (arrived) movedTexts_.reset();
        }
        applyListItem(w, row, speech.spoken(), speech.descriptions, allowsSelection_, on, focused && on);
        if ((announce || arrived) && focused && on) announceActiveItem(layout_, w);
    }
}

std::optional<std::string> GtkListView::textsOfRow(size_t row) const {
    GtkWidget* w = widgetOf(rows_.viewOfRow(row).get());
    if (!w) return std::nullopt;
    RowSpeech speech;
    collectRowSpeech(w, speech);
    return speech.texts;
}

void GtkListView::selectRow(std::optional<size_t> row) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    if ((row && *row >= rows_.count()) || (row && !allowsSelection_)) return;
    if (row != selected_) movedTexts_.reset();
    rows_.forgetParked();
    selected_ = row;
    gtk_widget_queue_draw(layout_);
    updateRowsAccessibility(false);
}

void GtkListView::setAllowsSelection(bool allows) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    allowsSelection_ = allows;
    const auto now = rows_.allowSelection(allows, selected_);
    if (now == selected_) return;
    const auto keep = weak_from_this().lock();  // the delegate may drop the list
    movedTexts_.reset();
    selected_ = now;
    if (selected_ && gtk_widget_has_focus(layout_)) scrollToRow(*selected_);
    gtk_widget_queue_draw(layout_);
    updateRowsAccessibility(selected_.has_value());
    if (selected_ && delegate_) delegate_->listViewSelectionChanged(*this);  // given back
}

void GtkListView::scrollToRow(size_t row) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    if (row >= rows_.count()) return;
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout_));
    const double top = gtk_adjustment_get_value(adjustment), page = gtk_adjustment_get_page_size(adjustment);
    const double y = rows_.offsetOfRow(row), h = rows_.heightOfRow(row);
    if (y < top)
        gtk_adjustment_set_value(adjustment, y);
    else if (y + h > top + page)
        gtk_adjustment_set_value(adjustment, y + h - page);
}

void GtkListView::setPlaceholder(std::shared_ptr<View> placeholder) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    removeFromContainer(placeholderBox_, placeholder_.get());
    placeholder_ = std::move(placeholder);
    if (GtkWidget* w = widgetOf(placeholder_.get())) {
        takeFromParent(w);
        gtk_box_pack_start(GTK_BOX(placeholderBox_), w, TRUE, TRUE, 0);
    }
    gtk_stack_set_visible_child(GTK_STACK(stack_), isShowingPlaceholder() ? placeholderBox_ : scrolled_);
}

bool GtkListView::isShowingPlaceholder() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    return placeholder_ && rows_.count() == 0;
}

void GtkListView::setRowsMovable(bool movable) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    movable_ = movable;
    updateDragTargets();
}

void GtkListView::setAcceptsFileDrops(bool accepts) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    acceptsFiles_ = accepts;
    updateDragTargets();
}

void GtkListView::updateDragTargets() {
    std::vector<GtkTargetEntry> targets;
    if (movable_) targets.push_back(rowEntry());
    if (acceptsFiles_) targets.push_back({const_cast<gchar*>("text/uri-list"), 0, kUriInfo});
    if (targets.empty())
        gtk_drag_dest_unset(layout_);
    else
        gtk_drag_dest_set(layout_, GTK_DEST_DEFAULT_ALL, targets.data(), static_cast<int>(targets.size()),
                          GdkDragAction(GDK_ACTION_MOVE | GDK_ACTION_COPY));
    GtkTargetEntry row = rowEntry();
    if (movable_)
        gtk_drag_source_set(layout_, GDK_BUTTON1_MASK, &row, 1, GDK_ACTION_MOVE);
    else
        gtk_drag_source_unset(layout_);
}

void GtkListView::setHidden(bool hidden) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    gtk_widget_set_visible(stack_, !hidden);
}

bool GtkListView::isHidden() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    return !gtk_widget_get_visible(stack_);
}

double GtkListView::contentY(double rootY) const {
    int x = 0, y = 0;
    if (GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(layout_))) gdk_window_get_origin(bin, &x, &y);
    return rootY - y;
}

void GtkListView::userSelect(size_t row) {
    if (!allowsSelection_ || selected_ == row) return;
    movedTexts_.reset();
    selected_ = row;
    gtk_widget_queue_draw(layout_);
    updateRowsAccessibility(true);
    if (delegate_) delegate_->listViewSelectionChanged(*this);
}

void GtkListView::receiveDrop(bool rowType, const std::string& data, double y) {
    VELMORA_ASSERT_MAIN_THREAD("GtkListView");
    const auto keep = weak_from_this().lock();
    if (rowType) {
        if (!movable_ || !pressedRow_ || data != std::to_string(*pressedRow_)) return;  // only this list's own drag
        if (const auto to = rows_.moveTarget(*pressedRow_, y); to && delegate_)
            delegate_->listViewMoveRow(*this, *pressedRow_, *to);
        return;
    }
    if (!acceptsFiles_) return;
    const auto paths = localPathsOfUriList(data);
    if (!paths.empty() && delegate_) delegate_->listViewDropFiles(*this, paths, rows_.rowAt(y));
}

void GtkListView::onScrolled(void*, void* self) { static_cast<GtkListView*>(self)->layoutRows(); }

void GtkListView::onAllocated(GtkWidget*, void* allocated, void* self) {
    auto* list = static_cast<GtkListView*>(self);
    const int width = static_cast<GtkAllocation*>(allocated)->width;
    const bool resized = width != list->width_;
    list->width_ = width;
    // Sizes are requested again on the next pass: not inside the allocation.
    EventLoop::main().post([weak = list->weak_from_this(), resized] {
        auto list = weak.lock();
        if (!list) return;
        if (resized) {
            gtk_layout_set_size(GTK_LAYOUT(list->layout_), std::max(1, list->width_),
                                static_cast<guint>(std::ceil(list->rows_.totalHeight())));
            for (size_t row : list->rows_.rowsWithViews())
                if (GtkWidget* w = widgetOf(list->rows_.viewOfRow(row).get()))
                    gtk_widget_set_size_request(w, list->width_,
                                                static_cast<int>(std::lround(list->rows_.heightOfRow(row))));
        }
        list->layoutRows();
    });
}

int GtkListView::onDraw(GtkWidget* widget, cairo_t* cr, void* self) {
    auto* list = static_cast<GtkListView*>(self);
    GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(widget));
    if (!bin || !gtk_cairo_should_draw_window(cr, bin)) return FALSE;
    cairo_save(cr);
    gtk_cairo_transform_to_window(cr, widget, bin);
    const bool focused = gtk_widget_has_visible_focus(widget);
    if (list->selected_) {
        // The selection's blue (#1A5FB4), under the row's own view: dark
        // enough for white text on it to read at more than 6:1.
        cairo_set_source_rgb(cr, 0x1A / 255.0, 0x5F / 255.0, 0xB4 / 255.0);
        cairo_rectangle(cr, 0, list->rows_.offsetOfRow(*list->selected_), list->width_,
                        list->rows_.heightOfRow(*list->selected_));
        cairo_fill(cr);
    }
    if (focused) {
        // The keyboard's focus: an orange frame inside the selected row, or
        // inside what shows of the list.
        GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(widget));
        const double top =
            list->selected_ ? list->rows_.offsetOfRow(*list->selected_) : gtk_adjustment_get_value(adjustment);
        const double height =
            list->selected_ ? list->rows_.heightOfRow(*list->selected_) : gtk_widget_get_allocated_height(widget);
        // Orange, edged outside in near-black: one of the two stands out from
        // a white row (15:1) and from the selection's blue (3:1).
        cairo_set_source_rgb(cr, 0x1B / 255.0, 0x25 / 255.0, 0x2B / 255.0);
        cairo_set_line_width(cr, 2);
        cairo_rectangle(cr, 1, top + 1, std::max(0, list->width_ - 2), std::max(0.0, height - 2));
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0xF5 / 255.0, 0xA6 / 255.0, 0x23 / 255.0);
        cairo_set_line_width(cr, 3);
        cairo_rectangle(cr, 3.5, top + 3.5, std::max(0, list->width_ - 7), std::max(0.0, height - 7));
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    return FALSE;
}

int GtkListView::onKey(GtkWidget*, GdkEvent* event, void* self) {
    auto* list = static_cast<GtkListView*>(self);
    const guint key = event->key.keyval;
    const auto modifiers = event->key.state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    const bool up = key == GDK_KEY_Up || key == GDK_KEY_KP_Up, down = key == GDK_KEY_Down || key == GDK_KEY_KP_Down;
    const auto keep = list->weak_from_this().lock();  // the delegate may drop the list
    if (modifiers == GDK_MOD1_MASK && (up || down)) {
        list->userKey(up ? ListKey::MoveUp : ListKey::MoveDown);
        return TRUE;
    }
    if (modifiers) return FALSE;
    const bool shift = (event->key.state & GDK_SHIFT_MASK) != 0;
    const auto listKey = [&]() -> std::optional<ListKey> {
        switch (key) {
            case GDK_KEY_Delete:
            case GDK_KEY_KP_Delete:
            case GDK_KEY_BackSpace: return ListKey::Delete;
            case GDK_KEY_Up:
            case GDK_KEY_KP_Up: return ListKey::Up;
            case GDK_KEY_Down:
            case GDK_KEY_KP_Down: return ListKey::Down;
            case GDK_KEY_Home:
            case GDK_KEY_KP_Home: return ListKey::Home;
            case GDK_KEY_End:
            case GDK_KEY_KP_End: return ListKey::End;
            case GDK_KEY_Page_Up:
            case GDK_KEY_KP_Page_Up: return ListKey::PageUp;
            case GDK_KEY_Page_Down:
            case GDK_KEY_KP_Page_Down: return ListKey::PageDown;
            case GDK_KEY_Return:
            case GDK_KEY_KP_Enter:
            case GDK_KEY_ISO_Enter: return ListKey::Activate;
            case GDK_KEY_space:
            case GDK_KEY_KP_Space: return ListKey::Toggle;
            case GDK_KEY_F2: return shift ? std::nullopt : std::optional(ListKey::Rename);
            case GDK_KEY_F10: return shift ? std::optional(ListKey::Actions) : std::nullopt;
            case GDK_KEY_Menu: return ListKey::Actions;
            default: return std::nullopt;
        }
    }();
    if (listKey) {
        list->typed_.clear();
        list->userKey(*listKey);
        return TRUE;
    }
    const gunichar typed = gdk_keyval_to_unicode(key);
    if (!typed || !g_unichar_isprint(typed)) return FALSE;
    list->typeAhead(typed, event->key.time);
    return TRUE;
}

void GtkListView::typeAhead(unsigned character, unsigned time) {
    // Letters typed one soon after another make one prefix.
    if (time - typedAt_ > kTypeAheadPauseMs) typed_.clear();
    typedAt_ = time;
    // A new search looks from the row after the selected one (the same letter
    // again goes on to the next row it begins); more letters keep to the
    // selected row while it still matches.
    const bool fresh = typed_.empty();
    gchar bytes[6];
    typed_.append(bytes, static_cast<size_t>(g_unichar_to_utf8(character, bytes)));
    if (!dataSource_) return;
    const size_t from = selected_ ? *selected_ + (fresh ? 1 : 0) : 0;
    const auto row = rowWithPrefix(typed_, from, rows_.count(),
                                   [&](size_t at) { return dataSource_->listViewTypeAheadTextOfRow(*this, at); });
    if (row) keySelect(*row);
}

void GtkListView::userKey(ListKey key) {
    if (key == ListKey::MoveUp || key == ListKey::MoveDown) {
        const auto move = movable_ ? moveAfterKey(selected_, key, rows_.count()) : std::nullopt;
        if (!move) return;
        // The row at the new place shows another row until the delegate has
        // moved its model and reloaded the list: the move is told then.
        if (!movedTexts_) movedTexts_ = textsOfRow(move->first);  // moved again before it showed: the same row
        selected_ = move->second;
        scrollToRow(move->second);
        gtk_widget_queue_draw(layout_);
        updateRowsAccessibility(true);
        if (delegate_) delegate_->listViewMoveRow(*this, move->first, move->second);
        if (delegate_) delegate_->listViewSelectionChanged(*this);
        return;
    }
    // A page: the rows that show whole in the list's height.
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(layout_));
    const double rowHeight = rows_.count() ? rows_.heightOfRow(selected_.value_or(0) % rows_.count()) : 1;
    const auto page =
        static_cast<size_t>(std::max(1.0, std::floor(gtk_adjustment_get_page_size(adjustment) / rowHeight)));
    const auto row = rowAfterKey(selected_, key, rows_.count(), page);
    if (!row) return;
    if (key == ListKey::Activate || key == ListKey::Toggle || key == ListKey::Delete || key == ListKey::Rename ||
        key == ListKey::Actions) {
        if (delegate_ && key == ListKey::Activate) delegate_->listViewRowClicked(*this, *row);
        if (delegate_ && key == ListKey::Toggle) delegate_->listViewRowToggled(*this, *row);
        if (delegate_ && key == ListKey::Delete) delegate_->listViewDeleteRow(*this, *row);
        if (delegate_ && key == ListKey::Rename) delegate_->listViewRenameRow(*this, *row);
        if (delegate_ && key == ListKey::Actions) delegate_->listViewShowActionsOfRow(*this, *row);
        return;
    }
    keySelect(*row);
}

void GtkListView::keySelect(size_t row) {
    scrollToRow(row);
    if (!allowsSelection_ || row == selected_) return;
    movedTexts_.reset();
    selected_ = row;
    gtk_widget_queue_draw(layout_);
    updateRowsAccessibility(true);
    if (delegate_) delegate_->listViewSelectionChanged(*this);
}

int GtkListView::onPress(GtkWidget*, GdkEvent* event, void* self) {
    auto* list = static_cast<GtkListView*>(self);
    const GdkEventButton& press = event->button;
    if (press.button != 1) return FALSE;
    const size_t row = list->rows_.rowAt(list->contentY(press.y_root));
    if (row >= list->rows_.count()) return FALSE;
    const auto keep = list->weak_from_this().lock();  // the delegate may drop the list
    list->pressedRow_ = row;
    if (!gtk_widget_has_focus(list->layout_)) gtk_widget_grab_focus(list->layout_);
    if (press.type == GDK_2BUTTON_PRESS) {
        list->clickPending_ = false;
        if (list->delegate_) list->delegate_->listViewRowActivated(*list, row);
        return TRUE;
    }
    if (press.type == GDK_BUTTON_PRESS) {
        list->clickPending_ = list->allowsSelection_;
        list->userSelect(row);
    }
    if (list->movable_) list->holdPointer(event);
    return FALSE;  // the drag source sees the press too
}

void GtkListView::holdPointer(GdkEvent* press) {
    // A press on a row's own window that takes presses (a text field's event
    // box) leaves the pointer to that window until the release, and GDK then
    // hands the motions to no one: the drag source would never begin. The
    // rows' window holds the pointer in its place; a drag that begins takes
    // it over, a release gives it back.
    GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(layout_));
    GdkDevice* device = gdk_event_get_device(press);
    if (!bin || press->button.window == bin || !device) return;
    holdingPointer_ = gdk_seat_grab(gdk_device_get_seat(device), bin, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr,
                                    press, nullptr, nullptr) == GDK_GRAB_SUCCESS;
}

int GtkListView::onRelease(GtkWidget*, GdkEvent* event, void* self) {
    auto* list = static_cast<GtkListView*>(self);
    GdkDevice* device = gdk_event_get_device(event);
    if (list->holdingPointer_ && device) gdk_seat_ungrab(gdk_device_get_seat(device));
    list->holdingPointer_ = false;
    // The list's action: a press and release on the same row, with no drag between.
    if (event->button.button != 1 || !std::exchange(list->clickPending_, false) || !list->pressedRow_) return FALSE;
    const size_t row = list->rows_.rowAt(list->contentY(event->button.y_root));
    if (row != *list->pressedRow_ || row >= list->rows_.count() || !list->delegate_) return FALSE;
    const auto keep = list->weak_from_this().lock();  // the delegate may drop the list
    list->delegate_->listViewRowClicked(*list, row);
    return FALSE;
}

void GtkListView::onDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, unsigned info, unsigned,
                                void* self) {
    auto* list = static_cast<GtkListView*>(self);
    if (info != kRowInfo || !list->pressedRow_) return;
    const std::string text = std::to_string(*list->pressedRow_);
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(text.data()),
                           static_cast<int>(text.size()));
}

void GtkListView::onDragDataReceived(GtkWidget*, GdkDragContext*, int, int y, GtkSelectionData* data, unsigned info,
                                     unsigned, void* self) {
    auto* list = static_cast<GtkListView*>(self);
    const gint length = gtk_selection_data_get_length(data);
    const guchar* bytes = gtk_selection_data_get_data(data);
    if (length <= 0 || length > kMaxDropBytes || !bytes) return;
    const double top = gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(list->layout_)));
    list->receiveDrop(info == kRowInfo, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)),
                      y + top);
}

}  // namespace platform::ui::gtk
