#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"

#include "common/Crypto/BlowCryptor/BlowCryptor.h"
#include "common/ServiceCommon/ConfigurationFile.h"
#include "common/ServiceCommon/hex_codec.h"
#include "common/Logging/KXLog.h"
#include "platform/base/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace {

// The fixed key every installation enciphers its store values with.
const std::string kDefBlowKey = "k4rvzq7mbw2tyhp0eluxs6dgofn3ija";
const char* const kStoreFileName = "com.korvex.rudozed.store.xml";
// Elements of encoded keys begin with this; a key that begins with it is
// itself encoded, so no key can name another key's element.
const std::string kEncodedKeyPrefix = "_enc_";

bool hasEncodedPrefix(const std::string& name) {
    return name.compare(0, kEncodedKeyPrefix.size(), kEncodedKeyPrefix) == 0;
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A key that every XML reader takes as an element name as it stands.
bool isPlainName(const std::string& key) {
    if (key.empty() || !(isAsciiLetter(key[0]) || key[0] == '_')) return false;
    for (char c : key)
        if (!(isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) return false;
    if (key.size() >= 3 && (key[0] | 0x20) == 'x' && (key[1] | 0x20) == 'm' && (key[2] | 0x20) == 'l')
        return false;  // names beginning with "xml" are reserved
    return !hasEncodedPrefix(key);
}

// Where a key that is now encoded may still sit in a file written before:
// under its own name (when that was a valid XML name). A name with the
// encoded prefix always belongs to an encoded key, never to this one. Nor
// has a key with a zero byte: element names end at it, so that name would
// be another key's (the one cut short there).
std::optional<std::string> formerName(const std::string& key, const std::string& name) {
    if (name == key || hasEncodedPrefix(key) || key.find('\0') != std::string::npos) return std::nullopt;
    return key;
}

// The plain text of STORED when this store could have written it: when
// enciphering that text gives STORED back exactly. Any other text (edited,
// cut, of another form) has no value: deciphering it would give bytes that
// nobody stored.
std::optional<std::string> decipherStored(const std::string& stored) {
    try {
        std::string plain = blowDecrypt(stored, kDefBlowKey);
        if (blowEncrypt(plain, kDefBlowKey) == stored) return plain;
    } catch (...) {
        // Not of the enciphered form at all.
    }
    return std::nullopt;
}

bool usableKey(const std::string& key) { return !key.empty() && key.size() <= UserPersistentStore::kMaxKeyLength; }

// The keys this program keeps for itself (credentials and records); all
// others come from web pages.
bool isOwnKey(const std::string& key) {
    return key == "music.credentials" || key == "music.tracker_info" || key == "music.user_info";
}

// Bytes an element with NAME and a value of VALUE_LENGTH adds to the file, at most.
off_t elementSize(const std::string& name, size_t valueLength) {
    return static_cast<off_t>(valueLength + 2 * name.size() + 32);
}

// Closes FOLDER to everyone but its owner when it is this user's own; an
// empty answer then, else why secrets cannot be kept in it. A folder not
// there yet is left to the first store, which makes it (0700).
std::string closeFolderToOthers(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : "its folder '" + folder + "' cannot be inspected";
    if (!S_ISDIR(st.st_mode)) return "'" + folder + "' is not a folder";
    if (st.st_uid != ::geteuid()) return "its folder '" + folder + "' belongs to another user";
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 07700) != 0)
        return "its folder '" + folder + "' cannot be closed to other users";
    return {};
}

}  // namespace

UserPersistentStore& UserPersistentStore::sharedPersistentStore() {
    static UserPersistentStore* store = new UserPersistentStore(defaultPath());
    return *store;
}

std::string UserPersistentStore::defaultPath() { return platform::Paths::userConfigDir() + "/" + kStoreFileName; }

std::string UserPersistentStore::elementNameForKey(const std::string& key) {
    if (isPlainName(key)) return key;
    return kEncodedKeyPrefix +
           VelmoraServiceCommon::hex_encode(reinterpret_cast<const uint8_t*>(key.data()), key.size(), false);
}

UserPersistentStore::UserPersistentStore(const std::string& path) : path_(path) {
    // Secrets only in a folder no one else can enter, list or change: a
    // folder made before (by another program, 0755) is closed on opening.
    const auto slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0) unusableWhy_ = closeFolderToOthers(path_.substr(0, slash));
    if (!unusableWhy_.empty()) KXLogError("[UserPersistentStore] Nothing will be stored: %s.", unusableWhy_.c_str());
    // Secrets are for the owner only, also in a file an older version made.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(path_.c_str(), st.st_mode & 0700);
    // The lock of the store's changes lies beside it, in the user's own
    // folder: no other user can hold it, take it over or remove it.
    VelmoraServiceCommon::ConfigurationFile::Options options;
    options.createMode = 0600;
    options.folderMode = 0700;
    // A damaged file's values go on in the new one only when they can be
    // deciphered: one that cannot would read back as bytes nobody stored.
    options.carryOver = [](const std::string& stored) { return decipherStored(stored).has_value(); };
    persistentFile_ = std::make_unique<VelmoraServiceCommon::ConfigurationFile>(path_, options);
}

