/*
 * Keeps a list of playlist records in memory and in one file, and mends the file when it is
 * damaged or repeats an id. Changes run through change(), which takes the file lock, reads the
 * file again, applies the edit to items_ and saves the whole list with saveLocked(). read() fills
 * items_, or leaves it empty with refusal_ set, and takes the lock itself only when the file needs
 * mending. The mutex guards the members within the process, and the file lock keeps other
 * processes out between reading and writing.
 */
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"

#include <cerrno>
#include <ctime>

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "common/Logging/KXLog.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/FileLock.h"
#include "platform/base/Paths.h"

namespace {

constexpr const char* kTag = "KXInternalPlaylistStore";

// With NOREPLACE the write fails with kExists when the file is already there, which
// createIfNotExists() counts on; saves pass false to replace it.
platform::AtomicFile::Options fileOptions(bool noReplace) {
    platform::AtomicFile::Options options;
    options.mode = 0600;
    options.folderMode = 0700;
    options.noReplace = noReplace;
    options.followLinks = true;
    return options;
}

// The lock of the read-change-write of the file at PATH (its own, also
// when PATH is a symbolic link to it).
platform::Expected<platform::FileLock> lockFile(const std::string& path) {
    platform::FileLock::Options options;
    options.folderMode = 0700;
    return platform::FileLock::acquireFor(path, options);
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// ID as edits compare it: ASCII letters in lower case.
std::string caseFolded(std::string id) {
    // Done by hand for A to Z only, so the result does not depend on the locale. Sets of ids hold
    // this form, so that "AB-1" and "ab-1" count as one id.
    for (char& c : id)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return id;
}

const std::string& idOf(const Music::LocalPlaylistInfo& info) { return info.description.identity.uniqueIdentifier_; }

template <class Records>
bool hasRepeatedIds(const Records& items) {
    // Stops at the first repeat. Records with an empty id are passed over, so several of them do
    // not count as repeating each other.
    std::set<std::string> seen;
    for (const auto& item : items)
        if (!idOf(item.info).empty() && !seen.insert(caseFolded(idOf(item.info))).second) return true;
    return false;
}

}  // namespace

KXInternalPlaylistStore& KXInternalPlaylistStore::instance() {
    // A function-local static is made once even when several threads arrive together.
    // Owner::Program means that content which is no store is treated as damage and mended, not
    // refused as someone else's file.
    static KXInternalPlaylistStore store(defaultPlaylistsFilePath(), Owner::Program);
    return store;
}

KXInternalPlaylistStore::KXInternalPlaylistStore(std::string path, Owner owner)
    : path_(std::move(path)), owner_(owner) {}

std::string KXInternalPlaylistStore::defaultPlaylistsFilePath() {
    return platform::Paths::userDataDir() + "/playlists.db";
}

void KXInternalPlaylistStore::createIfNotExists() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    struct stat info {};
    // Behind a symbolic link, the file it leads to; a link that leads nowhere yet is kept and filled.
    if (::stat(path_.c_str(), &info) == 0) return;
    auto written = platform::AtomicFile::write(path_, Music::PlaylistStoreFile::serialize({}), fileOptions(true));
    // Another program may make the file between the stat above and this write. kExists then means
    // that the wanted file is there, so it is not logged as an error.
    if (!written && written.error().code != platform::AtomicFile::kExists)
        KXLogError("[%s] Error while creating internal playlists database(%s)", kTag, written.error().message.c_str());
}

// ---- Reading ----

void KXInternalPlaylistStore::readPlaylists() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    read(false);
}

// What the last read found is cleared first, so each way out leaves only the results of this read.
// A refused or missing file leaves items_ empty. Callers hold mutex_, and HAVELOCK says that they
// hold the file lock as well.
void KXInternalPlaylistStore::read(bool haveLock) {
    refusal_.reset();
    setAsidePath_.clear();
    newIds_.clear();
    items_.clear();
    struct stat info {};
    // Checked before the file is read, since opening a FIFO can wait for a writer that never
    // comes.
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return refuse("it is not a file");
    KXLogInfo("[%s] Reload internal playlists from disk", kTag);
    auto bytes = KX::readBoundedFile(path_, Music::PlaylistStoreFile::kMaxBytes);
    if (!bytes) {
        // A missing store (or a link to a file not made yet) holds no playlist;
        // reading it makes nothing: the first change writes it.
        if (::stat(path_.c_str(), &info) != 0 && errno == ENOENT) return;
        return refuse(bytes.error().message);
    }
    auto parsed = Music::PlaylistStoreFile::parseStored(*bytes);
    // The usual way out: a whole file with distinct ids needs no mending, so a plain read takes no
    // file lock.
    if (parsed && !hasRepeatedIds(*parsed)) {
        items_ = std::move(*parsed);
        return;
    }
    // Tested before the lock is taken, so that merely reading a stranger's file makes no lock file
    // beside it.
    if (!parsed && owner_ == Owner::PersonNamed && !Music::PlaylistStoreFile::looksLikeStore(*bytes))
        return refuse("it is not a playlist store (" + parsed.error().message + ")");
    if (!haveLock) {
        // Mended under the lock, as the file is then: another program may have saved it meanwhile.
        auto fileLock = lockFile(path_);
        if (!fileLock) return mendWithoutLock(std::move(parsed), fileLock.error().message);
        // fileLock lives until the inner call returns, so the mending is done under it. With
        // HAVELOCK true the inner call cannot come here again, so the recursion is one level deep.
        return read(true);
    }
    if (!parsed) return setAside(parsed.error().message, Music::PlaylistStoreFile::salvage(*bytes));
    items_ = std::move(*parsed);
    // Here the file parsed and only its ids repeat, so it is saved in place and no copy is set
    // aside.
    giveRepeatedIdsNewOnes();
    saveLocked();
}

