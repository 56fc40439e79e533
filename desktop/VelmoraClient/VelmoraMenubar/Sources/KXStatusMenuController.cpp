/*
 * Builds the status item's menu and keeps it in step with the daemon and the client. A one-second
 * timer, the opening of the menu, the daemon status listener and the client detector all lead to
 * the update methods, which edit items_ and then hand the whole list to the status item. A missing
 * listener means there is no status session, and the next tick or menu opening tries to make one.
 * Menu actions either open a URL or run a daemon command on a task queue, whose reply returns to
 * the main loop. Callbacks that may come late hold weak pointers, so the controller must be owned
 * by a shared_ptr.
 */
#include "desktop/VelmoraClient/VelmoraMenubar/Sources/KXStatusMenuController.h"

#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "desktop/VelmoraClient/Sources/DaemonControl/KXDaemonController.h"
#include "desktop/VelmoraClient/ClientMenubarShared/URLCommands/KXURLCommands.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/base/SystemLog.h"
#include "platform/base/TaskQueue.h"
#include "platform/launch/UriLauncher.h"
#include "platform/session/Localization.h"
#include "platform/ui/Backend.h"

using platform::localized;
using platform::ui::StatusMenuItem;

namespace {

const char* const kConnectedImage = "menubaricon_connected";
const char* const kConnectedHoverImage = "menubaricon_connected_hover";
const char* const kDisconnectedImage = "menubaricon_disconnected";
const char* const kDisconnectedHoverImage = "menubaricon_disconnected_hover";
const char* const kAlertImage = "alert";

// The icon file of an image: the generic "alert" is ours under a name of our own.
std::string iconName(const std::string& image) {
    // The other image names double as their own file names.
    return image == kAlertImage ? std::string("menubaricon_alert") : image;
}

// Lookups by tag skip separators, so a separator's tag cannot be mistaken for kDongleInfoTag,
// which is 0.
StatusMenuItem separator() {
    StatusMenuItem item;
    item.separator = true;
    return item;
}

}  // namespace

std::shared_ptr<KXStatusMenuController> KXStatusMenuController::create(Options options) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The constructor is private, which rules out make_shared. The shared_ptr made here is what
    // weak_from_this() depends on in start(), assignMenuBarItems() and runDaemonCommand(); inside
    // the constructor it would still be empty.
    auto controller = std::shared_ptr<KXStatusMenuController>(new KXStatusMenuController(std::move(options)));
    controller->createDongleStatusListenerIfNeeded();
    return controller;
}

// options_ is declared first and so is initialised first; the other members read it and not the
// parameter, which has been moved from.
KXStatusMenuController::KXStatusMenuController(Options options)
    : options_(std::move(options)),
      daemonController_(options_.daemonController ? options_.daemonController : std::make_shared<KXDaemonController>()),
      clientDetector_(options_.detectorInterval),
      commandQueue_(platform::TaskQueue::create("KXStatusMenuController.daemonCommands")) {
    // Empty callbacks are filled in here, so later code calls them without a test. create()
    // already needs isDaemonRunning right after construction.
    if (!options_.isDaemonRunning) options_.isDaemonRunning = [] { return KXDaemonController::isDaemonRunning(); };
    if (!options_.openURL) options_.openURL = [](const std::string& url) { return platform::openURI(url).hasValue(); };
    clientDetector_.setClientBusName(options_.clientBusName);
}

KXStatusMenuController::~KXStatusMenuController() {
    stop();
    // Others may hold the status item through statusItem(), so its plain pointer back to this
    // controller is cleared.
    if (statusItem_) statusItem_->setDelegate(nullptr);
    // The listener reports into this object, so it is let go while the members its callbacks read
    // still exist.
    daemonStatusListener_.reset();
}

void KXStatusMenuController::awakeFromNib() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The status item comes first because setting an icon or publishing a menu does nothing
    // without one. The timer and detector come last, when there is a menu for them to update.
    createMenuBarItem();
    assignMenuBarItems();
    start();
}

