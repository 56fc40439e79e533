#pragma once
// The menu-bar program's status item and its menu: whether the sync service
// runs, the dongle and tracker lines, Sync Now, starting and stopping the
// service, and the items that open the client's screens through its URL
// scheme ("korvex-connect").
//
// Guarantees:
// - Main thread only. The detector's report (ClientDetected, private), on the
//   detector's thread, only stores the client's state and hands the update to
//   the main loop.
// - The state shown follows the status session of its own
//   (KXDaemonStatusListener): it is made again by the one-second timer and
//   when the menu opens while the service is not reachable, and dropped on a
//   connection error. A session that sends garbage changes nothing; a
//   service that comes and goes is followed each second.
// - Start and stop run the service controller (and so the privileged tool
//   and its authorisation prompt) off the main thread; the main loop keeps
//   running. While one runs, a further start or stop is ignored. Success sets
//   the tool tip, failure shows an alert.
// - Opening a client screen hands the URL to the handler of the scheme; when
//   none is installed, that is logged and nothing else happens.
// - The status item is made by awakeFromNib() through the installed UI back
//   end. The controller may be released at any time on the main thread;
//   replies that come later are dropped.
//
// It keeps more than 40 methods because the menu is one object: each of its items has
// an action of its own (ten), the status session and the item's menu call
// back into it, and the rest are the few steps that keep the items' titles
// and switches in line with the service; none of them stands on its own.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/VelmoraClient/Sources/Sessions/KXDaemonStatusListener.h"
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/ClientDetector.h"
#include "platform/ui/StatusItem.h"

class KXDaemonController;

namespace platform {
class TaskQueue;
}

class KXStatusMenuController : public KXDaemonStatusListenerDelegate,
                               public platform::ui::StatusItemDelegate,
                               public std::enable_shared_from_this<KXStatusMenuController> {
public:
    // Tags of the menu's items.
    enum Tag : int {
        kDongleInfoTag = 0,
        kStartDaemonTag = 1,
        kStopDaemonTag = 2,
        kForceSyncTag = 5,
        kMainMenuTag = 6,
        kTrackersTag = 7,
        kPairingTag = 8,
        kFirmwareTag = 9,
        kPreferencesTag = 10,
        kHelpTag = 11,
        kDashboardTag = 12,
        kQuitTag = 13,
        kMusicTag = 20,
    };

    struct Options {
        // The service controller; the default one when null.
        std::shared_ptr<KXDaemonController> daemonController;
        // Whether the service's process runs; KXDaemonController's answer when empty.
        std::function<bool()> isDaemonRunning;
        // Opens a URL; platform::openURI when empty.
        std::function<bool(const std::string&)> openURL;
        // Ends the program (the Quit item); nothing when empty.
        std::function<void()> quit;
        std::chrono::milliseconds detectorInterval = std::chrono::seconds(2);
        // The client's name on the session bus.
        std::string clientBusName = ClientDetector::kClientBusName;
        // The addresses of the help and sign-in items.
        std::string helpURL = "https://help.korvex.com/";
        std::string dashboardURL = "https://www.korvex.com/login";
        // The folder of the program's icons ("" for the icon theme alone).
        std::string iconFolder;
    };

    static std::shared_ptr<KXStatusMenuController> create(Options options);
    ~KXStatusMenuController() override;
    KXStatusMenuController(const KXStatusMenuController&) = delete;
    KXStatusMenuController& operator=(const KXStatusMenuController&) = delete;

    // createMenuBarItem(), assignMenuBarItems(), start().
    void awakeFromNib();
    void createMenuBarItem();
    void assignMenuBarItems();
    // The one-second timer and the client detector.
    void start();
    void stop();

    // Whether the panel shows template (symbolic) images: on systems from
    // version 10.10 on. Older ones show the colour image and its alternate.
    static bool showsTemplateImages(int majorVersion, int minorVersion);
    void setImageForStatusItem(const std::string& image, const std::string& alternate);

    void daemonCheckTimerTick();
    void createDongleStatusListenerIfNeeded();
    void updateInfoAndDaemonControlMenuItems();
    void updateConversationMenuItems();

    // KXDaemonStatusListenerDelegate
    void daemonStatusListenerStatusChanged(KXDaemonStatusListener&) override;
    void daemonStatusListenerConnectionError(KXDaemonStatusListener&) override;
    // StatusItemDelegate (menuWillOpen: and menuNeedsUpdate:)
    void statusItemMenuWillOpen(platform::ui::StatusItem&) override;

    // Actions of the menu's items.
    void startDaemonAction();
    void stopDaemonAction();
    void showMainMenuAction();
    void manageMusicAction();
    void startForceSyncAction();
    void startPairingAction();
    void startFirmwareUpdateAction();
    void openPreferencesAction();
    void openHelpAction();
    void openDashboardAction();

    void displayErrorMessage(const std::string& title, const std::string& description);

    ClientDetector& clientDetector() { return clientDetector_; }
    const std::shared_ptr<KXDaemonStatusListener>& daemonStatusListener() const { return daemonStatusListener_; }
    const std::shared_ptr<platform::ui::StatusItem>& statusItem() const { return statusItem_; }
    bool clientOpened() const { return clientOpened_->load(); }
    // A start or stop of the service is under way.
    bool daemonCommandRunning() const { return commandRunning_; }
    bool timerRunning() const { return timer_ != 0; }

private:
    // The detector's report, on its thread: the one member called off the main
    // thread. It stores OPENED in STATE and never holds the controller, whose
    // last owner would otherwise let it go on the detector's thread.
    static void ClientDetected(const std::weak_ptr<KXStatusMenuController>& controller, std::atomic<bool>& state,
                               bool opened);
    explicit KXStatusMenuController(Options options);
    platform::ui::StatusMenuItem* itemWithTag(int tag);
    void setTitle(int tag, const std::string& title);
    void setEnabled(int tag, bool enabled);
    void removeTrackersItem();
    void showTrackers(int count);
    void publishMenu();
    void runDaemonCommand(bool start);
    void openURL(const std::string& url);

    Options options_;
    std::shared_ptr<KXDaemonController> daemonController_;
    std::shared_ptr<platform::ui::StatusItem> statusItem_;
    std::vector<platform::ui::StatusMenuItem> items_;
    std::shared_ptr<KXDaemonStatusListener> daemonStatusListener_;
    ClientDetector clientDetector_;
    unsigned timer_ = 0;
    std::shared_ptr<std::atomic<bool>> clientOpened_ = std::make_shared<std::atomic<bool>>(false);
    bool commandRunning_ = false;
    std::shared_ptr<platform::TaskQueue> commandQueue_;
};
