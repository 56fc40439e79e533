#pragma once
// The sign-in pop-up: a separate window whose web view follows every
// navigation of an outside identity provider's page, and closes when the page
// or the user closes it. A window the pop-up's page opens in turn is never
// shown: BlockWebWindowController catches it and hands a web address to the
// default browser.
//
// Closing the window (close box, code, or the page's own window.close())
// clears the page to "about:blank" and tells the delegate, which then drops
// the controller. The delegate is not retained. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/BlockWebWindowController.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

class PopupLoginWindowController;

class PopupLoginWindowControllerProtocol {
public:
    virtual ~PopupLoginWindowControllerProtocol() = default;
    virtual void windowWillClosePoupWindowController(PopupLoginWindowController& controller) = 0;
};

class PopupLoginWindowController : public platform::ui::WindowDelegate, public platform::ui::WebViewDelegate {
public:
    // The browser version put into the pop-up's user agent when the installed
    // browser's version is not known.
    static constexpr const char* kFallbackBrowserVersion = "3.0.2";

    // Takes WINDOW (shown by the caller), puts a new web view into it and
    // becomes its delegate; null without a window. RELATED is the view whose
    // page asked for the pop-up: the engine takes only a view made for that
    // request (see WebViewDelegate::webViewCreateWebViewWithRequest).
    static std::shared_ptr<PopupLoginWindowController> create(std::shared_ptr<platform::ui::Window> window,
                                                              platform::ui::WebView* related = nullptr);
    ~PopupLoginWindowController() override;

    // Where the browser version for the user agent comes from; without one,
    // the preferences' getSafariVersion(). Empty answers use the fallback.
    static void setBrowserVersionProvider(std::function<std::string()> provider);

    // Drops any previous web view and puts a new one into the window, related
    // to RELATED (the asking page's view) when given.
    void setupWebView(platform::ui::WebView* related = nullptr);
    // The page's address, nothing without a web view.
    std::optional<std::string> getCurrentURL() const;

    const std::shared_ptr<platform::ui::WebView>& webView() const { return helperWebView_; }
    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    // The controller of the last window the page tried to open (null before the first).
    const std::shared_ptr<BlockWebWindowController>& blockController() const { return newWebWindowController_; }
    void setDelegate(PopupLoginWindowControllerProtocol* delegate) { delegate_ = delegate; }

    // WebViewDelegate
    bool webViewDecidePolicyForNavigation(platform::ui::WebView&, const platform::ui::NavigationAction&) override;
    void webViewDidFinishLoad(platform::ui::WebView& view) override;
    void webViewDidFailLoad(platform::ui::WebView& view, const platform::Error& error, bool provisional) override;
    std::shared_ptr<platform::ui::WebView> webViewCreateWebViewWithRequest(
        platform::ui::WebView& view, const platform::ui::NavigationAction& action) override;
    void webViewShow(platform::ui::WebView& view) override;
    // The page closed itself (window.close()): the window closes as by its close box.
    void webViewClose(platform::ui::WebView& view) override;

    // WindowDelegate
    void windowWillClose(platform::ui::Window& window) override;

private:
    PopupLoginWindowController(std::shared_ptr<platform::ui::Window> window, platform::ui::WebView* related);
    void makeBlockController(platform::ui::WebView& asking);

    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::WebView> helperWebView_;
    std::shared_ptr<BlockWebWindowController> newWebWindowController_;
    PopupLoginWindowControllerProtocol* delegate_ = nullptr;
};