void KXInternalPlaylistStore::mendWithoutLock(platform::Expected<std::vector<Stored>> parsed, const std::string& why) {
    // Moving the file without the lock could take away a store that another program has just
    // saved, so a damaged one is left where it is.
    if (!parsed) return refuse("it is damaged and cannot be set aside: " + why);
    // Shown with the ids the next read under the lock gives them, which saves them.
    items_ = std::move(*parsed);
    giveRepeatedIdsNewOnes();
}

// "taken" holds each id in the file, also those further down, so a new id never collides with a
// later record. "kept" holds the ids already settled on the way. With source ids X, X and X-2 in
// otherwise equal identities, the second record skips X-2, which is taken, and becomes X-3, while
// the third keeps X-2.
void KXInternalPlaylistStore::giveRepeatedIdsNewOnes() {
    std::set<std::string> taken, kept;
    for (const Stored& item : items_) taken.insert(caseFolded(idOf(item.info)));
    for (Stored& item : items_) {
        Music::PlaylistIdentity& identity = item.info.description.identity;
        if (identity.uniqueIdentifier_.empty() || kept.insert(caseFolded(identity.uniqueIdentifier_)).second) continue;
        const std::string repeated = identity.uniqueIdentifier_;
        const std::string sourceId = identity.sourceId_;
        // The repeated id is itself in "taken", so the loop body runs at least once. The number is
        // added to the saved source id each time, which gives X-2 and then X-3, not X-2-3.
        for (int n = 2; taken.count(caseFolded(identity.uniqueIdentifier_)); ++n) {
            identity.sourceId_ = sourceId + "-" + std::to_string(n);
            identity.buildUniqueIdentifier();
        }
        taken.insert(caseFolded(identity.uniqueIdentifier_));
        kept.insert(caseFolded(identity.uniqueIdentifier_));
        newIds_.push_back({repeated, identity.uniqueIdentifier_, item.info.description.name});
        KXLogWarning(
            "[%s] Internal playlists database holds playlist id %s more than once: the playlist \"%s\" "
            "now has id %s",
            kTag, repeated.c_str(), item.info.description.name.c_str(), identity.uniqueIdentifier_.c_str());
    }
}

// Leaves items_ alone: it relies on read() having emptied it and on callers refusing before they
// fill it.
void KXInternalPlaylistStore::refuse(const std::string& why) {
    refusal_ = platform::Error{kErrorDomain, kNotAStore, path_ + " cannot be used: " + why + "; it is left as it is"};
    KXLogError("[%s] Internal playlists database %s", kTag, refusal_->message.c_str());
}

// Called from read() with the file lock held. The damaged file is moved away before anything is
// written, and when the move fails the store is refused, so the save below cannot overwrite the
// only copy.
void KXInternalPlaylistStore::setAside(const std::string& why, std::vector<Stored> whole) {
    // Behind a symbolic link the file it leads to is set aside; the link stays.
    auto aside = platform::AtomicFile::finalTarget(path_);
    if (aside)
        aside = platform::AtomicFile::moveAside(
            *aside, *aside + ".unreadable-" + std::to_string(static_cast<long long>(std::time(nullptr))));
    if (!aside) return refuse("it is damaged (" + why + ") and cannot be moved aside: " + aside.error().message);
    setAsidePath_ = *aside;
    items_ = std::move(whole);
    // The check for repeated ids ran only on files that parsed whole, so the salvaged records get
    // theirs here.
    giveRepeatedIdsNewOnes();
    const bool saved = saveLocked();
    KXLogError("[%s] Internal playlists database cannot be read (%s); kept as %s; its %zu whole playlists %s", kTag,
               why.c_str(), aside->c_str(), items_.size(), saved ? "are in a new one" : "could not be saved");
}

// This and the getters below return copies made under the lock, so a caller's copy stays as it is
// when another thread reads the file again.
std::optional<platform::Error> KXInternalPlaylistStore::lastWriteFailure() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return writeFailure_;
}

std::optional<platform::Error> KXInternalPlaylistStore::refusal() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return refusal_;
}

std::string KXInternalPlaylistStore::setAsidePath() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return setAsidePath_;
}

std::vector<KXInternalPlaylistStore::NewId> KXInternalPlaylistStore::newIds() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return newIds_;
}

