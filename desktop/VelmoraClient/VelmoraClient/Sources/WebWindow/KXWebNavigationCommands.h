#pragma once
// The main window's navigation commands: the "korvex:" URLs its pages
// navigate to, which commands are switched off, and what each one does.
//
// Guarantees:
// - Main thread only; owned by its KXWebViewWindowController, which outlives it.
// - A command acts only when "korvex" is the URL's own scheme, only when it is
//   switched on, and only from the main frame of a page the bridge serves, as
//   the web engine places the navigation; from anywhere else it is dropped.
// - A command's navigation never loads: the engine is told to ignore it.

#include <optional>
#include <set>
#include <string>

#include "platform/ui/WebView.h"

class KXWebViewWindowController;

class KXWebNavigationCommands {
public:
    explicit KXWebNavigationCommands(KXWebViewWindowController& owner) : owner_(owner) {}
    KXWebNavigationCommands(const KXWebNavigationCommands&) = delete;
    KXWebNavigationCommands& operator=(const KXWebNavigationCommands&) = delete;

    // The command code of URL (KXWebViewWindowController::Command); ACTUALURL,
    // when given, receives the web address a command or a plain page carries.
    static int commandFromURL(const std::string& url, std::optional<std::string>* actualURL);

    // Whether ACTION is a plain load the engine should go on with; a command
    // is carried out here (when allowed) and answered false.
    bool decidePolicyForNavigation(const platform::ui::NavigationAction& action);

    void enableCommand(int command) { disabled_.erase(command); }
    void disableCommand(int command) { disabled_.insert(command); }
    bool isCommandEnabled(int command) const { return !disabled_.count(command); }
    void enableAll() { disabled_.clear(); }

private:
    void perform(int code, const std::optional<std::string>& actual, const std::string& url);

    KXWebViewWindowController& owner_;
    std::set<int> disabled_;
};
