#pragma once
// The desktop application as a GtkApplication with G_APPLICATION_HANDLES_OPEN:
// one instance per user session (through the session bus), URLs of later
// starts handed to the running one, and the menu bar as a GMenu shown in the
// application's windows (see GtkUiWindow).
//
// Gives every guarantee of Application (see platform/ui/Application.h).

#include <memory>
#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Application.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GApplication GApplication;
typedef struct _GFile GFile;

namespace platform::ui::gtk {

class GtkUiApplication : public Application {
public:
    explicit GtkUiApplication(std::string applicationId);
    ~GtkUiApplication() override;

    void setDelegate(ApplicationDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("GtkUiApplication");
        delegate_ = delegate;
    }
    const std::string& applicationId() const override { return id_; }
    int run(const std::vector<std::string>& arguments) override;
    void terminate() override;
    void hold() override;
    void release() override;
    void setMainMenu(const std::vector<Menu>& menus) override;
    std::vector<Menu> mainMenu() const override { return menus_; }

    GtkApplication* nativeApplication() const { return app_; }

private:
    static void onStartup(GApplication*, void* self);
    static void onActivate(GApplication*, void* self);
    static void onOpen(GApplication*, GFile** files, int count, const char* hint, void* self);
    static void onShutdown(GApplication*, void* self);
    void finishLaunching();

    std::string id_;
    GtkApplication* app_;
    ApplicationDelegate* delegate_ = nullptr;
    std::vector<Menu> menus_;
    bool launched_ = false;
    int actionCount_ = 0;
};

}  // namespace platform::ui::gtk
