// User-defaults domains: XML property lists as the programs read and change
// them. Properties: a value set reads back; a change keeps every other value
// the file held, as the typed readers read it.

#include "fuzz/DefaultsValues.h"
#include "fuzz/FuzzSupport.h"
#include "platform/defaults/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const std::string key = input.piece(32);
    const std::string value = input.piece(64);
    const std::string path = fuzz::scratchFolder() + "/com.korvex.fuzz.plist";
    fuzz::writeFile(path, input.rest());

    auto defaults = platform::UserDefaults::atPath(path);
    if (!defaults) return 0;
    const auto before = fuzz::seenValues(*defaults);
    if (!defaults->setString(key, value)) return 0;

    auto fresh = platform::UserDefaults::atPath(path);
    fuzz::fuzzCheck(fresh && fresh->stringForKey(key) == value, "a value set does not read back");
    for (const auto& [k, old] : before)
        if (k != key) fuzz::fuzzCheck(fuzz::seen(*fresh, k) == old, "a change lost another value");
    (void)fresh->setStringArray(key, {value, key});
    (void)fresh->remove(key);
    return 0;
}
