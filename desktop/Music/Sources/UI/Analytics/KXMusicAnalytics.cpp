/*
 * Routes usage events from the music screens to one of two receivers: an installed sink, which
 * gets the event as one struct, or KXAnalytics' shared object, for which an empty element and null
 * properties become absent optionals.
 */
#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"

#include "desktop/Music/Sources/Login/KXMusicLoginManager.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "platform/base/MainThreadChecker.h"

namespace {

KXMusicAnalytics::Sink& sink() {
    static KXMusicAnalytics::Sink installed;
    return installed;
}

}  // namespace

void KXMusicAnalytics::setSink(Sink newSink) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicAnalytics");
    sink() = std::move(newSink);
}

void KXMusicAnalytics::record(const std::string& view, const std::string& element, const std::string& action,
                              const std::string& userId, const Json::Value& properties) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicAnalytics");
    // An empty std::function tests false, so setSink({}) leads back to the sender below; with a
    // sink set, the event does not reach KXAnalytics.
    if (sink()) return sink()({view, element, action, userId, properties});
    KXAnalytics::sharedInstance().trackWithFeature(
        std::string(kKXAnalyticsFeature_Music), view, element.empty() ? std::nullopt : std::optional(element), action,
        properties.isNull() ? std::nullopt : std::optional<Json::Value>(properties), userId);
}

std::string KXMusicAnalytics::userIdOf(const KXMusicLoginManager* login) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicAnalytics");
    return login ? login->userInfo().userId : std::string();
}
