#include "platform/gtk/GtkWindow.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkAlert.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/gtk/GtkView.h"

namespace platform::ui::gtk {

namespace {
// The monitor that holds the screen point X, Y (the first one when none does).
GdkMonitor* monitorAt(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}
}  // namespace

GtkUiWindow::GtkUiWindow(const WindowOptions& options) {
    // Inside a running desktop application the window is one of its windows
    // (shows its menu bar, keeps it running while open).
    GApplication* app = g_application_get_default();
    if (app && GTK_IS_APPLICATION(app) && g_application_get_is_registered(app))
        window_ = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(app)));
    else
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref(window_);
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_deletable(window_, options.closable);
    gtk_window_set_resizable(window_, options.resizable);
    setFrame(options.frame);
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkUiWindow::onDeleteEvent), this);
    // Ctrl+W, before the focused widget (a web page among them) sees the key.
    keys_ = gtk_accel_group_new();
    gtk_accel_group_connect(keys_, GDK_KEY_w, GDK_CONTROL_MASK, GtkAccelFlags(0),
                            g_cclosure_new(G_CALLBACK(&GtkUiWindow::onCloseKey), this, nullptr));
    gtk_window_add_accel_group(window_, keys_);
    g_signal_connect_after(window_, "size-allocate", G_CALLBACK(&GtkUiWindow::onSizeAllocate), this);
    g_signal_connect(window_, "set-focus", G_CALLBACK(&GtkUiWindow::onSetFocus), this);
    // The person acts where the window put the focus: it stays there.
    for (const char* input : {"key-press-event", "button-press-event"})
        g_signal_connect(window_, input, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                             static_cast<GtkUiWindow*>(self)->forgetLostFocus();
                             return FALSE;
                         }),
                         this);
}

GtkUiWindow::~GtkUiWindow() {
    forgetLostFocus();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (!closed_) gtk_window_remove_accel_group(window_, keys_);  // a destroyed window has let go of it
    g_object_unref(keys_);
    // Dropped without close(): the showing sheet's dialog goes without a word
    // (it cannot answer again), and the queue answers every sheet still in it
    // dismissed on a later pass of the main loop.
    if (dialog_) {
        g_signal_handlers_disconnect_by_data(dialog_, this);
        gtk_widget_destroy(GTK_WIDGET(dialog_));
        dialog_ = nullptr;
    }
    sheets_.dismissAllLater();
    if (!closed_) gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
}

void GtkUiWindow::setTitle(const std::string& title) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    gtk_window_set_title(window_, title.c_str());
}

std::string GtkUiWindow::title() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    const char* t = gtk_window_get_title(window_);
    return t ? t : "";
}

void GtkUiWindow::setFrame(const Rect& frame) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    const int x = scaledLength(frame.x), y = scaledLength(frame.y);
    gtk_window_move(window_, x, y);
    if (frame.width > 0 && frame.height > 0) {
        // The design's size as large as the text (textScale()), within the
        // monitor's work area; content that needs more grows the window.
        int width = scaledLength(frame.width), height = scaledLength(frame.height);
        if (GdkMonitor* monitor = monitorAt(x, y)) {
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            if (area.width > 0 && area.height > 0) {
                width = std::min(width, area.width);
                height = std::min(height, area.height - chromeHeight_);
            }
        }
        wantedContentHeight_ = height;
        gtk_window_set_default_size(window_, width, height + chromeHeight_);
        gtk_window_resize(window_, width, height + chromeHeight_);
    }
}

Rect GtkUiWindow::frame() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    return designRect(x, y, width, height - chromeHeight_);
}

void GtkUiWindow::onSizeAllocate(GtkWidget*, void*, void* data) {
    auto* self = static_cast<GtkUiWindow*>(data);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(self->window_));
    if (!child || !gtk_widget_get_visible(child)) return;
    // What the window shows above its content (an application's menu bar).
    const int chrome = std::max(
        0, gtk_widget_get_allocated_height(GTK_WIDGET(self->window_)) - gtk_widget_get_allocated_height(child));
    if (chrome == self->chromeHeight_) return;
    self->chromeHeight_ = chrome;
    // The content keeps the height last asked for; the window grows by its
    // bars (after this layout pass: a resize asked for inside it is lost).
    if (self->wantedContentHeight_ > 0) {
        GtkWindow* window = GTK_WINDOW(g_object_ref(self->window_));
        const int height = self->wantedContentHeight_ + chrome;
        EventLoop::main().post([window, height] {
            int width = 0, current = 0;
            gtk_window_get_size(window, &width, &current);
            gtk_window_resize(window, width, height);
            g_object_unref(window);
        });
    }
}

