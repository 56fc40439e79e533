#include "common/ClientCommon/Music/Library/TrackSearch.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music::TrackSearch {

bool hasAudioExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension;
    for (const char c : name.substr(dot + 1)) extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    for (const char* accepted : {"wav", "mp3", "mp2", "m4a", "ac3", "aac", "m4p"})
        if (extension == accepted) return true;
    return false;
}

LocalTrackInfo trackForFile(const std::string& path) {
    LocalTrackInfo track;
    track.sourceInfo.filePath = path;
    track.metadata.title = KX::replacingInvalidUTF8(std::filesystem::path(path).filename().replace_extension().string());
    return track;
}

Result find(const std::vector<std::string>& items, const std::function<bool()>& cancelled) {
    Result result;
    FolderWalk::Options options;
    options.wanted = hasAudioExtension;
    options.cancelled = cancelled;
    for (const std::string& item : items) {
        struct stat info {};
        if (::stat(item.c_str(), &info) != 0) continue;
        if (!S_ISDIR(info.st_mode) && !hasAudioExtension(item)) {
            result.notes.push_back("Extension is not supported of item at path '" + item + "'");
            continue;
        }
        FolderWalk::Result found = FolderWalk::findFiles({item}, options);
        for (const std::string& path : found.files) result.tracks.push_back(trackForFile(path));
        result.notes.insert(result.notes.end(), found.notes.begin(), found.notes.end());
        if ((result.cancelled = found.cancelled)) break;
    }
    return result;
}

}  // namespace Music::TrackSearch
