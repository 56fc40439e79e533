// The per-user store file: the enciphered values the pages and the music
// sign-in keep. Every element of the file is read as a key (plain keys are
// their own element names), then a value is stored. Properties: the value
// stored reads back exactly; storing it changes no other key's value.

#include <map>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const std::string key = input.piece(64);
    const std::string value = input.piece(128);
    const std::string path = fuzz::scratchFolder() + "/com.korvex.rudozed.store.xml";
    fuzz::writeFile(path, input.rest());

    std::map<std::string, std::string> before;
    {
        VelmoraServiceCommon::ConfigurationFile file(path, 0600);
        if (const auto names = file.allStringValuesForGroup(UserPersistentStore::kUserStoreNodeName))
            for (const auto& [name, stored] : *names) before[name] = {};
    }
    for (const char* known : {"music.credentials", "music.tracker_info", "music.user_info"}) before[known] = {};

    UserPersistentStore store(path);
    for (auto& [name, old] : before) old = store.readPersistent(name);
    (void)store.readPersistent(key);
    if (!store.storePersistentValue(key, value)) return 0;

    UserPersistentStore fresh(path);
    fuzz::fuzzCheck(fresh.readPersistent(key) == value, "a stored value does not read back");
    for (const auto& [name, old] : before)
        if (name != key) fuzz::fuzzCheck(fresh.readPersistent(name) == old, "storing a value changed another key");
    (void)fresh.deletePersistent(key);
    return 0;
}
