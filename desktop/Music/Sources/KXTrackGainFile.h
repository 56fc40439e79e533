#pragma once
// The user's kept ReplayGain measurements (Music::TrackGainCache) in one file
// of the user's data folder, "TrackGains.json" in $XDG_DATA_HOME/KorvexRudozed,
// so that a track is measured once in its life, across runs of the programs.
//
// Guarantees: the file is read when the cache is made (at most
// TrackGainCache::kMaxTextSize bytes; a missing, larger or unreadable file
// starts an empty cache). After every new measurement the file is read again,
// the measurement added and the file written whole, atomically, mode 0600
// (its folder 0700), all under a platform::FileLock ("TrackGains.json.lock"
// beside it): programs measuring at the same time keep each other's gains.
// A file that is a symbolic link (kept in a synced folder) stays one: the
// file it leads to is read, locked beside and written, as for the settings
// (FileLock::acquireFor, AtomicFile's followLinks). A
// write that fails (or a lock not had in FileLock's wait) is logged once per
// process and leaves the cache working in memory. Any thread.

#include <memory>
#include <optional>
#include <string>

#include "common/ClientCommon/Music/TrackGainCache.h"
#include "platform/base/Expected.h"

namespace KXTrackGainFile {

// The file's path for the present user.
std::string path();
// A cache kept in the file at PATH.
std::shared_ptr<Music::TrackGainCache> open(const std::string& path);
// The process's one cache in path(), made on first use.
std::shared_ptr<Music::TrackGainCache> sharedCache();
// The first write of a measurement in this process that failed, with why
// (naming the file); none while every write succeeded.
std::optional<platform::Error> firstWriteFailure();

}  // namespace KXTrackGainFile
