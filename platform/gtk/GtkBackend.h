#pragma once
// The GTK 3 back end: the factory of the GTK widgets (GtkUiWindow,
// GtkListView, …: one file pair each, see Gtk<Name>.h). It holds no widget's
// behaviour.
//
// Guarantees:
// - It makes no web views (createWebView() answers null) and links no web
//   engine, so a program that shows no pages (the menu-bar program) loads
//   none; GtkWebBackend (GtkWebBackend.h) is this back end with web views.
// - Everything it makes runs on the GLib main context that EventLoop::main()
//   drives (the GTK main loop); main thread only.
// - create() answers null when there is no display.
// - Only this back end and its own tests see GTK types; the native accessors
//   of its widgets are for tests that act on the real widgets.

#include <memory>
#include <string>

#include "platform/ui/Backend.h"

namespace platform::ui::gtk {

class GtkBackend : public Backend {
public:
    // Opens the display; null when there is none (no DISPLAY, or it refused).
    static std::unique_ptr<GtkBackend> create();
    ~GtkBackend() override;

    std::string name() const override { return "gtk"; }
    std::shared_ptr<Window> createWindow(const WindowOptions& options) override;
    // Null: see GtkWebBackend.
    std::shared_ptr<WebView> createWebView(WebView* related) override;
    int runModalAlert(const Alert& alert) override;
    // Through the desktop's default handler for the URL's scheme (GIO).
    bool openURL(const std::string& url) override;
    std::shared_ptr<ColorView> createColorView() override;
    std::shared_ptr<GradientView> createGradientView() override;
    std::shared_ptr<SeparatorView> createSeparatorView() override;
    std::shared_ptr<TextField> createTextField() override;
    std::shared_ptr<Button> createButton() override;
    std::shared_ptr<CheckBox> createCheckBox() override;
    std::shared_ptr<TextArea> createTextArea() override;
    std::shared_ptr<WindowSheet> createWindowSheet(Window& parent, std::shared_ptr<Window> sheet) override;
    std::shared_ptr<Application> createApplication(const std::string& applicationId) override;
    std::shared_ptr<StatusItem> createStatusItem(const std::string& id) override;
    std::shared_ptr<SavePanel> createSavePanel(const SavePanelOptions& options) override;
    bool capsLockState() override;
    void setCapsLockObserver(std::function<void(bool on)> observer) override;

    std::shared_ptr<ListView> createListView() override;
    std::shared_ptr<ScrollView> createScrollView() override;
    std::shared_ptr<ImageView> createImageView() override;
    std::shared_ptr<ProgressIndicator> createProgressIndicator() override;
    std::shared_ptr<DrawingView> createDrawingView() override;
    std::shared_ptr<PageSwitcher> createPageSwitcher() override;
    std::shared_ptr<BoxView> createBoxView() override;
    std::shared_ptr<PopUpMenu> createPopUpMenu() override;
    std::shared_ptr<FileChooser> createFileChooser() override;
    std::shared_ptr<PopoverWindow> createPopoverWindow() override;
    std::vector<Rect> monitorFrames() override;
    std::optional<Point> screenPointOfView(const View& view, Point point) override;
    std::optional<Rect> visibleRectOfView(const View& view) override;
    std::unique_ptr<ViewGeometryWatch> watchViewGeometry(const View& view, std::function<void()> changed) override;
    void setViewInteractive(View& view, bool interactive) override;
    void focusView(View& view) override;
    bool isKeyboardFocusShownIn(const View& view) override;

protected:
    GtkBackend();
    // Settings the toolkit reads at start; create() calls it before opening the display.
    static void prepareEnvironment();

private:
    std::function<void(bool)> capsLockObserver_;
    unsigned long keymapHandler_ = 0;

protected:
    void applyAccessibility(View& view, bool checkedChanged) override;
};

}  // namespace platform::ui::gtk
