#pragma once
// The usage events of the music screens: feature "Music", a view, an
// element (none when empty), an action, properties (none unless given), and the logged-in user's id (empty
// when nobody is logged in). They go to KXAnalytics' shared object unless a
// sink is installed (tests).
//
// Guarantees: main thread only (the sink is a process-wide setting);
// nothing throws beyond what the sink throws.

#include <functional>
#include <json/value.h>
#include <string>

class KXMusicLoginManager;

struct KXMusicAnalyticsEvent {
    std::string view, element, action, userId;
    Json::Value properties = Json::Value();  // null: none
    bool operator==(const KXMusicAnalyticsEvent&) const = default;
};

class KXMusicAnalytics {
public:
    using Sink = std::function<void(const KXMusicAnalyticsEvent&)>;

    // SINK receives every event in place of the analytics sender; none restores it.
    static void setSink(Sink sink);
    static void record(const std::string& view, const std::string& element, const std::string& action,
                       const std::string& userId, const Json::Value& properties = Json::Value());
    // The user id of LOGIN's user record; "" without one.
    static std::string userIdOf(const KXMusicLoginManager* login);
};
