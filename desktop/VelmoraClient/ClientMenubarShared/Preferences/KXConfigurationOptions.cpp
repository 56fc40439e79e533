/*
 * Turns raw entries of the configuration file into typed settings with fallbacks. A public getter
 * passes its option name to a small typed helper, which builds a ConfigurationFile for the current
 * path and asks it for that single value. The string and integer helpers answer null when there is
 * no value, and the getter then applies its own range rule and default. No state is kept between
 * calls.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXConfigurationOptions.h"

#include <cstdint>
#include <optional>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "platform/base/Paths.h"

namespace {

const char* const kMainPageURLOption = "mainPageURL";
const char* const kCheckStatusURLOption = "checkStatusURL";
const char* const kCheckStatusDisabledOption = "checkStatusDisabled";
const char* const kAppNapDisabledOption = "appNapDisabled";
const char* const kSleepDisabledOption = "sleepDisabled";
const char* const kIgnoreActiveClientBgSyncCommandsOption = "ignoreActiveClientBgSyncCommands";
const char* const kMaxCrashDumpFilesCountOption = "maxCrashDumpFilesCount";
const char* const kVerboseHttpLoggingForMusicOption = "verboseHttpLoggingForMusic";
const char* const kHockeyRequestTimeoutOption = "hockeyRequestTimeout";
const char* const kCrashDumpFilesPathOption = "crashDumpFilesPath";
const char* const kWebAPIURLOption = "webAPIURL";
const char* const kWebAPICAFileOption = "webAPICAFile";

// Built anew for each lookup, so two getters called in a row may see different contents if the
// file changes in between.
VelmoraServiceCommon::ConfigurationFile configurationFile() {
    return VelmoraServiceCommon::ConfigurationFile(platform::Paths::configFilePath());
}

std::optional<std::string> stringOption(const char* name) { return configurationFile().stringValue(name); }
std::optional<int32_t> intOption(const char* name) { return configurationFile().int32Value(name); }
bool boolOption(const char* name) { return configurationFile().boolValue(name).value_or(false); }

// The option NAME, else "https://" PAGE_HOST PATH when it is missing or empty.
std::string urlOption(const char* name, const std::string& pageHost, const char* path) {
    // PATH brings its own leading slash, since nothing is put between host and path. A value from
    // the file is used whole, and PAGE_HOST then plays no part.
    const auto value = stringOption(name);
    return value && !value->empty() ? *value : "https://" + pageHost + path;
}

}  // namespace

std::string KXConfigurationOptions::mainPageURL(const std::string& pageHost) {
    return urlOption(kMainPageURLOption, pageHost, "/tracker/client/app");
}

std::string KXConfigurationOptions::checkStatusURL(const std::string& pageHost) {
    return urlOption(kCheckStatusURLOption, pageHost, "/1/client/blacklist.json");
}

std::string KXConfigurationOptions::webAPIURL() { return stringOption(kWebAPIURLOption).value_or(std::string()); }
std::string KXConfigurationOptions::webAPICAFile() { return stringOption(kWebAPICAFileOption).value_or(std::string()); }

bool KXConfigurationOptions::checkStatusDisabled() { return boolOption(kCheckStatusDisabledOption); }
bool KXConfigurationOptions::appNapDisabled() { return boolOption(kAppNapDisabledOption); }
bool KXConfigurationOptions::sleepDisabled() { return boolOption(kSleepDisabledOption); }
bool KXConfigurationOptions::ignoreActiveClientBgSyncCommands() {
    return boolOption(kIgnoreActiveClientBgSyncCommandsOption);
}
bool KXConfigurationOptions::verboseHttpLoggingForMusic() { return boolOption(kVerboseHttpLoggingForMusicOption); }

unsigned KXConfigurationOptions::maxCountOfCrashDumps() {
    const auto value = intOption(kMaxCrashDumpFilesCountOption);
    // The sign is tested before the cast, because a negative number would wrap to a huge unsigned
    // count: -1 gives 10, 0 stays 0 and 25 gives 25.
    return value && *value >= 0 ? static_cast<unsigned>(*value) : kDefaultMaxCrashDumps;
}

double KXConfigurationOptions::hockeyRequestTimeout() {
    const auto value = intOption(kHockeyRequestTimeoutOption);
    // Unlike the dump count, 0 is refused here too: 0 and -5 give 30.0, while 45 gives 45.0.
    return value && *value > 0 ? static_cast<double>(*value) : kDefaultHockeyRequestTimeout;
}

std::string KXConfigurationOptions::crashDumpFilesPath() {
    // The fallback is an ordinary argument, so crashDumpDir() runs on each call, even when the
    // file names a folder and the result is dropped.
    return stringOption(kCrashDumpFilesPathOption).value_or(platform::Paths::crashDumpDir());
}
