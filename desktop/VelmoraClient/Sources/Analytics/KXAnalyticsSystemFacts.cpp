/*
 * Reads descriptive facts from os-release, DMI, the device tree, the environment and the display
 * connectors. Texts taken from these sources pass through fact(), which cleans, bounds and
 * validates them, and an unusable result makes the caller try its next source. File paths go
 * through SystemInfoHelper, so its test root applies to them, but environment variables and the C
 * library's local time are not redirected. Nothing is cached here: each call reads its sources
 * again.
 */
#include "desktop/VelmoraClient/Sources/Analytics/KXAnalyticsSystemFacts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"

namespace fs = std::filesystem;

namespace KXAnalyticsSystemFacts {
namespace {

// Bounds the names collected from the directory, and so the status files read afterwards.
constexpr std::size_t kMaxConnectors = 64;

// The first kMaxFileBytes of PATH when it is a regular file.
std::optional<std::string> fileText(const std::string& path) {
    return SystemInfoHelper::readSystemFile(path, kMaxFileBytes);
}

// TEXT as one printable line: control characters dropped, white space around
// it trimmed, cut to kMaxFactBytes at a character boundary; no value when
// nothing is left or it is not UTF-8.
std::optional<std::string> fact(std::string_view text) {
    // "  Foo\tBar \n" first loses the tab and the line end, then the outer spaces, and gives
    // "FooBar": a dropped control character leaves no space behind.
    std::string out;
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // dropped, destroying non-ASCII text.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
        out.push_back(c);
    }
    const auto begin = out.find_first_not_of(' ');
    if (begin == std::string::npos) return std::nullopt;
    out = out.substr(begin, out.find_last_not_of(' ') - begin + 1);
    if (out.size() > kMaxFactBytes) {
        // out[cut] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut
        // would split a character, so it moves back to the lead byte: a three-byte character at
        // 1022 to 1024 leaves 1022 bytes.
        std::size_t cut = kMaxFactBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    // Validated after the cut; the text can also have become empty if it held nothing but
    // continuation bytes.
    if (out.empty() || !isValidUTF8(out)) return std::nullopt;
    return out;
}

std::optional<std::string> fileFact(const std::string& path) {
    std::optional<std::string> text = fileText(path);
    if (!text) return std::nullopt;
    // Device-tree strings end in a zero byte; DMI values in a line end.
    return fact(std::string_view(*text).substr(0, text->find_first_of(std::string("\n\0", 2))));
}

std::optional<std::string> osReleaseField(std::string_view key) {
    std::optional<std::string> value = SystemInfoHelper::osReleaseField(key);
    if (!value) return std::nullopt;
    return fact(*value);
}

// The zone name in a path such as "/usr/share/zoneinfo/Europe/Berlin".
std::optional<std::string> zoneFromPath(std::string_view path) {
    const auto at = path.find("zoneinfo/");
    if (at == std::string_view::npos) return std::nullopt;
    // 9 is the length of "zoneinfo/". "/usr/share/zoneinfo/posix/Europe/Berlin" leaves
    // "posix/Europe/Berlin", then "Europe/Berlin".
    std::string_view zone = path.substr(at + 9);
    // "posix/" and "right/" trees hold the same zones.
    for (std::string_view prefix : {"posix/", "right/"})
        if (zone.substr(0, prefix.size()) == prefix) zone.remove_prefix(prefix.size());
    return fact(zone);
}

// Commas and dots are refused, which keeps out rule strings such as "CET-1CEST,M3.5.0,M10.5.0/3"
// even though they contain a slash.
bool looksLikeZoneName(std::string_view name) {
    return !name.empty() && name.front() != '/' && name.find("..") == std::string_view::npos &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '+';
           });
}

// "1920x1080" (possibly followed by more) as width and height.
std::optional<Screen> parseMode(std::string_view line) {
    const auto x = line.find('x');
    if (x == std::string_view::npos || x == 0) return std::nullopt;
    // Reads leading digits and stops at the first other character, so the height of "1920x1080i"
    // is 1080. At most six digits count, which keeps the value below 1000000 and clear of
    // overflow; no digit at all gives -1, which the check below refuses.
    auto number = [](std::string_view digits) -> long {
        long value = 0;
        std::size_t used = 0;
        for (char c : digits) {
            if (c < '0' || c > '9' || ++used > 6) break;
            value = value * 10 + (c - '0');
        }
        return used == 0 ? -1 : value;
    };
    const long width = number(line.substr(0, x));
    const long height = number(line.substr(x + 1));
    if (width <= 0 || height <= 0) return std::nullopt;
    return Screen{static_cast<double>(width), static_cast<double>(height), 1.0};
}

}  // namespace

