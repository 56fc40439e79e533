#pragma once
// A desktop application without a session, for tests: run() calls the
// delegate as the GTK one does for a first start and then runs the main loop
// until terminate(); a test acts as another program starting the
// application again (startAgain) and as the user choosing a menu item.
//
// Gives the guarantees of Application (platform/ui/Application.h), except
// that every instance counts as the first one.

#include <string>
#include <vector>

#include "platform/base/MainThreadChecker.h"
#include "platform/ui/Application.h"

namespace platform::ui::headless {

class HeadlessApplication : public Application {
public:
    explicit HeadlessApplication(std::string applicationId) : id_(std::move(applicationId)) {}

    void setDelegate(ApplicationDelegate* delegate) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
        delegate_ = delegate;
    }
    const std::string& applicationId() const override { return id_; }
    int run(const std::vector<std::string>& arguments) override;
    void terminate() override;
    void hold() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
        ++holds_;
    }
    void release() override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
        --holds_;
    }
    void setMainMenu(const std::vector<Menu>& menus) override {
        VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
        menus_ = menus;
    }
    std::vector<Menu> mainMenu() const override { return menus_; }

    // The user's and other programs' side.
    // A later start with ARGUMENTS (URLs), or without any.
    void startAgain(const std::vector<std::string>& arguments);
    // Chooses the item at PATH (menu title, then item titles down the
    // submenus): its action runs on a later pass of the main loop. False when
    // there is no such enabled item.
    bool chooseMenuItem(const std::vector<std::string>& path);
    // The item at PATH, or null.
    const MenuItem* menuItem(const std::vector<std::string>& path) const;
    bool terminated() const { return terminated_; }
    int holds() const { return holds_; }

private:
    std::string id_;
    ApplicationDelegate* delegate_ = nullptr;
    std::vector<Menu> menus_;
    bool running_ = false;
    bool terminated_ = false;
    int holds_ = 0;
};

}  // namespace platform::ui::headless
