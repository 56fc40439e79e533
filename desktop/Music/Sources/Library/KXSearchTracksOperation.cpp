#include "desktop/Music/Sources/Library/KXSearchTracksOperation.h"

#include "common/ClientCommon/Music/Library/TrackSearch.h"
#include "platform/base/SystemLog.h"

using platform::SystemLogPriority;

void KXSearchTracksOperation::search() {
    platform::systemLogf(SystemLogPriority::Info, "[KXSearchTracksOperation] search");
    const auto result = Music::TrackSearch::find(
        items_, [this] { return isCancelled(); }, [this](Music::LocalTrackInfo track) { report(std::move(track)); });
    for (const std::string& text : result.notes)
        platform::systemLogf(SystemLogPriority::Warning, "[KXSearchTracksOperation] %s", text.c_str());
    platform::systemLogf(SystemLogPriority::Info, "[KXSearchTracksOperation] %s", isCancelled() ? "cancelled" : "completed");
}
