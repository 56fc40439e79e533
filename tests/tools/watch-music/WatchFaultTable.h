#pragma once
// One table of faults of the watch, run on both roads a sync takes to it
// (`watch-music sync` and `music-library sync`): a connection reset partway
// through a track's upload (at the first bytes and at random ones; once, as
// a flaky link, and on every attempt), a slow link (16 KB/s and 1 KB/s each
// way), a watch answering 500 to every listing, a wrong key and nothing
// listening. Each case says what the sync must end with: a whole sync, or a
// failure that names its cause. Header only; the two suites run the table
// with their own tool.

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Engine/JSPF.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"

namespace watchfaulttest {

struct WatchFault {
    std::string name;
    // How the tool reaches the watch: through the fault proxy, over TLS
    // with a key the watch does not know, or at a port nobody listens on.
    enum class Road { Proxy, WrongKey, NothingListening } road = Road::Proxy;
    std::vector<std::string> proxy = {};  // the fault proxy's options
    // Exit status 0 (the fault was ridden out: retried, or only slow), else 1.
    int status = 1;
    // What the run says of the failure's cause ("" for a whole sync).
    std::string says = {};
    bool slow = false;  // the progress line must have moved above 0 %
};

// The faults, for a track whose upload body has TRACKBYTES bytes; reset
// offsets drawn from RANDOM.
inline std::vector<WatchFault> watchFaults(size_t trackBytes, std::mt19937& random) {
    const auto offset = [&](size_t from, size_t to) {
        return std::to_string(std::uniform_int_distribution<size_t>(from, std::max(from, to))(random));
    };
    const std::vector<std::string> trackPuts = {"--methods", "PUT", "--path-contains", ".sbc"};
    const auto resetOnce = [&](const std::string& at) {
        std::vector<std::string> args = trackPuts;
        args.insert(args.end(), {"--times", "1", "--reset-after", at});
        return args;
    };
    std::vector<std::string> resetAlways = trackPuts;
    resetAlways.insert(resetAlways.end(), {"--reset-after", offset(1, trackBytes - 1)});
    return {
        // One reset: the sender tries again on a new connection, and the sync completes.
        {"reset at the first byte of a track, once", WatchFault::Road::Proxy, resetOnce("1"), 0},
        {"reset at a random byte of a track's first half, once", WatchFault::Road::Proxy,
         resetOnce(offset(2, trackBytes / 2)), 0},
        {"reset at a random byte of a track's second half, once", WatchFault::Road::Proxy,
         resetOnce(offset(trackBytes / 2, trackBytes - 1)), 0},
        // Every attempt reset: a lost connection, said as one (never a full watch).
        {"reset at a random byte of a track, every time", WatchFault::Road::Proxy, resetAlways, 1,
         "sync failed: the connection to the watch was lost"},
        {"slow link, 16 KB/s", WatchFault::Road::Proxy, {"--rate", "16384"}, 0, "", true},
        {"slow link, 1 KB/s", WatchFault::Road::Proxy, {"--rate", "1024"}, 0, "", true},
        {"500 to every listing",
         WatchFault::Road::Proxy,
         {"--methods", "PROPFIND", "--answer", "500"},
         1,
         "the watch could not be read: the watch answered 500 to a listing"},
        {"wrong key", WatchFault::Road::WrongKey, {}, 1, "the watch could not be read: the watch refused the key"},
        {"nothing listening",
         WatchFault::Road::NothingListening,
         {},
         1,
         "the watch could not be read: the watch cannot be reached (no connection)"},
    };
}

// A key of the right form that the watch does not know.
inline std::string wrongKey(const std::string& key) {
    std::string wrong = key;
    std::reverse(wrong.begin(), wrong.end());
    return wrong == key ? std::string(key.size(), 'a') : wrong;
}

// Whether OUT has a progress line ("progress:  12% ...") above 0 %.
inline bool progressMovedAboveZero(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("progress:", 0) != 0) continue;
        if (std::atoi(line.c_str() + 9) > 0) return true;
    }
    return false;
}

// No track the watch names as present is partial: every track file that
// the all-tracks file names, and that is on the watch, holds the whole
// REFERENCE (the SBC stream of the one track of the table's playlist).
inline void expectNoPartialTrackKeptAsWhole(const enginetest::WatchState& state, const std::string& reference) {
    const auto all = state.files.find("playlist.jspf");
    if (all == state.files.end()) return;
    Json::Value root;
    ASSERT_TRUE(Music::JSPF::parseJSON(all->second, root)) << all->second;
    for (const auto& entry : root["playlist"]["track"]) {
        const std::string location = entry["location"][0].asString();
        const auto file = state.files.find(location);
        if (file == state.files.end()) continue;
        EXPECT_EQ(file->second.size(), reference.size()) << location << " is named but partial";
        EXPECT_TRUE(file->second == reference) << location;
    }
}

}  // namespace watchfaulttest
