/*
 * Makes the GTK 3 widgets behind the toolkit-neutral view interfaces and answers what needs the
 * real widget tree: focus, screen position, visible part, monitors and Caps Lock. create() opens
 * the display before it makes the back end, so the factory methods can build widgets at once. The
 * view queries turn a View into its GtkWidget with widgetOf(), give up quietly when there is none,
 * and convert GTK's pixels with designRect() or designLength(). A geometry watch only tells that
 * something moved, through the event loop; visibleRectOfView() and screenPointOfView() give the
 * new values.
 */
#include "platform/gtk/GtkBackend.h"

#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/base/SystemLog.h"
#include "platform/gtk/GtkAccessibility.h"
#include "platform/gtk/GtkAlert.h"
#include "platform/gtk/GtkButton.h"
#include "platform/gtk/GtkCheckBox.h"
#include "platform/gtk/GtkColorView.h"
#include "platform/gtk/GtkGradientView.h"
#include "platform/gtk/GtkSeparatorView.h"
#include "platform/gtk/GtkStatusItem.h"
#include "platform/gtk/GtkTextArea.h"
#include "platform/gtk/GtkTextField.h"
#include "platform/gtk/GtkApplication.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/gtk/GtkWindowSheet.h"
#include "platform/gtk/GtkSavePanel.h"
#include "platform/gtk/GtkBoxView.h"
#include "platform/gtk/GtkDrawingView.h"
#include "platform/gtk/GtkFileChooser.h"
#include "platform/gtk/GtkImageView.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkPopUpMenu.h"
#include "platform/gtk/GtkPageSwitcher.h"
#include "platform/gtk/GtkPopoverWindow.h"
#include "platform/gtk/GtkProgressIndicator.h"
#include "platform/gtk/GtkScrollView.h"
#include "platform/gtk/GtkStyle.h"
#include "platform/launch/UriLauncher.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::gtk {

// The last argument of g_setenv(), FALSE, keeps a value that the user has already put in the
// environment, so the choice made here is only a default.
void GtkBackend::prepareEnvironment() {
    // Without a GPU render node (virtual displays, remote sessions) WebKit's
    // DMA-BUF renderer draws nothing; its shared-memory path still works.
    if (!g_file_test("/dev/dri/renderD128", G_FILE_TEST_EXISTS)) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

std::unique_ptr<GtkBackend> GtkBackend::create() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    prepareEnvironment();
    // gtk_init_check() reports a display that can't be opened, where gtk_init() would end the
    // program; the caller gets null and can go on without a user interface.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    // The constructor is protected, which std::make_unique can't reach, hence the plain new inside
    // a member.
    return std::unique_ptr<GtkBackend>(new GtkBackend());
}

GtkBackend::GtkBackend() { keepStateSetsOfGoneWidgets(); }

std::shared_ptr<Window> GtkBackend::createWindow(const WindowOptions& options) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkUiWindow>(options);
}

// The related view is left unnamed because it plays no part here. Callers must be ready for null;
// the log line tells why no page appears.
std::shared_ptr<WebView> GtkBackend::createWebView(WebView*) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    systemLogf(SystemLogPriority::Error, "This program's GTK back end has no web engine: no web view made");
    return nullptr;
}

int GtkBackend::runModalAlert(const Alert& alert) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return runAlertModal(alert);
}

// Failure is an ordinary answer here: the launcher's message goes to the log as a warning and the
// caller gets only false.
bool GtkBackend::openURL(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    const auto opened = openURI(url);
    if (opened) return true;
    systemLogf(SystemLogPriority::Warning, "No handler opened a URL: %s", opened.error().message.c_str());
    return false;
}

std::shared_ptr<ColorView> GtkBackend::createColorView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkColorView>();
}
std::shared_ptr<GradientView> GtkBackend::createGradientView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkGradientView>();
}
std::shared_ptr<SeparatorView> GtkBackend::createSeparatorView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkSeparatorView>();
}
std::shared_ptr<TextField> GtkBackend::createTextField() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkTextField>();
}
std::shared_ptr<Button> GtkBackend::createButton() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkUiButton>();
}
std::shared_ptr<CheckBox> GtkBackend::createCheckBox() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkUiCheckBox>();
}
std::shared_ptr<TextArea> GtkBackend::createTextArea() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkTextArea>();
}

