#pragma once
// The status of one track in the tracks table: an icon (1 enabled, 2 synced,
// 3 error, 0 none) and an optional text shown in a pop-over over the icon.
// A plain value; any thread.

#include <optional>
#include <string>

#include "platform/ui/Drawing.h"

enum KXTrackStatusIcon : unsigned {
    KXTrackStatusIconNone = 0,
    KXTrackStatusIconEnabled = 1,
    KXTrackStatusIconSynced = 2,
    KXTrackStatusIconError = 3,
};

struct KXTrackUIStatus {
    unsigned icon = KXTrackStatusIconNone;
    std::optional<std::string> statusText;

    static KXTrackUIStatus statusWithIcon(unsigned icon) { return {icon, std::nullopt}; }
    static KXTrackUIStatus statusWithIconText(unsigned icon, std::optional<std::string> text) {
        return {icon, std::move(text)};
    }
    // "TrackStatusEnabled", "TrackStatusSynced", "TrackStatusError"; none for other icons.
    std::optional<std::string> imageName() const;
    // The image of imageName() among the music images; empty for none.
    platform::ui::Image image() const;
    bool operator==(const KXTrackUIStatus&) const = default;
};
