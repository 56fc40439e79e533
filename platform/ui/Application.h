#pragma once
// The program as a desktop application: one instance per user session, its
// main menu, and the URLs other programs hand it (its URL scheme).
//
// Guarantees:
// - run() blocks until terminate() (or the last window of the application
//   closed) and answers the exit status. Only the first instance of an
//   application id runs: a second start hands its URL arguments (or, without
//   any, a plain activation) to the running instance and its run() answers 0
//   at once, without calling any delegate of its own.
// - In the running instance the delegate hears, on the main loop and in this
//   order: applicationWillFinishLaunching(), then applicationOpenURLs() when
//   the program was started with URLs, then applicationDidFinishLaunching().
//   Later starts reach it as applicationOpenURLs() or applicationReopen().
// - Menu item actions run on the main loop, never inside setMainMenu().
// - The delegate is not retained. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

struct MenuItem {
    std::string title;
    std::function<void()> action;  // none: the item only holds its submenu
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> submenu;
    // The item's key in every window of the application, as GTK writes
    // accelerators ("<Primary>q"); empty for none.
    std::string shortcut;
};

// One menu of the menu bar: its title and its items.
struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

class Application;

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillFinishLaunching(Application&) {}
    virtual void applicationDidFinishLaunching(Application&) {}
    virtual void applicationOpenURLs(Application&, const std::vector<std::string>& /*urls*/) {}
    // Started again without URLs.
    virtual void applicationReopen(Application&) {}
    // The application is about to end its run.
    virtual void applicationWillTerminate(Application&) {}
};

class Application {
public:
    virtual ~Application() = default;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
    virtual const std::string& applicationId() const = 0;
    // Registers the instance and runs (see above). ARGUMENTS are the URLs (or
    // other arguments) of this start.
    virtual int run(const std::vector<std::string>& arguments) = 0;
    // Ends run() on a later pass of the main loop, also while an alert of
    // Backend::runModalAlert() is open: such alerts are dismissed (they
    // answer their dismissal code) and later ones answer it at once until
    // run() has returned.
    virtual void terminate() = 0;
    // Keeps the application running while no window is open (until release()).
    virtual void hold() = 0;
    virtual void release() = 0;
    // The menu bar, replaced whole.
    virtual void setMainMenu(const std::vector<Menu>& menus) = 0;
    virtual std::vector<Menu> mainMenu() const = 0;
};

}  // namespace platform::ui
