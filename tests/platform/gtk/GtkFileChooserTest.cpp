/*
 * Opens the folder chooser over a real window, finds the GTK dialog among the program's top-level
 * windows and answers it as a person would. The chosen path must come back through the callback
 * after the dialog's response, from a later turn of the main loop. The test works in a temporary
 * folder of its own and removes it at the end.
 */
#include "platform/gtk/GtkFileChooser.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/EventLoop.h"
#include "tests/platform/gtk/GtkKitTestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace platform::ui;
using gtktest::GtkTest;

// Returns the mapped file chooser dialog, or null while there is none. The list is freed here but
// the widgets in it are not, as the caller does not own them.
GtkWidget* openChooserDialog() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* at = windows; at; at = at->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(at->data) && gtk_widget_get_mapped(GTK_WIDGET(at->data)))
            found = GTK_WIDGET(at->data);
    g_list_free(windows);
    return found;
}

// The dialog opens for folders; the user picks one and accepts: DONE gets its
// path once, on the main loop. A second run while open is refused.
TEST_F(GtkTest, FileChooserHandsBackTheFolderThePersonPicked) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("chooser-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "Music");
    auto window = backend->createWindow({{40, 40, 300, 200}, "Owner", true, true});
    window->makeKeyAndOrderFront();
    auto chooser = backend->createFileChooser();
    std::vector<std::vector<std::string>> answers;
    ASSERT_TRUE(chooser->run({FileChooserMode::Folders, "Add Music Folder", false, {}, "", ""}, window.get(),
                             [&](std::vector<std::string> paths) { answers.push_back(paths); }));
    // The refused call must not run its callback either: a "second" among the answers would fail
    // the comparison below.
    EXPECT_FALSE(chooser->run({}, nullptr, [&](std::vector<std::string>) { answers.push_back({"second"}); }));
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = openChooserDialog()) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Add Music Folder");
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // The person opens the folder and accepts it.
    const std::string music = (folder / "Music").string();
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), music.c_str());
    // GTK changes the folder asynchronously, so accepting straight away could return the old one.
    // The path it hands out is a new copy on each call and is freed each time.
    ASSERT_TRUE(runUntil([&] {
        gchar* chosen = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
        const bool done = chosen && music == chosen;
        g_free(chosen);
        return done;
    }));
    platform::EventLoop::main().runFor(200ms);
    if (GdkPixbuf* shot = keepScreenshot("file-chooser.png")) g_object_unref(shot);
    // Emits the response before it returns, so the answers being empty on the next line shows that
    // the callback is put off to the main loop.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(answers.empty()) << "never inside the response";
    ASSERT_TRUE(runUntil([&] { return !answers.empty(); }, 5s));
    // Exactly one answer holding one path: the callback ran once and the refused run added
    // nothing.
    EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{music}}));
    EXPECT_FALSE(chooser->isOpen());
    window->close();
    std::filesystem::remove_all(folder);
}

}  // namespace
