/*
 * Runs the track search over the items given at construction: the search asks the operation
 * whether it was cancelled, hands tracks to report() and returns notes, logged as warnings even
 * after a cancel.
 */
#include "desktop/Music/Sources/Library/KXSearchTracksOperation.h"

#include "common/ClientCommon/Music/Library/TrackSearch.h"
#include "common/Logging/KXLog.h"

void KXSearchTracksOperation::search() {
    KXLogInfo("[KXSearchTracksOperation] search");
    const auto result = Music::TrackSearch::find(
        items_, [this] { return isCancelled(); }, [this](Music::LocalTrackInfo track) { report(std::move(track)); });
    for (const std::string& text : result.notes) KXLogWarning("[KXSearchTracksOperation] %s", text.c_str());
    KXLogInfo("[KXSearchTracksOperation] %s", isCancelled() ? "cancelled" : "completed");
}
