/*
 * Turns a mixed list of files and folders into track records. Each item is made absolute and
 * looked at once, then handed to the folder walk, which calls back for every wanted file; the
 * callback builds the record and passes it on or collects it. Two sets keep repeats out: one of
 * the items given, one of the files reported. Whatever is passed over leaves a note and raises the
 * count, and the search goes on with the next item.
 */
#include "common/ClientCommon/Music/Library/TrackSearch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/ClientCommon/Music/FileProblem.h"
#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music::TrackSearch {

namespace {

constexpr const char* kAccepted[] = {"wav", "mp3", "mp2", "m4a", "ac3", "aac", "m4p"};
constexpr const char* kAcceptedText = "the audio files are .wav, .mp3, .mp2, .m4a, .ac3, .aac and .m4p";

}  // namespace

bool hasAudioExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension;
    // Only ASCII letters are folded, whatever the locale, and other bytes pass unchanged:
    // "Song.MP3" gives "mp3" and is accepted.
    for (const char c : name.substr(dot + 1)) extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const char* accepted : kAccepted)
        if (extension == accepted) return true;
    return false;
}

std::string absoluteNormal(const std::string& path) {
    std::error_code error;
    std::filesystem::path made = std::filesystem::absolute(path, error);
    if (error) made = path;
    std::string normal = made.lexically_normal().string();
    // Normalising keeps a final slash, so "/music/" would differ from "/music" and be searched
    // twice. The size check leaves the root "/" whole.
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

LocalTrackInfo trackForFile(const std::string& path) {
    LocalTrackInfo track;
    track.sourceInfo.filePath = path;
    track.metadata.title =
        KX::replacingInvalidUTF8(std::filesystem::path(path).filename().replace_extension().string());
    return track;
}

Result find(const std::vector<std::string>& items, const std::function<bool()>& cancelled,
            const std::function<void(LocalTrackInfo)>& found) {
    Result result;
    FolderWalk::Options options;
    options.wanted = hasAudioExtension;
    options.cancelled = cancelled;
    // Shared by all items, so a file given directly and again through its folder is reported once.
    std::set<std::string> reported;
    options.found = [&](const std::string& path) {
        if (!reported.insert(path).second) return;
        if (found)
            found(trackForFile(path));
        else
            result.tracks.push_back(trackForFile(path));
    };
    std::set<std::string> seen;
    for (const std::string& given : items) {
        const std::string item = absoluteNormal(given);
        if (!seen.insert(item).second) continue;
        const std::string shown = KX::replacingInvalidUTF8(item);
        struct stat info {};
        if (::stat(item.c_str(), &info) != 0) {
            // Copied at once, because the calls that follow may change errno and the text
            // strerror() points to.
            const std::string error = std::strerror(errno);
            const auto problem = FileProblem::of(item);
            // Not there: the system's words, and the name beside it meant, if any.
            std::string why = !problem                                ? error
                              : problem->kind != FileProblem::Missing ? problem->text()
                              : problem->hint.empty()                 ? error
                                                                      : error + "; " + problem->hint;
            result.notes.push_back(shown + ": " + why);
            ++result.leftOut;
            continue;
        }
        if (!S_ISDIR(info.st_mode) && !hasAudioExtension(item)) {
            result.notes.push_back("the extension of " + shown + " is not supported (" + kAcceptedText + "): left out");
            ++result.leftOut;
            continue;
        }
        FolderWalk::Result walked = FolderWalk::findFiles({item}, options);
        result.notes.insert(result.notes.end(), walked.notes.begin(), walked.notes.end());
        result.leftOut += walked.leftOut;
        // The assignment is meant: a cancelled walk ends the whole search, and the tracks found
        // until then stay in the result.
        if ((result.cancelled = walked.cancelled)) break;
    }
    return result;
}

}  // namespace Music::TrackSearch
