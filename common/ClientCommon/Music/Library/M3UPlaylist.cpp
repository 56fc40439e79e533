#include "common/ClientCommon/Music/Library/M3UPlaylist.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Formats/FileURL.h"
#include "common/ClientCommon/Formats/PlaylistText.h"
#include "common/ClientCommon/Music/FileStamp.h"
#include "common/ClientCommon/Text/UnicodeForms.h"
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

// Entry TEXT of a playlist in FOLDER read as a path.
std::string pathOf(std::string_view text, const std::string& folder) {
    std::string path = text.front() == '/' ? std::string(text) : folder + "/" + std::string(text);
    return needsNormalising(path) ? std::filesystem::path(path).lexically_normal().string() : path;
}

// Entry TEXT, a URL of the known SCHEME, as written: the path of a file URL
// on this computer (the file its whole text names first, "#" and "?" left
// unescaped), else the text itself, which names no file.
std::string urlPathOf(std::string_view text, const std::string& scheme) {
    if (scheme != "file") return std::string(text);
    auto path = KX::FileURL::toLocalPath(text);
    return path ? std::filesystem::path(*path).lexically_normal().string() : std::string(text);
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

// Whether PATH, an absolute path, names a file (the text of a URL names none).
bool exists(const std::string& path) { return path.starts_with('/') && ::access(path.c_str(), F_OK) == 0; }

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ENTRY as a Windows path: "\" as the separator, a drive letter ("C:")
// dropped.
std::string withSlashes(std::string_view entry) {
    std::string path(entry.starts_with('/') ? entry : KX::FileURL::withoutDriveLetter(entry));
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The paths an entry may name, in the order they are tried; the first is
// kept when none names a file.
struct Readings {
    std::vector<std::string> paths;
    bool url = false;  // the entry is a URL of a known scheme
};

// The readings of entry TEXT of a playlist in FOLDER: as written (a URL of a
// known scheme as a URL, anything else as a path), then a URL as a path (a
// file named "http: live.mp3"), or a path holding a backslash as a Windows
// path.
Readings readingsOf(std::string_view text, const std::string& folder) {
    const std::string scheme = KX::FileURL::schemeOf(text);
    Readings readings;
    readings.url = KX::FileURL::isKnownScheme(scheme);
    readings.paths.push_back(readings.url ? urlPathOf(text, scheme) : pathOf(text, folder));
    if (readings.url)
        readings.paths.push_back(pathOf(text, folder));
    else if (text.find('\\') != std::string_view::npos)
        readings.paths.push_back(pathOf(withSlashes(text), folder));
    return readings;
}

// Whether LINE, as read in one encoding, is an entry naming a file on disk.
bool namesAFile(std::string_view line, const std::string& folder) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#' || line.find('\0') != std::string_view::npos) return false;
    const std::vector<std::string> paths = readingsOf(line, folder).paths;
    return std::any_of(paths.begin(), paths.end(), exists);
}

// PATH in the other Unicode form that names a file, if any.
std::optional<std::string> otherFormOf(const std::string& path) {
    if (isAscii(path)) return std::nullopt;
    for (auto form : {&KX::UnicodeForms::decomposed, &KX::UnicodeForms::composed})
        if (auto other = form(path); other && *other != path && exists(*other)) return other;
    return std::nullopt;
}

// The track of entry ENTRY (decoded text); RAWENTRY, when not empty, is the
// entry's own bytes, which were not UTF-8. Its path is the first of the
// entry's paths that exists, else of the raw entry's (a file named in the
// list's own encoding on disk matches no decoding), else the first of them
// in the other Unicode form that exists, else the entry as written. Files
// are looked up only for an entry that may name one in more than one way.
// TRIED receives the paths looked up in vain when none exists, for an entry
// that is no URL.
LocalTrackInfo trackOf(std::string_view entry, std::string_view rawEntry, std::string_view extendedInfo,
                       const std::string& folder, std::vector<std::string>& tried) {
    Readings readings = readingsOf(entry, folder);
    std::vector<std::string>& paths = readings.paths;
    const std::size_t decodedPaths = paths.size();
    if (!rawEntry.empty())
        for (std::string& path : readingsOf(rawEntry, folder).paths) paths.push_back(std::move(path));
    std::size_t chosen = 0;
    std::string path = paths.front();
    if (paths.size() > 1 || !isAscii(paths.front())) {
        while (chosen < paths.size() && !exists(paths[chosen])) ++chosen;
        std::optional<std::string> other;
        for (std::size_t i = 0; chosen == paths.size() && i < paths.size() && !other; ++i)
            if ((other = otherFormOf(paths[i]))) chosen = i;
        if (chosen == paths.size()) {
            if (!readings.url)
                for (const std::string& tryPath : paths)
                    if (std::find(tried.begin(), tried.end(), tryPath) == tried.end()) tried.push_back(tryPath);
            chosen = 0;
        }
        path = other ? std::move(*other) : paths[chosen];
    }
    LocalTrackInfo track;
    track.sourceInfo.filePath = std::move(path);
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
    std::string text =
        playlistPath + ": line " + std::to_string(line) + ": \"" + std::string(entry) + "\" names no file; tried";
    for (std::size_t i = 0; i < tried.size(); ++i)
        text += (i == 0 ? " \"" : i + 1 == tried.size() ? "\" and \"" : "\", \"") + tried[i];
    return KX::replacingInvalidUTF8(text + "\"");
}

// The entries a list leaves out, by why.
struct LeftOut {
    std::size_t beyondFile = 0;    // in the part of the file beyond Limits::maxFileBytes
    std::size_t beyondMemory = 0;  // beyond Limits::maxTrackBytes of kept tracks
    std::size_t longLines = 0;     // on lines longer than Limits::maxLineBytes
    std::size_t nulBytes = 0;      // holding a NUL byte
    std::size_t total() const { return beyondFile + beyondMemory + longLines + nulBytes; }
};

std::string bytesText(std::size_t bytes) {
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// "PATH: N entries left out (why)".
std::string leftOutNote(const LeftOut& out, const Limits& limits, const std::string& playlistPath) {
    const std::pair<std::size_t, std::string> parts[] = {
        {out.beyondFile, "beyond the first " + bytesText(limits.maxFileBytes) + " of the file"},
        {out.beyondMemory, "beyond the " + bytesText(limits.maxTrackBytes) + " of memory a list's tracks may take"},
        {out.longLines, "on lines longer than " + bytesText(limits.maxLineBytes)},
        {out.nulBytes, "holding a NUL byte"},
    };
    std::string why;
    for (const auto& [count, text] : parts)
        if (count > 0) why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + text;
    const std::size_t total = out.total();
    return KX::replacingInvalidUTF8(playlistPath + ": " + std::to_string(total) + (total == 1 ? " entry" : " entries") +
                                    " left out (" + why + ")");
}

// The memory TRACK takes in a list's records.
std::size_t bytesOf(const LocalTrackInfo& track) {
    return sizeof track + track.sourceInfo.filePath.size() + track.metadata.title.size() + track.metadata.artist.size();
}

// The code units of a list's bytes, as its byte-order mark (or, without one,
// its NUL bytes) says: 1, 2 or 4 bytes wide, in either byte order.
struct Units {
    std::size_t width = 1;
    bool bigEndian = false;
};

Units unitsOf(std::string_view bytes) {
    if (startsWith(bytes, std::string_view("\xFF\xFE\0\0", 4))) return {4, false};
    if (startsWith(bytes, std::string_view("\0\0\xFE\xFF", 4))) return {4, true};
    if (startsWith(bytes, "\xFF\xFE")) return {2, false};
    if (startsWith(bytes, "\xFE\xFF")) return {2, true};
    if (const auto wide = KX::PlaylistText::unmarkedUTF16(bytes))
        return {2, *wide == KX::PlaylistText::Encoding::UTF16BE};
    return {};
}

// The value of the code unit of UNITS.width bytes at BYTES.
uint32_t unitValue(const char* bytes, Units units) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < units.width; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[units.bigEndian ? i : units.width - 1 - i]);
        value = value << 8 | byte;
    }
    return value;
}