void setFileRootForTesting(const std::string& root) { SystemInfoHelper::setFileRootForTesting(root); }

std::optional<std::string> osName() { return osReleaseField("NAME"); }

std::optional<std::string> osVersion() {
    // BUILD_ID serves systems whose os-release has no VERSION_ID.
    if (auto version = osReleaseField("VERSION_ID")) return version;
    return osReleaseField("BUILD_ID");
}

std::optional<std::string> machineName() {
    if (auto family = fileFact("/sys/class/dmi/id/product_family")) return family;
    return machineModel();
}

std::optional<std::string> machineModel() {
    if (auto product = fileFact("/sys/class/dmi/id/product_name")) return product;
    return fileFact("/sys/firmware/devicetree/base/model");
}

std::optional<std::string> manufacturer() { return fileFact("/sys/class/dmi/id/sys_vendor"); }

// The first variable with a usable value decides, in the order the C library gives them.
// "de_DE.UTF-8" is cut at the dot to "de_DE" and "C.UTF-8" to "C"; a value such as ".UTF-8" leaves
// nothing, so the next variable is tried.
std::string localeIdentifier() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        std::string_view name(value);
        name = name.substr(0, name.find_first_of(".@"));
        if (name == "C" || name == "POSIX") return "en_US_POSIX";
        if (auto identifier = fact(name)) return *identifier;
    }
    return "en_US_POSIX";
}

std::string timeZoneName() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string_view name(tz);
        // TZ may start with a colon, as in ":Europe/Berlin"; it is not part of the name.
        if (name.front() == ':') name.remove_prefix(1);
        if (auto zone = zoneFromPath(name)) return *zone;
        // The slash is required because "CET-1CEST" passes the character check but is a rule, not
        // a zone name. Such values go on to the system's files.
        if (looksLikeZoneName(name) && name.find('/') != std::string_view::npos)
            if (auto zone = fact(name)) return *zone;
    }
    std::error_code error;
    // Reads the link's text without following it. A relative target such as
    // "../usr/share/zoneinfo/Europe/Berlin" works too, as only the part after "zoneinfo/" counts.
    // When the path is no link, error is set and /etc/timezone is next.
    const fs::path link = fs::read_symlink(SystemInfoHelper::systemPath("/etc/localtime"), error);
    if (!error)
        if (auto zone = zoneFromPath(link.string())) return *zone;
    if (auto text = fileText("/etc/timezone")) {
        auto zone = fact(std::string_view(*text).substr(0, text->find('\n')));
        if (zone && looksLikeZoneName(*zone)) return *zone;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr && local.tm_zone != nullptr)
        if (auto abbreviation = fact(local.tm_zone)) return *abbreviation;
    return "UTC";
}

// Includes daylight saving time: for Berlin 3600 in winter and 7200 in summer. 0 also stands for a
// failed conversion.
long timeZoneOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

Screen mainScreen() {
    std::error_code error;
    std::vector<std::string> connectors;
    fs::directory_iterator it(SystemInfoHelper::systemPath("/sys/class/drm"), error);
    // A missing directory or a failed step sets error and ends the loop; the names found so far
    // are still used.
    for (; !error && it != fs::directory_iterator() && connectors.size() < kMaxConnectors; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Connectors are named "card0-HDMI-A-1"; "card0" itself is the device.
        if (name.rfind("card", 0) == 0 && name.find('-') != std::string::npos) connectors.push_back(name);
    }
    // Directory order is unspecified; sorting makes the choice repeatable. It goes by text, so
    // "card0-DP-1" comes before "card0-HDMI-A-1".
    std::sort(connectors.begin(), connectors.end());
    for (const auto& name : connectors) {
        const std::string base = "/sys/class/drm/" + name;
        // A missing or unreadable status has no value, compares unequal and is skipped like
        // "disconnected".
        if (fileFact(base + "/status") != std::optional<std::string>("connected")) continue;
        std::optional<std::string> modes = fileText(base + "/modes");
        if (!modes) continue;
        // Only the first line is parsed. An empty list or an odd line gives no screen, and the
        // next connector is tried.
        if (auto screen = parseMode(std::string_view(*modes).substr(0, modes->find('\n')))) return *screen;
    }
    return Screen{};
}

}  // namespace KXAnalyticsSystemFacts
