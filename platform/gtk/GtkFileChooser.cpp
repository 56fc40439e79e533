/*
 * Shows one native file or folder dialog at a time and hands the chosen paths to a callback. run()
 * builds the dialog and stores the callback; the dialog's response reaches onResponse, which
 * collects the paths, tears the dialog down through close() and posts the callback to the main
 * event loop. A dialog that is cancelled reports too, with an empty list, whereas destroying the
 * chooser while the dialog is open drops the callback uncalled.
 */
#include "platform/gtk/GtkFileChooser.h"

#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkWindow.h"

namespace platform::ui::gtk {

GtkUiFileChooser::~GtkUiFileChooser() { close(); }

bool GtkUiFileChooser::run(const FileChooserOptions& options, Window* parent, Done done) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiFileChooser");
    // A second run while a dialog is open is refused and leaves that dialog and its callback as
    // they were.
    if (native_ || !done) return false;
    const bool folders = options.mode == FileChooserMode::Folders;
    auto* window = dynamic_cast<GtkUiWindow*>(parent);
    native_ = gtk_file_chooser_native_new(
        options.title.c_str(), window ? GTK_WINDOW(window->nativeWindow()) : nullptr,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(native_), options.allowsMultiple);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(native_), TRUE);
    if (!options.patterns.empty() && !folders) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const auto& pattern : options.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        if (!options.patternsName.empty()) gtk_file_filter_set_name(filter, options.patternsName.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(native_), filter);  // takes the filter
    }
    if (!options.folder.empty() && g_file_test(options.folder.c_str(), G_FILE_TEST_IS_DIR))
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(native_), options.folder.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native_), window != nullptr);
    done_ = std::move(done);
    g_signal_connect(native_, "response", G_CALLBACK(&GtkUiFileChooser::onResponse), this);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native_));
    return true;
}

void GtkUiFileChooser::close() {
    if (!native_) return;
    // Disconnected first, so that tearing the dialog down cannot bring a response back to this
    // object.
    g_signal_handlers_disconnect_by_data(native_, this);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native_));
    g_object_unref(native_);
    native_ = nullptr;
    done_ = nullptr;
}

void GtkUiFileChooser::onResponse(GtkFileChooserNative* native, int response, void* self) {
    auto* chooser = static_cast<GtkUiFileChooser*>(self);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
        for (GSList* at = files; at; at = at->next) {
            if (at->data && static_cast<const char*>(at->data)[0] == '/')
                paths.emplace_back(static_cast<const char*>(at->data));
        }
        g_slist_free_full(files, g_free);
    }
    // Taken out before close(), which empties done_. The dialog is gone by the time the callback
    // runs, so the callback may call run() again.
    auto done = std::move(chooser->done_);
    chooser->close();
    // The weak pointer locks only if a shared_ptr owns the chooser; with any other ownership the
    // callback would not be called.
    EventLoop::main().post([weak = chooser->weak_from_this(), done = std::move(done), paths = std::move(paths)] {
        if (weak.lock()) done(paths);  // a chooser dropped meanwhile calls nothing
    });
}

}  // namespace platform::ui::gtk
