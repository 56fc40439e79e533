#pragma once
// The GTK back end with the web engine: GtkBackend plus web views
// (GtkWebView over WebKitGTK 4.1). Programs that show pages make this one;
// programs that show none make the plain GtkBackend and load no web engine.
//
// Guarantees:
// - As GtkBackend, and createWebView() answers a GtkWebView, made beside
//   RELATED (the view whose page asked for it) when given.
// - This library (velmora_platform_gtk_web) is the only one that links the
//   web engine; the web-process extension is built with it.

#include <memory>

#include "platform/gtk/GtkBackend.h"

namespace platform::ui::gtk {

class GtkWebBackend : public GtkBackend {
public:
    // Opens the display; null when there is none (as GtkBackend::create()).
    static std::unique_ptr<GtkWebBackend> create();

    std::shared_ptr<WebView> createWebView(WebView* related) override;

protected:
    GtkWebBackend() = default;
};

}  // namespace platform::ui::gtk