std::vector<Music::LocalPlaylistInfo> KXInternalPlaylistStore::playlists() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Music::LocalPlaylistInfo> infos;
    infos.reserve(items_.size());
    for (const Stored& item : items_) infos.push_back(item.info);
    return infos;
}

// ---- Changes ----

bool KXInternalPlaylistStore::removeWithoutSaving(const std::string& uniqueIdentifier) {
    // Compares the id exactly, letter case included, unlike editPlaylist(), and removes each
    // record that has it. The caller holds mutex_ and saves afterwards.
    const auto before = items_.size();
    std::erase_if(items_, [&](const Stored& item) {
        return item.info.description.identity.uniqueIdentifier_ == uniqueIdentifier;
    });
    return items_.size() != before;
}

bool KXInternalPlaylistStore::change(const std::function<bool()>& edit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Forgets the failure of an earlier call, so that lastWriteFailure() speaks of this one.
    writeFailure_.reset();
    auto fileLock = lockFile(path_);
    if (!fileLock) {
        KXLogError("[%s] Internal playlists database is not changed: %s", kTag, fileLock.error().message.c_str());
        writeFailure_ = fileLock.error();
        return false;
    }
    // Reads again under the lock even when the list was read a moment ago, so EDIT starts from
    // what other programs have saved. Whatever items_ held that was not saved is dropped here.
    read(true);
    if (refusal_) return false;
    // When EDIT answers false nothing is written and the result is still true. A caller that must
    // know whether anything changed has to note it itself, as removePlaylist() does.
    return !edit() || saveLocked();
}

bool KXInternalPlaylistStore::addPlaylist(const Music::LocalPlaylistInfo& record) {
    return change([&] {
        const std::string& id = record.description.identity.uniqueIdentifier_;
        Stored stored{record, {}};
        for (const Stored& item : items_)
            if (item.info.description.identity.uniqueIdentifier_ == id) {
                // Taken over before the old record is removed below: the caller's record has no
                // place for elements the parser did not know, and they would be lost on the save.
                stored.unknownElements = item.unknownElements;
                break;
            }
        removeWithoutSaving(id);
        stored.info.description.sourceType = Music::INTERNAL_SOURCE;
        items_.push_back(std::move(stored));
        return true;
    });
}

bool KXInternalPlaylistStore::removePlaylist(const Music::LocalPlaylistInfo& record) {
    bool removed = false;
    const bool ok =
        change([&] { return removed = removeWithoutSaving(record.description.identity.uniqueIdentifier_); });
    // "ok" alone is also true when no record had the id, so both are needed.
    return ok && removed;
}

bool KXInternalPlaylistStore::editPlaylist(const std::string& playlistId, const Edit& edit) {
    // Held from the file check to the end of the edit; change() locks it again, which the
    // recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only ENOENT counts as no store, which includes a link that leads nowhere. Other stat errors
    // go on to change(), where the lock or the read reports them.
    if (struct stat info{}; ::stat(path_.c_str(), &info) != 0 && errno == ENOENT) {
        // No store, no record: the edit hears so without a lock file or a store being made.
        read(false);
        if (refusal_) return false;
        edit(nullptr);
        return true;
    }
    return change([&] {
        const auto item = std::find_if(items_.begin(), items_.end(), [&](const Stored& stored) {
            return sameIgnoringCase(stored.info.description.identity.uniqueIdentifier_, playlistId);
        });
        const Change done = edit(item == items_.end() ? nullptr : &item->info);
        // Without a record the answer of the edit does not count, and returning here keeps the
        // lines below from using the end iterator.
        if (item == items_.end()) return false;
        // The erase makes "item" invalid. The next line does not use it then, because "done" holds
        // just one of the values.
        if (done == Change::Removed) items_.erase(item);
        if (done == Change::Changed) item->info.description.sourceType = Music::INTERNAL_SOURCE;
        return done != Change::None;
    });
}

bool KXInternalPlaylistStore::save() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    writeFailure_.reset();
    auto fileLock = lockFile(path_);
    if (!fileLock) {
        KXLogError("[%s] Error while saving internal playlists: %s", kTag, fileLock.error().message.c_str());
        writeFailure_ = fileLock.error();
        return false;
    }
    return saveLocked();
}

// Callers hold both mutex_ and the file lock. When the write fails, the reason goes to
// writeFailure_ and items_ keeps the unsaved list until the next read.
bool KXInternalPlaylistStore::saveLocked() {
    KXLogInfo("[%s] Save internal playlists to disk", kTag);
    platform::AtomicFile::Options options = fileOptions(false);
    // Set only for writes made under the file lock, not for the one in createIfNotExists(), which
    // takes none.
    options.clearLeftovers = true;
    auto written = platform::AtomicFile::write(path_, Music::PlaylistStoreFile::serializeStored(items_), options);
    if (!written) {
        KXLogError("[%s] Error while saving internal playlists: %s", kTag, written.error().message.c_str());
        writeFailure_ = written.error();
    }
    return written.hasValue();
}
