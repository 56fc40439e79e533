/*
 * Starts GTK and makes web views, tied to the view whose page asked for them when one is given.
 */
#include "platform/gtk/GtkWebBackend.h"

#include <gtk/gtk.h>

#include "platform/gtk/GtkWebView.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

std::unique_ptr<GtkWebBackend> GtkWebBackend::create() {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebBackend");
    prepareEnvironment();
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    // The constructor is protected and out of std::make_unique's reach, hence the plain new.
    return std::unique_ptr<GtkWebBackend>(new GtkWebBackend());
}

std::shared_ptr<WebView> GtkWebBackend::createWebView(WebView* related) {
    VELMORA_ASSERT_MAIN_THREAD("GtkWebBackend");
    // A null RELATED stays null through the cast.
    return std::make_shared<GtkWebView>(dynamic_cast<GtkWebView*>(related));
}

}  // namespace platform::ui::gtk