bool isLineEnd(uint32_t unit) { return unit == '\n' || unit == '\r'; }

// Where the line after the last line end of BYTES begins; 0 when none ends.
std::size_t afterLastLineEnd(std::string_view bytes, Units units) {
    for (std::size_t at = bytes.size() / units.width * units.width; at >= units.width; at -= units.width)
        if (isLineEnd(unitValue(bytes.data() + at - units.width, units))) return at;
    return 0;
}

// Counts the entries (lines neither blank nor "#") of text handed to it in
// pieces, in constant memory.
class EntryCounter {
public:
    explicit EntryCounter(Units units) : units_(units) {}
    void feed(std::string_view bytes) {
        for (const char c : bytes) {
            unit_[have_++] = c;
            if (have_ < units_.width) continue;
            have_ = 0;
            see(unitValue(unit_, units_));
        }
    }
    std::size_t count() const { return count_; }

private:
    void see(uint32_t unit) {
        if (isLineEnd(unit)) {
            atLineStart_ = true;
        } else if (atLineStart_ && !(unit < 0x80 && isSpace(static_cast<char>(unit)))) {
            atLineStart_ = false;
            if (unit != '#') ++count_;
        }
    }

    const Units units_;
    char unit_[4] = {};
    std::size_t have_ = 0;
    bool atLineStart_ = true;
    std::size_t count_ = 0;
};

