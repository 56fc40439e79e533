/*
 * Shows and hides a small "Transfer Complete" panel and reports each showing to analytics. The
 * constructor builds the panel with its label and leaves it hidden; showNotificationPanel()
 * reveals it and sends the elapsed time, either to the tracker given at creation or to
 * KXMusicAnalytics. The spoken text is set separately by setFailedCount() and stays until that is
 * called again, since showing and hiding do not touch it. The methods assert that they run on the
 * main thread.
 */
#include "desktop/Music/Sources/UI/Views/KXMusicTransferCompleteNotice.h"

#include <cmath>
#include <limits>

#include "desktop/Music/Sources/UI/Analytics/KXMusicAnalytics.h"
#include "desktop/Music/Sources/UI/Views/KXMusicControls.h"
#include "desktop/Music/Sources/UI/Views/KXMusicTheme.h"
#include "desktop/Music/Sources/Wrappers/KXUniversalPlaylist.h"
#include "desktop/Utils/Views/KXTextField.h"
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalytics.h"
#include "platform/base/MainThreadChecker.h"
#include "platform/session/Localization.h"

std::shared_ptr<KXMusicTransferCompleteNotice> KXMusicTransferCompleteNotice::create(EventTracker tracker) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferCompleteNotice");
    return std::shared_ptr<KXMusicTransferCompleteNotice>(new KXMusicTransferCompleteNotice(std::move(tracker)));
}

KXMusicTransferCompleteNotice::KXMusicTransferCompleteNotice(EventTracker tracker)
    : tracker_(std::move(tracker)), panel_(KXView::create()), label_(KXTextField::create()) {
    panel_->setFrame({0, 0, 200, 24});
    label_->setFrame({0, 2, 200, 20});
    // On the window's dark bar the turquoise itself reads at 5.9:1 (the darker
    // shade of small text is for white grounds).
    label_->cell().setTextColor(KXMusicTheme::defaultTheme().turquoiseColor());
    label_->setStringValue(platform::localized("Transfer Complete"));
    panel_->addSubview(label_);
    // Must come after the label's text is set, because the spoken text is built from it.
    setFailedCount(0);
    panel_->setHidden(true);
}

// Fractions of a millisecond are dropped: 1.2345 seconds give 1234.
int64_t KXMusicTransferCompleteNotice::transferTimeMilliseconds(double elapsedSeconds) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferCompleteNotice");
    const double milliseconds = elapsedSeconds * 1000;
    // Written as a negated comparison so that NaN also ends here, along with zero and negative
    // times.
    if (!(milliseconds > 0)) return 0;
    // Converting a double beyond the int64_t range is undefined behaviour, so such values,
    // infinity included, are capped before the cast.
    if (milliseconds >= static_cast<double>(std::numeric_limits<int64_t>::max()))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(milliseconds);
}

void KXMusicTransferCompleteNotice::showNotificationPanel(double elapsedSeconds,
                                                          const std::optional<std::string>& userId) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferCompleteNotice");
    panel_->setHidden(false);
    Json::Value properties(Json::objectValue);
    properties["TRANSFER_TIME"] = Json::Int64(transferTimeMilliseconds(elapsedSeconds));
    // A tracker replaces the default recording, so an event is never sent twice. It receives the
    // user id as an optional, while the default path turns a missing id into an empty string.
    if (tracker_) {
        tracker_(kKXAnalyticsFeature_Music, kKXAnalyticsView_PlaylistDetailsPage, "Transfer Complete",
                 kKXAnalyticsAction_Shown, properties, userId);
        return;
    }
    KXMusicAnalytics::record(kKXAnalyticsView_PlaylistDetailsPage, "Transfer Complete", kKXAnalyticsAction_Shown,
                             userId.value_or(""), properties);
}

// Only the spoken text changes, not the visible label. It starts from the label's text each time,
// so repeated calls replace the earlier count instead of appending to it.
void KXMusicTransferCompleteNotice::setFailedCount(size_t failed) {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferCompleteNotice");
    std::string said = label_->stringValue();
    if (failed > 0) said += ", " + KXUniversalPlaylist::notTransferredText(failed);
    panel_->setAccessibility(spokenAs(platform::ui::AccessibleRole::Alert, said));
}

void KXMusicTransferCompleteNotice::hideNotificationPanel() {
    VELMORA_ASSERT_MAIN_THREAD("KXMusicTransferCompleteNotice");
    panel_->setHidden(true);
}