void GtkUiWindow::setContentView(std::shared_ptr<View> content) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    if (closed_) return;
    // The old content out of the scroller that may hold it (which goes, and would take it along).
    if (GtkWidget* old = widgetOf(content_.get()); old && gtk_widget_get_parent(old) != GTK_WIDGET(window_))
        takeFromParent(old);
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_))) gtk_container_remove(GTK_CONTAINER(window_), old);
    content_ = std::move(content);
    if (auto* native = dynamic_cast<GtkView*>(content_.get())) {
        GtkWidget* shown = native->widget();
        // Text larger than designed makes the content larger (textScale()):
        // the window takes the size it needs up to the monitor's, and beyond
        // that the content scrolls rather than being cut.
        if (textScale() > 1) {
            GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
            gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
            gtk_container_add(GTK_CONTAINER(scroller), shown);
            gtk_widget_show(shown);
            // The control the keyboard goes to is scrolled into sight.
            if (GTK_IS_CONTAINER(shown)) {
                GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroller);
                gtk_container_set_focus_hadjustment(GTK_CONTAINER(shown),
                                                    gtk_scrolled_window_get_hadjustment(scrolled));
                gtk_container_set_focus_vadjustment(GTK_CONTAINER(shown),
                                                    gtk_scrolled_window_get_vadjustment(scrolled));
            }
            shown = scroller;
        }
        gtk_container_add(GTK_CONTAINER(window_), shown);
        gtk_widget_show(shown);
    }
}

