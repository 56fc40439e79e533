/*
 * Passes a GtkApplication's life-cycle signals to a delegate and turns menu descriptions into
 * actions and a menu bar. run() blocks in the GLib loop, during which startup, then activate or
 * open, and at the end shutdown arrive; the first activate or open completes the launch.
 * terminate() and chosen menu items post their work to EventLoop::main() instead of doing it
 * within the call.
 */
#include "platform/gtk/GtkApplication.h"

#include <gtk/gtk.h>

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/gtk/GtkAlert.h"

namespace platform::ui::gtk {

GtkUiApplication::GtkUiApplication(std::string applicationId) : id_(std::move(applicationId)) {
    app_ = gtk_application_new(id_.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_, "startup", G_CALLBACK(&GtkUiApplication::onStartup), this);
    g_signal_connect(app_, "activate", G_CALLBACK(&GtkUiApplication::onActivate), this);
    g_signal_connect(app_, "open", G_CALLBACK(&GtkUiApplication::onOpen), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(&GtkUiApplication::onShutdown), this);
}

GtkUiApplication::~GtkUiApplication() {
    // The application object can outlive this one, as a task posted by terminate() holds a
    // reference; still connected, a late signal would be handed a dangling pointer.
    g_signal_handlers_disconnect_by_data(app_, this);
    g_object_unref(app_);
}

int GtkUiApplication::run(const std::vector<std::string>& arguments) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiApplication");
    std::vector<char*> argv;
    std::string program = g_get_prgname() ? g_get_prgname() : id_;
    // argv points into program and copies, so both must stay alive and unmodified here until the
    // run returns. The closing null is not counted: two arguments make four entries and an argc of
    // 3.
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    setModalAlertsEnded(false);
    const int status = g_application_run(G_APPLICATION(app_), static_cast<int>(argv.size() - 1), argv.data());
    // terminate() leaves alerts ended; they stay so through the shutdown signal, which is sent
    // inside the run, and can show again from here.
    setModalAlertsEnded(false);
    return status;
}

void GtkUiApplication::terminate() {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiApplication");
    GApplication* app = G_APPLICATION(app_);
    // Keeps the application alive until the posted task has run, even if this object is destroyed
    // first.
    g_object_ref(app);
    EventLoop::main().post([app] {
        // An open alert runs a loop of its own inside this one: it must end
        // first, or the run would go on until someone answers it.
        setModalAlertsEnded(true);
        g_application_quit(app);
        g_object_unref(app);
    });
}

void GtkUiApplication::hold() {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiApplication");
    g_application_hold(G_APPLICATION(app_));
}
void GtkUiApplication::release() {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiApplication");
    g_application_release(G_APPLICATION(app_));
}

namespace {

struct ItemAction {
    std::function<void()> action;
};

void runItem(GSimpleAction*, GVariant*, gpointer data) {
    auto action = static_cast<ItemAction*>(data)->action;  // a copy: the menu may be replaced inside
    if (action) EventLoop::main().post(action);
}

void freeItem(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

}  // namespace

void GtkUiApplication::setMainMenu(const std::vector<Menu>& menus) {
    VELMORA_ASSERT_MAIN_THREAD("GtkUiApplication");
    menus_ = menus;
    // Actions of the previous menu go; each item gets one action of its own.
    for (int i = 0; i < actionCount_; ++i)
        g_action_map_remove_action(G_ACTION_MAP(app_), ("menu-item-" + std::to_string(i)).c_str());
    // Names start at menu-item-0 again. Without the removal above, a shorter new menu would leave
    // the old menu's surplus actions behind.
    actionCount_ = 0;
    GMenu* bar = g_menu_new();
    // A std::function, so that the lambda can call itself for submenus. The caller owns the menu
    // it returns and drops that reference once the parent menu holds its own.
    std::function<GMenu*(const std::vector<MenuItem>&)> build = [&](const std::vector<MenuItem>& items) {
        GMenu* menu = g_menu_new();
        for (const auto& item : items) {
            if (!item.submenu.empty()) {
                GMenu* sub = build(item.submenu);
                g_menu_append_submenu(menu, item.title.c_str(), G_MENU_MODEL(sub));
                g_object_unref(sub);
                continue;
            }
            // Submenu headings take no number: Open, a submenu of A and B, then Quit use 0, 1, 2
            // and 3.
            const std::string name = "menu-item-" + std::to_string(actionCount_++);
            GSimpleAction* action =
                item.checked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(TRUE))
                             : g_simple_action_new(name.c_str(), nullptr);
            g_simple_action_set_enabled(action, item.enabled);
            // The signal's closure owns the ItemAction, and freeItem deletes it when the closure
            // goes.
            g_signal_connect_data(action, "activate", G_CALLBACK(&runItem), new ItemAction{item.action}, &freeItem,
                                  GConnectFlags(0));
            g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
            g_object_unref(action);
            const std::string detailed = "app." + name;
            const char* keys[] = {item.shortcut.c_str(), nullptr};
            // Without a shortcut, keys + 1 points at the null and passes an empty list, which
            // clears a key the previous menu bound to the same action name.
            gtk_application_set_accels_for_action(app_, detailed.c_str(), item.shortcut.empty() ? keys + 1 : keys);
            g_menu_append(menu, item.title.c_str(), detailed.c_str());
        }
        return menu;
    };
    for (const auto& top : menus) {
        GMenu* menu = build(top.items);
        g_menu_append_submenu(bar, top.title.c_str(), G_MENU_MODEL(menu));
        g_object_unref(menu);
    }
    gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
    g_object_unref(bar);
}

void GtkUiApplication::onStartup(GApplication*, void* data) {
    auto* self = static_cast<GtkUiApplication*>(data);
    if (self->delegate_) self->delegate_->applicationWillFinishLaunching(*self);
}

void GtkUiApplication::finishLaunching() {
    if (launched_) return;
    // Set before the delegate is called, so that an activation arriving during that call is a
    // reopen and not a second launch.
    launched_ = true;
    if (delegate_) delegate_->applicationDidFinishLaunching(*this);
}

void GtkUiApplication::onActivate(GApplication*, void* data) {
    auto* self = static_cast<GtkUiApplication*>(data);
    if (!self->launched_) return self->finishLaunching();
    if (self->delegate_) self->delegate_->applicationReopen(*self);
}

void GtkUiApplication::onOpen(GApplication*, GFile** files, int count, const char*, void* data) {
    auto* self = static_cast<GtkUiApplication*>(data);
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
        // The URL as given: a scheme URL keeps its own text.
        gchar* uri = g_file_get_uri(files[i]);
        if (uri) urls.emplace_back(uri);
        g_free(uri);
    }
    // When opening files starts the program, the delegate gets the URLs before
    // applicationDidFinishLaunching(); on later opens finishLaunching() returns at once.
    if (self->delegate_) self->delegate_->applicationOpenURLs(*self, urls);
    self->finishLaunching();
}

void GtkUiApplication::onShutdown(GApplication*, void* data) {
    auto* self = static_cast<GtkUiApplication*>(data);
    if (self->delegate_) self->delegate_->applicationWillTerminate(*self);
}

}  // namespace platform::ui::gtk
