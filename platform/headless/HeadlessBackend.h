#pragma once
// A UI back end without a screen, for tests. It makes the headless widgets
// (HeadlessWindow, HeadlessWebView, …: one file pair each) and remembers
// what it made, so that a test can find the windows and views the code under
// test made and act on them as the user. It holds no widget's behaviour.
// It has more than 40 methods because it implements every factory and query
// of Backend, one override each, and a look-up per kind of widget it made.
//
// Everything happens on the main loop: a test runs EventLoop::main().drain()
// (or runUntil) to let posted work happen.

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessAlert.h"
#include "platform/headless/HeadlessButton.h"
#include "platform/headless/HeadlessCheckBox.h"
#include "platform/headless/HeadlessColorView.h"
#include "platform/headless/HeadlessGradientView.h"
#include "platform/headless/HeadlessSeparatorView.h"
#include "platform/headless/HeadlessStatusItem.h"
#include "platform/headless/HeadlessTextArea.h"
#include "platform/headless/HeadlessTextField.h"
#include "platform/headless/HeadlessApplication.h"
#include "platform/headless/HeadlessWebView.h"
#include "platform/headless/HeadlessWindow.h"
#include "platform/headless/HeadlessWindowSheet.h"
#include "platform/headless/HeadlessSavePanel.h"
#include "platform/headless/HeadlessBoxView.h"
#include "platform/headless/HeadlessDrawingView.h"
#include "platform/headless/HeadlessFileChooser.h"
#include "platform/headless/HeadlessImageView.h"
#include "platform/headless/HeadlessListView.h"
#include "platform/headless/HeadlessPopUpMenu.h"
#include "platform/headless/HeadlessPageSwitcher.h"
#include "platform/headless/HeadlessPopoverWindow.h"
#include "platform/headless/HeadlessProgressIndicator.h"
#include "platform/headless/HeadlessScrollView.h"
#include "platform/ui/Backend.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

class HeadlessBackend : public Backend {
public:
    // The back end installed with Backend::install(), or null when another runs.
    static HeadlessBackend* installedInstance();

    std::string name() const override { return "headless"; }
    std::shared_ptr<Window> createWindow(const WindowOptions& options) override;
    std::shared_ptr<WebView> createWebView(WebView* related) override;
    int runModalAlert(const Alert& alert) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        return alerts_.runModal(alert);
    }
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
    bool capsLockState() override { return capsLock_; }
    void setCapsLockObserver(std::function<void(bool on)> observer) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        capsLockObserver_ = std::move(observer);
    }
    // The user presses caps lock: the observer hears the new state on a later pass.
    void setCapsLock(bool on);
    std::shared_ptr<StatusItem> createStatusItem(const std::string& id) override;
    // The status items made so far that are still alive, oldest first.
    std::vector<std::shared_ptr<HeadlessStatusItem>> statusItems() const;
    // The applications made so far that are still alive.
    std::vector<std::shared_ptr<HeadlessApplication>> applications() const;
    std::shared_ptr<SavePanel> createSavePanel(const SavePanelOptions& options) override;
    // The save panels made so far that are still alive, oldest first.
    std::vector<std::shared_ptr<HeadlessSavePanel>> savePanels() const;

    // The kit of the music screens; views() finds what these made.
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
    std::vector<std::shared_ptr<HeadlessPopoverWindow>> popoverWindows() const;
    // One 1280×1024 monitor at first.
    std::vector<Rect> monitorFrames() override { return monitors_; }
    void setMonitorFrames(std::vector<Rect> monitors) {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        monitors_ = std::move(monitors);
    }
    // A view's place on the screen and what of it shows are what the test
    // sets (none at first: the view is not shown).
    std::optional<Point> screenPointOfView(const View& view, Point point) override;
    std::optional<Rect> visibleRectOfView(const View& view) override;
    void setScreenOriginOfView(const View& view, std::optional<Point> origin);
    void setVisibleRectOfView(const View& view, std::optional<Rect> rect);
    std::unique_ptr<ViewGeometryWatch> watchViewGeometry(const View& view, std::function<void()> changed) override;
    void setViewInteractive(View& view, bool interactive) override;
    bool isViewInteractive(const View& view) const {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        return !inertViews_.count(&view);
    }
    void focusView(View& view) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        focusedView_ = &view;
    }
    // Only the view last given the focus through focusView() counts as holding it.
    bool isKeyboardFocusShownIn(const View& view) override { return focusedView_ == &view; }
    // The view last given the focus through focusView() (null for none).
    const View* focusedView() const { return focusedView_; }
    // The view is laid out anew or scrolled: its watchers hear it on a later pass.
    void changeGeometryOfView(const View& view);
    // The menus and file choosers made so far that are still alive, oldest first.
    std::vector<std::shared_ptr<HeadlessPopUpMenu>> menus() const;
    std::vector<std::shared_ptr<HeadlessFileChooser>> fileChoosers() const;

    // The windows and web views made so far that are still alive, oldest first.
    std::vector<std::shared_ptr<HeadlessWindow>> windows() const;
    std::vector<std::shared_ptr<HeadlessWebView>> webViews() const;
    // The shared views made so far of kind T (HeadlessButton, …) that are still alive, oldest first.
    template <class T>
    std::vector<std::shared_ptr<T>> views() const {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        std::vector<std::shared_ptr<T>> out;
        for (const auto& weak : views_)
            if (auto view = std::dynamic_pointer_cast<T>(weak.lock())) out.push_back(std::move(view));
        return out;
    }
    // Every URL handed to openURL(), in order.
    const std::vector<std::string>& openedURLs() const { return openedURLs_; }
    // Every alert run application-modal, in order.
    const std::vector<Alert>& modalAlerts() const { return alerts_.alerts(); }
    // Chooses the answer of runModalAlert(); without one the first button is
    // chosen. An answer that is no button's code counts as a dismissal.
    void setModalAlertResponder(std::function<int(const Alert&)> responder) {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessBackend");
        alerts_.setResponder(std::move(responder));
    }

private:
    template <class T>
    std::shared_ptr<T> remember(std::shared_ptr<T> view) {
        views_.push_back(view);
        return view;
    }

    std::vector<std::weak_ptr<HeadlessWindow>> windows_;
    std::vector<std::weak_ptr<HeadlessWebView>> webViews_;
    std::vector<std::weak_ptr<View>> views_;
    std::vector<std::string> openedURLs_;
    std::vector<std::weak_ptr<HeadlessApplication>> applications_;
    std::vector<std::weak_ptr<HeadlessStatusItem>> statusItems_;
    std::vector<std::weak_ptr<HeadlessSavePanel>> savePanels_;
    std::vector<std::weak_ptr<HeadlessPopUpMenu>> menus_;
    std::vector<std::weak_ptr<HeadlessFileChooser>> fileChoosers_;
    std::vector<std::weak_ptr<HeadlessPopoverWindow>> popoverWindows_;
    std::vector<Rect> monitors_{{0, 0, 1280, 1024}};
    std::map<const View*, Point> screenOrigins_;
    std::map<const View*, Rect> visibleRects_;
    std::set<const View*> inertViews_;
    const View* focusedView_ = nullptr;
    struct GeometryWatchers;
    std::shared_ptr<GeometryWatchers> geometryWatchers_;
    bool capsLock_ = false;
    std::function<void(bool)> capsLockObserver_;
    HeadlessAlertRunner alerts_;
};

}  // namespace platform::ui::headless
