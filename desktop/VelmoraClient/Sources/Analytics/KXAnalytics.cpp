/*
 * Builds usage events and hands them to a KXAnalyticsSender. The constructor gathers the facts
 * about machine, application and screen once into superProperties_. trackWithFeature() then copies
 * that object for an event, adds the event's own fields and passes the copy, the caller's
 * properties and the made-up name to the sender, which sends on its own thread. The machine and
 * version texts are function-local statics shared by all objects, while the session id belongs to
 * one object. A screen provider has an effect only on objects made after it was set.
 */
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"

#include <sys/utsname.h>

#include <atomic>
#include <cmath>

#include "desktop/KorvexMacToolkit/KXUUID.h"
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"
#include "common/Logging/KXLog.h"
#include "platform/defaults/ProductVersion.h"

namespace {

// 1048576. The constructor casts the sides to int, and casting a double outside int's range is
// undefined, so the limit must stay below that range.
constexpr double kMaxScreenSide = 1 << 20;

std::mutex providerMutex;
KXAnalytics::ScreenProvider screenProvider;  // guarded by providerMutex; empty: the default

KXAnalyticsSystemFacts::Screen currentScreen() {
    KXAnalytics::ScreenProvider provider;
    {
        // Copied so that the provider runs without the lock; one that calls setScreenProvider()
        // itself would otherwise lock providerMutex twice on one thread.
        std::lock_guard<std::mutex> lock(providerMutex);
        provider = screenProvider;
    }
    KXAnalyticsSystemFacts::Screen screen;
    try {
        screen = provider ? provider() : KXAnalyticsSystemFacts::mainScreen();
    } catch (...) {
        // A throwing provider counts as no screen: sides 0, scale 1.0.
        screen = {};
    }
    // NaN, infinity, zero and negative sides become 0, larger ones are cut to the limit: -5 gives
    // 0, 2000000 gives 1048576. Infinity is not cut to the limit but counts as unknown.
    auto side = [](double value) { return std::isfinite(value) && value > 0 ? std::min(value, kMaxScreenSide) : 0.0; };
    screen.width = side(screen.width);
    screen.height = side(screen.height);
    if (!std::isfinite(screen.scale) || screen.scale <= 0 || screen.scale > 64) screen.scale = 1.0;
    return screen;
}

// Last resort for the model: the hardware name uname() reports, such as "x86_64".
std::string kernelMachine() {
    utsname names{};
    if (uname(&names) != 0 || names.machine[0] == '\0') return "unknown";
    return names.machine;
}

// Lets stopSharedSender() see whether the shared object exists without making it. Set once, inside
// the initialiser of sharedInstance().
std::atomic<KXAnalytics*> sharedObject{nullptr};

}  // namespace

KXAnalytics& KXAnalytics::sharedInstance() {
    // Never destroyed: events may be recorded until the process ends.
    static KXAnalytics* const instance = [] {
        auto* made = new KXAnalytics();
        sharedObject.store(made);
        return made;
    }();
    return *instance;
}

// Goes through sharedObject, not sharedInstance(), which would gather all facts and start a thread
// just to stop it. Without a shared object nothing happens.
void KXAnalytics::stopSharedSender() {
    if (KXAnalytics* shared = sharedObject.load()) shared->sender().stop();
}

void KXAnalytics::setScreenProvider(ScreenProvider provider) {
    std::lock_guard<std::mutex> lock(providerMutex);
    screenProvider = std::move(provider);
}

// The facts are a snapshot: a later change of locale, time zone or display does not reach this
// object. The sender's thread already runs while they are gathered, but it gets its first event
// only through trackWithFeature().
KXAnalytics::KXAnalytics() : superProperties_(Json::objectValue), sender_(std::make_unique<KXAnalyticsSender>()) {
    const KXAnalyticsSystemFacts::Screen screen = currentScreen();
    Json::Value& p = superProperties_;
    p["environment"] = "prod";
    p["source_api_client_id"] = 6;
    p["hardware_manufacturer"] = KXAnalyticsSystemFacts::manufacturer().value_or("unknown");
    p["device"] = deviceName();
    p["device_model"] = deviceModel();
    p["device_id"] = SystemInfoHelper::GetMachineSerialNumber();
    p["build"] = appBuildVersion();
    p["version"] = shortAppVersion();
    p["os_name"] = operationSystemName();
    p["os_version"] = operationSystemVersion();
    p["locale"] = KXAnalyticsSystemFacts::localeIdentifier();
    p["Timezone"] = KXAnalyticsSystemFacts::timeZoneName();
    p["TimezoneOffset"] = static_cast<Json::Int64>(KXAnalyticsSystemFacts::timeZoneOffset());
    p["screen_height"] = static_cast<int>(screen.height);
    p["screen_width"] = static_cast<int>(screen.width);
    p["screen_scale"] = screen.scale;
}

