/*
 * Runs one save dialog and hands back the chosen path. begin() builds the chooser from the
 * options, holds the completion and shows the dialog; the response then goes through onResponse(),
 * which turns it into an optional path, to finish(), which answers the completion. A panel serves
 * a single begin(), since begun_ is never cleared, while showing_ covers the time from show to
 * answer.
 */
#include "platform/gtk/GtkSavePanel.h"

#include <gtk/gtk.h>

#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkWindow.h"

namespace platform::ui::gtk {

GtkSavePanel::GtkSavePanel(SavePanelOptions options) : options_(std::move(options)) {}

GtkSavePanel::~GtkSavePanel() {
    if (!chooser_) return;
    // Disconnected before the hide, so that no signal can call into an object being destroyed.
    g_signal_handlers_disconnect_by_data(chooser_, this);
    if (showing_) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(chooser_));
    g_object_unref(chooser_);
}

bool GtkSavePanel::begin(Window* parent, Completion completion) {
    VELMORA_ASSERT_MAIN_THREAD("GtkSavePanel");
    if (begun_) return false;
    begun_ = true;
    auto* native = dynamic_cast<GtkUiWindow*>(parent);
    chooser_ = gtk_file_chooser_native_new(options_.title.c_str(), native ? native->nativeWindow() : nullptr,
                                           GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(chooser_);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!options_.directory.empty()) gtk_file_chooser_set_current_folder(chooser, options_.directory.c_str());
    if (!options_.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, options_.defaultName.c_str());
    if (!options_.allowedExtensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const auto& extension : options_.allowedExtensions) {
            gtk_file_filter_set_name(filter, ("*." + extension).c_str());
            gtk_file_filter_add_pattern(filter, ("*." + extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
    }
    // Without a parent of this toolkit there is no window to block, so the dialog is then not
    // modal.
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_), native != nullptr);
    answer_.hold(std::move(completion));
    g_signal_connect(chooser_, "response", G_CALLBACK(&GtkSavePanel::onResponse), this);
    showing_ = true;
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_));
    return true;
}

void GtkSavePanel::onResponse(GtkFileChooserNative* chooser, int response, void* data) {
    auto* self = static_cast<GtkSavePanel*>(data);
    std::optional<std::string> path;
    // Accepting with a file gives its path, accepting without one gives an empty string, and
    // another response, such as cancel, leaves the path as nullopt.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            path = savePathWithExtension(file, self->options_.allowedExtensions);
            g_free(file);
        } else {
            path = std::string();  // confirmed without a local file
        }
    }
    self->finish(std::move(path));
}

void GtkSavePanel::finish(std::optional<std::string> path) {
    // A second response finds showing_ already false and is dropped, so the completion is not
    // answered twice.
    if (!showing_) return;
    showing_ = false;
    answer_.answer(std::move(path));  // never inside the toolkit's call
}

}  // namespace platform::ui::gtk