void GtkUiWindow::makeKeyAndOrderFront() {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    if (closed_) return;
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

bool GtkUiWindow::isVisible() const {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    return !closed_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

int GtkUiWindow::onDeleteEvent(GtkWidget*, void*, void* self) {
    static_cast<GtkUiWindow*>(self)->performClose();
    return TRUE;  // the window is destroyed by close(), or stays
}

int GtkUiWindow::onCloseKey(GtkAccelGroup*, GObject*, unsigned, int, void* self) {
    auto* window = static_cast<GtkUiWindow*>(self);
    const auto keep = window->weak_from_this().lock();  // the delegate may drop the window
    window->performClose();
    return TRUE;
}

void GtkUiWindow::performClose() {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    if (closed_) return;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return;
    close();
}

void GtkUiWindow::close() {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    if (closed_) return;
    // The delegate or a sheet's completion may drop the last owner of this
    // window; it goes when this call is done with it.
    const auto keep = weak_from_this().lock();
    closed_ = true;
    forgetLostFocus();
    while (!sheets_.empty()) sheetResponded(GTK_RESPONSE_DELETE_EVENT);  // every completion runs once
    if (delegate_) delegate_->windowWillClose(*this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    content_.reset();
}

void GtkUiWindow::beginSheet(const Alert& alert, SheetCompletion completion) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiWindow");
    if (closed_)
        SheetQueue::answerDismissedLater(alert, std::move(completion));
    else if (sheets_.push(alert, std::move(completion)))
        showNextSheet();
}

void GtkUiWindow::showNextSheet() {
    // A completion that began a new sheet has shown it already: one dialog at a time.
    if (dialog_ || sheets_.empty() || closed_) return;
    dialog_ = makeAlertDialog(window_, *sheets_.front());
    g_signal_connect(dialog_, "response", G_CALLBACK(&GtkUiWindow::onDialogResponse), this);
    gtk_widget_show_all(GTK_WIDGET(dialog_));
}

void GtkUiWindow::onDialogResponse(GtkDialog*, int response, void* self) {
    auto* window = static_cast<GtkUiWindow*>(self);
    const auto keep = window->weak_from_this().lock();  // the completion may drop the window's owner
    window->sheetResponded(response);
    window->showNextSheet();
}

void GtkUiWindow::sheetResponded(int response) {
    if (dialog_) {
        g_signal_handlers_disconnect_by_data(dialog_, this);
        gtk_widget_destroy(GTK_WIDGET(dialog_));
        dialog_ = nullptr;
    }
    sheets_.finish(response);
}

// ---- The keyboard's focus ----

// GTK unsets the window's focus when the focused widget is hidden, taken out
// or made insensitive; this handler runs before the change, while the lost
// widget is still the window's focus.
void GtkUiWindow::onSetFocus(GtkWindow* window, GtkWidget* next, void* data) {
    auto* self = static_cast<GtkUiWindow*>(data);
    if (self->placing_) return;
    if (next) {
        // The person (or the program) put the focus somewhere: nothing waits for it any more.
        self->forgetLostFocus();
        return;
    }
    GtkWidget* lost = gtk_window_get_focus(window);
    if (lost && !self->closed_) self->focusLost(lost);
}

void GtkUiWindow::focusLost(GtkWidget* lost) {
    forgetLostFocus();
    for (GtkWidget* w = lost; w && w != GTK_WIDGET(window_); w = gtk_widget_get_parent(w))
        lostFocus_.push_back(GTK_WIDGET(g_object_ref(w)));
    g_signal_connect(lost, "map", G_CALLBACK(&GtkUiWindow::onLostControlBack), this);
    g_signal_connect(
        lost, "state-flags-changed",
        G_CALLBACK(+[](GtkWidget* widget, GtkStateFlags, gpointer self) { onLostControlBack(widget, self); }), this);
    if (handOnPosted_) return;
    handOnPosted_ = true;
    EventLoop::main().post([weak = weak_from_this()] {
        if (auto window = weak.lock()) window->handFocusOn();
    });
}

void GtkUiWindow::handFocusOn() {
    handOnPosted_ = false;
    if (closed_ || lostFocus_.empty() || gtk_window_get_focus(window_) || !gtk_widget_get_mapped(GTK_WIDGET(window_)))
        return;
    // Still there and taking keys: the focus was taken from it on purpose.
    if (takesKeysIn(lostFocus_.front())) return forgetLostFocus();
    placing_ = true;
    // The nearest holder that still shows in this window and holds a control that takes keys.
    bool placed = false;
    for (size_t i = 1; i < lostFocus_.size() && !placed; ++i) {
        GtkWidget* holder = lostFocus_[i];
        if (gtk_widget_get_toplevel(holder) != GTK_WIDGET(window_) || !gtk_widget_get_mapped(holder)) continue;
        placed = gtk_widget_child_focus(holder, GTK_DIR_TAB_FORWARD);
    }
    if (!placed) gtk_widget_child_focus(GTK_WIDGET(window_), GTK_DIR_TAB_FORWARD);
    placing_ = false;
    standIn_ = gtk_window_get_focus(window_);
    if (!standIn_) forgetLostFocus();
}

// The lost control shows and takes keys again: the focus comes back to it
// while it still rests where the window put it.
void GtkUiWindow::onLostControlBack(GtkWidget* widget, void* data) {
    auto* self = static_cast<GtkUiWindow*>(data);
    if (self->lostFocus_.empty() || widget != self->lostFocus_.front() || !self->standIn_) return;
    if (gtk_window_get_focus(self->window_) != self->standIn_ || !self->takesKeysIn(widget)) return;
    g_object_ref(widget);
    self->forgetLostFocus();
    gtk_widget_grab_focus(widget);
    g_object_unref(widget);
}

bool GtkUiWindow::takesKeysIn(GtkWidget* widget) const {
    return gtk_widget_get_toplevel(widget) == GTK_WIDGET(window_) && gtk_widget_get_mapped(widget) &&
           gtk_widget_is_sensitive(widget) && gtk_widget_get_can_focus(widget);
}

void GtkUiWindow::forgetLostFocus() {
    if (!lostFocus_.empty()) g_signal_handlers_disconnect_by_data(lostFocus_.front(), this);
    for (GtkWidget* w : lostFocus_) g_object_unref(w);
    lostFocus_.clear();
    standIn_ = nullptr;
}

}  // namespace platform::ui::gtk
