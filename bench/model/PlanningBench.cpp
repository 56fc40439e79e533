// The plan of the playlists list at scale: 1,000 playlists on this computer
// and 1,000 on the watch, 100 tracks each (100,000 tracks a side), half of
// the playlists paired. Of the pairs a quarter are in sync, a quarter have a
// track added here, a quarter were renamed and a quarter have a file missing
// here; every paired playlist is ticked. Two builds are measured: a first
// one (every playlist merged and wrapped) and a rebuild with the first
// build's result as the previous one (the usual reload: every wrapper
// reused). Each round runs in a child process of its own; the peak is what
// the build adds to the process's resident memory (its high-water mark is
// reset just before the build). The fixture is made before the clock starts.
// Beside the first build: the engine's merges of the same pairs alone, the
// part of the build that is not this layer's.
//
//   music_planning_bench [ROUNDS]   (3 unless given; the best round counts)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/ProcessMemory.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

constexpr int kPlaylists = 1000;
constexpr int kTracksEach = 100;
const std::string kMachine = "MACHINE";

struct Figures {
    double seconds = 0;
    // The engine's merges alone of the same pairs, for comparison.
    double mergeSeconds = 0;
    long peakKiB = 0;
    size_t playlists = 0, uploads = 0, heldBack = 0, toSelect = 0;
};

std::string trackName(int playlist, int track) { return std::to_string(playlist) + "-" + std::to_string(track); }

Music::LocalPlaylistPtr localSide(int p, bool paired) {
    Music::LocalPlaylist::Builder builder;
    auto& description = builder.playlist().description();
    description.identity = enginetest::identity((paired ? "p" : "l") + std::to_string(p), kMachine);
    description.name = "Playlist " + std::to_string(p) + (paired && p % 4 == 2 ? " (renamed)" : "");
    description.sourceType = Music::ITUNES_SOURCE;
    for (int t = 0; t < kTracksEach; ++t) {
        const std::string name = trackName(p, t);
        const bool missing = paired && p % 4 == 3 && t == 0;
        builder.playlist().content().add(name, enginetest::localTrack(enginetest::meta(name), "H" + name, 4000000,
                                                                      missing ? 1 : 0, "/music/" + name + ".mp3"));
    }
    if (paired && p % 4 == 1) {
        const std::string name = trackName(p, kTracksEach);
        builder.playlist().content().add(
            name, enginetest::localTrack(enginetest::meta(name), "H" + name, 4000000, 0, "/music/" + name + ".mp3"));
    }
    return builder.buildLocalPlaylist();
}

Music::RemotePlaylistPtr watchSide(int p, bool paired) {
    const std::string id = (paired ? "p" : "w") + std::to_string(p);
    std::vector<enginetest::Entry> entries;
    for (int t = 0; t < kTracksEach; ++t) {
        const std::string name = trackName(p, t);
        entries.push_back({name, enginetest::remoteTrack(enginetest::meta(name), "H" + name,
                                                         "/personal/" + id + "/H" + name + ".sbc", 4000000)});
    }
    return enginetest::remotePlaylist("Playlist " + std::to_string(p), enginetest::identity(id, kMachine),
                                      "/personal/" + id + "/playlist.jspf", entries);
}

KXAllPlaylistsSnapshot makeSnapshot() {
    KXAllPlaylistsSnapshot snapshot;
    Music::RemotePlaylistsCollection watch;
    for (int p = 0; p < kPlaylists; ++p) {
        const bool paired = p < kPlaylists / 2;
        const auto local = localSide(p, paired);
        snapshot.localPlaylists.insertPlaylist(local);
        watch.insertPlaylist(watchSide(paired ? p : p + kPlaylists, paired));
        if (paired) snapshot.selectedPlaylists.insert(local->getId());
    }
    snapshot.currentRemoteData = Music::DeviceData::create(watch, nullptr);
    snapshot.isLocalPlaylistsScanned = true;
    snapshot.machineId = kMachine;
    return snapshot;
}

// The engine's merge of every pair of the snapshot, all kept as the build
// keeps them, without wrappers or plan.
double mergeSeconds(const KXAllPlaylistsSnapshot& snapshot) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Music::MergedPlaylistPtr> made;
    const auto& watch = snapshot.currentRemoteData->getPlaylists();
    for (const auto& [id, remote] : watch)
        made.push_back(Music::MergedPlaylist::create(snapshot.localPlaylists.getPlaylistWithId(id), remote));
    for (const auto& [id, local] : snapshot.localPlaylists)
        if (!watch.getPlaylistWithId(id)) made.push_back(Music::MergedPlaylist::create(local, nullptr));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Figures measure(const KXAllPlaylistsSnapshot& snapshot) {
    benchsupport::resetPeakMemory();
    const long before = benchsupport::statusKiB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
    Figures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peakKiB = benchsupport::statusKiB("VmHWM:") - before;
    figures.playlists = plan->playlistsMap.size();
    figures.uploads = plan->syncParams.toUpload.size();
    figures.heldBack = plan->playlistsHeldBack.size();
    figures.toSelect = plan->playlistsToSelect.size();
    return figures;
}

// A first build and a rebuild over its result, in a child of its own.
std::pair<Figures, Figures> round() {
    struct Both {
        Figures first, again;
    };
    const auto [both, peakKiB] = benchsupport::inChild([] {
        auto snapshot = makeSnapshot();
        const double merges = mergeSeconds(snapshot);
        Both out{measure(snapshot), {}};
        out.first.mergeSeconds = merges;
        const auto previous = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
        snapshot.oldPlaylistsMap = previous->playlistsMap;
        snapshot.oldActivePlaylistsOrder = previous->activePlaylistsOrder;
        out.again = measure(snapshot);
        return out;
    });
    if (peakKiB == 0) std::exit(1);
    return {both.first, both.again};
}

void print(const char* what, const Figures& f) {
    const double tracks = 2.0 * kPlaylists * kTracksEach;
    std::printf("%s: %.3f s, peak +%ld KiB for %zu playlists\n", what, f.seconds, f.peakKiB, f.playlists);
    if (f.mergeSeconds > 0) std::printf("  the engine's merges of the same pairs alone: %.3f s\n", f.mergeSeconds);
    std::printf("  per playlist: %.1f us, %.2f KiB; per track (both sides): %.0f ns, %.0f bytes\n",
                f.seconds * 1e6 / static_cast<double>(f.playlists), static_cast<double>(f.peakKiB) / f.playlists,
                f.seconds * 1e9 / tracks, static_cast<double>(f.peakKiB) * 1024.0 / tracks);
    std::printf("  plan: %zu uploads, %zu held back (a file missing here), %zu to select\n", f.uploads, f.heldBack,
                f.toSelect);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::pair<Figures, Figures> best{};
    for (int i = 0; i < rounds; ++i) {
        const auto figures = round();
        if (i == 0 || figures.first.seconds < best.first.seconds) best.first = figures.first;
        if (i == 0 || figures.second.seconds < best.second.seconds) best.second = figures.second;
    }
    std::printf("Plan of %d local and %d watch playlists, %d tracks each, half paired (best of %d rounds)\n",
                kPlaylists, kPlaylists, kTracksEach, rounds);
    print("first build", best.first);
    print("rebuild, previous wrappers reused", best.second);
    return 0;
}
