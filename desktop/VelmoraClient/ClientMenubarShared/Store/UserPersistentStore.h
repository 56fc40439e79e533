#pragma once
// The current user's small secrets and records (the web pages' own keys, the
// music login's tokens, tracker and user records), kept in one XML file in the
// user's configuration folder with every value enciphered.
//
// Guarantees:
// - Every call reads the file afresh (see
//   VelmoraServiceCommon::ConfigurationFile): it sees what any other program
//   or thread wrote before it. A store or delete is one locked access, and
//   never merges with a stale copy. The lock is the user's own
//   ("<file>.lock" beside the file, in the user's 0700 folder): no other user
//   can hold it, so none can stall this user's programs; a change that waits
//   for it longer than the bounded time answers false. Reads take no lock.
//   The file is replaced atomically and is readable by its owner only (0600),
//   in a folder for its owner only: a folder of this user's that others may
//   enter (a 0755 one made before) is made 0700 on opening; a missing one is
//   made (0700) by the first store, never by opening or reading. When that cannot
//   be done (the folder belongs to another user, or is not a folder) nothing
//   is stored there: every store answers false, and unusableWhy() and the
//   log say why. Reads and deletes still work.
// - Any non-empty key round-trips, whatever its bytes. Keys that are plain
//   XML names ("music.credentials") are kept as elements of that name, so
//   files written before stay readable and files written now stay readable
//   by older readers; any other key is kept under an encoded element name.
// - A value comes back exactly as stored. A value holding a zero byte cannot
//   be enciphered faithfully and is refused (false) rather than cut short.
// - A stored value that cannot be deciphered (any text that enciphering its
//   deciphered text would not give back exactly) reads as the empty text;
//   nothing here throws or ends the program.
// - A damaged file reads as empty and is kept aside by the next write (see
//   ConfigurationFile) under a name of its own, never over an earlier copy
//   and never silently: the log names the copy, and setAsidePaths() too
//   (for a tool to say it). The new file holds every value of the damaged
//   one that can be deciphered; one that cannot is left out (the log names
//   its element, never its content), so a key reads back its stored value
//   or nothing, never bytes nobody stored.
//
// Callable from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VelmoraServiceCommon {
class ConfigurationFile;
}

class UserPersistentStore {
public:
    // The one store of this process, on the user's store file; made on first use.
    static UserPersistentStore& sharedPersistentStore();
    // The store file of the current user: "com.korvex.rudozed.store.xml" in
    // the user's configuration folder.
    static std::string defaultPath();

    // A store on PATH (the shared one uses defaultPath()).
    explicit UserPersistentStore(const std::string& path);
    ~UserPersistentStore();
    UserPersistentStore(const UserPersistentStore&) = delete;
    UserPersistentStore& operator=(const UserPersistentStore&) = delete;

    // False for an empty or oversized key, a value that is too long or holds
    // a zero byte, a value that would grow the file past its bound (see
    // below), or when the file could not be saved.
    bool storePersistentValue(const std::string& key, const std::string& value);
    // The stored value, or the empty text when there is none.
    std::string readPersistent(const std::string& key);
    // True only when the key was stored and the file was saved without it.
    bool deletePersistent(const std::string& key);

    const std::string& path() const { return path_; }
    // Why nothing can be stored (see above), or empty when stores may work.
    const std::string& unusableWhy() const { return unusableWhy_; }
    // The copies of a damaged file this store kept aside, oldest first.
    std::vector<std::string> setAsidePaths() const;

    // The group element that holds the keys.
    static constexpr const char* kUserStoreNodeName = "userStore";
    // Limits on what a caller (a web page among them) may store.
    static constexpr size_t kMaxKeyLength = 4096;
    static constexpr size_t kMaxValueLength = 4 * 1024 * 1024;
    // The file's size: keys of web pages may not grow it past the first
    // bound, this program's own keys ("music.credentials", "music.tracker_info",
    // "music.user_info") not past the second; files up to 16 MiB are read.
    static constexpr long long kMaxPageFileLength = 8 * 1024 * 1024;
    static constexpr long long kMaxFileLength = 12 * 1024 * 1024;

    // The element name KEY is kept under (exposed for tests and tools).
    static std::string elementNameForKey(const std::string& key);

private:
    // Logs and records a copy the last change kept aside, if it made one.
    void noteSetAside();

    std::string path_;
    std::string unusableWhy_;
    std::unique_ptr<VelmoraServiceCommon::ConfigurationFile> persistentFile_;
    mutable std::mutex asideMutex_;
    std::vector<std::string> setAside_;
};
