#include "platform/gtk/GtkBackend.h"

#include <gtk/gtk.h>

#include "platform/base/SystemLog.h"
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
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindow.h"
#include "platform/gtk/GtkWindowSheet.h"
#include "platform/gtk/GtkSavePanel.h"
#include "platform/launch/UriLauncher.h"

namespace platform::ui::gtk {

void GtkBackend::prepareEnvironment() {
    // Without a GPU render node (virtual displays, remote sessions) WebKit's
    // DMA-BUF renderer draws nothing; its shared-memory path still works.
    if (!g_file_test("/dev/dri/renderD128", G_FILE_TEST_EXISTS))
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

std::unique_ptr<GtkBackend> GtkBackend::create() {
    prepareEnvironment();
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::unique_ptr<GtkBackend>(new GtkBackend());
}

std::shared_ptr<Window> GtkBackend::createWindow(const WindowOptions& options) {
    return std::make_shared<GtkUiWindow>(options);
}

std::shared_ptr<WebView> GtkBackend::createWebView(WebView* related) {
    return std::make_shared<GtkWebView>(dynamic_cast<GtkWebView*>(related));
}

int GtkBackend::runModalAlert(const Alert& alert) { return runAlertModal(alert); }

bool GtkBackend::openURL(const std::string& url) {
    Error error;
    if (openURI(url, &error)) return true;
    systemLogf(SystemLogPriority::Warning, "No handler opened a URL: %s", error.message.c_str());
    return false;
}

std::shared_ptr<ColorView> GtkBackend::createColorView() { return std::make_shared<GtkColorView>(); }
std::shared_ptr<GradientView> GtkBackend::createGradientView() { return std::make_shared<GtkGradientView>(); }
std::shared_ptr<SeparatorView> GtkBackend::createSeparatorView() { return std::make_shared<GtkSeparatorView>(); }
std::shared_ptr<TextField> GtkBackend::createTextField() { return std::make_shared<GtkTextField>(); }
std::shared_ptr<Button> GtkBackend::createButton() { return std::make_shared<GtkUiButton>(); }
std::shared_ptr<CheckBox> GtkBackend::createCheckBox() { return std::make_shared<GtkUiCheckBox>(); }
std::shared_ptr<TextArea> GtkBackend::createTextArea() { return std::make_shared<GtkTextArea>(); }

std::shared_ptr<WindowSheet> GtkBackend::createWindowSheet(Window& parent, std::shared_ptr<Window> sheet) {
    return std::make_shared<GtkWindowSheet>(parent, std::move(sheet));
}

std::shared_ptr<StatusItem> GtkBackend::createStatusItem(const std::string& id) {
    return std::make_shared<GtkStatusItem>(id);
}

std::shared_ptr<Application> GtkBackend::createApplication(const std::string& applicationId) {
    return std::make_shared<GtkUiApplication>(applicationId);
}

namespace {
GdkKeymap* keymap() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_keymap_get_for_display(display) : nullptr;
}
}  // namespace

bool GtkBackend::capsLockState() {
    GdkKeymap* map = keymap();
    return map && gdk_keymap_get_caps_lock_state(map);
}

void GtkBackend::setCapsLockObserver(std::function<void(bool on)> observer) {
    capsLockObserver_ = std::move(observer);
    GdkKeymap* map = keymap();
    if (!map || keymapHandler_) return;
    keymapHandler_ = g_signal_connect(map, "state-changed", G_CALLBACK(+[](GdkKeymap* changed, gpointer self) {
        auto* backend = static_cast<GtkBackend*>(self);
        if (backend->capsLockObserver_) backend->capsLockObserver_(gdk_keymap_get_caps_lock_state(changed));
    }), this);
}

GtkBackend::~GtkBackend() {
    if (GdkKeymap* map = keymap(); map && keymapHandler_) g_signal_handler_disconnect(map, keymapHandler_);
}

std::shared_ptr<SavePanel> GtkBackend::createSavePanel(const SavePanelOptions& options) {
    return std::make_shared<GtkSavePanel>(options);
}

}  // namespace platform::ui::gtk
