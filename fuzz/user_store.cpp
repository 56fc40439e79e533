// The per-user store file: the enciphered values the pages and the music
// sign-in keep. Every element of the file is read as a key (plain keys are
// their own element names, encoded ones are decoded), then a value is stored.
// Properties: the value stored reads back exactly; storing it changes no
// other key's value, except that a damaged file's values that can be
// deciphered come back with the repair: a key that read nothing from the
// damaged file may then read a value, but only one whose enciphering the new
// file holds (never bytes nobody stored).

#include <map>
#include <optional>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "common/ServiceCommon/hex_codec.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"
#include "fuzz/FuzzSupport.h"

namespace {

using VelmoraServiceCommon::ConfigurationFile;

// The keys of the store file's elements: a plain name is its key; an
// encoded one holds its key in hexadecimal.
std::map<std::string, std::string> keysIn(const std::string& path) {
    std::map<std::string, std::string> keys;
    ConfigurationFile file(path, 0600);
    const auto names = file.allStringValuesForGroup(UserPersistentStore::kUserStoreNodeName);
    if (!names) return keys;
    const std::string prefix = "_enc_";
    for (const auto& [name, stored] : *names) {
        if (name.compare(0, prefix.size(), prefix) != 0) {
            keys[name] = {};
        } else if (const auto key = VelmoraServiceCommon::hex_decode(name.substr(prefix.size())); !key.empty()) {
            keys[std::string(key.begin(), key.end())] = {};
        }
    }
    return keys;
}

std::optional<std::string> storedText(const std::string& path, const std::string& key) {
    ConfigurationFile file(path, 0600);
    if (auto text =
            file.stringValue(UserPersistentStore::elementNameForKey(key), UserPersistentStore::kUserStoreNodeName))
        return text;
    return file.stringValue(key, UserPersistentStore::kUserStoreNodeName);
}

// Whether VALUE, read under KEY, is what the file holds enciphered: storing
// it again leaves the stored text as it was.
bool holdsEnciphered(UserPersistentStore& store, const std::string& key, const std::string& value) {
    const auto before = storedText(store.path(), key);
    return before && store.storePersistentValue(key, value) && storedText(store.path(), key) == before;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::clearScratch();
    fuzz::FuzzInput input(data, size);
    const std::string key = input.piece(64);
    const std::string value = input.piece(128);
    const std::string path = fuzz::scratchFolder() + "/com.korvex.rudozed.store.xml";
    fuzz::writeFile(path, input.rest());

    std::map<std::string, std::string> before = keysIn(path);
    for (const char* known : {"music.credentials", "music.tracker_info", "music.user_info"}) before[known] = {};

    UserPersistentStore store(path);
    for (auto& [name, old] : before) old = store.readPersistent(name);
    (void)store.readPersistent(key);
    if (!store.storePersistentValue(key, value)) return 0;
    const bool repaired = !store.setAsidePaths().empty();
    // A damaged file read as empty: the keys it held are known only now.
    if (repaired)
        for (const auto& [name, nothing] : keysIn(path)) before.emplace(name, nothing);

    UserPersistentStore fresh(path);
    fuzz::fuzzCheck(fresh.readPersistent(key) == value, "a stored value does not read back");
    for (const auto& [name, old] : before) {
        if (name == key) continue;
        const std::string now = fresh.readPersistent(name);
        if (now == old) continue;
        fuzz::fuzzCheck(repaired && old.empty(), "storing a value changed another key");
        fuzz::fuzzCheck(holdsEnciphered(fresh, name, now), "a repaired file gives a value nobody stored");
    }
    (void)fresh.deletePersistent(key);
    return 0;
}
