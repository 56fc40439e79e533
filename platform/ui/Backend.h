#pragma once
// The factory of every UI object. A program installs one back end at start
// (the GTK one for people, the headless one in tests) before it makes any UI
// object; code above asks Backend::current() and never knows which runs.
//
// Objects a back end makes belong to it: they are used on the main thread only
// and must not outlive the back end.
//
// Each kind of UI object has its interface in platform/ui/<Name>.h and its
// two back ends in platform/gtk/Gtk<Name> and platform/headless/Headless<Name>;
// a back end only makes them. Later widgets (menus, status item, tables,
// panels, pop-overs) join as further create…() operations here.

#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "platform/ui/Alert.h"
#include "platform/ui/Button.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/ColorView.h"
#include "platform/ui/GradientView.h"
#include "platform/ui/SeparatorView.h"
#include "platform/ui/StatusItem.h"
#include "platform/ui/TextArea.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Application.h"
#include <functional>
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowSheet.h"
#include "platform/ui/SavePanel.h"
// The music screens' kit.
#include "platform/ui/BoxView.h"
#include "platform/ui/DrawingView.h"
#include "platform/ui/FileChooser.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ListView.h"
#include "platform/ui/PopUpMenu.h"
#include "platform/ui/PageSwitcher.h"
#include "platform/ui/PopoverWindow.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/ScrollView.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui {

class Backend {
public:
    virtual ~Backend() = default;

    // Makes BACKEND the process's back end, replacing (and destroying) any
    // earlier one. Main thread, before any UI object is made.
    static void install(std::unique_ptr<Backend> backend);
    // The installed back end; installed() is false before install().
    static Backend& current();
    static bool installed();

    virtual std::string name() const = 0;

    virtual std::shared_ptr<Window> createWindow(const WindowOptions& options) = 0;
    // RELATED, when given, is the view whose page asked for the new one (see
    // WebViewDelegate::webViewCreateWebViewWithRequest).
    virtual std::shared_ptr<WebView> createWebView(WebView* related = nullptr) = 0;

    // Shows ALERT application-modal and answers the chosen button's return
    // code; the main loop keeps running meanwhile. An application that
    // terminates dismisses it (see Application::terminate()).
    virtual int runModalAlert(const Alert& alert) = 0;

    // Hands URL to the user's default handler for it (the default browser for
    // web addresses); false when nothing took it. Callers check the scheme.
    virtual bool openURL(const std::string& url) = 0;

    // The shared views the desktop layer's screens are built from.
    virtual std::shared_ptr<ColorView> createColorView() = 0;
    virtual std::shared_ptr<GradientView> createGradientView() = 0;
    virtual std::shared_ptr<SeparatorView> createSeparatorView() = 0;
    virtual std::shared_ptr<TextField> createTextField() = 0;
    virtual std::shared_ptr<Button> createButton() = 0;
    virtual std::shared_ptr<CheckBox> createCheckBox() = 0;
    virtual std::shared_ptr<TextArea> createTextArea() = 0;
    // SHEET shown as a sheet of PARENT once begun (both made by this back end).
    virtual std::shared_ptr<WindowSheet> createWindowSheet(Window& parent, std::shared_ptr<Window> sheet) = 0;
    // The desktop application APPLICATION_ID (a reverse-DNS name), one per process.
    virtual std::shared_ptr<Application> createApplication(const std::string& applicationId) = 0;
    // The keyboard's caps-lock state now; OBSERVER (replacing any earlier
    // one, null for none) hears each change on the main loop.
    virtual bool capsLockState() { return false; }
    virtual void setCapsLockObserver(std::function<void(bool on)> /*observer*/) {}
    // A new status item in the panel; ID names it to the panel (one per program).
    virtual std::shared_ptr<StatusItem> createStatusItem(const std::string& id) = 0;
    // A save panel with OPTIONS, not yet shown (SavePanel::begin()).
    virtual std::shared_ptr<SavePanel> createSavePanel(const SavePanelOptions& options) = 0;

    // The kit of the music screens: lists, scroll, image, progress, menu,
    // drawing and page-switching views, boxes, the file chooser and the
    // pop-over window with what placing it needs.
    virtual std::shared_ptr<ListView> createListView() = 0;
    virtual std::shared_ptr<ScrollView> createScrollView() = 0;
    virtual std::shared_ptr<ImageView> createImageView() = 0;
    virtual std::shared_ptr<ProgressIndicator> createProgressIndicator() = 0;
    virtual std::shared_ptr<DrawingView> createDrawingView() = 0;
    virtual std::shared_ptr<PageSwitcher> createPageSwitcher() = 0;
    virtual std::shared_ptr<BoxView> createBoxView() = 0;
    virtual std::shared_ptr<PopUpMenu> createPopUpMenu() = 0;
    virtual std::shared_ptr<FileChooser> createFileChooser() = 0;
    virtual std::shared_ptr<PopoverWindow> createPopoverWindow() = 0;
    // The monitors' frames in screen coordinates (origin at the top left), the primary first.
    // Screen coordinates, as every length the back ends take and answer,
    // are the design's: where the desktop shows text larger (GTK: its
    // resolution over 96), each is that many pixels.
    virtual std::vector<Rect> monitorFrames() = 0;
    // POINT of VIEW (in the view's coordinates) on the screen; none while the view is not shown.
    virtual std::optional<Point> screenPointOfView(const View& view, Point point) = 0;
    // Tells a screen reader what VIEW is (platform/ui/Accessibility.h); the
    // view keeps it.
    void setAccessibility(View& view, Accessibility accessibility) {
        VELMORA_ASSERT_MAIN_THREAD("Backend");
        const bool checkedChanged = view.accessibility_.checked != accessibility.checked;
        view.accessibility_ = std::move(accessibility);
        applyAccessibility(view, checkedChanged);
    }
    // The part of VIEW that its window shows now (not scrolled away or cut by
    // what holds it), in the view's coordinates; none while it is not shown.
    virtual std::optional<Rect> visibleRectOfView(const View& view) = 0;
    // Calls CHANGED on a later pass of the main loop whenever VIEW is laid out
    // anew or something that holds it scrolls, until the answered watch is
    // dropped (changes close together may be told once).
    virtual std::unique_ptr<ViewGeometryWatch> watchViewGeometry(const View& view, std::function<void()> changed) = 0;
    // Whether VIEW and everything in it take clicks, keys and the keyboard
    // focus (all views do at first). A view that does not is passed over by
    // Tab and loses the focus it held; it stays shown.
    virtual void setViewInteractive(View& view, bool interactive) = 0;
    // Gives the keyboard focus of VIEW's window to VIEW, or to the first
    // control in it that takes keys (an editable field's editor); nothing
    // when none does. The keys typed next go there.
    virtual void focusView(View& view) = 0;
    // Whether the keyboard focus of VIEW's window is on VIEW or inside it and
    // the window shows where it is (the person moves by keys there, not by
    // the mouse alone).
    virtual bool isKeyboardFocusShownIn(const View& view) = 0;

protected:
    // Hands VIEW's accessibility to the toolkit (nothing for a back end
    // whose views keep it as plain state).
    virtual void applyAccessibility(View& /*view*/, bool /*checkedChanged*/) {}
};

}  // namespace platform::ui