// call_once makes threads racing for the first event wait for one id. The text is not changed
// afterwards, so the returned reference can be read without a lock.
const std::string& KXAnalytics::sessionId() {
    std::call_once(sessionOnce_, [this] { sessionId_ = KXUUID::generatedUUID(); });
    return sessionId_;
}

// "Music", "Login Screen", no element and "Viewed" give "Music: Login Screen - Viewed". With
// feature, view and element all absent the name is the action alone, without a separator.
std::string KXAnalytics::eventName(const OptString& feature, const OptString& viewName, const OptString& element,
                                   const std::string& action) {
    std::string name;
    if (feature) name += *feature + ": ";
    if (viewName) {
        name += *viewName;
        if (element) name += " - " + *element;
    }
    if (!name.empty()) name += " - ";
    return name + action;
}

void KXAnalytics::trackWithFeature(const OptString& feature, const OptString& viewName, const OptString& element,
                                   const std::string& action, const std::optional<Json::Value>& properties,
                                   const OptString& userID, bool waitUntilDone) {
    const std::string name = eventName(feature, viewName, element, action);
    const std::string& session = sessionId();
    // Checked here on the caller's thread, so the warning can name the event and nothing is
    // queued. Absent properties pass and are sent on as an empty object.
    if (properties && !KXAnalyticsSender::isValidJSONObject(*properties)) {
        KXLogWarning("[%s] Invalid JSON Object properties tracking analytic event: %s", "KXAnalyticsSender",
                     name.c_str());
        return;
    }
    // A copy, because superProperties_ is read by several threads without a lock and must stay
    // unchanged after construction.
    Json::Value merged = superProperties_;
    merged["session_id"] = session;
    merged["feature"] = feature.value_or("");
    merged["action"] = action;
    merged["view"] = viewName.value_or("");
    merged["element"] = element.value_or("");
    merged["user_id"] = userID.value_or("");
    merged["network_state"] = Json::Value(Json::nullValue);
    sender_->sendEvent(name, merged, properties.value_or(Json::Value(Json::objectValue)), waitUntilDone);
}

// Falls back from machine name to model to kernel machine. value_or() evaluates its argument
// first, so the model is worked out even when a name is found; deviceModel() must therefore not
// call back into this function.
const std::string& KXAnalytics::deviceName() {
    static const std::string name = KXAnalyticsSystemFacts::machineName().value_or(deviceModel());
    return name;
}

const std::string& KXAnalytics::deviceModel() {
    static const std::string model = KXAnalyticsSystemFacts::machineModel().value_or(kernelMachine());
    return model;
}

const std::string& KXAnalytics::operationSystemName() {
    static const std::string name = KXAnalyticsSystemFacts::osName().value_or("Linux");
    return name;
}

// Tries the version from os-release, then the kernel release from uname(), then "unknown".
const std::string& KXAnalytics::operationSystemVersion() {
    static const std::string version = [] {
        if (auto fromRelease = KXAnalyticsSystemFacts::osVersion()) return *fromRelease;
        utsname names{};
        return uname(&names) == 0 && names.release[0] != '\0' ? std::string(names.release) : std::string("unknown");
    }();
    return version;
}

const std::string& KXAnalytics::fullAppVersion() {
    static const std::string version = platform::productVersion();
    return version;
}

const std::string& KXAnalytics::shortAppVersion() {
    static const std::string version = shortVersionOf(fullAppVersion());
    return version;
}

const std::string& KXAnalytics::appBuildVersion() {
    static const std::string build = buildVersionOf(fullAppVersion());
    return build;
}

std::string KXAnalytics::shortVersionOf(const std::string& full) {
    const auto dot = full.rfind('.');
    return dot == std::string::npos ? full : full.substr(0, dot);
}

std::string KXAnalytics::buildVersionOf(const std::string& full) {
    const auto dot = full.rfind('.');
    return dot == std::string::npos ? std::string() : full.substr(dot + 1);
}
