#pragma once
// What the tests of the music screens' GTK widgets share: a window that shows
// one view at a frame, and where a view's widget lies on the screen.

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/GtkWindow.h"
#include "platform/ui/Backend.h"
#include "tests/platform/gtk/GtkTestFixture.h"

namespace gtktest {

// A window of SIZE at (40, 40) whose white root holds VIEW at FRAME.
struct ShownView {
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::ColorView> root;
    GtkWidget* nativeWindow() const {
        return GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow*>(window.get())->nativeWindow());
    }
};
ShownView showView(platform::ui::Backend& backend, std::shared_ptr<platform::ui::View> view,
                   const platform::ui::Rect& frame, int width, int height);

// The screen position of WIDGET's top left corner.
GdkPoint screenOrigin(GtkWidget* widget);

}  // namespace gtktest
