#pragma once
// The texts of the tracks table: a track's length and the texts of its local
// and watch errors, on screen (translated, English text as key) and for
// analytics (untranslated). Apostrophes are U+2019.
//
// Guarantees: pure functions (they read the translations); any thread once
// translations are set up; nothing throws beyond std::bad_alloc.

#include <optional>
#include <string>

#include "desktop/Music/Sources/Wrappers/KXUniversalTrack.h"

class KXMusicUIHelper {
public:
    // "m:ss" below an hour, else "h:mm:ss" with the hours counted (13 hours
    // are "13:00:00"); none for a null track.
    static std::optional<std::string> durationTextForTrack(const KXUniversalTrackPtr& track);
    static std::string durationTextForSeconds(long long seconds);

    // 0: none; 2: the missing-file text; 4: the encrypted-file text; other: unsupported type.
    static std::optional<std::string> errorTextForLocalTrackError(int error);
    static std::optional<std::string> errorTextForLocalTrackErrorNonLocalized(int error);
    // TRACK's local error text: with error 2 and what its path names known,
    // that, said as it is ("Can’t transfer: the entry is a folder.", "Can’t
    // find file; a file differs only in case: NAME."); else as for its code.
    static std::optional<std::string> errorTextForLocalTrack(const KXUniversalTrack& track);
    // 0: none; other: "Not synced. Transfer interrupted.".
    static std::optional<std::string> errorTextForRemoteTrackError(int error);
    static std::optional<std::string> errorTextForRemoteTrackErrorNonLocalized(int error);
    // What the track in transfer says of how far its playlist is: "Track
    // being sent, POSITION of COUNT".
    static std::string sendingTextForPosition(size_t position, size_t count);
};
