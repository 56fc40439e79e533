#pragma once
// The pages of the music flow: each wraps one page controller (a
// KXMusicPageController) and the music context, opens the controller when the
// flow shows it and closes it when the flow leaves it. A page asks its
// delegate (the flow) for its back-button action and for the switch to the
// next page.
//
//   KXMusicFlowPageInitialConnection  the connecting page; once the device
//       manager reports a connection it asks for the page the flow's page
//       rule gives with a local refresh pending.
//   KXMusicFlowPageOnboarding  the first-run page; when its controller ends
//       it stores that the first run was shown and asks for the main page
//       (a local refresh pending after a skip before the scan, none else).
//   KXMusicFlowPageMain  the main music screen; it never asks for another.
//
// Guarantees:
// - Main thread only. Pages are made by their make functions (shared; the
//   release of the last reference closes the page first).
// - The delegate is not retained and is cleared by close(): a page that was
//   left asks for nothing, and a report reaching it later goes nowhere.
// - A page keeps itself and its controller alive for the length of its own
//   reports, so the delegate may drop it inside a switch.
// - A page whose controller's view has no back button gets the music back
//   button (turquoise arrow) at kBackButtonFrame; the controller binds it to
//   the flow's back-button action.
// - Usage events (feature "Music") go through KXMusicAnalytics with the music
//   login's user id: "Playlist List View" / "Playlist List Container" Viewed
//   when the main page opens, "Media Management Connecting" Viewed when the
//   connecting page opens.

#include <memory>

#include "desktop/Music/Sources/Context/KXMusicContext.h"
#include "desktop/Music/Sources/Managers/KXMusicRefreshManager.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicOnboardingViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXMusicPageController.h"
#include "desktop/Utils/KXButtonAction.h"
#include "platform/ui/Window.h"

class KXMusicFlowPage;
class KXMusicInitialConnectionViewController;
class KXMusicViewController;

class KXMusicFlowPageDelegate {
public:
    virtual ~KXMusicFlowPageDelegate() = default;
    // The back-button action of PAGE; none for a page that is not shown.
    virtual std::shared_ptr<KXButtonActionWithTitle> backButtonActionForPage(KXMusicFlowPage& page) = 0;
    // Asks to leave FROM for TO.
    virtual void switchFromPageToPage(KXMusicFlowPage& from, std::shared_ptr<KXMusicFlowPage> to) = 0;
};

class KXMusicFlowPage : public std::enable_shared_from_this<KXMusicFlowPage> {
public:
    static constexpr platform::ui::Rect kBackButtonFrame{16, 14, 110, 28};

    virtual ~KXMusicFlowPage() = default;
    KXMusicFlowPage(const KXMusicFlowPage&) = delete;
    KXMusicFlowPage& operator=(const KXMusicFlowPage&) = delete;

    // The controller's view (loaded first); none once the page was closed.
    std::shared_ptr<KXBaseView> view() const;
    // Keeps DELEGATE, gives the controller its back-button action, opens it.
    virtual void openWithDelegate(KXMusicFlowPageDelegate* delegate);
    // Clears the delegate, closes the controller, releases controller and context.
    virtual void close();
    // The window the page is shown in (for the settings menu and its sheet).
    virtual void setParentWindow(const std::shared_ptr<platform::ui::Window>& window) { (void)window; }

    KXMusicFlowPageDelegate* delegate() const { return delegate_; }
    const std::shared_ptr<KXMusicPageController>& controller() const { return controller_; }
    const std::shared_ptr<KXMusicContext>& context() const { return context_; }

protected:
    KXMusicFlowPage(std::shared_ptr<KXMusicPageController> controller, std::shared_ptr<KXMusicContext> context);
    // A new page of type PAGE whose release closes it first.
    template <class Page, class... Args>
    static std::shared_ptr<Page> makeFlowPage(Args&&... args) {
        return std::shared_ptr<Page>(new Page(std::forward<Args>(args)...), [](Page* page) {
            page->close();
            delete page;
        });
    }
    // Asks the delegate to switch from this page to NEXT.
    void switchTo(std::shared_ptr<KXMusicFlowPage> next);
    void record(const std::string& view, const std::string& element) const;

private:
    void provideBackButton();

    KXMusicFlowPageDelegate* delegate_ = nullptr;
    std::shared_ptr<KXMusicPageController> controller_;
    std::shared_ptr<KXMusicContext> context_;
};

class KXMusicFlowPageMain final : public KXMusicFlowPage {
public:
    static std::shared_ptr<KXMusicFlowPageMain> pageWithContext(std::shared_ptr<KXMusicContext> context,
                                                                KXMusicRefreshType pendingRefreshType);
    void openWithDelegate(KXMusicFlowPageDelegate* delegate) override;
    void setParentWindow(const std::shared_ptr<platform::ui::Window>& window) override;
    std::shared_ptr<KXMusicViewController> mainController() const;

    // Use pageWithContext().
    KXMusicFlowPageMain(std::shared_ptr<KXMusicContext> context, KXMusicRefreshType pendingRefreshType);
};

class KXMusicFlowPageOnboarding final : public KXMusicFlowPage, public KXMusicOnboardingViewControllerDelegate {
public:
    static std::shared_ptr<KXMusicFlowPageOnboarding> pageWithContext(std::shared_ptr<KXMusicContext> context);
    void openWithDelegate(KXMusicFlowPageDelegate* delegate) override;
    void close() override;
    void musicOnboardingFlowDidFinishWithResult(KXMusicOnboardingViewController& sender,
                                                KXMusicOnboardingResult result) override;
    std::shared_ptr<KXMusicOnboardingViewController> onboardingController() const;

    // Use pageWithContext().
    explicit KXMusicFlowPageOnboarding(std::shared_ptr<KXMusicContext> context);
};

class KXMusicFlowPageInitialConnection final : public KXMusicFlowPage, public KXMusicDeviceManagerListener {
public:
    static std::shared_ptr<KXMusicFlowPageInitialConnection> pageWithContext(std::shared_ptr<KXMusicContext> context);
    void openWithDelegate(KXMusicFlowPageDelegate* delegate) override;
    void close() override;
    void setParentWindow(const std::shared_ptr<platform::ui::Window>& window) override;
    void musicDeviceManagerDidChangeConnectionStatus(KXMusicDeviceManager& manager, Music::ConnectionStatus from,
                                                     Music::ConnectionStatus to) override;
    std::shared_ptr<KXMusicInitialConnectionViewController> connectionController() const;

    // Use pageWithContext().
    explicit KXMusicFlowPageInitialConnection(std::shared_ptr<KXMusicContext> context);

private:
    KXMusicDeviceManager* deviceManager_ = nullptr;  // listened to while open
};
