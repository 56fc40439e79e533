#include "common/ClientCommon/Music/Library/M3UPlaylist.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Formats/FileURL.h"
#include "common/ClientCommon/Formats/PlaylistText.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music::M3UPlaylist {
namespace {

platform::Error failure(Code code, std::string message) { return {kErrorDomain, code, std::move(message)}; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The duration part of "#EXTINF:": whole seconds, 0 for anything that is not
// a number from 0 to 2^32-1.
uint32_t durationOf(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
        value > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(value);
}

std::string fileNameWithoutExtension(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
}

// Whether PATH needs lexical normalising ("." or ".." segments, doubled "/").
bool needsNormalising(std::string_view path) {
    return path.find("//") != std::string_view::npos || path.find("/.") != std::string_view::npos ||
           path.substr(0, 1) == "." || path.empty();
}

// The file path of entry TEXT of a playlist in FOLDER.
std::string trackPathOf(std::string_view text, const std::string& folder) {
    const std::string scheme = KX::FileURL::schemeOf(text);
    if (scheme == "file") {
        auto path = KX::FileURL::toPath(text);
        return path ? std::filesystem::path(*path).lexically_normal().string() : std::string(text);
    }
    if (!scheme.empty()) return std::string(text);  // another scheme: no file of ours
    std::string path = text.front() == '/' ? std::string(text) : folder + "/" + std::string(text);
    return needsNormalising(path) ? std::filesystem::path(path).lexically_normal().string() : path;
}

// The "Artist - Title" part of "#EXTINF:" (the text between its first and
// second comma).
void applyNames(std::string_view info, TrackMetadata& metadata) {
    for (std::string_view separator : {" - ", " -", "- "}) {
        const auto at = info.find(separator);
        if (at == std::string_view::npos) continue;
        std::string_view rest = info.substr(at + separator.size());
        metadata.artist = std::string(trimmed(info.substr(0, at)));
        metadata.title = std::string(trimmed(rest.substr(0, rest.find(separator))));
        return;
    }
    metadata.title = std::string(trimmed(info));
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// ENTRY as a Windows path: "\" as the separator, a drive letter ("C:")
// dropped.
std::string withSlashes(std::string_view entry) {
    if (entry.size() >= 2 && entry[1] == ':' &&
        ((entry[0] >= 'A' && entry[0] <= 'Z') || (entry[0] >= 'a' && entry[0] <= 'z')))
        entry.remove_prefix(2);
    std::string path(entry);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The paths entry TEXT of a playlist in FOLDER may name, in the order they
// are tried: as written, then, when it holds a backslash, as a Windows path.
std::vector<std::string> pathsOf(std::string_view text, const std::string& folder) {
    std::vector<std::string> paths{trackPathOf(text, folder)};
    if (text.find('\\') != std::string_view::npos && KX::FileURL::schemeOf(text).empty())
        paths.push_back(trackPathOf(withSlashes(text), folder));
    return paths;
}

// Whether LINE, as read in one encoding, is an entry naming a file on disk.
bool namesAFile(std::string_view line, const std::string& folder) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#' || line.find('\0') != std::string_view::npos) return false;
    const std::vector<std::string> paths = pathsOf(line, folder);
    return std::any_of(paths.begin(), paths.end(), exists);
}

// The track of entry ENTRY (decoded text); RAWENTRY, when not empty, is the
// entry's own bytes, which were not UTF-8. Its path is the first of the
// entry's paths that exists, else of the raw entry's (a file named in the
// list's own encoding on disk matches no decoding), else the entry as
// written; files are looked up only for an entry that is not UTF-8 or holds
// a backslash. TRIED receives the paths looked up in vain when none exists.
LocalTrackInfo trackOf(std::string_view entry, std::string_view rawEntry, std::string_view extendedInfo,
                       const std::string& folder, std::vector<std::string>& tried) {
    std::vector<std::string> paths = pathsOf(entry, folder);
    const std::size_t decodedPaths = paths.size();
    if (!rawEntry.empty())
        for (std::string& path : pathsOf(rawEntry, folder)) paths.push_back(std::move(path));
    std::size_t chosen = 0;
    if (paths.size() > 1) {
        while (chosen < paths.size() && !exists(paths[chosen])) ++chosen;
        if (chosen == paths.size()) {
            for (const std::string& path : paths)
                if (std::find(tried.begin(), tried.end(), path) == tried.end()) tried.push_back(path);
            chosen = 0;
        }
    }
    LocalTrackInfo track;
    track.sourceInfo.filePath = paths[chosen];
    if (!extendedInfo.empty()) {
        const auto comma = extendedInfo.find(',');
        track.metadata.duration = durationOf(extendedInfo.substr(0, comma));
        if (comma != std::string_view::npos) {
            std::string_view names = extendedInfo.substr(comma + 1);
            applyNames(names.substr(0, names.find(',')), track.metadata);
        }
    }
    // A path may hold any bytes (a file URL's escapes); a title is UTF-8,
    // from the decoded form of the path taken.
    if (track.metadata.title.empty())
        track.metadata.title = KX::replacingInvalidUTF8(fileNameWithoutExtension(paths[chosen % decodedPaths]));
    return track;
}

// The note on entry ENTRY at line LINE, which names no file at any of TRIED.
std::string missingNote(std::string_view entry, std::size_t line, const std::vector<std::string>& tried,
                        const std::string& playlistPath) {
    std::string text = playlistPath + ": line " + std::to_string(line) + ": \"" + std::string(entry) +
                       "\" names no file; tried";
    for (std::size_t i = 0; i < tried.size(); ++i)
        text += (i == 0 ? " \"" : i + 1 == tried.size() ? "\" and \"" : "\", \"") + tried[i];
    return KX::replacingInvalidUTF8(text + "\"");
}

}  // namespace

bool hasPlaylistExtension(std::string_view name) {
    auto endsWith = [&](std::string_view suffix) {
        if (name.size() < suffix.size()) return false;
        const std::string_view tail = name.substr(name.size() - suffix.size());
        for (std::size_t i = 0; i < suffix.size(); ++i) {
            const char c = tail[i] >= 'A' && tail[i] <= 'Z' ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
            if (c != suffix[i]) return false;
        }
        return true;
    };
    return endsWith(".m3u") || endsWith(".m3u8");
}

platform::Expected<Result> parse(std::string_view bytes, const std::string& playlistPath,
                                 const std::string& machineId, const Limits& limits) {
    if (playlistPath.empty() || playlistPath.front() != '/') return failure(kBadPath, "not an absolute path");
    const std::string folder = std::filesystem::path(playlistPath).parent_path().string();
    auto decoded =
        KX::PlaylistText::decode(bytes, [&folder](std::string_view line) { return namesAFile(line, folder); });
    if (!decoded) return failure(kNotText, decoded.error().message);
    if (!startsWith(trimmed(decoded->text), "#EXTM3U")) return failure(kNoHeader, "no #EXTM3U header");
    // The bytes whose lines the text has, one for one (none for UTF-16 and UTF-32).
    const std::string_view rawText = decoded->linesStart ? bytes.substr(*decoded->linesStart) : std::string_view();

    Result info;
    PlaylistIdentity& identity = info.description.identity;
    identity._sourceDevice = machineId;
    identity._sourceLocation = playlistPath;
    identity.buildUniqueIdentifier();
    info.description.name = fileNameWithoutExtension(playlistPath);
    info.description.sourceType = FILE_SOURCE;
    info.description.creationTime = -1;

    const std::string_view text = decoded->text;
    std::string_view extendedInfo;
    std::vector<std::string> tried;
    std::size_t lineNumber = 0, missing = 0;
    for (std::size_t start = 0, rawStart = 0; start <= text.size() && info.tracksInfo.size() < limits.maxTracks;) {
        ++lineNumber;
        const auto end = std::min(text.find('\n', start), text.size());
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        std::string_view rawLine;
        if (rawStart <= rawText.size()) {
            const auto rawEnd = std::min(rawText.find('\n', rawStart), rawText.size());
            rawLine = trimmed(rawText.substr(rawStart, rawEnd - rawStart));
            rawStart = rawEnd + 1;
        }
        const std::string_view line = trimmed(raw);
        if (line.empty() || raw.size() > limits.maxLineBytes) {
            extendedInfo = {};
        } else if (startsWith(line, "#EXTINF:")) {
            extendedInfo = line.substr(8);
        } else if (line.front() != '#') {
            if (line.find('\0') == std::string_view::npos) {
                tried.clear();
                const std::string_view rawEntry = KX::isValidUTF8(rawLine) ? std::string_view() : rawLine;
                info.tracksInfo.push_back(trackOf(line, rawEntry, extendedInfo, folder, tried));
                if (tried.size() > 1 && ++missing <= limits.maxNotes)
                    info.notes.push_back(missingNote(line, lineNumber, tried, playlistPath));
            }
            extendedInfo = {};
        }
    }
    if (missing > limits.maxNotes)
        info.notes.push_back(playlistPath + ": " + std::to_string(missing - limits.maxNotes) +
                             " more entries name no file");
    return info;
}

platform::Expected<Result> load(const std::string& path, const std::string& machineId, const Limits& limits) {
    auto bytes = KX::readBoundedFile(path, limits.maxFileBytes);
    if (!bytes) return failure(kUnreadable, bytes.error().message);
    return parse(*bytes, path, machineId, limits);
}

}  // namespace Music::M3UPlaylist
