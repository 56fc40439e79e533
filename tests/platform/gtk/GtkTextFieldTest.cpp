#include "platform/gtk/GtkTextField.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "tests/platform/gtk/GtkTestFixture.h"

namespace {

using namespace platform::ui;
using gtktest::GtkTest;

TEST_F(GtkTest, TextFieldMeasuresInItsFontAndWraps) {
    auto field = backend->createTextField();
    field->setText("Transferring twelve playlists to the watch");
    field->setFont({"sans-serif", 400, 13});
    const Size line = field->measure(std::nullopt);
    EXPECT_GT(line.width, 150);
    EXPECT_GT(line.height, 10);
    const Size wrapped = field->measure(100.0);
    EXPECT_LE(wrapped.width, 100);
    EXPECT_GE(wrapped.height, 2 * line.height);
    field->setFont({"sans-serif", 700, 26});
    EXPECT_GT(field->measure(std::nullopt).width, line.width * 1.5) << "a larger font measures larger";

    field->setPadding(6, 4);
    GtkWidget* label = static_cast<gtk::GtkTextField*>(field.get())->nativeLabel();
    EXPECT_EQ(gtk_widget_get_margin_start(label), 6);
    EXPECT_EQ(gtk_widget_get_margin_end(label), 4);
    field->setWraps(true);
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(label)));
    field->setVerticallyCentered(true);
    EXPECT_EQ(gtk_widget_get_valign(label), GTK_ALIGN_CENTER);
}

}  // namespace
