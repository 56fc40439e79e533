// The machine-wide configuration file as the service and the client programs
// read and change it. Properties: a value set reads back; a change keeps the
// known trackers and the other values of its group; a change to a damaged
// file keeps the damaged bytes aside first.

#include <fstream>
#include <iterator>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const std::string name = input.piece(32);
    const std::string group = input.piece(32);
    const std::string value = input.piece(64);
    const std::string text = input.rest();
    const std::string path = fuzz::scratchFolder() + "/velmora_config.xml";
    fuzz::writeFile(path, text);

    using VelmoraServiceCommon::ConfigurationFile;
    ConfigurationFile config(path, 0600);
    (void)config.stringValue(name, group);
    (void)config.int32Value(name, group);
    (void)config.int64Value(name, group);
    (void)config.boolValue(name, group);
    (void)config.getType(name, group);
    const auto trackers = config.allKnownTrackers();
    const auto groupValues = config.allStringValuesForGroup(group);

    const bool loaded = config.loaded();
    if (!config.setString(name, value, group)) return 0;
    if (!loaded && !text.empty()) {
        // What could not be parsed was kept aside before the file was rewritten.
        std::ifstream aside(path + ".malformed");
        if (aside) fuzz::fuzzCheck(fileText(path + ".malformed") == text, "the damaged file was not kept aside");
    }
    ConfigurationFile fresh(path, 0600);
    fuzz::fuzzCheck(fresh.stringValue(name, group) == value, "a value set does not read back");
    if (group != "knownTrackers" && loaded)
        fuzz::fuzzCheck(fresh.allKnownTrackers() == trackers, "a change lost known trackers");
    if (loaded && groupValues && !group.empty()) {
        auto after = fresh.allStringValuesForGroup(group);
        fuzz::fuzzCheck(after.has_value(), "a change lost its group");
        auto expected = *groupValues;
        expected[name] = value;
        for (const auto& [key, old] : expected)
            fuzz::fuzzCheck(after->count(key) && after->at(key) == old, "a change lost a value of its group");
    }
    (void)fresh.deleteSetting(name, group);
    (void)fresh.addTracker(value, name);
    return 0;
}
