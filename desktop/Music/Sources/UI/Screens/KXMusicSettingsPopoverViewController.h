#pragma once
// The music window's settings menu, shown in a music pop-over under the gear:
// it names the logged-in user and offers "Advanced Settings" (the settings
// sheet on the parent window, see KXMusicSettingsWindowController.h) and
// "Log Out" (through the music login manager).
//
// Guarantees:
// - Main thread only. The controller keeps its context and parent window;
//   the pop-over keeps the controller while attached (see KXMusicPopover.h).
// - Put into a pop-over, it records the menu's "Viewed" event. Each button
//   first closes the pop-over, then records its "Tapped" event, then acts;
//   the controller stays alive until its action has returned. So a log-out
//   reaches the login listeners after the menu has closed.
// - Events go to the shared analytics (feature "Music", view "Settings Menu",
//   no properties, the logged-in user's id or "") unless a sink was set.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/Music/Sources/UI/Views/KXMusicPopoverSettings.h"
#include "desktop/Music/Sources/UI/Views/KXMusicPopoverViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicSettingsContext.h"
#include "platform/ui/Window.h"
#include "platform/base/MainThreadChecker.h"

class KXButton;
class KXTextField;

class KXMusicSettingsPopoverViewController : public KXMusicPopoverViewController {
public:
    // Where the menu's events go: element (none for the menu itself), action, user id.
    using AnalyticsSink = std::function<void(const std::optional<std::string>& element, const std::string& action,
                                             const std::string& userId)>;

    static std::shared_ptr<KXMusicSettingsPopoverViewController> newInstanceWithContext(
        KXMusicSettingsContext context, std::shared_ptr<platform::ui::Window> parentWindow);
    static std::shared_ptr<KXMusicSettingsPopoverViewController> newInstanceWithContext(
        const std::shared_ptr<KXMusicContext>& context, std::shared_ptr<platform::ui::Window> parentWindow) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
        return newInstanceWithContext(KXMusicSettingsContext::forMusicContext(context), std::move(parentWindow));
    }

    // Below the gear, the arrow near the right edge, closing on a click
    // outside; #F5F5F5 with a #C0C0C0 border, square corners, no shadow.
    static KXMusicPopoverSettings popoverSettings();

    const KXMusicSettingsContext& context() const { return context_; }
    const std::shared_ptr<platform::ui::Window>& parentWindow() const { return parentWindow_; }
    void setAnalyticsSink(AnalyticsSink sink) {
        VELMORA_ASSERT_MAIN_THREAD("KXMusicSettingsPopoverViewController");
        analyticsSink_ = std::move(sink);
    }

    void onAdvancedSettingsButtonClicked(KXActionSender* sender);
    void onLogoutButtonClicked(KXActionSender* sender);

    // The outlets, loaded with the view.
    KXButton& advancedSettingsButton();
    KXButton& logoutButton();
    KXTextField& userInfoLabel();

    // "Logged in as" and NAME on the next line.
    static std::string userInfoText(const std::string& name);
    // A screen reader meets the menu as "Settings", the gear's name.
    std::string accessibilityTitle() const override;

    // Use newInstanceWithContext().
    KXMusicSettingsPopoverViewController(KXMusicSettingsContext context,
                                         std::shared_ptr<platform::ui::Window> parentWindow);

protected:
    std::shared_ptr<KXBaseView> makeView() override;
    void viewDidLoad() override;
    void didChangePopover() override;

private:
    void record(const std::optional<std::string>& element, const std::string& action) const;

    KXMusicSettingsContext context_;
    std::shared_ptr<platform::ui::Window> parentWindow_;
    AnalyticsSink analyticsSink_;
    std::shared_ptr<KXButton> advancedSettingsButton_, logoutButton_;
    std::shared_ptr<KXTextField> userInfoLabel_;
};
