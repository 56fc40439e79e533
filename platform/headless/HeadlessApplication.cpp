/*
 * Plays the life of an application on the main loop: run() takes the delegate through launch,
 * waits in the loop and reports the end, while a test calls startAgain() and chooseMenuItem() from
 * within that loop. Termination and menu actions are posted, so they take effect on a pass of the
 * loop and not inside the call that asked for them.
 */
#include "platform/headless/HeadlessApplication.h"

#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace platform::ui::headless {

int HeadlessApplication::run(const std::vector<std::string>& arguments) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
    running_ = true;
    terminated_ = false;
    if (delegate_) delegate_->applicationWillFinishLaunching(*this);
    if (delegate_ && !arguments.empty()) delegate_->applicationOpenURLs(*this, arguments);
    if (delegate_) delegate_->applicationDidFinishLaunching(*this);
    // False only if a launch callback ran the loop itself and a posted terminate() was carried out
    // there; entering the loop then would wait for a quit already spent.
    if (!terminated_) EventLoop::main().run();
    if (delegate_) delegate_->applicationWillTerminate(*this);
    running_ = false;
    return 0;
}

void HeadlessApplication::terminate() {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
    EventLoop::main().post([this] {
        if (terminated_) return;
        terminated_ = true;
        if (running_) EventLoop::main().quit();
    });
}

void HeadlessApplication::startAgain(const std::vector<std::string>& arguments) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
    if (!delegate_) return;
    if (arguments.empty())
        delegate_->applicationReopen(*this);
    else
        delegate_->applicationOpenURLs(*this, arguments);
}

const MenuItem* HeadlessApplication::menuItem(const std::vector<std::string>& path) const {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
    if (path.empty()) return nullptr;
    const std::vector<MenuItem>* items = nullptr;
    for (const auto& menu : menus_)
        if (menu.title == path[0]) items = &menu.items;
    // For File, Export, PDF the search goes from the menu's items to Export's submenu and finds
    // PDF there. A missing step leaves both pointers null and ends the loop; a menu title alone
    // gives null. Among equal titles the last one wins.
    const MenuItem* found = nullptr;
    for (size_t i = 1; i < path.size() && items; ++i) {
        found = nullptr;
        for (const auto& item : *items)
            if (item.title == path[i]) found = &item;
        items = found ? &found->submenu : nullptr;
    }
    return found;
}

bool HeadlessApplication::chooseMenuItem(const std::vector<std::string>& path) {
    VELMORA_ASSERT_MAIN_THREAD("HeadlessApplication");
    const MenuItem* item = menuItem(path);
    // Enabled is checked now, not when the action runs.
    if (!item || !item->enabled || !item->action) return false;
    EventLoop::main().post(item->action);
    return true;
}

}  // namespace platform::ui::headless
