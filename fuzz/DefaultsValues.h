#pragma once
// What the fuzz targets of user-defaults files compare: each key's value as
// every typed reader reads it. Header-only, for targets that link the
// defaults library.

#include <map>
#include <optional>
#include <string>

#include "platform/defaults/UserDefaults.h"

namespace fuzz {

struct Seen {
    std::optional<bool> flag;
    std::optional<int64_t> number;
    std::optional<std::string> text;
    std::optional<platform::UserDefaults::StringArray> texts;
    bool operator==(const Seen&) const = default;
};

inline Seen seen(const platform::UserDefaults& defaults, const std::string& key) {
    return {defaults.boolForKey(key), defaults.integerForKey(key), defaults.stringForKey(key),
            defaults.stringArrayForKey(key)};
}

// Every key of DEFAULTS as the typed readers read it.
inline std::map<std::string, Seen> seenValues(const platform::UserDefaults& defaults) {
    std::map<std::string, Seen> all;
    for (const auto& key : defaults.keys()) all[key] = seen(defaults, key);
    return all;
}

}  // namespace fuzz
