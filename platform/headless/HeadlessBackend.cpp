/*
 * Makes the headless widgets and keeps only weak references to them, so the code that asked for a
 * widget owns it and the look-ups skip those already gone. Plain views share one list through
 * remember(), while windows, web views, panels, menus and the like have lists of their own. Where
 * a view lies and what of it shows come from tables the test fills, keyed by the view's address.
 * Caps lock and geometry changes reach their observers through the main loop, so a test must run
 * it before it expects a report.
 */
#include "platform/headless/HeadlessBackend.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

namespace {
// Locks each entry in turn and keeps the order in which the objects were made. Expired entries are
// skipped but stay in the list. The result owns its objects, so a test that holds on to the vector
// keeps them alive.
template <class T>
std::vector<std::shared_ptr<T>> alive(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& weak : list)
        if (auto strong = weak.lock()) out.push_back(std::move(strong));
    return out;
}
}  // namespace

HeadlessBackend* HeadlessBackend::installedInstance() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // current() is asked only once installed() has confirmed that there is a back end; the cast
    // then gives null for one of another kind.
    return Backend::installed() ? dynamic_cast<HeadlessBackend*>(&Backend::current()) : nullptr;
}

std::shared_ptr<Window> HeadlessBackend::createWindow(const WindowOptions& options) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto window = std::make_shared<HeadlessWindow>(options);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<WebView> HeadlessBackend::createWebView(WebView* related) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // The cast gives null both for no related view and for one that is not headless, so the new
    // view is then made without a relation.
    auto view = std::make_shared<HeadlessWebView>(dynamic_cast<HeadlessWebView*>(related));
    webViews_.push_back(view);
    return view;
}

bool HeadlessBackend::openURL(const std::string& url) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // The URL is only noted for openedURLs(); nothing is launched, and the answer is success
    // whatever the text.
    openedURLs_.push_back(url);
    return true;
}

std::shared_ptr<ColorView> HeadlessBackend::createColorView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // remember() hands back the pointer it was given after adding a weak entry to views_, so a
    // test finds the view with views<HeadlessColorView>(). The other factories that use it work
    // the same way.
    return remember(std::make_shared<HeadlessColorView>());
}
std::shared_ptr<GradientView> HeadlessBackend::createGradientView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessGradientView>());
}
std::shared_ptr<SeparatorView> HeadlessBackend::createSeparatorView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessSeparatorView>());
}
std::shared_ptr<TextField> HeadlessBackend::createTextField() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessTextField>());
}
std::shared_ptr<Button> HeadlessBackend::createButton() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessButton>());
}
std::shared_ptr<CheckBox> HeadlessBackend::createCheckBox() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessCheckBox>());
}
std::shared_ptr<TextArea> HeadlessBackend::createTextArea() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessTextArea>());
}

std::shared_ptr<WindowSheet> HeadlessBackend::createWindowSheet(Window& parent, std::shared_ptr<Window> sheet) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto* headless = dynamic_cast<HeadlessWindow*>(&parent);
    // The sheet gets a weak reference to its parent and so does not keep that window alive. A
    // parent that is not a HeadlessWindow becomes an empty reference, while the sheet's own window
    // is handed over as a shared pointer.
    return std::make_shared<HeadlessWindowSheet>(
        headless ? headless->weak_from_this() : std::weak_ptr<HeadlessWindow>(), std::move(sheet));
}

std::vector<std::shared_ptr<HeadlessWindow>> HeadlessBackend::windows() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return alive(windows_);
}
std::vector<std::shared_ptr<HeadlessWebView>> HeadlessBackend::webViews() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return alive(webViews_);
}

std::shared_ptr<Application> HeadlessBackend::createApplication(const std::string& applicationId) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // A new application is made on each call, even for an id used before.
    auto application = std::make_shared<HeadlessApplication>(applicationId);
    applications_.push_back(application);
    return application;
}

