/*
 * Turns a status's icon number into an image name, and that name into a music image.
 */
#include "desktop/Music/Sources/UI/Views/KXTrackUIStatus.h"

#include "desktop/Music/Sources/UI/Views/KXMusicArrowButton.h"

std::optional<std::string> KXTrackUIStatus::imageName() const {
    switch (icon) {
        case KXTrackStatusIconEnabled: return std::string("TrackStatusEnabled");
        case KXTrackStatusIconSynced: return std::string("TrackStatusSynced");
        case KXTrackStatusIconError: return std::string("TrackStatusError");
        // The icon is a plain unsigned, so numbers outside the enum end here along with 0.
        default: return std::nullopt;
    }
}

platform::ui::Image KXTrackUIStatus::image() const {
    const auto name = imageName();
    return name ? musicImage(*name) : platform::ui::Image{};
}
