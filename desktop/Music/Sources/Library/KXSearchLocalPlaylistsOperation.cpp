/*
 * Runs the two playlist searches on a queue thread and records what they could not look at. Each
 * search() loads candidates, through the cache if there is one, and hands playlists to onFound(),
 * which notes the id and passes the record on for batching. Failures go to passOver(), and also
 * into the state behind mayStillHold(), which tells a playlist that is gone from one that could
 * not be checked. idsMutex_ guards the ids, notes and folder state, and is not recursive, so it is
 * released before calling a method that locks it.
 */
#include "desktop/Music/Sources/Library/KXSearchLocalPlaylistsOperation.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/ClientCommon/Music/Library/FolderWalk.h"
#include "common/ClientCommon/Music/Library/LibraryXmlPlaylists.h"
#include "common/ClientCommon/Music/Library/M3UPlaylist.h"
#include "common/Logging/KXLog.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "platform/base/Paths.h"

namespace {

// Whether a playlist file's ERROR says it could not be read (rather than
// that it is no playlist).
bool isUnreadable(const platform::Error& error) {
    // These codes set the unread flag in passOver(); with another code the file is only noted.
    return error.code == Music::M3UPlaylist::kUnreadable || error.code == Music::M3UPlaylist::kBadPath ||
           error.code == Music::M3UPlaylist::kChanged;
}

// MESSAGE about the file at PATH, which it names.
std::string naming(const std::string& path, const std::string& message) {
    // Avoids naming the file twice: for "/m/a.m3u", the message "bad line" becomes "/m/a.m3u: bad
    // line", while "/m/a.m3u: bad line" stays as it is.
    return message.starts_with(path) ? message : path + ": " + message;
}

}  // namespace

std::set<std::string> KXSearchLocalPlaylistsOperation::foundPlaylistIds() const {
    std::lock_guard<std::mutex> lock(idsMutex_);
    return foundIds_;
}

void KXSearchLocalPlaylistsOperation::onFound(const Music::LocalPlaylistInfo& record) {
    const Music::PlaylistIdentity& identity = record.description.identity;
    if (!isUsable(identity) || isCancelled()) return;
    {
        std::lock_guard<std::mutex> lock(idsMutex_);
        // The id goes in before the record is reported, so a delivered record always has its id in
        // foundPlaylistIds(). A repeated id is stored once, but its record is still reported.
        foundIds_.insert(identity.uniqueIdentifier_);
    }
    report(record);
}

KXSearchLocalPlaylistsOperation::PassedOver KXSearchLocalPlaylistsOperation::passedOver() const {
    std::lock_guard<std::mutex> lock(idsMutex_);
    return passedOver_;
}

void KXSearchLocalPlaylistsOperation::passOver(const std::string& text, bool unread) {
    KXLogWarning("[KXSearchLocalPlaylistsOperation] %s", text.c_str());
    std::lock_guard<std::mutex> lock(idsMutex_);
    passedOver_.notes.push_back(text);
    // Once true, the flag stays true: a later note with unread false does not clear it.
    passedOver_.unread = passedOver_.unread || unread;
}

void KXSearchPlaylistsInFoldersOperation::search() {
    KXLogInfo("[KXSearchPlaylistsInFoldersOperation] search");
    const std::string machineId = KXMusicUtils::currentMachineId();
    Music::FolderWalk::Options options;
    options.wanted = Music::M3UPlaylist::hasPlaylistExtension;
    options.cancelled = [this] { return isCancelled(); };
    options.found = [&](const std::string& path) {
        if (isCancelled()) return;
        auto read = [&] { return Music::M3UPlaylist::load(path, machineId); };
        auto info = cache_ ? cache_->get(path, read) : read();
        if (info) {
            for (const std::string& text : info->notes) passOver(text, false);
            onFound(*info);
            return;
        }
        if (info.error().code == Music::M3UPlaylist::kChanged) {
            if (cache_) cache_->forget(path);  // read again next time, whatever its stamp
            // This lock ends with the if block; passOver() below takes the same mutex and would
            // deadlock if it were still held.
            std::lock_guard<std::mutex> lock(idsMutex_);
            changing_.insert(path);
        }
        passOver(naming(path, info.error().message), isUnreadable(info.error()));
    };
    for (const std::string& folder : musicFolders_) {
        struct stat folderInfo {};
        // Only a path that exists and is something other than a folder is noted here; a failed
        // stat() adds nothing.
        if (::stat(folder.c_str(), &folderInfo) == 0 && !S_ISDIR(folderInfo.st_mode))
            passOver(folder + ": not a folder", true);
    }
    Music::FolderWalk::Result walked = Music::FolderWalk::findFiles(musicFolders_, options);
    // The emptiness test has to come before unreadable is moved into the member below.
    for (const std::string& text : walked.notes) passOver(text, !walked.unreadable.empty());
    {
        std::lock_guard<std::mutex> lock(idsMutex_);
        unreadable_ = std::move(walked.unreadable);
    }
    KXLogInfo("[KXSearchPlaylistsInFoldersOperation] %s", isCancelled() ? "cancelled" : "completed");
}

