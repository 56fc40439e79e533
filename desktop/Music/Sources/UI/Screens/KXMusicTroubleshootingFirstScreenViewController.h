#pragma once
// The first troubleshooting page: the name of the Wi-Fi network this
// computer is on (from NetworkManager) and a link to the help article on
// Wi-Fi connections.
//
// Guarantees:
// - Main thread only. While the view is loaded the page follows the
//   network's changes: a burst of changes updates the shown name once, one
//   second after the first change (a one-shot debounce timer on the main
//   loop). Without a name (no Wi-Fi, no NetworkManager, no bus) both network
//   labels are hidden.
// - A click on the help link records feature "Music", view "Media Management
//   Connecting", element "WiFi FAQ", action "Tapped" with the link as "URL".

#include <memory>
#include <string>

#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingScreenViewController.h"
#include "desktop/Utils/KXTimerScheduler.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "platform/session/WifiNetworkMonitor.h"

class KXMusicTroubleshootingFirstScreenViewController : public KXMusicTroubleshootingScreenViewController,
                                                        public KXTimerSchedulerDelegate {
public:
    static constexpr double kSsidUpdateDelay = 1.0;

    static std::shared_ptr<KXMusicTroubleshootingFirstScreenViewController> newInstanceWithContext(
        std::shared_ptr<KXMusicContext> context);
    ~KXMusicTroubleshootingFirstScreenViewController() override;

    void registerForWiFiEvents();
    void unregisterFromWiFiEvents();
    void onWiFiNotification();
    void updateSSID();
    void faqLabelClicked();
    void schedulerDidFireTimer(KXTimerScheduler& scheduler) override;

    // The outlets, loaded with the view.
    KXTextFieldWithLink& helpLabel();
    KXTextField& connectedToNetworkLabel();
    KXTextField& wifiNameLabel();
    // How often the shown name was read (tests).
    int ssidUpdates() const { return ssidUpdates_; }

    // Use newInstanceWithContext().
    explicit KXMusicTroubleshootingFirstScreenViewController(std::shared_ptr<KXMusicContext> context);

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<KXTextFieldWithLink> helpLabel_;
    std::shared_ptr<KXTextField> connectedToNetworkLabel_, wifiNameLabel_;
    std::unique_ptr<platform::WifiNetworkMonitor> wifiInterface_;
    std::unique_ptr<KXTimerScheduler> ssidUpdateDelayTimer_;
    int ssidUpdates_ = 0;
};
