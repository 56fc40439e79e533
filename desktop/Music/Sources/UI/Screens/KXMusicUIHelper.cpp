/*
 * Turns track lengths, error codes and transfer positions into text. The untranslated functions
 * hold the table of texts per code, and the on-screen functions translate what that table returns,
 * apart from the few texts they word themselves.
 */
#include "desktop/Music/Sources/UI/Screens/KXMusicUIHelper.h"

#include "desktop/Utils/KXNumberFormatterUtils.h"
#include "platform/session/Localization.h"

namespace {

const char* const kMissingFile = "Can\u2019t find file. Tap gear icon then Add Folders.";
const char* const kUnsupported = "Unsupported file type.";
const char* const kInterrupted = "Not synced. Transfer interrupted.";

std::optional<std::string> localized(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::localized(*text);
}

}  // namespace

std::optional<std::string> KXMusicUIHelper::durationTextForTrack(const KXUniversalTrackPtr& track) {
    if (!track) return std::nullopt;
    return durationTextForSeconds(track->duration());
}

std::string KXMusicUIHelper::durationTextForSeconds(long long seconds) {
    return KXNumberFormatterUtils::clockTextForDuration(seconds);
}

std::optional<std::string> KXMusicUIHelper::errorTextForLocalTrackError(int error) {
    // Answered before the shared table because the screen wording differs from the untranslated
    // one, which says "DRM-encrypted file".
    if (error == 4) return platform::localized("Encrypted file. Can\u2019t transfer.");
    return localized(errorTextForLocalTrackErrorNonLocalized(error));
}

std::optional<std::string> KXMusicUIHelper::errorTextForLocalTrack(const KXUniversalTrack& track) {
    const auto problem = track.localFileProblem();
    // A missing file with no hint has nothing to add to the plain text, so it takes the same way
    // as a track without a known problem.
    if (!problem || (problem->kind == Music::FileProblem::Missing && problem->hint.empty()))
        return errorTextForLocalTrackError(track.localError());
    if (problem->kind == Music::FileProblem::Missing)
        return platform::localized("Can\u2019t find file") + "; " + problem->hint + ".";
    return platform::localized("Can\u2019t transfer: the entry") + " " + problem->what + ".";
}

std::optional<std::string> KXMusicUIHelper::errorTextForLocalTrackErrorNonLocalized(int error) {
    switch (error) {
        case 0: return std::nullopt;
        case 2: return std::string(kMissingFile);
        case 4: return std::string("DRM-encrypted file. Can\u2019t transfer.");
        default: return std::string(kUnsupported);
    }
}

std::optional<std::string> KXMusicUIHelper::errorTextForRemoteTrackError(int error) {
    return localized(errorTextForRemoteTrackErrorNonLocalized(error));
}

std::optional<std::string> KXMusicUIHelper::errorTextForRemoteTrackErrorNonLocalized(int error) {
    if (error == 0) return std::nullopt;
    return std::string(kInterrupted);
}

std::string KXMusicUIHelper::sendingTextForPosition(size_t position, size_t count) {
    std::string text = platform::localized("Track being sent, %lu of %lu");
    // Each pass fills the first placeholder still left, so position must come before count: 3 and
    // 12 give "Track being sent, 3 of 12". A translation with fewer placeholders ends the loop
    // early.
    for (const size_t value : {position, count}) {
        const auto at = text.find("%lu");
        if (at == std::string::npos) break;
        text.replace(at, 3, std::to_string(value));
    }
    return text;
}
