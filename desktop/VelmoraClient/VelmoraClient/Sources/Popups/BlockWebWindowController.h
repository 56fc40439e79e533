#pragma once
// Catches a window that a sign-in pop-up tries to open: its hidden web view
// never shows anything. Every navigation offered to it is dropped, and a web
// address (http or https only) is handed to the user's default browser
// instead; any other scheme (file:, javascript:, custom handlers…) is dropped
// and logged, so a page can never make the desktop open a local file or
// start a program. Main thread.

#include <memory>
#include <string>

#include "platform/ui/WebView.h"

class BlockWebWindowController : public platform::ui::WebViewDelegate {
public:
    // Becomes WEB_VIEW's delegate.
    static std::shared_ptr<BlockWebWindowController> create(std::shared_ptr<platform::ui::WebView> webView);
    ~BlockWebWindowController() override;

    const std::shared_ptr<platform::ui::WebView>& webView() const { return webView_; }

    // Whether URL may go to the default browser: an http or https address.
    static bool isBrowserURL(const std::string& url);

    bool webViewDecidePolicyForNavigation(platform::ui::WebView& view,
                                          const platform::ui::NavigationAction& action) override;

private:
    explicit BlockWebWindowController(std::shared_ptr<platform::ui::WebView> webView);

    std::shared_ptr<platform::ui::WebView> webView_;
};
