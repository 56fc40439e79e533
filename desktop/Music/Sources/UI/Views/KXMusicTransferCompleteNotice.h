#pragma once
// The "Transfer Complete" notice of the main music screen: a panel with one
// label, shown when a sync ends successfully and hidden when a sync starts
// or an error panel shows.
//
// Guarantees:
// - Main thread only. Hidden after creation.
// - showNotificationPanel() shows the panel and tracks one analytics event
//   (feature "Music", view "Playlist Details Page", element "Transfer
//   Complete", action "Shown") whose "TRANSFER_TIME" property is the sync's
//   elapsed time in whole milliseconds (truncated; a negative or NaN time
//   counts as 0) and which carries the user's id. The event goes to the
//   tracker given at creation, else through the music analytics
//   (KXMusicAnalytics, feature "Music").
// - The panel is an alert named by what it says: "Transfer Complete", and
//   after setFailedCount() with tracks that failed, how many ("Transfer
//   Complete, 1 Song Not Transferred"); a new count while shown is
//   announced again.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "desktop/Utils/Views/KXView.h"

class KXTextField;

class KXMusicTransferCompleteNotice {
public:
    // FEATURE, VIEW, ELEMENT, ACTION, PROPERTIES, USERID.
    using EventTracker = std::function<void(const std::string&, const std::string&, const std::string&,
                                            const std::string&, const Json::Value&, const std::optional<std::string>&)>;

    static std::shared_ptr<KXMusicTransferCompleteNotice> create(EventTracker tracker = nullptr);

    void showNotificationPanel(double elapsedSeconds, const std::optional<std::string>& userId);
    void hideNotificationPanel();
    // FAILED tracks of the sync's playlists did not reach the watch.
    void setFailedCount(size_t failed);
    bool isShown() const { return !panel_->isHidden(); }

    const std::shared_ptr<KXView>& notificationPanel() const { return panel_; }
    const std::shared_ptr<KXTextField>& notificationLabel() const { return label_; }

    // ELAPSEDSECONDS in whole milliseconds, truncated; 0 for a negative or NaN time.
    static int64_t transferTimeMilliseconds(double elapsedSeconds);

private:
    explicit KXMusicTransferCompleteNotice(EventTracker tracker);

    EventTracker tracker_;
    std::shared_ptr<KXView> panel_;
    std::shared_ptr<KXTextField> label_;
};
