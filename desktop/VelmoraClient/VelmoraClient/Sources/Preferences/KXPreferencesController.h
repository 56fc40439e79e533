#pragma once
// The client's small preferences window: a show-icon box (keep the menu-bar
// program running and start it at login, or end it) and a keep-log box (the
// sync service's log switch through the log-settings session). The boxes
// live in the local page "Preferences.html"; the page posts each change to
// the script message handler "preferences" and the controller sets the
// boxes with the page's setState().
//
// Guarantees:
// - While the controller lives and its window is open it is the preferences
//   object's delegate; it stops being the delegate when its window closes
//   (and when it goes), so the preferences object never calls a closed or
//   freed window.
// - Main thread only. The delegate is not retained; the controller may lose
//   its last owner inside windowWillClose's delegate call.

#include <memory>
#include <optional>
#include <string>

#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

class KXPreferencesController;

class KXPreferencesControllerDelegate {
public:
    virtual ~KXPreferencesControllerDelegate() = default;
    virtual void preferencesControllerWindowWillClose(KXPreferencesController&) {}
    // Pending crash dumps become the menu-bar program's business, or the client's again.
    virtual void stopProcessingCrashDumps() {}
    virtual void startProcessingCrashDumps() {}
};

class KXPreferencesController : public std::enable_shared_from_this<KXPreferencesController>,
                                public platform::ui::WindowDelegate,
                                public platform::ui::WebViewDelegate,
                                public KXPreferencesDelegate {
public:
    // The boxes' states: on, off, or mixed (neither).
    enum BoxState : int { Off = 0, On = 1, Mixed = -1 };
    struct Boxes {
        bool showIcon = false;
        bool keepLogEnabled = false;
        bool keepLog = false;
    };

    static std::shared_ptr<KXPreferencesController> create();
    ~KXPreferencesController() override;

    void setDelegate(KXPreferencesControllerDelegate* delegate) {
        VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
        delegate_ = delegate;
    }
    void showWindow();
    void setupConfiguration();
    void showIconAction(BoxState state);
    void keepLogAction(BoxState state);
    // KXPreferencesDelegate
    void logSettingsChanged() override {
        VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
        setupConfiguration();
    }

    const Boxes& boxes() const { return boxes_; }
    const std::shared_ptr<platform::ui::Window>& window() const { return window_; }
    const std::shared_ptr<platform::ui::WebView>& webView() const { return webView_; }

    void windowWillClose(platform::ui::Window&) override;
    void webViewDidFinishLoad(platform::ui::WebView&) override {
        VELMORA_ASSERT_MAIN_THREAD("KXPreferencesController");
        pushState();
    }
    bool webViewDecidePolicyForNavigation(platform::ui::WebView&, const platform::ui::NavigationAction&) override;

private:
    KXPreferencesController();
    void pageChanged(const std::string& json);
    void pushState();

    KXPreferencesControllerDelegate* delegate_ = nullptr;
    KXPreferences* preferences_;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::WebView> webView_;
    Boxes boxes_;
};