std::vector<std::shared_ptr<HeadlessApplication>> HeadlessBackend::applications() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    std::vector<std::shared_ptr<HeadlessApplication>> out;
    for (const auto& weak : applications_)
        if (auto application = weak.lock()) out.push_back(application);
    return out;
}

void HeadlessBackend::setCapsLock(bool on) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    capsLock_ = on;
    // capsLockState() answers the new value at once, but the observer hears it later. Each task
    // carries its own value, so on followed by off gives two reports in that order. The observer
    // is looked up when the task runs, so one set in the meantime is the one called.
    EventLoop::main().post([this, on] {
        if (capsLockObserver_) capsLockObserver_(on);
    });
}

}  // namespace platform::ui::headless

namespace platform::ui::headless {

std::shared_ptr<StatusItem> HeadlessBackend::createStatusItem(const std::string& id) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto item = std::make_shared<HeadlessStatusItem>(id);
    statusItems_.push_back(item);
    return item;
}

std::vector<std::shared_ptr<HeadlessStatusItem>> HeadlessBackend::statusItems() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    std::vector<std::shared_ptr<HeadlessStatusItem>> out;
    for (const auto& weak : statusItems_)
        if (auto item = weak.lock()) out.push_back(std::move(item));
    return out;
}

std::shared_ptr<SavePanel> HeadlessBackend::createSavePanel(const SavePanelOptions& options) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto panel = std::make_shared<HeadlessSavePanel>(options);
    savePanels_.push_back(panel);
    return panel;
}

std::vector<std::shared_ptr<HeadlessSavePanel>> HeadlessBackend::savePanels() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return alive(savePanels_);
}

// The music screens' kit.
std::shared_ptr<ListView> HeadlessBackend::createListView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessListView>());
}
std::shared_ptr<ScrollView> HeadlessBackend::createScrollView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessScrollView>());
}
std::shared_ptr<ImageView> HeadlessBackend::createImageView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessImageView>());
}
std::shared_ptr<ProgressIndicator> HeadlessBackend::createProgressIndicator() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessProgressIndicator>());
}
std::shared_ptr<DrawingView> HeadlessBackend::createDrawingView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessDrawingView>());
}
std::shared_ptr<PageSwitcher> HeadlessBackend::createPageSwitcher() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessPageSwitcher>());
}
std::shared_ptr<BoxView> HeadlessBackend::createBoxView() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return remember(std::make_shared<HeadlessBoxView>());
}

std::shared_ptr<PopUpMenu> HeadlessBackend::createPopUpMenu() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto menu = std::make_shared<HeadlessPopUpMenu>();
    // Goes into a list of its own, so menus() finds it and views() does not.
    menus_.push_back(menu);
    return menu;
}

std::shared_ptr<FileChooser> HeadlessBackend::createFileChooser() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto chooser = std::make_shared<HeadlessFileChooser>();
    fileChoosers_.push_back(chooser);
    return chooser;
}

std::shared_ptr<PopoverWindow> HeadlessBackend::createPopoverWindow() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    auto window = std::make_shared<HeadlessPopoverWindow>();
    // Found through popoverWindows(); windows() does not list it.
    popoverWindows_.push_back(window);
    return window;
}

std::vector<std::shared_ptr<HeadlessPopoverWindow>> HeadlessBackend::popoverWindows() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return alive(popoverWindows_);
}

std::optional<Point> HeadlessBackend::screenPointOfView(const View& view, Point point) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    const auto it = screenOrigins_.find(&view);
    if (it == screenOrigins_.end()) return std::nullopt;
    // The point is relative to the view's origin: with an origin of (100, 50), the point (5, 7)
    // gives (105, 57). A view without an origin gives nothing, not a point at zero.
    return Point{it->second.x + point.x, it->second.y + point.y};
}

void HeadlessBackend::setViewInteractive(View& view, bool interactive) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // The set holds only the exceptions, so a view never mentioned here counts as interactive.
    // Repeating a call changes nothing.
    if (interactive)
        inertViews_.erase(&view);
    else
        inertViews_.insert(&view);
}