std::shared_ptr<WindowSheet> GtkBackend::createWindowSheet(Window& parent, std::shared_ptr<Window> sheet) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkWindowSheet>(parent, std::move(sheet));
}

std::shared_ptr<StatusItem> GtkBackend::createStatusItem(const std::string& id) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkStatusItem>(id);
}

std::shared_ptr<Application> GtkBackend::createApplication(const std::string& applicationId) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkUiApplication>(applicationId);
}

namespace {
// Null when no display is open, so each caller has to check. The keymap belongs to GDK and must
// not be unreferenced.
GdkKeymap* keymap() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_keymap_get_for_display(display) : nullptr;
}
}  // namespace

// Without a keymap the answer is false, the same as for Caps Lock being off.
bool GtkBackend::capsLockState() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    GdkKeymap* map = keymap();
    return map && gdk_keymap_get_caps_lock_state(map);
}

// The signal is connected at most once, however often the observer is replaced, because the
// handler reads capsLockObserver_ anew at each change. An empty observer silences the reports
// without disconnecting. The observer isn't told the present state on registration;
// capsLockState() gives that. Without a keymap the handler id stays 0, so a later call tries
// again.
void GtkBackend::setCapsLockObserver(std::function<void(bool on)> observer) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    capsLockObserver_ = std::move(observer);
    GdkKeymap* map = keymap();
    if (!map || keymapHandler_) return;
    // GDK emits "state-changed" for other modifier states too, such as Num Lock, so the observer
    // may be told the same Caps Lock value several times in a row.
    keymapHandler_ = g_signal_connect(map, "state-changed", G_CALLBACK(+[](GdkKeymap* changed, gpointer self) {
                                          auto* backend = static_cast<GtkBackend*>(self);
                                          if (backend->capsLockObserver_)
                                              backend->capsLockObserver_(gdk_keymap_get_caps_lock_state(changed));
                                      }),
                                      this);
}

// The handler carries a raw pointer to this object and the keymap outlives it, so the connection
// has to go before the members do.
GtkBackend::~GtkBackend() {
    if (GdkKeymap* map = keymap(); map && keymapHandler_) g_signal_handler_disconnect(map, keymapHandler_);
}

std::shared_ptr<SavePanel> GtkBackend::createSavePanel(const SavePanelOptions& options) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkSavePanel>(options);
}

// The music screens' kit.
std::shared_ptr<ListView> GtkBackend::createListView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkListView>();
}
std::shared_ptr<ScrollView> GtkBackend::createScrollView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkScrollView>();
}
std::shared_ptr<ImageView> GtkBackend::createImageView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkImageView>();
}
std::shared_ptr<ProgressIndicator> GtkBackend::createProgressIndicator() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkProgressIndicator>();
}
std::shared_ptr<DrawingView> GtkBackend::createDrawingView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkDrawingView>();
}
std::shared_ptr<PageSwitcher> GtkBackend::createPageSwitcher() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkPageSwitcher>();
}
std::shared_ptr<BoxView> GtkBackend::createBoxView() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkBoxView>();
}
std::shared_ptr<PopUpMenu> GtkBackend::createPopUpMenu() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkPopUpMenu>();
}
std::shared_ptr<FileChooser> GtkBackend::createFileChooser() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkUiFileChooser>();
}

std::shared_ptr<PopoverWindow> GtkBackend::createPopoverWindow() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    return std::make_shared<GtkPopoverWindow>();
}

// The primary monitor comes first and the others keep GDK's order: with monitors A, B and C and B
// as primary, the list grows as [A], [B, A], [B, A, C]. If GDK names no primary, nothing is moved
// to the front. Without a display the list is empty, so the first element can't be read unchecked.
std::vector<Rect> GtkBackend::monitorFrames() {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    std::vector<Rect> frames;
    GdkDisplay* display = gdk_display_get_default();
    const int count = display ? gdk_display_get_n_monitors(display) : 0;
    GdkMonitor* primary = display ? gdk_display_get_primary_monitor(display) : nullptr;
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        const Rect frame = designRect(area.x, area.y, area.width, area.height);
        frames.insert(monitor == primary ? frames.begin() : frames.end(), frame);
    }
    return frames;
}