void KXStatusMenuController::createMenuBarItem() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    statusItem_ = platform::ui::Backend::current().createStatusItem("com.korvex.VelmoraMenubar");
    if (!options_.iconFolder.empty()) statusItem_->setIconThemePath(options_.iconFolder);
    statusItem_->setDelegate(this);
    // A provisional icon: the first update, at the end of assignMenuBarItems(), picks the one that
    // fits the daemon and dongle.
    setImageForStatusItem(kConnectedImage, kConnectedHoverImage);
    statusItem_->setToolTip(localized("Korvex Rodeduz"));
}

// The menu as the program's interface file lays it out.
void KXStatusMenuController::assignMenuBarItems() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The actions are stored in items_, a member of the controller, so a shared_ptr in them would
    // form a cycle and keep the controller alive for good. With a weak one, a click after its
    // release does nothing.
    std::weak_ptr<KXStatusMenuController> weak = weak_from_this();
    auto act = [weak](void (KXStatusMenuController::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) ((*self).*method)();
        };
    };
    auto item = [](int tag, const std::string& title, std::function<void()> action, bool enabled = true) {
        return StatusMenuItem{tag, title, enabled, false, std::move(action)};
    };
    // The tracker line is not in this list; showTrackers() inserts it below the dongle line when
    // needed. Titles set here for the dongle line and Sync Now are first values that the updates
    // replace.
    items_ = {
        item(kDongleInfoTag, localized("Updating USB Dongle Status..."), nullptr, false),
        separator(),
        item(kForceSyncTag, localized("Sync Now"), act(&KXStatusMenuController::startForceSyncAction), false),
        item(kMainMenuTag, localized("Open Korvex Rodeduz"), act(&KXStatusMenuController::showMainMenuAction)),
        item(kMusicTag, localized("Manage Music"), act(&KXStatusMenuController::manageMusicAction)),
        item(kPairingTag, localized("Pair a Dravo"), act(&KXStatusMenuController::startPairingAction)),
        item(kFirmwareTag, localized("Update Firmware"), act(&KXStatusMenuController::startFirmwareUpdateAction)),
        item(kPreferencesTag, localized("Preferences..."), act(&KXStatusMenuController::openPreferencesAction)),
        separator(),
        item(kStartDaemonTag, localized("Start Daemon"), act(&KXStatusMenuController::startDaemonAction)),
        item(kStopDaemonTag, localized("Stop Daemon"), act(&KXStatusMenuController::stopDaemonAction)),
        separator(),
        item(kHelpTag, localized("Help"), act(&KXStatusMenuController::openHelpAction)),
        item(kDashboardTag, localized("Sign In on the Web"), act(&KXStatusMenuController::openDashboardAction)),
        item(kQuitTag, localized("Quit"),
             [quit = options_.quit] {
                 // The callback was copied into the action, so Quit does not depend on the
                 // controller.
                 if (quit) quit();
             }),
    };
    updateInfoAndDaemonControlMenuItems();
    updateConversationMenuItems();
}

bool KXStatusMenuController::showsTemplateImages(int majorVersion, int minorVersion) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The minor version counts only when the major one is 10: 10.9 is older, while 10.10 and 11.0
    // are not.
    const bool older = majorVersion < 10 || (majorVersion == 10 && minorVersion < 10);
    return !older;
}

void KXStatusMenuController::setImageForStatusItem(const std::string& image, const std::string& alternate) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    if (!statusItem_) return;
    // With template images "alert" becomes "menubaricon_alert-symbolic" and there is no alternate.
    // Otherwise both names are passed without the suffix.
    if (showsTemplateImages(SystemInfoHelper::getOSMajorVersion(), SystemInfoHelper::getOSMinorVersion()))
        statusItem_->setIcon(iconName(image) + "-symbolic", "");
    else
        statusItem_->setIcon(iconName(image), iconName(alternate));
}

