#pragma once
// The main window's sign-in pop-ups: the window a page's window.open opens
// (an outside sign-in provider's page), made from the asking page's view.
//
// Guarantees:
// - Main thread only; owned by its KXWebViewWindowController, which outlives it.
// - At most one pop-up window: a page that asks again while one is open gets
//   a new view in that window.
// - The pop-up window's delegate is the window controller.
// - A pop-up is made only after the window itself loaded a page and until a
//   page closes the pop-ups ("closepopup"); a closed pop-up is let go on a
//   later pass of the main loop, never inside its own callback.

#include <memory>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "platform/ui/WebView.h"

class KXWebViewWindowController;

class KXWebLoginPopups {
public:
    explicit KXWebLoginPopups(KXWebViewWindowController& owner) : owner_(owner) {}
    ~KXWebLoginPopups();
    KXWebLoginPopups(const KXWebLoginPopups&) = delete;
    KXWebLoginPopups& operator=(const KXWebLoginPopups&) = delete;

    // The window's own loads allow a pop-up again.
    void allowNew() { enabled_ = true; }
    // The pop-up's view for ASKING's request, none when no pop-up may open.
    std::shared_ptr<platform::ui::WebView> createWebView(platform::ui::WebView& asking,
                                                         const platform::ui::NavigationAction& action);
    void show();
    // Closes the pop-up window, if any.
    void close();
    // Closes it and refuses new ones until the window's next own load.
    void closeAndRefuseNew();

    const std::shared_ptr<PopupLoginWindowController>& controller() const { return controller_; }
    // The pop-up window is closing (the window controller, its delegate, tells).
    void popupWillClose();

private:
    KXWebViewWindowController& owner_;
    std::shared_ptr<PopupLoginWindowController> controller_;
    bool enabled_ = false;
};
