#pragma once
// The main window's navigation commands: the "korvex:" URLs its pages
// navigate to, which commands are switched off, and what each one does.
//
// Guarantees:
// - Main thread only (checked at every entry in debug and test builds). The
//   web view and the window's side (KXWebNavigationCommandsWindow) it is made
//   with outlive it.
// - A command acts only when "korvex" is the URL's own scheme, only when it is
//   switched on, and only from the main frame of a page the bridge serves, as
//   the web engine places the navigation; from anywhere else it is dropped.
// - A command's navigation never loads: the engine is told to ignore it.

#include <optional>
#include <set>
#include <string>

#include "platform/ui/WebView.h"

// What the commands do to the window; each is named after the command(s) that ask it.
class KXWebNavigationCommandsWindow {
public:
    virtual ~KXWebNavigationCommandsWindow() = default;
    // Whether the bridge serves a page at URL (only such a page gives commands).
    virtual bool isBridgeAllowedForURL(const std::string& url) const = 0;
    // "close", "closeandgoto:": closes the window without asking its guards.
    virtual void closeWindow() = 0;
    // "restart".
    virtual void showPageForCurrentMode() = 0;
    // "firmware", "forcesync".
    virtual void loadURLWithMode(const std::string& mode) = 0;
    // "music", "mainmenu" (KXWebNavigationCommands::kWindowModeWeb or kWindowModeMusic).
    virtual void openWindowWithMode(int mode) = 0;
    // "exportlogs", "preferences": the window's delegate is told.
    virtual void exportLogs() = 0;
    virtual void showPreferences() = 0;
    // "closepopup": closes the sign-in pop-ups and refuses new ones until the window's next own load.
    virtual void closeLoginPopupsAndRefuseNew() = 0;
    // "startservice".
    virtual void restartDaemon() = 0;
    // "music" leaves a sign-in page (telling its analytics) or opens the music screens.
    virtual bool isMusicLoginMode() const = 0;
    virtual void onMusicLoginBackButtonTapped() = 0;
    // "musicNative": the native sign-in form's fields.
    virtual void processNativeMusicActionWithParams(const std::string& params) = 0;
};

class KXWebNavigationCommands {
public:
    // Navigation command codes.
    enum Command : int {
        CommandNone = 0,
        CommandClose = 2,
        CommandRestart = 3,
        CommandGoto = 4,
        CommandCloseAndGoto = 5,
        CommandFirmware = 6,
        CommandForceSync = 7,
        CommandExportLogs = 8,
        CommandPreferences = 9,
        CommandSignInProvider = 11,
        CommandClosePopup = 12,
        CommandGetPopupURL = 13,
        CommandCheckForUpdates = 14,
        CommandStartService = 15,
        CommandWebPage = 16,
        CommandMusic = 17,
        CommandMusicNative = 18,
        CommandMainMenu = 19,
    };
    // The window's modes: the pages, or the music screens (or a sign-in page for them).
    static constexpr int kWindowModeWeb = 1;
    static constexpr int kWindowModeMusic = 2;

    KXWebNavigationCommands(const platform::ui::WebView& webView, KXWebNavigationCommandsWindow& window)
        : webView_(webView), window_(window) {}
    KXWebNavigationCommands(const KXWebNavigationCommands&) = delete;
    KXWebNavigationCommands& operator=(const KXWebNavigationCommands&) = delete;

    // The command code of URL (Command); ACTUALURL,
    // when given, receives the web address a command or a plain page carries.
    static int commandFromURL(const std::string& url, std::optional<std::string>* actualURL);

    // Whether ACTION is a plain load the engine should go on with; a command
    // is carried out here (when allowed) and answered false.
    bool decidePolicyForNavigation(const platform::ui::NavigationAction& action);

    void enableCommand(int command);
    void disableCommand(int command);
    bool isCommandEnabled(int command) const;
    void enableAll();

private:
    void perform(int code, const std::optional<std::string>& actual, const std::string& url);

    const platform::ui::WebView& webView_;
    KXWebNavigationCommandsWindow& window_;
    std::set<int> disabled_;
};