void KXStatusMenuController::start() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // A timer that is already running is kept, so repeated calls do not add a second one.
    if (timer_ == 0) {
        std::weak_ptr<KXStatusMenuController> weak = weak_from_this();
        timer_ = platform::EventLoop::main().addTimer(std::chrono::seconds(1), [weak] {
            // If the controller is gone, the tick touches nothing and returns false instead of
            // true.
            auto self = weak.lock();
            if (!self) return false;
            self->daemonCheckTimerTick();
            return true;
        });
    }
    std::weak_ptr<KXStatusMenuController> weak = weak_from_this();
    // The flag is captured through its own shared_ptr, so the detector's thread can write to it
    // even while the controller is being released.
    clientDetector_.Start([weak, state = clientOpened_](bool opened) { ClientDetected(weak, *state, opened); });
}

// May be called repeatedly, since a timer_ of 0 is skipped. The listener, clientOpened_ and the
// menu stay as they were, so status changes from a live listener still update the menu.
void KXStatusMenuController::stop() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    if (timer_ != 0) platform::EventLoop::main().remove(timer_);
    timer_ = 0;
    clientDetector_.Stop();
}

void KXStatusMenuController::daemonCheckTimerTick() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The listener is tried before the updates, so a daemon that has just come up is reflected in
    // the same tick.
    createDongleStatusListenerIfNeeded();
    updateInfoAndDaemonControlMenuItems();
    updateConversationMenuItems();
}

void KXStatusMenuController::createDongleStatusListenerIfNeeded() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // One listener at most. If none results, the member stays null and the next tick or menu
    // opening tries again.
    if (daemonStatusListener_) return;
    // Without a daemon process there is nothing to connect to, so no session is attempted.
    if (!options_.isDaemonRunning()) return;
    daemonStatusListener_ = KXDaemonStatusListener::create(this);
}

void KXStatusMenuController::daemonStatusListenerStatusChanged(KXDaemonStatusListener&) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    updateInfoAndDaemonControlMenuItems();
    updateConversationMenuItems();
}

void KXStatusMenuController::daemonStatusListenerConnectionError(KXDaemonStatusListener&) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // Released on a later pass: the listener is inside its own call.
    platform::deleteSoon(std::move(daemonStatusListener_));
    // The member has been given up by now, so this update takes the branch without a listener and
    // shows either the updating text or the stopped daemon.
    updateInfoAndDaemonControlMenuItems();
    updateConversationMenuItems();
}

void KXStatusMenuController::statusItemMenuWillOpen(platform::ui::StatusItem&) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // Refreshing here spares the user a menu that could be up to a second out of date.
    createDongleStatusListenerIfNeeded();
    updateInfoAndDaemonControlMenuItems();
    updateConversationMenuItems();
}

// The pointer holds only until items_ next gains or loses an element, so callers use it at once.
// Null means no item has the tag, and setTitle() and setEnabled() then do nothing.
StatusMenuItem* KXStatusMenuController::itemWithTag(int tag) {
    for (auto& item : items_)
        if (!item.separator && item.tag == tag) return &item;
    return nullptr;
}

void KXStatusMenuController::setTitle(int tag, const std::string& title) {
    if (auto* item = itemWithTag(tag)) item->title = title;
}

void KXStatusMenuController::setEnabled(int tag, bool enabled) {
    if (auto* item = itemWithTag(tag)) item->enabled = enabled;
}

void KXStatusMenuController::removeTrackersItem() {
    // Does nothing when the line is absent, so updates can call it each time.
    std::erase_if(items_, [](const StatusMenuItem& item) { return !item.separator && item.tag == kTrackersTag; });
}

void KXStatusMenuController::showTrackers(int count) {
    if (count == 0) {
        removeTrackersItem();
        return;
    }
    // A count of 1 uses the singular text as plain data. For other counts the translated text is
    // itself the format, so each translation must keep exactly one %d; 3 gives "3 Dravos
    // Connected". Longer text is cut to fit the buffer.
    char text[128];
    if (count == 1)
        snprintf(text, sizeof text, "%s", localized("Dravo Connected").c_str());
    else
        snprintf(text, sizeof text, localized("%d Dravos Connected").c_str(), count);
    // The line is inserted once, at index 1, directly under the dongle line; later calls change
    // its title. The min() keeps the position valid for an empty list.
    if (!itemWithTag(kTrackersTag))
        items_.insert(items_.begin() + std::min<size_t>(1, items_.size()),
                      StatusMenuItem{kTrackersTag, "", false, false, nullptr});
    setTitle(kTrackersTag, text);
    setEnabled(kTrackersTag, false);
}