// A view may consist of several widgets, and each gets the same description. A view that isn't a
// GtkView is passed over. The gtk:: prefix is needed: inside this class the plain name finds this
// member, not the free function that takes a widget.
void GtkBackend::applyAccessibility(View& view, bool checkedChanged) {
    if (const auto* native = dynamic_cast<const GtkView*>(&view))
        for (GtkWidget* widget : native->accessibleWidgets())
            gtk::applyAccessibility(widget, view.accessibility(), checkedChanged);
}

void GtkBackend::setViewInteractive(View& view, bool interactive) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    // GTK passes insensitivity down to the children, so switching off a container's widget
    // switches off what it holds while each child keeps its own setting.
    if (GtkWidget* widget = widgetOf(&view)) gtk_widget_set_sensitive(widget, interactive);
}

namespace {
// WIDGET, or the first shown widget inside it that takes the keyboard focus; null for none.
GtkWidget* firstFocusable(GtkWidget* widget) {
    // A hidden widget rules out its whole subtree, so the focus can't land on something inside a
    // hidden group.
    if (!gtk_widget_get_visible(widget)) return nullptr;
    // A scroller takes the focus only when nothing it shows does (a list's rows do).
    const bool scroller = GTK_IS_SCROLLED_WINDOW(widget);
    if (gtk_widget_get_can_focus(widget) && !scroller) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    // gtk_container_get_children() gives a new list that the caller frees; the widgets in it
    // remain the container's.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    GtkWidget* found = nullptr;
    // The search goes depth first in child order and stops at the first hit. For a scroller around
    // a box with a label and then an entry, the label yields null, the entry is returned, and the
    // scroller isn't considered.
    for (GList* it = children; it && !found; it = it->next) found = firstFocusable(GTK_WIDGET(it->data));
    g_list_free(children);
    if (!found && scroller && gtk_widget_get_can_focus(widget)) return widget;
    return found;
}
}  // namespace

void GtkBackend::focusView(View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    GtkWidget* widget = widgetOf(&view);
    // When nothing inside the view can take the focus, it stays where it was.
    if (GtkWidget* target = widget ? firstFocusable(widget) : nullptr) gtk_widget_grab_focus(target);
}

bool GtkBackend::isKeyboardFocusShownIn(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    GtkWidget* widget = widgetOf(&view);
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    // gtk_widget_get_toplevel() returns the topmost widget even when that isn't a window, as for a
    // view not yet placed in one, so the type has to be checked before the cast. GTK turns
    // focus-visible on when the user works by keyboard; without it no focus mark is drawn and the
    // answer is false.
    if (!top || !GTK_IS_WINDOW(top) || !gtk_window_get_focus_visible(GTK_WINDOW(top))) return false;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    // gtk_widget_is_ancestor() doesn't count a widget as its own ancestor, so a view whose own
    // widget has the focus needs the separate comparison.
    return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

// Adds up the window's origin on the screen, the view's place in the window and the point in the
// view. With the origin at (100, 50), the view at (20, 30) and the point (5, 5), the result is
// (125, 85) if pixels and design units are equal. Only the first two are in pixels; the point is
// already in design units and is added after the conversion.
std::optional<Point> GtkBackend::screenPointOfView(const View& view, Point point) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    GtkWidget* widget = widgetOf(&view);
    GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
    // An unmapped widget isn't on the screen, and a top level without a GDK window has no origin
    // to ask for, so neither has an answer.
    if (!top || !gtk_widget_get_mapped(widget) || !gtk_widget_get_window(top)) return std::nullopt;
    int x = 0, y = 0, ox = 0, oy = 0;
    if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return std::nullopt;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return Point{designLength(ox + x) + point.x, designLength(oy + y) + point.y};
}