// The record of the list at PLAYLISTPATH whose text is BYTES; LEFTOUT
// holds the entries already left out (those of a file's rest).
platform::Expected<Result> parseCounting(std::string_view bytes, const std::string& playlistPath,
                                         const std::string& machineId, const Limits& limits, LeftOut leftOut) {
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
    identity.sourceDevice_ = machineId;
    identity.sourceLocation_ = playlistPath;
    identity.buildUniqueIdentifier();
    info.description.name = fileNameWithoutExtension(playlistPath);
    info.description.sourceType = FILE_SOURCE;
    info.description.creationTime = -1;

    const std::string_view text = decoded->text;
    std::string_view extendedInfo;
    std::vector<std::string> tried;
    std::size_t lineNumber = 0, missing = 0, trackBytes = 0;
    for (std::size_t start = 0, rawStart = 0; start <= text.size();) {
        ++lineNumber;
        const std::string_view raw = KX::PlaylistText::lineAt(text, start, start);
        std::string_view rawLine;
        if (rawStart <= rawText.size()) rawLine = trimmed(KX::PlaylistText::lineAt(rawText, rawStart, rawStart));
        const std::string_view line = trimmed(raw);
        if (line.empty() || (line.front() == '#' && raw.size() > limits.maxLineBytes)) {
            extendedInfo = {};
        } else if (raw.size() > limits.maxLineBytes) {
            ++leftOut.longLines;
            extendedInfo = {};
        } else if (startsWith(line, "#EXTINF:")) {
            extendedInfo = line.substr(8);
        } else if (line.front() != '#') {
            if (line.find('\0') != std::string_view::npos) {
                ++leftOut.nulBytes;
            } else if (leftOut.beyondMemory > 0) {  // the list's first entries are kept, none after
                ++leftOut.beyondMemory;
            } else {
                tried.clear();
                const std::string_view rawEntry = KX::isValidUTF8(rawLine) ? std::string_view() : rawLine;
                LocalTrackInfo track = trackOf(line, rawEntry, extendedInfo, folder, tried);
                trackBytes += bytesOf(track);
                if (trackBytes > limits.maxTrackBytes) {
                    ++leftOut.beyondMemory;
                } else {
                    info.tracksInfo.push_back(std::move(track));
                    if (tried.size() > 1 && ++missing <= limits.maxNotes)
                        info.notes.push_back(missingNote(line, lineNumber, tried, playlistPath));
                }
            }
            extendedInfo = {};
        }
    }
    if (missing > limits.maxNotes)
        info.notes.push_back(playlistPath + ": " + std::to_string(missing - limits.maxNotes) +
                             " more entries name no file");
    if (leftOut.total() > 0) info.notes.push_back(leftOutNote(leftOut, limits, playlistPath));
    return info;
}

// What one read of a list file finds: its lines within Limits::maxFileBytes,
// and the entries of the rest, counted.
struct FileRead {
    std::string bytes;
    std::size_t beyondFile = 0;
};

platform::Expected<FileRead> readOnce(const std::string& path, const Limits& limits) {
    auto head = KX::readFileHead(path, limits.maxFileBytes);
    if (!head) return failure(kUnreadable, head.error().message);
    if (head->whole) return FileRead{std::move(head->bytes), 0};
    // A file larger than is read: its lines that end within the bound are
    // the list, the entries of the rest are counted.
    const Units units = unitsOf(head->bytes);
    const std::size_t cut = afterLastLineEnd(head->bytes, units);
    EntryCounter rest(units);
    rest.feed(std::string_view(head->bytes).substr(cut));
    const auto read = KX::readFileFrom(path, head->bytes.size(), [&rest](std::string_view bytes) { rest.feed(bytes); });
    if (!read) return failure(kUnreadable, read.error().message);
    head->bytes.resize(cut);
    return FileRead{std::move(head->bytes), rest.count()};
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

platform::Expected<Result> parse(std::string_view bytes, const std::string& playlistPath, const std::string& machineId,
                                 const Limits& limits) {
    return parseCounting(bytes, playlistPath, machineId, limits, {});
}

platform::Expected<Result> load(const std::string& path, const std::string& machineId, const Limits& limits) {
    // Another program may be saving the list as it is read.
    auto read = Music::readWholeValue(path, [&] { return readOnce(path, limits); });
    if (!read) return failure(kChanged, kChangedWhileRead);
    if (!*read) return read->error();
    LeftOut leftOut;
    leftOut.beyondFile = (*read)->beyondFile;
    return parseCounting((*read)->bytes, path, machineId, limits, leftOut);
}

}  // namespace Music::M3UPlaylist