void KXStatusMenuController::updateInfoAndDaemonControlMenuItems() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The listener can report before assignMenuBarItems() has run, and there is nothing to update
    // then.
    if (items_.empty()) return;
    const auto& listener = daemonStatusListener_;
    if (!listener) {
        removeTrackersItem();
        setTitle(kForceSyncTag, localized("Sync Now"));
        setEnabled(kForceSyncTag, false);
        // No session but a running process means the status is still awaited. No process means the
        // daemon is stopped, which gets the alert icon.
        if (options_.isDaemonRunning()) {
            setImageForStatusItem(kDisconnectedImage, kDisconnectedHoverImage);
            setTitle(kDongleInfoTag, localized("Updating USB Dongle Status..."));
        } else {
            setImageForStatusItem(kAlertImage, kAlertImage);
            setTitle(kDongleInfoTag, localized("Daemon Stopped"));
        }
        publishMenu();
        return;
    }
    std::string dongleText;
    if (listener->dongleConnected()) {
        setImageForStatusItem(kConnectedImage, kConnectedHoverImage);
        if (listener->performingBackgroundSync()) {
            setTitle(kForceSyncTag,
                     localized(listener->syncTransport() == 3 ? "Syncing Dravo..." : "Syncing Nearby Devices..."));
            setEnabled(kForceSyncTag, false);
        } else {
            setTitle(kForceSyncTag, localized("Sync Now"));
            setEnabled(kForceSyncTag, true);
        }
        int trackers = 0;
        bool nativeBLE = false;
        bool usbDongle = false;
        // A missing list counts as an empty one. Types 1, 3, 3 give "Wireless Sync Dongle
        // Connected" and two trackers; types 2, 3 give "Native BLE" and one; an empty list gives
        // "Couldn't Find Wireless Sync Dongle" and no tracker line.
        for (const auto& dongle : listener->dongles().value_or(std::vector<KXDongleInfo>{})) {
            if (dongle.type() == 3) ++trackers;
            if (dongle.type() == 2) nativeBLE = true;
            if (dongle.type() == 1 && !usbDongle) {
                usbDongle = true;
                dongleText = localized("Wireless Sync Dongle Connected");
            }
        }
        // Decided after the loop, so an entry of type 1 wins over one of type 2 whatever their
        // order in the list.
        if (!usbDongle) dongleText = localized(nativeBLE ? "Native BLE" : "Couldn't Find Wireless Sync Dongle");
        showTrackers(trackers);
    } else {
        setImageForStatusItem(kDisconnectedImage, kDisconnectedHoverImage);
        dongleText = localized("Couldn't Find Wireless Sync Dongle");
        removeTrackersItem();
    }
    setTitle(kDongleInfoTag, dongleText);
    publishMenu();
}

void KXStatusMenuController::updateConversationMenuItems() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    if (items_.empty()) return;
    const bool opened = clientOpened_->load();
    // Sync Now needs a listener, a connected dongle and a closed client. Callers that also refresh
    // the daemon lines do that first, because that update sets this item without looking at the
    // client.
    setEnabled(kForceSyncTag, daemonStatusListener_ && daemonStatusListener_->dongleConnected() && !opened);
    // There is nothing to open while the client is already open.
    setEnabled(kMainMenuTag, !opened);
    setEnabled(kMusicTag, true);
    publishMenu();
}

void KXStatusMenuController::publishMenu() {
    // Changes to items_ stay unseen until the list is handed over here; before createMenuBarItem()
    // there is no item to receive it.
    if (statusItem_) statusItem_->setMenu(items_);
}

