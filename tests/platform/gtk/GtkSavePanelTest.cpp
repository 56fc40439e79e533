// The save panel as GTK's file chooser under Xvfb (no desktop portal there):
// it opens with its title, folder, name and filter, a person's confirmation
// reaches the completion with the path (extension added), and a cancel with
// nothing.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkSavePanel.h"
#include "tests/platform/gtk/GtkTestFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace std::chrono_literals;

class GtkSavePanelTest : public gtktest::GtkTest {
protected:
    // The file chooser dialog on the screen, or null.
    static GtkWidget* shownChooser() {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
                found = GTK_WIDGET(w->data);
        g_list_free(windows);
        return found;
    }
};

TEST_F(GtkSavePanelTest, APersonChoosesWhereTheFileGoes) {
    const std::string folder = testsupport::makeTempDir("desktop");
    auto panel = backend->createSavePanel({"Export Korvex Log", folder, "Korvex Log 20260102-0304.zip", {"zip"}});
    std::optional<std::optional<std::string>> answer;
    ASSERT_TRUE(panel->begin(nullptr, [&](std::optional<std::string> path) { answer = path; }));
    EXPECT_FALSE(panel->begin(nullptr, [](std::optional<std::string>) {}));
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = shownChooser()) != nullptr; }, 10s));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Export Korvex Log");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    char* name = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(name, "Korvex Log 20260102-0304.zip");
    g_free(name);
    ASSERT_TRUE(runUntil(
        [&] {
            char* current = gtk_file_chooser_get_current_folder(chooser);
            const bool there = current && std::filesystem::equivalent(current, folder);
            g_free(current);
            return there;
        },
        10s));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "*.zip");
    keepScreenshot("save-panel.png");

    // The person types a name without the extension and confirms.
    gtk_file_chooser_set_current_name(chooser, "My log");
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 10s));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(std::filesystem::path(**answer).filename(), "My log.zip");
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(**answer).parent_path(), folder));
    EXPECT_FALSE(panel->isShowing());
    EXPECT_FALSE(std::filesystem::exists(**answer));  // the panel writes nothing

    // Another panel, cancelled.
    auto second = backend->createSavePanel({"Export Korvex Log", folder, "x.zip", {"zip"}});
    answer.reset();
    ASSERT_TRUE(second->begin(nullptr, [&](std::optional<std::string> path) { answer = path; }));
    ASSERT_TRUE(runUntil([&] { return (dialog = shownChooser()) != nullptr; }, 10s));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 10s));
    EXPECT_FALSE(answer->has_value());

    // A panel dropped while it shows closes and never answers.
    bool called = false;
    auto third = backend->createSavePanel({"Export Korvex Log", folder, "", {"zip"}});
    ASSERT_TRUE(third->begin(nullptr, [&](std::optional<std::string>) { called = true; }));
    ASSERT_TRUE(runUntil([&] { return shownChooser() != nullptr; }, 10s));
    third.reset();
    EXPECT_TRUE(runUntil([&] { return shownChooser() == nullptr; }, 10s));
    platform::EventLoop::main().drain();
    EXPECT_FALSE(called);
}

}  // namespace
