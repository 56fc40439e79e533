#pragma once
// The screen's side of the music screen benchmark: in the calling process, a
// music context signed in at the web API stand-in with the watch at the
// WebDAV server, the main screen open in a window (or, as a stand-in for it,
// the playlists loader's follower with the playlists list), the playlists
// ticked with the user's trigger, as the rows' check boxes tick them, and
// the main loop probed from the ticks until every ticked playlist is on the
// watch and no sync runs.
//
// Guarantees: run it once per process, on its first thread, before that
// thread ran an event loop; the GTK back end when there is a display and
// HEADLESS is false, the headless one otherwise (the figures say which).
// The figures are trivially copyable (they cross a pipe); a failure gives
// ok false with why said. Waits are bounded (a transfer: by its set-up).

#include <string>
#include <vector>

#include "bench/support/MainLoopProbe.h"

namespace screenbench {

struct ScreenSetUp {
    std::string music;                       // the music folder, with the playlists' M3U files
    std::vector<std::string> playlistNames;  // the playlists to tick
    std::string davURL, pskHex;              // the watch
    int sitePort = 0;                        // the web API stand-in, with tokens "rig-access"/"rig-refresh"
    std::string siteCA;
    bool headless = false;
    bool standIn = false;  // the follower and the playlists list instead of the main screen
    int transferLimitSeconds = 1800;
};

struct ScreenFigures {
    bool ok = false;
    bool gtk = false;
    bool standIn = false;
    char why[200] = {};
    size_t clicked = 0;           // playlists ticked by a click on their row's check box (the rest: off screen)
    double tickToEndSeconds = 0;  // from the ticks to the last playlist on the watch and no sync running
    double tickToEndProcessorSeconds = 0;  // the process's processor time (all its threads) meanwhile
    long threads = 0;                      // the threads that ran meanwhile (the probe's own watcher not counted)
    double syncSeconds = 0;                // from the first sync's start to the last one's end
    double syncProcessorSeconds = 0;       // the process's processor time (all its threads) meanwhile
    int syncRuns = 0;                      // the sync runs the sync manager started meanwhile
    // The probe's own cost: the main loop probed for a second before the ticks, with nothing else to do.
    double idleBusyMsPerSecond = 0, idleLongestStallMs = 0;
    benchsupport::MainLoopFigures loop;
};

// SETUP as text, one field a line, and back (for a child process).
std::string encode(const ScreenSetUp& setUp);
ScreenSetUp decode(const std::string& text);

ScreenFigures runScreenSide(const ScreenSetUp& setUp);

}  // namespace screenbench