namespace {
// The view's own allocation, and the allocations and scroll adjustments of
// what holds it.
class GtkGeometryWatch : public ViewGeometryWatch {
public:
    // The state must exist before the first connect(), which hands its address to GTK. The holders
    // are walked once, here: a view that is moved to another parent afterwards needs a new watch
    // to follow its new holders.
    GtkGeometryWatch(GtkWidget* widget, std::function<void()> changed) : state_(std::make_shared<State>()) {
        state_->changed = std::move(changed);
        connect(G_OBJECT(widget), "size-allocate");
        for (GtkWidget* holder = gtk_widget_get_parent(widget); holder; holder = gtk_widget_get_parent(holder)) {
            // A holder that grows or shrinks may show more or less of the
            // view while the view's own allocation stays as it was (a
            // window growing to its enlarged content).
            connect(G_OBJECT(holder), "size-allocate");
            // Scrolling moves the content without necessarily changing a holder's allocation, so
            // the adjustments are watched as well. They belong to the scrollable holder, such as a
            // viewport, and either may be null.
            if (!GTK_IS_SCROLLABLE(holder)) continue;
            for (GtkAdjustment* adjustment : {gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(holder)),
                                              gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(holder))})
                if (adjustment) connect(G_OBJECT(adjustment), "value-changed");
        }
    }
    // The handlers carry a raw pointer to the state, so they're disconnected here, before state_
    // is released. The reference taken in connect() keeps each object valid for the check even if
    // its widget was destroyed in the meantime.
    ~GtkGeometryWatch() override {
        for (const auto& [object, handler] : handlers_) {
            // A destroyed widget has dropped its handlers already.
            if (g_signal_handler_is_connected(object, handler)) g_signal_handler_disconnect(object, handler);
            g_object_unref(object);
        }
    }

private:
    // Kept apart from the watch so that a posted call can hold it weakly: once the watch is gone,
    // the call finds nothing and ends.
    struct State : std::enable_shared_from_this<State> {
        std::function<void()> changed;
        bool pending = false;
    };

    void connect(GObject* object, const char* signal) {
        g_object_ref(object);  // held while watched: the watch may outlive the widget
        // The swapped connection passes the state as the first argument. That lets one onChange()
        // serve both signals, although "size-allocate" brings an extra argument and
        // "value-changed" doesn't.
        handlers_.emplace_back(
            object, g_signal_connect_swapped(object, signal, G_CALLBACK(&GtkGeometryWatch::onChange), state_.get()));
    }

    // Changes within one pass are told once, on the next.
    static void onChange(State* state) {
        // While a report is waiting, further signals add nothing: a window resize that reallocates
        // the view and three holders posts one call, not four.
        if (state->pending) return;
        state->pending = true;
        EventLoop::main().post([weak = state->weak_from_this()] {
            auto state = weak.lock();
            if (!state) return;
            // Cleared before the callback runs, so that a change which the callback itself causes
            // is reported by a new post and isn't swallowed.
            state->pending = false;
            const auto keep = state;  // the owner may drop the watch inside
            state->changed();
        });
    }

    std::shared_ptr<State> state_;
    std::vector<std::pair<GObject*, gulong>> handlers_;
};
}  // namespace

std::unique_ptr<ViewGeometryWatch> GtkBackend::watchViewGeometry(const View& view, std::function<void()> changed) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    GtkWidget* widget = widgetOf(&view);
    // The caller gets a watch that reports nothing instead of null, so it needn't tell this case
    // apart.
    if (!widget || !changed) return std::make_unique<ViewGeometryWatch>();
    return std::make_unique<GtkGeometryWatch>(widget, std::move(changed));
}

// Distinguishes two kinds of nothing: no value when the view isn't mapped or can't be related to a
// holder, and an empty Rect when it is mapped but cut away entirely. The result is in the view's
// own coordinates.
std::optional<Rect> GtkBackend::visibleRectOfView(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("GtkBackend");
    GtkWidget* widget = widgetOf(&view);
    if (!widget || !gtk_widget_get_mapped(widget)) return std::nullopt;
    // The view's bounds cut by each holder's allocation on the way up.
    GdkRectangle visible{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    for (GtkWidget* holder = gtk_widget_get_parent(widget); holder; holder = gtk_widget_get_parent(holder)) {
        int x = 0, y = 0;
        // The holder's origin is expressed in the view's coordinates, where scrolled content gives
        // positive offsets. For a view 100 by 300 in a viewport 100 by 120 scrolled down by 50,
        // the origin is (0, 50) and the visible part becomes (0, 50, 100, 120).
        if (!gtk_widget_translate_coordinates(holder, widget, 0, 0, &x, &y)) return std::nullopt;
        const GdkRectangle bounds{x, y, gtk_widget_get_allocated_width(holder),
                                  gtk_widget_get_allocated_height(holder)};
        // GDK allows the destination to be one of the sources, so the rectangle shrinks in place
        // from holder to holder.
        if (!gdk_rectangle_intersect(&visible, &bounds, &visible)) return Rect{};
    }
    return designRect(visible.x, visible.y, visible.width, visible.height);
}

}  // namespace platform::ui::gtk
