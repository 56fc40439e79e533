#pragma once
// The reader and writer of the system's small XML settings files: the
// machine-wide configuration file shared by the service and the client
// programs, and the per-user persistent store.
//
// File format: root element "velmoraConfig"; a setting is an element directly
// under the root (the unnamed group) or under a group element (a direct child
// of the root named after the group; groups do not nest), holding its value in
// the attribute "value" and optionally a small integer tag in "type". The group
// "knownTrackers" holds "tracker" elements with a "value" attribute and text.
//
// Guarantees:
// - Every read re-reads the file from disk, so a value written by any process
//   or thread is seen by the next read. Reads take no lock: the file is only
//   ever replaced whole (platform/base/AtomicFile.h), so a reader sees either
//   the old or the new file, never a part.
// - Every change is one locked access: it takes the file's lock (a
//   platform::FileLock on "<path>.lock" beside the file unless the caller
//   names another), re-reads the file, changes it and writes it back whole
//   before releasing the lock. So two writers never lose each other's changes.
//   The lock is waited for a bounded time (lockWait); a change that does not
//   get it answers false and changes nothing. The lock file's folder and the
//   lock file must satisfy FileLock's rules (nobody else can open, hold or
//   remove them); otherwise changes answer false. So a settings file lives in
//   a folder only its writers' user can change: the machine-wide file in
//   root's folder (every user reads it, none can take or hold its lock), a
//   user's file in that user's own 0700 folder.
// - The file is replaced atomically (temporary file, fsync, rename, folder
//   fsync): readers and a crash mid-write see either the old or the new file.
// - A missing or malformed file reads as empty (every getter answers absent).
//   A change to a malformed file first keeps its old bytes aside in
//   "<path>.malformed" (or, when that name is taken, "<path>.malformed.1" and
//   on: never over an earlier copy), with the mode the damaged file had
//   (setAsidePath() names it), and then writes
//   what the parser could read of it plus the change. What the damage cut
//   short is not carried over: a setting whose start tag or text runs into
//   the damage is dropped, never kept with a part of its value. Nor is a
//   value its owner cannot read (Options::carryOver): that setting is left
//   out, and leftOut() names it. A file that
//   exists but cannot be read (not a regular file, no permission, over
//   16 MiB) is never written over.
// - Nothing throws. Names that are not valid XML names, and values or texts
//   holding a zero byte (XML cannot carry one), are refused by the writers
//   (answer false); such names are found by no reader.
// - One object may be used from several threads; its calls are serialised.
// - The paths are the caller's: this class knows no system folder.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>
#include <sys/types.h>

#include "platform/base/FileLock.h"

namespace VelmoraServiceCommon {

class ConfigurationFile {
public:
    // The tag kept in a setting's "type" attribute; getType() answers 1 to 3
    // as stored and TYPE_NONE for anything else.
    enum ValueType { TYPE_NONE = 0, TYPE_1 = 1, TYPE_2 = 2, TYPE_3 = 3 };

    using StringMap = std::map<std::string, std::string>;
    // (text, value) pairs of the known trackers, in file order.
    using TrackerList = std::vector<std::pair<std::string, std::string>>;

    struct Options {
        // The mode of a file created by this object; an existing file keeps
        // its mode (and, for root, its owner).
        mode_t createMode = 0644;
        // Missing folders of the file are made with this mode.
        mode_t folderMode = 0755;
        // The lock file of changes; empty: "<path>.lock". Every writer of
        // one file must name the same lock.
        std::string lockPath;
        // How long a change waits for the lock.
        std::chrono::milliseconds lockWait = platform::FileLock::kDefaultWait;
        // When set, the new file written over a malformed one holds only the
        // settings (elements with a value and no elements inside) whose
        // value this accepts; the others are left out. Never called for a
        // file that parsed.
        std::function<bool(const std::string& value)> carryOver;
    };

    // Binds PATH and reads it.
    ConfigurationFile(const std::string& path, const Options& options);
    explicit ConfigurationFile(const std::string& path, mode_t createMode = 0644);
    ~ConfigurationFile();
    ConfigurationFile(const ConfigurationFile&) = delete;
    ConfigurationFile& operator=(const ConfigurationFile&) = delete;

