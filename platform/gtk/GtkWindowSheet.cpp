/*
 * Shows one window as a modal dialog over another and reports a single return code when it ends.
 * begin() ties the two GtkWindows together and holds a reference to each, and to the sheet object
 * itself, for as long as the sheet shows. end(), a plain Escape and the destruction of either
 * window all lead to finish(), which undoes those ties and posts the completion to the event loop.
 */
#include "platform/gtk/GtkWindowSheet.h"

#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkWindow.h"

namespace platform::ui::gtk {

namespace {
// Null for a null window, one from another back end or a closed one; begin() refuses all three.
GtkWindow* nativeOf(Window* window) {
    auto* gtkWindow = dynamic_cast<GtkUiWindow*>(window);
    return gtkWindow && !gtkWindow->isClosed() ? gtkWindow->nativeWindow() : nullptr;
}
}  // namespace

GtkWindowSheet::GtkWindowSheet(Window& parent, std::shared_ptr<Window> sheet)
    : parentWindow_(&parent), sheet_(std::move(sheet)) {}

GtkWindowSheet::~GtkWindowSheet() {
    // Only reached once finished (a showing sheet holds itself).
}

bool GtkWindowSheet::begin(Completion completion) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWindowSheet");
    GtkWindow* parent = nativeOf(parentWindow_);
    GtkWindow* sheet = nativeOf(sheet_.get());
    parentWindow_ = nullptr;  // never looked at again: the sheet keeps only the parent's GtkWindow
    // A refused completion is dropped without being called. Since parentWindow_ is already null, a
    // later begin() on this object fails too.
    if (begun_ || !parent || !sheet || parent == sheet) return false;
    begun_ = showing_ = true;
    completion_ = std::move(completion);
    // The signal handlers below get a bare this, so the object must outlive them; finish()
    // disconnects them before it gives this hold up.
    self_ = shared_from_this();
    parent_ = GTK_WINDOW(g_object_ref(parent));
    sheetNative_ = GTK_WINDOW(g_object_ref(sheet));
    gtk_window_set_transient_for(sheet, parent);
    gtk_window_set_modal(sheet, TRUE);
    gtk_window_set_position(sheet, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_type_hint(sheet, GDK_WINDOW_TYPE_HINT_DIALOG);
    // A sheet is part of its parent: the application's menu bar stays on the parent.
    if (GTK_IS_APPLICATION_WINDOW(sheet)) gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(sheet), FALSE);
    g_signal_connect(parent, "destroy", G_CALLBACK(&GtkWindowSheet::onDestroy), this);
    g_signal_connect(sheet, "destroy", G_CALLBACK(&GtkWindowSheet::onDestroy), this);
    // After the focused widget had its chance at the key.
    g_signal_connect_after(sheet, "key-press-event", G_CALLBACK(&GtkWindowSheet::onKey), this);
    sheet_->makeKeyAndOrderFront();
    return true;
}

// Does nothing before begin() or after finish(), so the first return code stands.
void GtkWindowSheet::end(int returnCode) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWindowSheet");
    if (showing_) finish(returnCode);
}

void GtkWindowSheet::onDestroy(GtkWidget*, void* self) {
    static_cast<GtkWindowSheet*>(self)->finish(kSheetAbortedReturnCode);
}

int GtkWindowSheet::onKey(GtkWidget*, void* event, void* self) {
    const auto* key = static_cast<const GdkEventKey*>(event);
    // Lock keys are not in the mask: Escape with Caps Lock on still cancels, Shift+Escape does
    // not.
    const auto modifiers = key->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
    if (modifiers || key->keyval != GDK_KEY_Escape) return FALSE;
    static_cast<GtkWindowSheet*>(self)->end(kSheetCancelledReturnCode);
    return TRUE;
}

void GtkWindowSheet::finish(int returnCode) {
    showing_ = false;
    g_signal_handlers_disconnect_by_data(parent_, this);
    g_signal_handlers_disconnect_by_data(sheetNative_, this);
    // close() marks the window closed before destroying it, so a sheet ended that way is left
    // alone here.
    if (!sheet_->isClosed()) {
        gtk_window_set_modal(sheetNative_, FALSE);
        gtk_widget_hide(GTK_WIDGET(sheetNative_));
        gtk_window_set_transient_for(sheetNative_, nullptr);
    }
    g_object_unref(parent_);
    g_object_unref(sheetNative_);
    parent_ = sheetNative_ = nullptr;
    // The completion and the last hold on this sheet go together, later.
    EventLoop::current().post([self = std::move(self_), completion = std::move(completion_), returnCode] {
        if (completion) completion(returnCode);
    });
}

}  // namespace platform::ui::gtk
