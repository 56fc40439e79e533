#pragma once
// The GTK 3 + WebKitGTK 4.1 back end. Windows are GtkWindows, sheets are
// modal message dialogs attached to their window, web views are WebKitWebViews.
// It runs on the GLib main context that EventLoop::main() drives.
//
// Only this back end and its own tests see GTK types; the native accessors
// below are for tests that act on the real widgets.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/SheetQueue.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GtkDialog GtkDialog;

namespace platform::ui::gtk {

// What every GTK-made view gives its window.
class NativeView {
public:
    virtual ~NativeView() = default;
    virtual GtkWidget* widget() const = 0;
};

class GtkUiWindow : public Window, public std::enable_shared_from_this<GtkUiWindow> {
public:
    explicit GtkUiWindow(const WindowOptions& options);
    ~GtkUiWindow() override;

    void setDelegate(WindowDelegate* delegate) override { delegate_ = delegate; }
    void setTitle(const std::string& title) override;
    std::string title() const override;
    void setFrame(const Rect& frame) override;
    Rect frame() const override;
    void setContentView(std::shared_ptr<View> content) override;
    std::shared_ptr<View> contentView() const override { return content_; }
    void makeKeyAndOrderFront() override;
    bool isVisible() const override;
    void performClose() override;
    void close() override;
    bool isClosed() const override { return closed_; }
    void beginSheet(const Alert& alert, SheetCompletion completion) override;
    bool hasSheet() const override { return !sheets_.empty(); }

    GtkWindow* nativeWindow() const { return window_; }
    // The dialog of the showing sheet, or null.
    GtkDialog* nativeSheet() const { return dialog_; }

private:
    void showNextSheet();
    void sheetResponded(int response);
    static int onDeleteEvent(GtkWidget*, void*, void* self);
    static void onDialogResponse(GtkDialog*, int response, void* self);

    GtkWindow* window_;
    WindowDelegate* delegate_ = nullptr;
    std::shared_ptr<View> content_;
    bool closed_ = false;
    SheetQueue sheets_;
    GtkDialog* dialog_ = nullptr;
};

class GtkWebView : public WebView, public NativeView {
public:
    explicit GtkWebView(GtkWebView* related);
    ~GtkWebView() override;

    void setDelegate(WebViewDelegate* delegate) override { delegate_ = delegate; }
    void loadURL(const std::string& url) override;
    void loadHTMLString(const std::string& html, const std::string& baseURL) override;
    void stopLoading() override;
    std::string mainFrameURL() const override;
    bool isLoading() const override;
    void setApplicationNameForUserAgent(const std::string& name) override;
    std::string applicationNameForUserAgent() const override { return appName_; }
    std::string userAgent() const override;
    void evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) override;
    void addUserScript(const std::string& source) override;
    void addScriptMessageHandler(const std::string& name, ScriptMessageHandler handler) override;

    GtkWidget* widget() const override;
    WebKitWebView* nativeWebView() const { return view_; }

private:
    struct Handler;
    static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
    static void onLoadChanged(WebKitWebView*, int event, void* self);
    static int onLoadFailed(WebKitWebView*, int event, const char* uri, void* error, void* self);
    static GtkWidget* onCreate(WebKitWebView*, void* action, void* self);
    static void onReadyToShow(WebKitWebView*, void* self);
    static void onClose(WebKitWebView*, void* self);
    static void onScriptMessage(WebKitUserContentManager*, void* result, void* handler);

    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    WebViewDelegate* delegate_ = nullptr;
    std::string baseUserAgent_;
    std::string appName_;
    bool failed_ = false;
    std::vector<std::unique_ptr<Handler>> handlers_;
};

class GtkBackend : public Backend {
public:
    // Opens the display; null when there is none (no DISPLAY, or it refused).
    static std::unique_ptr<GtkBackend> create();

    std::string name() const override { return "gtk"; }
    std::shared_ptr<Window> createWindow(const WindowOptions& options) override;
    std::shared_ptr<WebView> createWebView(WebView* related) override;
    int runModalAlert(const Alert& alert) override;
    bool openURL(const std::string& url) override;

protected:
    GtkBackend() = default;
    // Settings the toolkit reads at start; create() calls it before opening the display.
    static void prepareEnvironment();
};

// A message dialog for ALERT with one button per return code (1000, 1001, …).
GtkDialog* makeAlertDialog(GtkWindow* parent, const Alert& alert);

}  // namespace platform::ui::gtk