std::vector<std::string> KXSearchPlaylistsInFoldersOperation::unreadableFolders() const {
    std::lock_guard<std::mutex> lock(idsMutex_);
    return unreadable_;
}

bool KXSearchPlaylistsInFoldersOperation::isInUnreadableFolder(const std::string& path) const {
    std::lock_guard<std::mutex> lock(idsMutex_);
    for (const std::string& folder : unreadable_) {
        // The closing slash keeps siblings apart: "/m/Rock" covers "/m/Rock/a.m3u" but not
        // "/m/Rockabilly/a.m3u". A folder already ending in a slash, such as "/", gets no second
        // one.
        const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
        if (path == folder || path.starts_with(prefix)) return true;
    }
    return false;
}

bool KXSearchPlaylistsInFoldersOperation::mayStillHold(const Music::PlaylistIdentity& identity) const {
    {
        // Scoped so that the lock is free again when isInUnreadableFolder() takes it.
        std::lock_guard<std::mutex> lock(idsMutex_);
        if (changing_.count(identity.sourceLocation_)) return true;
    }
    return isInUnreadableFolder(identity.sourceLocation_);
}

std::vector<std::string> KXSearchITunesPlaylistsOperation::defaultLibraryPaths() {
    const std::string music = platform::Paths::musicDir();
    return {music + "/iTunes/iTunes Music Library.xml", music + "/iTunes/iTunes Library.xml"};
}

void KXSearchITunesPlaylistsOperation::search() {
    KXLogInfo("[KXSearchITunesPlaylistsOperation] search");
    const std::string machineId = KXMusicUtils::currentMachineId();
    bool anyThere = false;
    std::string why;  // why the libraries that are there could not be read
    const Music::OtherUsersFolders others = Music::OtherUsersFolders::ofThisComputer();
    std::vector<std::string> failures;  // said when no candidate reads
    for (const std::string& path : libraryPaths_) {
        if (isCancelled()) break;
        struct stat info {};
        // Any stat() failure but ENOENT counts as there, so a library behind a denied folder is
        // treated as unknown, not absent.
        const bool there = ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
        anyThere = anyThere || there;
        auto read = [&] { return Music::LibraryXmlPlaylists::load(path, machineId, others); };
        auto library = cache_ ? cache_->get(path, read) : read();
        if (!library) {
            if (cache_ && library.error().code == Music::LibraryXmlPlaylists::kChanged) cache_->forget(path);
            KXLogInfo("[KXSearchITunesPlaylistsOperation] %s: %s", path.c_str(), library.error().message.c_str());
            failures.push_back(naming(path, library.error().message));
            if (there) why += "; " + path + ": " + library.error().message;
            continue;
        }
        for (const std::string& text : library->notes) passOver(text, false);
        for (const Music::LocalPlaylistInfo& info : library->playlists) {
            if (isCancelled()) break;
            onFound(info);
        }
        KXLogInfo("[KXSearchITunesPlaylistsOperation] %s", isCancelled() ? "cancelled" : "completed");
        // The first library that reads ends the search: libraryUnknown_ stays false, and failures
        // of earlier candidates remain in the log without becoming notes.
        return;
    }
    // Reached when no candidate read or a cancel broke the loop, so anyThere covers just the
    // candidates tried.
    libraryUnknown_ = anyThere;
    if (!isCancelled())
        for (const std::string& text : failures) passOver(text, true);
    KXLogError("[KXSearchITunesPlaylistsOperation] No valid xml found%s%s", why.c_str(),
               anyThere ? "; the library's playlists are kept as they were" : "");
}