UserPersistentStore::~UserPersistentStore() = default;

bool UserPersistentStore::storePersistentValue(const std::string& key, const std::string& value) {
    if (!usableKey(key) || !persistentFile_ || !unusableWhy_.empty()) return false;
    if (value.size() > kMaxValueLength || value.find('\0') != std::string::npos) return false;
    const std::string name = elementNameForKey(key);
    const std::string enciphered = blowEncrypt(value, kDefBlowKey);
    // A file too large to be read back would lose every key at once: the
    // pages' keys may fill it up to a bound that always leaves room for this
    // program's own records, and nothing grows it past what reads accept.
    struct stat st {};
    const off_t current = ::stat(path_.c_str(), &st) == 0 ? st.st_size : 0;
    const auto old = persistentFile_->stringValue(name, kUserStoreNodeName);
    const off_t projected =
        current + elementSize(name, enciphered.size()) - (old ? static_cast<off_t>(old->size()) : 0);
    const off_t bound = isOwnKey(key) ? kMaxFileLength : kMaxPageFileLength;
    if (projected > bound && (!old || enciphered.size() > old->size())) {
        KXLogWarning("[UserPersistentStore] A value was refused: the store would grow past %lld bytes.",
                     static_cast<long long>(bound));
        return false;
    }
    const bool stored = persistentFile_->setString(name, enciphered, kUserStoreNodeName);
    noteSetAside();
    if (!stored) return false;
    // A key once kept under its own (non-plain) name is now kept encoded:
    // drop the old element so it cannot come back after a later delete.
    if (const auto former = formerName(key, name)) persistentFile_->deleteSetting(*former, kUserStoreNodeName);
    return true;
}

void UserPersistentStore::noteSetAside() {
    const std::string aside = persistentFile_->setAsidePath();
    std::lock_guard<std::mutex> lock(asideMutex_);
    if (aside.empty() || (!setAside_.empty() && setAside_.back() == aside)) return;
    setAside_.push_back(aside);
    KXLogError(
        "[UserPersistentStore] %s was damaged: it is kept as %s, and what could be read of it goes on in a "
        "new one",
        path_.c_str(), aside.c_str());
    // The names only (a value is a secret even when it cannot be deciphered),
    // and a bounded number of bounded names: the damaged file is anyone's.
    constexpr std::size_t kMaxNamesSaid = 20;
    constexpr int kMaxNameSaid = 256;
    const std::vector<std::string> leftOut = persistentFile_->leftOut();
    for (std::size_t i = 0; i < leftOut.size() && i < kMaxNamesSaid; ++i)
        KXLogError(
            "[UserPersistentStore] The value of %.*s%s in the damaged file could not be deciphered: it is left out "
            "of the new one (the copy kept aside still holds it).",
            kMaxNameSaid, leftOut[i].c_str(), leftOut[i].size() > static_cast<std::size_t>(kMaxNameSaid) ? "..." : "");
    if (leftOut.size() > kMaxNamesSaid)
        KXLogError(
            "[UserPersistentStore] %zu more values of the damaged file could not be deciphered and are left out.",
            leftOut.size() - kMaxNamesSaid);
}

std::vector<std::string> UserPersistentStore::setAsidePaths() const {
    std::lock_guard<std::mutex> lock(asideMutex_);
    return setAside_;
}

std::string UserPersistentStore::readPersistent(const std::string& key) {
    if (!usableKey(key) || !persistentFile_) return {};
    const std::string name = elementNameForKey(key);
    auto stored = persistentFile_->stringValue(name, kUserStoreNodeName);
    if (const auto former = formerName(key, name); !stored && former)
        stored = persistentFile_->stringValue(*former, kUserStoreNodeName);
    if (!stored || stored->empty()) return {};
    if (auto plain = decipherStored(*stored)) return std::move(*plain);
    // Not text this store enciphered (edited or damaged): no value.
    KXLogWarning("[UserPersistentStore] A stored value could not be deciphered; it reads as empty.");
    return {};
}

bool UserPersistentStore::deletePersistent(const std::string& key) {
    if (!usableKey(key) || !persistentFile_) return false;
    const std::string name = elementNameForKey(key);
    bool deleted = persistentFile_->deleteSetting(name, kUserStoreNodeName);
    if (const auto former = formerName(key, name))
        deleted = persistentFile_->deleteSetting(*former, kUserStoreNodeName) || deleted;
    noteSetAside();
    return deleted;
}
