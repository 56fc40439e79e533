#pragma once
// The log level of the machine-wide configuration file, as an administrator
// sets it: TEXT as the "logLevel" value, or no file at all when there is no
// TEXT. Header-only; a test's own sandbox (VELMORA_ROOT) holds the file.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "platform/base/Paths.h"

namespace servicecommontest {

inline void setConfiguredLevel(const std::optional<std::string>& text) {
    const std::string path = platform::Paths::configFilePath();
    std::remove(path.c_str());
    if (text) {
        ASSERT_TRUE(VelmoraServiceCommon::ConfigurationFile(path).setString("logLevel", *text));
    }
}

}  // namespace servicecommontest