    // Re-reads the file into memory (the accesses below reload by themselves).
    void reload();
    // Writes the document in memory over the file under the lock; true on success.
    bool save();
    // True when the last read parsed the file without error.
    bool loaded() const;
    // Where this object last kept a damaged file's bytes aside, or "".
    std::string setAsidePath() const;
    // The settings that carryOver left out of the file written over that
    // damaged one, as "group/name" ("name" at the root), in file order.
    std::vector<std::string> leftOut() const;
    const std::string& path() const { return path_; }
    const std::string& lockPath() const { return options_.lockPath; }

    // Reads, each from the file as it is now. An empty group (or
    // "velmoraConfig") is the root; a missing group also resolves to the root.
    std::optional<std::string> stringValue(const std::string& name, const std::string& group = "");
    // Base-10: leading blanks and a sign, digits up to the first other
    // character (none gives 0), truncated to 32 bits.
    std::optional<int32_t> int32Value(const std::string& name, const std::string& group = "");
    // True when the text begins with 1, t, T, y or Y.
    std::optional<bool> boolValue(const std::string& name, const std::string& group = "");
    // The whole text must be a decimal 64-bit integer; anything else is absent.
    std::optional<int64_t> int64Value(const std::string& name, const std::string& group = "");
    ValueType getType(const std::string& name, const std::string& group = "");
    // Absent for the root and for a missing group; the first of repeated names wins.
    std::optional<StringMap> allStringValuesForGroup(const std::string& group);
    // Absent when there is no "knownTrackers" group.
    std::optional<TrackerList> allKnownTrackers();

    // Locked changes; each answers whether the file was saved.
    bool setString(const std::string& name, const std::string& value, const std::string& group = "");
    bool setBool(const std::string& name, bool value, const std::string& group = "");
    bool setInt(const std::string& name, int32_t value, const std::string& group = "");
    bool setType(const std::string& name, ValueType type, const std::string& group = "");
    // False, without saving, when there is no such setting.
    bool deleteSetting(const std::string& name, const std::string& group = "");
    bool deleteGroup(const std::string& group);
    // Replaces the whole group with VALUES (false for an empty map).
    bool setAllStringValuesForGroup(const std::string& group, const StringMap& values);
    // False when either is empty or a tracker with VALUE is already known.
    bool addTracker(const std::string& text, const std::string& value);
    // Replaces the known trackers with TRACKERS (text to value; false for an empty map).
    bool setAllKnownTrackers(const StringMap& trackers);
    // Removes the first tracker whose text is TEXT.
    bool deleteTracker(const std::string& text);

    // The group's element: the root for an empty name, the root's name or a
    // missing group (unless CREATE appends it). Not locked.
    pugi::xml_node getNodeByName(const std::string& group, bool create);

private:
    pugi::xml_node nodeFor(const std::string& group, bool create);
    enum class FileState { Missing, Parsed, Malformed, Unreadable };

    // One read under the object's mutex, after a reload.
    template <class Read>
    auto freshRead(Read&& read);
    // Under the object's mutex and the file's lock, after a reload; saves
    // when CHANGE answers true. Refused without the lock.
    template <class Change>
    bool lockedChange(Change&& change);
    platform::Expected<platform::FileLock> takeLock() const;
    void reloadUnlocked();
    bool saveUnlocked();
    bool keepMalformedAside();
    std::vector<std::string> leaveOutUnreadable();
    bool setAttribute(const std::string& name, const char* attribute, const std::string& value,
                      const std::string& group);
    std::optional<std::string> attributeText(const std::string& name, const char* attribute, const std::string& group);
    bool addTrackerUnlocked(const std::string& text, const std::string& value);
    bool deleteGroupUnlocked(const std::string& group);

    std::string path_;
    Options options_;
    mutable std::mutex mutex_;
    pugi::xml_document document_;
    pugi::xml_node settings_;
    FileState state_ = FileState::Missing;
    // The mode of the file as last read (for its damaged copy).
    mode_t fileMode_ = 0;
    // The bytes of a malformed file, kept until a change saves them aside.
    std::string malformedBytes_;
    std::string setAsidePath_;
    std::vector<std::string> leftOut_;
};

}  // namespace VelmoraServiceCommon
