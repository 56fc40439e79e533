#pragma once
// Facts about the machine, the system and the user's settings that analytics
// events describe, read from small system files. Each read is bounded
// (kMaxFileBytes per file, kMaxFactBytes per fact), every fact is printable
// UTF-8 text without line ends, and nothing throws: a missing or odd source
// gives no value and the caller picks the substitute.
//
// Sources: the system's name and version from os-release (NAME, VERSION_ID);
// the machine's name and model from DMI (/sys/class/dmi/id: product_family,
// product_name, sys_vendor) or the device tree's model; the time zone from TZ,
// /etc/localtime and /etc/timezone; the locale from LC_ALL, LC_MESSAGES and
// LANG; the screen from the display connectors of /sys/class/drm.

#include <cstddef>
#include <optional>
#include <string>

namespace KXAnalyticsSystemFacts {

constexpr std::size_t kMaxFileBytes = 16 * 1024;
constexpr std::size_t kMaxFactBytes = 1024;

// The size of the main screen in pixels and its scale factor.
struct Screen {
    double width = 0;
    double height = 0;
    double scale = 1.0;
};

std::optional<std::string> osName();
std::optional<std::string> osVersion();
// A name for the kind of machine (DMI product family, else product name).
std::optional<std::string> machineName();
// The machine's model (DMI product name, else the device tree's model).
std::optional<std::string> machineModel();
std::optional<std::string> manufacturer();
// Such as "en_US"; "en_US_POSIX" for the C and POSIX locales.
std::string localeIdentifier();
// Such as "Europe/Berlin"; the zone's abbreviation when no name is found.
std::string timeZoneName();
// Seconds east of GMT, now.
long timeZoneOffset();
// The first connected display's preferred mode with scale 1; zeros without one.
Screen mainScreen();

// Reads every file below ROOT instead of "/" (tests); "" restores "/". The
// same root as SystemInfoHelper's, whose readers these facts use.
void setFileRootForTesting(const std::string& root);

}  // namespace KXAnalyticsSystemFacts
