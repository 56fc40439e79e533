/*
 * Turns the configuration file's option into the logger's limit, and keeps the first answer for
 * the life of the process.
 */
#include "desktop/VelmoraClient/Sources/Logging/KXLogLevel.h"

#include <cstdint>
#include <optional>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "platform/base/Paths.h"

int KXLogLevelFromConfigurationFile(const std::string& path) {
    const std::optional<int32_t> value = VelmoraServiceCommon::ConfigurationFile(path).int32Value("logLevel");
    // One unsigned comparison: negative values are out of range too.
    return value && static_cast<uint32_t>(*value) < 6 ? *value : kKXDefaultLogLevel;
}

int KXConfiguredLogLevel() {
    // Concurrent first callers wait here for a single read of the file.
    static const int level = KXLogLevelFromConfigurationFile(platform::Paths::configFilePath());
    return level;
}
