#pragma once
// The main window's sign-in pop-ups: the window a page's window.open opens
// (an outside sign-in provider's page), made from the asking page's view.
//
// Guarantees:
// - Main thread only (checked at every entry in debug and test builds). The
//   main window it is made with (whose frame a pop-up window takes) outlives
//   it. It is the pop-up window's delegate.
// - At most one pop-up window: a page that asks again while one is open gets
//   a new view in that window.
// - A pop-up is made only after the window itself loaded a page and until a
//   page closes the pop-ups ("closepopup"); a closed pop-up is let go on a
//   later pass of the main loop, never inside its own callback.

#include <memory>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/PopupLoginWindowController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

class KXWebLoginPopups : public PopupLoginWindowControllerProtocol {
public:
    explicit KXWebLoginPopups(const platform::ui::Window& window) : window_(window) {}
    ~KXWebLoginPopups() override;
    KXWebLoginPopups(const KXWebLoginPopups&) = delete;
    KXWebLoginPopups& operator=(const KXWebLoginPopups&) = delete;

    // The window's own loads allow a pop-up again.
    void allowNew();
    // The pop-up's view for ASKING's request, none when no pop-up may open.
    std::shared_ptr<platform::ui::WebView> createWebView(platform::ui::WebView& asking,
                                                         const platform::ui::NavigationAction& action);
    void show();
    // Closes the pop-up window, if any.
    void close();
    // Closes it and refuses new ones until the window's next own load.
    void closeAndRefuseNew();

    const std::shared_ptr<PopupLoginWindowController>& controller() const;
    // The pop-up window is closing: it is let go on a later pass of the main loop.
    void windowWillClosePoupWindowController(PopupLoginWindowController& controller) override;

private:
    const platform::ui::Window& window_;
    std::shared_ptr<PopupLoginWindowController> controller_;
    bool enabled_ = false;
};
