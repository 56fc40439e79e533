#pragma once
// Usage events of the client (which screen was viewed, which button tapped),
// handed to the sync service, which forwards them.
//
// An event is named by feature, view, element and action (eventName()). It
// carries the sixteen machine, application and session properties gathered
// once when the object is made (superProperties()), seven event properties
// ("session_id", "feature", "action", "view", "element", "user_id",
// "network_state") and, as custom properties, the caller's own.
//
// Guarantees:
// - trackWithFeature() may be called from any thread. Name and properties are
//   made on the caller's thread; the frame is built and sent on the sender's
//   send thread, events in the order they were recorded.
// - Caller properties that are not a JSON object JSON can represent (finite
//   numbers, UTF-8 texts) are refused with a warning naming the event, and
//   nothing is recorded.
// - sessionId() is made at the first event and kept for the object's life.
// - superProperties() is always a complete object: a fact whose source yields
//   nothing has a substitute ("unknown", "Linux", 0 or 1.0).
//
// One object per process (sharedInstance(), made on first use, never
// destroyed); tests may make their own.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <json/value.h>

#include "desktop/VelmoraClient/Sources/Analytics/KXAnalyticsSender.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalyticsSystemFacts.h"

inline constexpr const char* kKXAnalyticsFeature_Music = "Music";
inline constexpr const char* kKXAnalyticsView_MusicLoginScreen = "Login Screen";
inline constexpr const char* kKXAnalyticsView_SettingsMenu = "Settings Menu";
inline constexpr const char* kKXAnalyticsView_MediaManagementConnecting = "Media Management Connecting";
inline constexpr const char* kKXAnalyticsView_PlaylistListView = "Playlist List View";
inline constexpr const char* kKXAnalyticsView_PlaylistDetailsPage = "Playlist Details Page";
inline constexpr const char* kKXAnalyticsView_DroppedConnectionView = "Dropped Connection";
inline constexpr const char* kKXAnalyticsAction_Viewed = "Viewed";
inline constexpr const char* kKXAnalyticsAction_Tapped = "Tapped";
inline constexpr const char* kKXAnalyticsAction_Shown = "Shown";

class KXAnalytics {
public:
    using OptString = std::optional<std::string>;
    using ScreenProvider = std::function<KXAnalyticsSystemFacts::Screen()>;

    static KXAnalytics& sharedInstance();
    // Stops the shared object's send thread, when there is one, after the
    // events tracked so far have gone out (see KXAnalyticsSender::stop()).
    // Programs call it last in main(), so that no thread of ours still runs
    // while static objects are destroyed.
    static void stopSharedSender();
    // Where the screen's size and scale come from; read when an object is
    // made. The default reads the display connectors (zeros when there are
    // none, as on a virtual display). Set it before the first
    // sharedInstance() to affect the shared object.
    static void setScreenProvider(ScreenProvider provider);

    // Gathers the super properties and starts a sender of its own.
    KXAnalytics();
    KXAnalytics(const KXAnalytics&) = delete;
    KXAnalytics& operator=(const KXAnalytics&) = delete;

    void trackWithFeature(const OptString& feature, const OptString& viewName, const OptString& element,
                          const std::string& action, const std::optional<Json::Value>& properties,
                          const OptString& userID, bool waitUntilDone = false);

    const std::string& sessionId();
    const Json::Value& superProperties() const { return superProperties_; }
    KXAnalyticsSender& sender() { return *sender_; }

    // "Feature: View - Element - Action"; an element without a view is left out.
    static std::string eventName(const OptString& feature, const OptString& viewName, const OptString& element,
                                 const std::string& action);

    // Worked out once per process.
    static const std::string& deviceName();
    static const std::string& deviceModel();
    static const std::string& operationSystemName();
    static const std::string& operationSystemVersion();
    static const std::string& fullAppVersion();
    static const std::string& shortAppVersion();
    static const std::string& appBuildVersion();
    // FULL without its last dot-separated part ("4.1.2.345" gives "4.1.2");
    // FULL itself when it has a single part.
    static std::string shortVersionOf(const std::string& full);
    // FULL's last dot-separated part; "" when it has a single part.
    static std::string buildVersionOf(const std::string& full);

private:
    Json::Value superProperties_;
    std::unique_ptr<KXAnalyticsSender> sender_;
    std::once_flag sessionOnce_;
    std::string sessionId_;
};
