#include "platform/headless/HeadlessBackend.h"

#include "platform/base/EventLoop.h"

namespace platform::ui::headless {

namespace {
template <class T>
std::vector<std::shared_ptr<T>> alive(const std::vector<std::weak_ptr<T>>& list) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& weak : list)
        if (auto strong = weak.lock()) out.push_back(std::move(strong));
    return out;
}
}  // namespace

HeadlessBackend* HeadlessBackend::installedInstance() {
    return Backend::installed() ? dynamic_cast<HeadlessBackend*>(&Backend::current()) : nullptr;
}

std::shared_ptr<Window> HeadlessBackend::createWindow(const WindowOptions& options) {
    auto window = std::make_shared<HeadlessWindow>(options);
    windows_.push_back(window);
    return window;
}

std::shared_ptr<WebView> HeadlessBackend::createWebView(WebView* related) {
    auto view = std::make_shared<HeadlessWebView>(dynamic_cast<HeadlessWebView*>(related));
    webViews_.push_back(view);
    return view;
}

bool HeadlessBackend::openURL(const std::string& url) {
    openedURLs_.push_back(url);
    return true;
}

std::shared_ptr<ColorView> HeadlessBackend::createColorView() { return remember(std::make_shared<HeadlessColorView>()); }
std::shared_ptr<GradientView> HeadlessBackend::createGradientView() { return remember(std::make_shared<HeadlessGradientView>()); }
std::shared_ptr<SeparatorView> HeadlessBackend::createSeparatorView() { return remember(std::make_shared<HeadlessSeparatorView>()); }
std::shared_ptr<TextField> HeadlessBackend::createTextField() { return remember(std::make_shared<HeadlessTextField>()); }
std::shared_ptr<Button> HeadlessBackend::createButton() { return remember(std::make_shared<HeadlessButton>()); }
std::shared_ptr<CheckBox> HeadlessBackend::createCheckBox() { return remember(std::make_shared<HeadlessCheckBox>()); }
std::shared_ptr<TextArea> HeadlessBackend::createTextArea() { return remember(std::make_shared<HeadlessTextArea>()); }

std::shared_ptr<WindowSheet> HeadlessBackend::createWindowSheet(Window& parent, std::shared_ptr<Window> sheet) {
    auto* headless = dynamic_cast<HeadlessWindow*>(&parent);
    return std::make_shared<HeadlessWindowSheet>(headless ? headless->weak_from_this() : std::weak_ptr<HeadlessWindow>(),
                                                 std::move(sheet));
}

std::vector<std::shared_ptr<HeadlessWindow>> HeadlessBackend::windows() const { return alive(windows_); }
std::vector<std::shared_ptr<HeadlessWebView>> HeadlessBackend::webViews() const { return alive(webViews_); }

std::shared_ptr<Application> HeadlessBackend::createApplication(const std::string& applicationId) {
    auto application = std::make_shared<HeadlessApplication>(applicationId);
    applications_.push_back(application);
    return application;
}

std::vector<std::shared_ptr<HeadlessApplication>> HeadlessBackend::applications() const {
    std::vector<std::shared_ptr<HeadlessApplication>> out;
    for (const auto& weak : applications_)
        if (auto application = weak.lock()) out.push_back(application);
    return out;
}

void HeadlessBackend::setCapsLock(bool on) {
    capsLock_ = on;
    EventLoop::main().post([this, on] {
        if (capsLockObserver_) capsLockObserver_(on);
    });
}

}  // namespace platform::ui::headless

namespace platform::ui::headless {

std::shared_ptr<StatusItem> HeadlessBackend::createStatusItem(const std::string& id) {
    auto item = std::make_shared<HeadlessStatusItem>(id);
    statusItems_.push_back(item);
    return item;
}

std::vector<std::shared_ptr<HeadlessStatusItem>> HeadlessBackend::statusItems() const {
    std::vector<std::shared_ptr<HeadlessStatusItem>> out;
    for (const auto& weak : statusItems_)
        if (auto item = weak.lock()) out.push_back(std::move(item));
    return out;
}

std::shared_ptr<SavePanel> HeadlessBackend::createSavePanel(const SavePanelOptions& options) {
    auto panel = std::make_shared<HeadlessSavePanel>(options);
    savePanels_.push_back(panel);
    return panel;
}

std::vector<std::shared_ptr<HeadlessSavePanel>> HeadlessBackend::savePanels() const { return alive(savePanels_); }

}  // namespace platform::ui::headless
