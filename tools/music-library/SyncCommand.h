#pragma once
// The "sync" command of music-library: the music context driven headless as
// the music window drives it. It signs in at the web API with the token
// file's tokens, binds the watch (the address and key given, or the account's
// tracker record), refreshes both sides (the scan of this computer's
// playlists, the reload of the watch), ticks and unticks the named playlists
// as the window's check boxes do, hands each plan of the playlists loader to
// the sync manager and waits for the sync's end.
//
// Guarantees:
// - Output: each playlist's row state as the window shows it (when it
//   changes), each transfer's start and outcome, the progress with the time
//   left (at most once a second), and the result. Tokens and the key are
//   never printed; new tokens the web API hands out go back to the token
//   file (mode 0600).
// - At most one sync run: once it ended, the final row states are printed
//   and the command ends; a plan with nothing to do ends it at once.
// - The client's own settings and its saved sign-in are never touched: the
//   music settings live in --settings FILE, or in a file of this run alone;
//   the login lives in the token file and in memory. A --settings path that
//   is a folder, a FIFO or a file that is not a property list is refused
//   (exit status 1) and left as it is; a damaged one set aside is said.
// - Ctrl-C (SIGINT) or SIGTERM cancels: a running sync is cancelled and its
//   end awaited; exit status 130.
// - Exit status: 0 done, every transfer done; 1 a failure (the watch or the
//   web service unreachable, a transfer that failed or whose writes the
//   watch refused, a named playlist not found); 2 a wrong command line, an
//   unusable token file, or tokens the web service refused; 130 cancelled.

#include <optional>

#include "common/ClientCommon/Site/OAuth.h"
#include "tools/music-library/Scan.h"
#include "tools/music-library/SyncArguments.h"

namespace musiclibrary {

constexpr int kSyncExitFailed = 1;
constexpr int kSyncExitSetUp = 2;
constexpr int kSyncExitCancelled = 130;

// The tokens of the token file ARGUMENTS name, or nothing (the reason said on
// standard error; exit with kSyncExitSetUp). Read before anything is touched.
std::optional<Site::OAuth> readTokens(const SyncArguments& arguments);

int sync(const ScanSources& sources, const SyncArguments& arguments, const Site::OAuth& tokens);

// The "sign-in" command: the same sign-in, reading and ticks, into the
// client's own stores: the login (tokens, the watch's record, the user) in
// the per-user store the client restores it from, the ticks, the folders
// given and the first-run pages done in the client's music settings (or
// --settings FILE). Then it ends; the client's main music screen syncs the
// ticked playlists. The watch's address and key are this run's alone (the
// client never stores them). It says it is done only once the login and the
// settings are on disk: a write that failed ends it with status 1 and its
// reason. Exit statuses as sync's.
int signIn(const ScanSources& sources, const SyncArguments& arguments, const Site::OAuth& tokens);

}  // namespace musiclibrary
