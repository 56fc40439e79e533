#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include "common/ClientCommon/Formats/BoundedRead.h"
#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "common/Logging/KXLog.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/FileLock.h"
#include "platform/base/Paths.h"

namespace {

constexpr const char* kTag = "KXInternalPlaylistStore";

platform::AtomicFile::Options fileOptions(bool noReplace) {
    platform::AtomicFile::Options options;
    options.mode = 0600;
    options.folderMode = 0700;
    options.noReplace = noReplace;
    return options;
}

}  // namespace

KXInternalPlaylistStore& KXInternalPlaylistStore::instance() {
    static KXInternalPlaylistStore store(defaultPlaylistsFilePath());
    return store;
}

KXInternalPlaylistStore::KXInternalPlaylistStore(std::string path) : path_(std::move(path)) {}

std::string KXInternalPlaylistStore::defaultPlaylistsFilePath() {
    return platform::Paths::userDataDir() + "/playlists.db";
}

void KXInternalPlaylistStore::createIfNotExists() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    struct stat info {};
    if (::lstat(path_.c_str(), &info) == 0) return;
    auto written = platform::AtomicFile::write(path_, Music::PlaylistStoreFile::serialize({}), fileOptions(true));
    if (!written && written.error().code != platform::AtomicFile::kExists)
        KXLogError("[%s] Error while creating internal playlists database(%s)",
                             kTag, written.error().message.c_str());
}

void KXInternalPlaylistStore::moveAside(const std::string& why) {
    const std::string aside = path_ + ".unreadable-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    if (std::rename(path_.c_str(), aside.c_str()) == 0) {
        KXLogError("[%s] Internal playlists database cannot be read (%s); kept as %s",
                             kTag, why.c_str(), aside.c_str());
    } else {
        KXLogError("[%s] Internal playlists database cannot be read (%s) nor moved aside: %s",
                             kTag, why.c_str(), std::strerror(errno));
    }
}

void KXInternalPlaylistStore::readPlaylists() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    createIfNotExists();
    KXLogInfo("[%s] Reload internal playlists from disk", kTag);
    items_.clear();
    auto bytes = KX::readBoundedFile(path_, Music::PlaylistStoreFile::kMaxBytes);
    if (!bytes) {
        // Missing after createIfNotExists failed: nothing to keep. Anything
        // else is a file we must not write over.
        struct stat info {};
        if (::lstat(path_.c_str(), &info) == 0) moveAside(bytes.error().message);
        return;
    }
    auto parsed = Music::PlaylistStoreFile::parse(*bytes);
    if (!parsed) {
        moveAside(parsed.error().message);
        return;
    }
    items_ = std::move(*parsed);
}

std::vector<Music::LocalPlaylistInfo> KXInternalPlaylistStore::playlists() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return items_;
}

bool KXInternalPlaylistStore::removeWithoutSaving(const std::string& uniqueIdentifier) {
    const auto before = items_.size();
    std::erase_if(items_, [&](const Music::LocalPlaylistInfo& item) {
        return item.description.identity._uniqueIdentifier == uniqueIdentifier;
    });
    return items_.size() != before;
}

bool KXInternalPlaylistStore::change(const std::function<bool()>& edit) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    platform::FileLock::Options options;
    options.folderMode = 0700;
    auto fileLock = platform::FileLock::acquire(path_ + ".lock", options);
    if (!fileLock) {
        KXLogError("[%s] Internal playlists database is not changed: %s", kTag,
                             fileLock.error().message.c_str());
        return false;
    }
    readPlaylists();
    return edit() && saveLocked();
}

bool KXInternalPlaylistStore::addPlaylist(const Music::LocalPlaylistInfo& record) {
    return change([&] {
        removeWithoutSaving(record.description.identity._uniqueIdentifier);
        items_.push_back(record);
        items_.back().description.sourceType = Music::INTERNAL_SOURCE;
        return true;
    });
}

bool KXInternalPlaylistStore::removePlaylist(const Music::LocalPlaylistInfo& record) {
    return change([&] { return removeWithoutSaving(record.description.identity._uniqueIdentifier); });
}

bool KXInternalPlaylistStore::save() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    platform::FileLock::Options options;
    options.folderMode = 0700;
    auto fileLock = platform::FileLock::acquire(path_ + ".lock", options);
    if (!fileLock) {
        KXLogError("[%s] Error while saving internal playlists: %s", kTag,
                             fileLock.error().message.c_str());
        return false;
    }
    return saveLocked();
}

bool KXInternalPlaylistStore::saveLocked() {
    KXLogInfo("[%s] Save internal playlists to disk", kTag);
    platform::AtomicFile::Options options = fileOptions(false);
    options.clearLeftovers = true;
    auto written = platform::AtomicFile::write(path_, Music::PlaylistStoreFile::serialize(items_), options);
    if (!written)
        KXLogError("[%s] Error while saving internal playlists: %s", kTag,
                             written.error().message.c_str());
    return written.hasValue();
}
