#pragma once
// The options of the machine-wide configuration file that the client
// programs read (platform::Paths::configFilePath(), the format of
// VelmoraServiceCommon::ConfigurationFile): each option an element right under
// the root whose "value" attribute holds the setting. The option names, their
// defaults and their range rules are here; the preferences object answers
// with them.
//
// Guarantees:
// - Every call reads the file afresh, so a change takes effect at the next
//   call; the programs never write these options.
// - A missing or damaged file, or a missing option, gives the default;
//   nothing is reported and nothing throws.
// - Any thread.

#include <string>

class KXConfigurationOptions {
public:
    static constexpr unsigned kDefaultMaxCrashDumps = 10;
    static constexpr double kDefaultHockeyRequestTimeout = 30.0;

    // "mainPageURL" and "checkStatusURL": an empty value counts as absent;
    // the defaults are pages of PAGE_HOST.
    static std::string mainPageURL(const std::string& pageHost);
    static std::string checkStatusURL(const std::string& pageHost);
    // "webAPIURL", "webAPICAFile": empty when not set.
    static std::string webAPIURL();
    static std::string webAPICAFile();
    // Switches, false when missing.
    static bool checkStatusDisabled();
    static bool appNapDisabled();
    static bool sleepDisabled();
    static bool ignoreActiveClientBgSyncCommands();
    static bool verboseHttpLoggingForMusic();
    // "maxCrashDumpFilesCount": a negative value gives the default; 0 stays 0.
    static unsigned maxCountOfCrashDumps();
    // "hockeyRequestTimeout" in whole seconds: 0 or less gives the default.
    static double hockeyRequestTimeout();
    // "crashDumpFilesPath": a present value counts, also when empty; else
    // the per-user dump folder.
    static std::string crashDumpFilesPath();
};