void KXStatusMenuController::ClientDetected(const std::weak_ptr<KXStatusMenuController>& controller,
                                            std::atomic<bool>& state, bool opened) {
    // Stored before the post, so the queued update reads this value or a newer one. If open and
    // closed follow each other quickly, both updates may see closed, which is the current state.
    state.store(opened);
    platform::EventLoop::main().post([controller] {
        // The weak pointer is locked here, on the main loop, so a last release also happens on the
        // main thread.
        if (auto self = controller.lock()) self->updateConversationMenuItems();
    });
}

void KXStatusMenuController::startDaemonAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    runDaemonCommand(true);
}
void KXStatusMenuController::stopDaemonAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    runDaemonCommand(false);
}

void KXStatusMenuController::runDaemonCommand(bool start) {
    // The flag is read and written on the main thread alone, so it needs no lock. It covers start
    // and stop together: a stop clicked during a start is dropped, not queued.
    if (commandRunning_) return;
    commandRunning_ = true;
    // The task owns the daemon controller and the result, so a command under way can finish even
    // if this controller is released.
    auto controller = daemonController_;
    auto result = std::make_shared<bool>(false);
    std::weak_ptr<KXStatusMenuController> weak = weak_from_this();
    commandQueue_->postWithReply(
        [controller, result, start] { *result = start ? controller->startDaemon() : controller->stopDaemon(); },
        [weak, result, start] {
            auto self = weak.lock();
            // With the controller gone the outcome is dropped, without a tool tip or an alert.
            if (!self) return;
            // Cleared before the alert below, which is modal; otherwise start and stop would stay
            // ignored until the user dismissed it.
            self->commandRunning_ = false;
            if (*result) {
                if (self->statusItem_)
                    self->statusItem_->setToolTip(
                        localized(start ? "Korvex Rodeduz daemon is running" : "Korvex Rodeduz daemon is not running"));
                return;
            }
            const char* method =
                start ? "-[KXStatusMenuController startDaemonAction:]" : "-[KXStatusMenuController stopDaemonAction:]";
            platform::systemLogf(platform::SystemLogPriority::Error,
                                 start ? "%s: Failed to start daemon." : "%s: Failed to stop daemon.", method);
            self->displayErrorMessage(localized("Error"), localized(start ? "Cannot start Korvex Rodeduz daemon."
                                                                          : "Cannot stop Korvex Rodeduz daemon."));
        });
}

void KXStatusMenuController::openURL(const std::string& url) {
    if (!options_.openURL(url))
        platform::systemLogf(platform::SystemLogPriority::Warning, "No program opened %s", url.c_str());
}

void KXStatusMenuController::showMainMenuAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    openURL(KXURLCommands::mainCommandURL());
}
void KXStatusMenuController::manageMusicAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    openURL(KXURLCommands::musicCommandURL());
}
void KXStatusMenuController::startForceSyncAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The sync is requested through a client URL, not through the daemon listener or the command
    // queue.
    openURL(KXURLCommands::forceSyncCommandURL());
}
void KXStatusMenuController::startPairingAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    openURL(KXURLCommands::pairingCommandURL());
}
void KXStatusMenuController::startFirmwareUpdateAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    openURL(KXURLCommands::firmwareUpdateCommandURL());
}
void KXStatusMenuController::openPreferencesAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    openURL(KXURLCommands::preferencesCommandURL());
}
void KXStatusMenuController::openHelpAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    // The help address goes through localized(), so a translation can supply a page in its own
    // language; the dashboard address is used as given.
    openURL(localized(options_.helpURL));
}
void KXStatusMenuController::openDashboardAction() {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    openURL(options_.dashboardURL);
}

void KXStatusMenuController::displayErrorMessage(const std::string& title, const std::string& description) {
    VELMORA_ASSERT_MAIN_THREAD("KXStatusMenuController");
    platform::ui::Alert alert;
    alert.messageText = title;
    alert.informativeText = description;
    // The reply in runDaemonCommand() holds a shared_ptr during this call, so the controller
    // outlives the open alert.
    platform::ui::Backend::current().runModalAlert(alert);
}
