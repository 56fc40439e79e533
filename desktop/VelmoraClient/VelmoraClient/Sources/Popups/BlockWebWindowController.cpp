/*
 * Refuses each navigation of a hidden web view and passes on only its address. The view's delegate
 * call reaches webViewDecidePolicyForNavigation(), which asks isBrowserURL() whether the address
 * goes to the browser or just into the log.
 */
#include "desktop/VelmoraClient/VelmoraClient/Sources/Popups/BlockWebWindowController.h"

#include <cctype>

#include "common/Logging/KXLog.h"
#include "platform/ui/Backend.h"

std::shared_ptr<BlockWebWindowController> BlockWebWindowController::create(
    std::shared_ptr<platform::ui::WebView> webView) {
    if (!webView) return nullptr;
    return std::shared_ptr<BlockWebWindowController>(new BlockWebWindowController(std::move(webView)));
}

BlockWebWindowController::BlockWebWindowController(std::shared_ptr<platform::ui::WebView> webView)
    : webView_(std::move(webView)) {
    webView_->setDelegate(this);
}

// The view is shared and may outlive this controller, so it must not keep a pointer to it.
BlockWebWindowController::~BlockWebWindowController() { webView_->setDelegate(nullptr); }

bool BlockWebWindowController::isBrowserURL(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") return false;
    // "https://host…": an authority must follow, and nothing that could end the text early.
    if (url.compare(colon, 3, "://") != 0 || url.size() == colon + 3) return false;
    // Refuses spaces, control characters and DEL anywhere in the address; bytes from 0x80 up pass.
    for (unsigned char c : url)
        if (c < 0x21 || c == 0x7f) return false;
    return true;
}

bool BlockWebWindowController::webViewDecidePolicyForNavigation(platform::ui::WebView&,
                                                                const platform::ui::NavigationAction& action) {
    // An empty or blank page is no address to hand on, so it is dropped without a log line.
    if (action.url.empty() || action.url == "about:blank") return false;
    if (isBrowserURL(action.url)) {
        platform::ui::Backend::current().openURL(action.url);
    } else {
        std::string scheme;  // only the scheme is logged, and only its plain characters
        for (char c : action.url.substr(0, std::min<size_t>(action.url.find(':'), 32)))
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.') scheme += c;
        KXLogWarning("BlockWebWindowController: dropped a pop-up address with scheme \"%s\"", scheme.c_str());
    }
    return false;
}
