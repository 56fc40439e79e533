#pragma once
// A user-defaults domain: typed settings of one program, kept as one XML
// property list (<plist version="1.0"><dict>…</dict></plist>) at
// Paths::userDefaultsPath(domain).
//
// Guarantees:
// - Readers answer from the values last read or written by this object; they
//   never touch the disk. synchronize() re-reads the file, so a value another
//   program wrote becomes visible. A missing file reads as an empty domain,
//   and only a write makes it, its lock file and its folder.
// - Every setter and remove() writes through at once: under the domain's lock
//   (a FileLock on "<file>.lock" in the user's own folder, released when its
//   holder dies) it re-reads the file, applies only this one change on top of
//   what is there, and replaces the file whole and atomically (AtomicFile:
//   temporary file, fsync, rename; mode 0600). A symbolic link at the path
//   stays a link: the file it leads to is replaced. Two programs writing different
//   keys of one domain therefore never lose each other's keys. Afterwards
//   this object holds the merged content. The lock is waited for a bounded
//   time; a writer or synchronize() that does not get it fails with the
//   error code of a lock failure and changes nothing.
// - update() is the same read-change-write for a change that depends on the
//   value: it is worked out from the value the file holds under the lock, so
//   a change another program made to that key just before is built on, never
//   undone.
// - Values of types this class does not read (real numbers, dates, data,
//   dictionaries, mixed arrays) are kept as they are when the file is
//   rewritten.
// - A damaged property list (a file that begins as markup, or with a zero
//   byte, but does not parse as a property list, or that is larger
//   than kMaxFileSize) is never overwritten: it is renamed aside to
//   "<file>.damaged-<time>" for the user (with "-1", "-2" and on when that
//   name is taken: never over an earlier copy), a system-log line names the new
//   path (setAsidePath() answers it), and the domain reads as empty (every
//   reader gives its default); the next write makes a fresh file. Behind a
//   symbolic link the file it leads to is set aside, and the link stays.
// - A path that is not a file (a folder, a FIFO), or, at a path a person
//   named (atPath), a file that is not a property list at all (someone
//   else's file given by mistake), is left as it is, with no lock file made
//   beside it: reads fail with kNotSettings, and so does every write. The
//   program's own file (forDomain, ownFileAtPath) is ours whatever it holds:
//   any file there that is no readable property list is damaged, and set
//   aside as above.
// - A file that exists but cannot be read (permissions, I/O error) is not
//   replaced either: writes fail and report the error.
// - A change that would make the file larger than kMaxFileSize is refused
//   (false); the file keeps what it held.
// - Keys and texts must be UTF-8 that XML can carry (no control characters
//   other than tab, line feed and carriage return); setters refuse others.
//
// Thread use: any thread; each object guards itself. Several objects may
// serve one file (in one process or several); each sees the others' writes
// after synchronize().

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/Error.h"

namespace platform {

class UserDefaults {
public:
    using StringArray = std::vector<std::string>;

    // Largest property-list file read, in bytes.
    static constexpr std::size_t kMaxFileSize = 4u << 20;
    // The error domain of failed writes, and its codes.
    static constexpr const char* kErrorDomain = "platform.UserDefaults";
    enum Code {
        kReadFailed = 1,
        kWriteFailed = 2,
        kLockFailed = 3,
        kBadText = 4,  // a key or text XML cannot carry
        kTooLarge = 5,
        kNotSettings = 6  // the path is a folder, a FIFO or a file that is not a property list: left alone
    };

    // The process's one object for DOMAIN (e.g. "com.korvex.VelmoraClient"),
    // over Paths::userDefaultsPath(DOMAIN) as that path is when first asked.
    // Its file is read on creation.
    static std::shared_ptr<UserDefaults> forDomain(const std::string& domain);
    // A separate object over the file at PATH (a path a person named),
    // read on creation.
    static std::shared_ptr<UserDefaults> atPath(const std::string& path);
    // The same over a file the program owns at PATH, as forDomain's: what
    // is there and is no property list is damage (see above).
    static std::shared_ptr<UserDefaults> ownFileAtPath(const std::string& path);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& path() const { return path_; }

    // Typed readers: empty when the key is absent or holds another type.
    // A bool also reads an integer (non-zero is true); an integer also reads
    // a bool (1 or 0).
    std::optional<bool> boolForKey(const std::string& key) const;
    std::optional<int64_t> integerForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<StringArray> stringArrayForKey(const std::string& key) const;
    bool contains(const std::string& key) const;
    std::vector<std::string> keys() const;

    // Whether TEXT is a key or text the setters accept (UTF-8 XML can carry).
    static bool isStorableText(const std::string& text);

    // Writers: true when the file now holds the change.
    bool setBool(const std::string& key, bool value);
    bool setInteger(const std::string& key, int64_t value);
    bool setString(const std::string& key, const std::string& value);
    bool setStringArray(const std::string& key, const StringArray& value);
    // Removing an absent key succeeds.
    bool remove(const std::string& key);

    // Re-reads the file. False when it exists but could not be read (the
    // values held stay as they were); a damaged file is kept aside and gives
    // an empty domain (true).
    bool synchronize();

    // Where a read moved a damaged file aside, or "" when none did.
    std::string setAsidePath() const;

    // The error of the last failed write or synchronize, if any.
    std::optional<Error> lastError() const;

    // A value of the domain as stored. Raw holds, as XML text, a value of a
    // type the typed readers do not know.
    struct Raw {
        std::string xml;
        bool operator==(const Raw&) const = default;
    };
    using Value = std::variant<bool, int64_t, std::string, StringArray, Raw>;

    // Gets KEY's value as the file holds it under the domain's lock (none when
    // absent) and answers the value to store (none removes the key).
    // It runs with the lock held: short, and never calling this object.
    using Change = std::function<std::optional<Value>(std::optional<Value>)>;
    // Read, change, write of one key (see Guarantees). A change that answers
    // the value it got writes nothing. True when the file holds the result.
    bool update(const std::string& key, const Change& change);

private:
    UserDefaults(std::string path, bool ownFile);
    using Content = std::map<std::string, Value>;
    bool readFileLocked(Content& out, Error& error);
    bool write(const std::string& key, std::optional<Value> value);
    bool writeChange(const std::string& key, const Change& change, bool writeUnchanged);

    const std::string path_;
    const bool ownFile_;
    mutable std::mutex mutex_;
    Content values_;
    std::optional<Error> lastError_;
    std::string setAsidePath_;
};

}  // namespace platform
