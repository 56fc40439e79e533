#pragma once
// `watch-music sync`: one whole sync of the playlists given on the command
// line to a watch, through the engine's music device, with the storage booked
// at the web API.
//
// Course: the token file is read and the playlists are loaded by the local
// playlist loader (files hashed, sizes known); the device reads the watch
// (refresh run); the sync service then removes the playlists asked to go and
// uploads the given ones; its progress, remaining time and each playlist's
// outcome are printed as they come, and the result at the end.
//
// Guarantees:
// - Thread. runSync() runs on the program's main thread and blocks it until
//   the sync has ended; the engine's reports arrive on the device's thread and
//   are only printed there.
// - Ctrl-C. SIGINT (and SIGTERM) set a flag only; the main thread then
//   cancels the sync service once and still waits for its result, so the
//   watch's folder is left as the engine leaves a cancelled run (the next
//   sync repairs it). A second signal changes nothing.
// - Tokens. The token file is read whole (at most 64 KiB); tokens the web API
//   hands out during the run are written back to it atomically, mode 0600.
//   No token is ever printed.
// - Exit status: 0 every playlist is in sync; 1 the sync or one of its
//   playlists failed (the engine's error is printed, and every track or file
//   the watch refused); 2 an unusable token file or set-up, also tokens the
//   web service refused (said so, with what to do); 130 cancelled by a
//   signal. Nothing is thrown.

#include "common/ClientCommon/WebDAV/Types.h"
#include "tools/watch-music/SyncArguments.h"

namespace watchmusic {

// WATCH is the watch's WebDAV server (https with its key, or http). A cancel
// is polled as tools::installCancelSignals() (the caller's) takes it.
int runSync(const WebDav::ConnectionParams& watch, const SyncArguments& arguments);

}  // namespace watchmusic
