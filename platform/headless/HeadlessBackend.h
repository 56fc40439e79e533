#pragma once
// A UI back end without a screen. Windows, sheets and web views keep what a
// person would see as plain state, and a test acts as the user through the
// extra operations below (press a sheet's button, click a link, let a page
// open a window or post a script message).
//
// Pages are not rendered: a load that its delegate allows finishes on a later
// pass of the main loop (or fails, when the test asked so with failLoads),
// and scripts are answered by the test's responder. Everything happens on the
// main loop, so a test runs EventLoop::main().drain() (or runUntil) to let
// posted work happen.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/SheetQueue.h"

namespace platform::ui::headless {

class HeadlessWebView;

class HeadlessWindow : public Window, public std::enable_shared_from_this<HeadlessWindow> {
public:
    explicit HeadlessWindow(const WindowOptions& options);

    void setDelegate(WindowDelegate* delegate) override { delegate_ = delegate; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::string title() const override { return title_; }
    void setFrame(const Rect& frame) override { frame_ = frame; }
    Rect frame() const override { return frame_; }
    void setContentView(std::shared_ptr<View> content) override { content_ = std::move(content); }
    std::shared_ptr<View> contentView() const override { return content_; }
    void makeKeyAndOrderFront() override;
    bool isVisible() const override { return visible_; }
    void performClose() override;
    void close() override;
    bool isClosed() const override { return closed_; }
    void beginSheet(const Alert& alert, SheetCompletion completion) override;
    bool hasSheet() const override { return !sheets_.empty(); }

    // The user's side.
    const Alert* currentSheet() const { return sheets_.front(); }
    // Presses button INDEX (0 = first) of the showing sheet; false without a
    // sheet or with no such button.
    bool pressSheetButton(size_t index);
    // Presses the showing sheet's button titled TITLE.
    bool pressSheetButton(const std::string& title);
    int orderFrontCount() const { return orderFrontCount_; }
    const WindowOptions& options() const { return options_; }

private:
    WindowOptions options_;
    WindowDelegate* delegate_ = nullptr;
    std::string title_;
    Rect frame_;
    std::shared_ptr<View> content_;
    bool visible_ = false;
    bool closed_ = false;
    int orderFrontCount_ = 0;
    SheetQueue sheets_;
};

class HeadlessWebView : public WebView, public std::enable_shared_from_this<HeadlessWebView> {
public:
    explicit HeadlessWebView(HeadlessWebView* related);

    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    void loadURL(const std::string& url) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override;
    std::string mainFrameURL() const override { return url_; }
    bool isLoading() const override { return loading_; }
    void setApplicationNameForUserAgent(const std::string& name) override { appName_ = name; }
    std::string applicationNameForUserAgent() const override { return appName_; }
    std::string userAgent() const override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    void addUserScript(const std::string& source) override { userScripts_.push_back(source); }
    void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;

    // The page's and the user's side.
    // A link or script in the page navigates to URL: the delegate decides, then it loads.
    void navigate(const std::string& url, NavigationType type = NavigationType::LinkClicked);
    // The page opens a new window for URL (window.open or a link with a target).
    // Answers the view the delegate gave, after handing it the navigation.
    std::shared_ptr<WebView> requestNewWindow(const std::string& url);
    void requestShow();
    void requestClose();
    // The page posts JSON to the handler NAME; false when none is registered.
    bool postScriptMessage(const std::string& name, const std::string& json);
    // Loads of URLs starting with PREFIX fail (provisionally) with ERROR.
    void failLoads(const std::string& prefix, Error error);
    // Answers evaluateJavaScript(); without one every script answers "null".
    void setJavaScriptResponder(std::function<std::optional<std::string>(const std::string& script)> responder) {
        responder_ = std::move(responder);
    }

    const std::vector<std::string>& loadedURLs() const { return loadedURLs_; }
    const std::string& lastHTML() const { return html_; }
    const std::vector<std::string>& executedScripts() const { return scripts_; }
    const std::vector<std::string>& userScripts() const { return userScripts_; }
    HeadlessWebView* relatedView() const { return related_; }
    WebViewDelegate* delegate() const { return delegate_; }

private:
    void startLoad(const std::string& url, NavigationType type, bool fromCode);

    WebViewDelegate* delegate_ = nullptr;
    HeadlessWebView* related_;
    std::string url_;
    std::string html_;
    std::string appName_;
    bool loading_ = false;
    unsigned loadGeneration_ = 0;
    std::vector<std::string> loadedURLs_;
    std::vector<std::string> scripts_;
    std::vector<std::string> userScripts_;
    std::vector<std::pair<std::string, ScriptMessageHandler>> handlers_;
    std::vector<std::pair<std::string, Error>> failures_;
    std::function<std::optional<std::string>(const std::string&)> responder_;
};

class HeadlessBackend : public Backend {
public:
    // The back end installed with Backend::install(), or null when another runs.
    static HeadlessBackend* installedInstance();

    std::string name() const override { return "headless"; }
    std::shared_ptr<Window> createWindow(const WindowOptions& options) override;
    std::shared_ptr<WebView> createWebView(WebView* related) override;
    int runModalAlert(const Alert& alert) override;
    bool openURL(const std::string& url) override;

    // The windows and web views made so far that are still alive, oldest first.
    std::vector<std::shared_ptr<HeadlessWindow>> windows() const;
    std::vector<std::shared_ptr<HeadlessWebView>> webViews() const;
    // Every URL handed to openURL(), in order.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    // Every alert run application-modal, in order.
    const std::vector<Alert>& modalAlerts() const { return modalAlerts_; }
    // Chooses the answer of runModalAlert(); without one the first button is
    // chosen. An answer that is no button's code counts as a dismissal.
    void setModalAlertResponder(std::function<int(const Alert&)> responder) { modalResponder_ = std::move(responder); }

private:
    std::vector<std::weak_ptr<HeadlessWindow>> windows_;
    std::vector<std::weak_ptr<HeadlessWebView>> webViews_;
    std::vector<std::string> openedURLs_;
    std::vector<Alert> modalAlerts_;
    std::function<int(const Alert&)> modalResponder_;
};

}  // namespace platform::ui::headless