std::optional<Rect> HeadlessBackend::visibleRectOfView(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    const auto it = visibleRects_.find(&view);
    if (it == visibleRects_.end()) return std::nullopt;
    // Handed back just as the test set it; it is not clipped to the monitors or moved by the
    // view's screen origin.
    return it->second;
}

void HeadlessBackend::setScreenOriginOfView(const View& view, std::optional<Point> origin) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // The address serves only as a key. An empty origin removes the entry, after which the view
    // counts as not shown. Watchers are not told; changeGeometryOfView() does that.
    if (origin)
        screenOrigins_[&view] = *origin;
    else
        screenOrigins_.erase(&view);
}

void HeadlessBackend::setVisibleRectOfView(const View& view, std::optional<Rect> rect) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // Kept apart from the screen origin: a test that needs both must set both, and here too no
    // watcher is told.
    if (rect)
        visibleRects_[&view] = *rect;
    else
        visibleRects_.erase(&view);
}

// Shared state of the geometry watches. The back end holds the only lasting strong reference;
// watches and posted tasks hold weak ones, so they can outlive it. Ids count up from 1 and are not
// used again, so a late task cannot reach a newer watch by mistake.
struct HeadlessBackend::GeometryWatchers {
    std::map<uint64_t, std::pair<const View*, std::function<void()>>> watchers;
    uint64_t next = 0;
};

namespace {
// Stands for one registration: its destruction runs the function that removes the watcher, so the
// caller must keep the object for as long as it wants reports.
class HeadlessGeometryWatch : public ViewGeometryWatch {
public:
    HeadlessGeometryWatch(std::function<void()> end) : end_(std::move(end)) {}
    ~HeadlessGeometryWatch() override { end_(); }

private:
    std::function<void()> end_;
};
}  // namespace

std::unique_ptr<ViewGeometryWatch> HeadlessBackend::watchViewGeometry(const View& view, std::function<void()> changed) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    // Made on the first watch; until then changeGeometryOfView() has nothing to do.
    if (!geometryWatchers_) geometryWatchers_ = std::make_shared<GeometryWatchers>();
    const uint64_t id = ++geometryWatchers_->next;
    geometryWatchers_->watchers[id] = {&view, std::move(changed)};
    // If the back end has gone before the watch, the lock fails and there is no entry left to
    // erase.
    return std::make_unique<HeadlessGeometryWatch>([weak = std::weak_ptr<GeometryWatchers>(geometryWatchers_), id] {
        if (auto watchers = weak.lock()) watchers->watchers.erase(id);
    });
}

void HeadlessBackend::changeGeometryOfView(const View& view) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    if (!geometryWatchers_) return;
    // Posts one task for each watcher of this view, in the order they were added: with ids 1 and 3
    // on this view and 2 on another, tasks go out for 1 and 3. As no callback runs inside this
    // loop, none can change the map while it is being walked.
    for (const auto& [id, watcher] : geometryWatchers_->watchers) {
        if (watcher.first != &view) continue;
        // The id is copied under its own name because C++17 does not let a lambda capture a
        // structured binding directly.
        EventLoop::main().post([weak = std::weak_ptr<GeometryWatchers>(geometryWatchers_), id = id] {
            auto watchers = weak.lock();
            if (!watchers) return;
            // A watch dropped meanwhile hears nothing.
            if (auto it = watchers->watchers.find(id); it != watchers->watchers.end()) {
                // Called through a copy, since the callback may drop its own watch; that erases
                // the map entry and would destroy the function while it runs.
                auto changed = it->second.second;
                changed();
            }
        });
    }
}

std::vector<std::shared_ptr<HeadlessPopUpMenu>> HeadlessBackend::menus() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return alive(menus_);
}
std::vector<std::shared_ptr<HeadlessFileChooser>> HeadlessBackend::fileChoosers() const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
    return alive(fileChoosers_);
}

}  // namespace platform::ui::headless
