/*
 * Shows the current Wi-Fi name and keeps it up to date through a chain of small steps. The network
 * monitor's callback posts to the main loop, the posted task starts a one-shot delay, and the
 * delay's end reads the name again and shows or hides the two network labels. Loading the view
 * sets the chain up and the destructor takes it down. The monitor and the delay timer are made and
 * dropped together, so later steps check whether they still exist.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicTroubleshootingFirstScreenViewController.h"

#include <json/json.h>

#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "platform/base/EventLoop.h"
#include "platform/base/MainThreadChecker.h"

namespace {

// The ids "help", "connectedToNetwork" and "wifiName" are looked up in viewDidLoad() and must
// match there. The wifiName field has no text here because updateSSID() fills it.
const char* const kDescription = R"(
<view class="KXView" id="root" frame="0 0 780 360">
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="title" frame="80 40 620 32" textColor="#2D2E32"
        text="Are You on the Same Wi-Fi Network?" __proximaStyle="Semibold" __proximaSize="22"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="body" frame="80 92 620 60" wraps="YES" textColor="#636B70"
        text="Your watch syncs music over Wi-Fi. Make sure it has joined the network this computer is on, and that the watch is close by and charged." __proximaSize="15"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="connectedToNetwork" frame="80 172 620 22" textColor="#636B70"
        text="This computer is connected to:" __proximaSize="15"/>
  <view class="KXTextField" cell="KXProximaTextFieldCell" id="wifiName" frame="80 198 620 28" textColor="#2D2E32"
        __proximaStyle="Semibold" __proximaSize="20"/>
  <view class="KXTextFieldWithLink" cell="KXProximaTextFieldCell" id="help" frame="80 260 620 22"
        text="Learn more about connecting your watch to Wi-Fi" __proximaSize="15"/>
</view>)";

constexpr const char* kConnectingView = "Media Management Connecting";

}  // namespace

std::shared_ptr<KXMusicTroubleshootingFirstScreenViewController>
KXMusicTroubleshootingFirstScreenViewController::newInstanceWithContext(std::shared_ptr<KXMusicContext> context) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    return std::make_shared<KXMusicTroubleshootingFirstScreenViewController>(std::move(context));
}

KXMusicTroubleshootingFirstScreenViewController::KXMusicTroubleshootingFirstScreenViewController(
    std::shared_ptr<KXMusicContext> context)
    : KXMusicTroubleshootingScreenViewController(std::move(context), "KXMusicTroubleshootingFirstScreenViewController",
                                                 kDescription) {}

// The call asserts the main thread, so the last reference to the page has to be released there.
KXMusicTroubleshootingFirstScreenViewController::~KXMusicTroubleshootingFirstScreenViewController() {
    unregisterFromWiFiEvents();
}

// The order matters: the outlets come first because updateSSID() dereferences them, and the
// monitor is made before the first updateSSID() because without it no name is found and both
// labels are hidden.
void KXMusicTroubleshootingFirstScreenViewController::viewDidLoad() {
    helpLabel_ = tree().viewWithId<KXTextFieldWithLink>("help");
    connectedToNetworkLabel_ = tree().viewWithId<KXTextField>("connectedToNetwork");
    wifiNameLabel_ = tree().viewWithId<KXTextField>("wifiName");
    setHelpLink(*helpLabel_, "/articles/en_US/Help_article/2233");
    // The page owns the label and the label owns this handler, so a strong pointer in the capture
    // would keep both alive for good.
    std::weak_ptr<KXViewController> weak = weak_from_this();
    helpLabel_->setClickHandler([weak](KXTextFieldWithLink&) {
        if (auto self = weak.lock())
            static_cast<KXMusicTroubleshootingFirstScreenViewController&>(*self).faqLabelClicked();
    });
    registerForWiFiEvents();
    updateSSID();
}

void KXMusicTroubleshootingFirstScreenViewController::registerForWiFiEvents() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    // Calling this again replaces the monitor and the timer, and a delay still running is dropped
    // with the old timer.
    unregisterFromWiFiEvents();
    ssidUpdateDelayTimer_ = std::make_unique<KXTimerScheduler>();
    // The aliasing constructor shares ownership with the page's own control block while pointing
    // at its timer delegate base, which the pointer from shared_from_this() does not convert to by
    // itself.
    ssidUpdateDelayTimer_->setDelegate(
        std::shared_ptr<KXTimerSchedulerDelegate>(shared_from_this(), static_cast<KXTimerSchedulerDelegate*>(this)));
    std::weak_ptr<KXViewController> weak = weak_from_this();
    // The monitor's callback touches nothing of the page and only posts, since
    // onWiFiNotification() must run on the main thread. The weak pointer is locked when the task
    // runs, so a page destroyed in between is skipped.
    wifiInterface_ = std::make_unique<platform::WifiNetworkMonitor>([weak] {
        platform::EventLoop::main().post([weak] {
            if (auto self = weak.lock())
                static_cast<KXMusicTroubleshootingFirstScreenViewController&>(*self).onWiFiNotification();
        });
    });
}

void KXMusicTroubleshootingFirstScreenViewController::unregisterFromWiFiEvents() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    if (ssidUpdateDelayTimer_) {
        ssidUpdateDelayTimer_->setDelegate({});
        ssidUpdateDelayTimer_->stop();
        ssidUpdateDelayTimer_.reset();
    }
    wifiInterface_.reset();
}

void KXMusicTroubleshootingFirstScreenViewController::onWiFiNotification() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    // A task posted before unregisterFromWiFiEvents() may still arrive, hence the null check. A
    // running delay is not restarted, so steady changes cannot put the update off forever: changes
    // at 0, 0.4 and 0.9 s give one update at 1.0 s, and a change at 1.2 s gives the next at 2.2 s.
    if (ssidUpdateDelayTimer_ && !ssidUpdateDelayTimer_->isActive())
        ssidUpdateDelayTimer_->startWithTimeInterval(kSsidUpdateDelay, false);
}

void KXMusicTroubleshootingFirstScreenViewController::schedulerDidFireTimer(KXTimerScheduler& scheduler) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    // Only the current timer counts; after unregistering the pointer is null and matches no
    // scheduler.
    if (&scheduler == ssidUpdateDelayTimer_.get()) updateSSID();
}

void KXMusicTroubleshootingFirstScreenViewController::updateSSID() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    // Until the view is loaded the label pointers are null. Such calls are not counted in
    // ssidUpdates_ either.
    if (!isViewLoaded()) return;
    ++ssidUpdates_;
    std::optional<std::string> ssid;
    if (wifiInterface_)
        if (auto answer = wifiInterface_->ssid()) ssid = *answer;
    // No monitor, no answer and an empty name all end up as not shown. The name field then keeps
    // its old text but is hidden along with its caption.
    const bool shown = ssid && !ssid->empty();
    if (shown) wifiNameLabel_->setStringValue(*ssid);
    connectedToNetworkLabel_->setHidden(!shown);
    wifiNameLabel_->setHidden(!shown);
}

void KXMusicTroubleshootingFirstScreenViewController::faqLabelClicked() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    Json::Value properties(Json::objectValue);
    // Without a link the property is still sent, as an empty string.
    properties["URL"] = helpLabel_->linkURL().value_or("");
    const std::string userId = KXMusicAnalytics::userIdOf(context() ? &context()->loginManager() : nullptr);
    KXMusicAnalytics::record(kConnectingView, "WiFi FAQ", kKXAnalyticsAction_Tapped, userId, properties);
}

KXTextFieldWithLink& KXMusicTroubleshootingFirstScreenViewController::helpLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    // The comma operator finishes loadView() before the pointer is dereferenced, so the outlet has
    // been set by viewDidLoad(). The two getters below rely on the same order.
    return loadView(), *helpLabel_;
}
KXTextField& KXMusicTroubleshootingFirstScreenViewController::connectedToNetworkLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    return loadView(), *connectedToNetworkLabel_;
}
KXTextField& KXMusicTroubleshootingFirstScreenViewController::wifiNameLabel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTroubleshootingFirstScreenViewController");
    return loadView(), *wifiNameLabel_;
}
