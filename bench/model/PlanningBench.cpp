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
// Beside the first build, as its reference: the engine's merges of the same
// pairs alone, the part of the build that is not this layer's (the ratio,
// the merges' time over the build's, is the share of the build they take).
//
// Before any ratio each build's plan is checked against the fixture: a
// wrapper for every playlist of either side, an upload for each ticked pair
// that differs and has every file, each pair with a missing file held back;
// the rebuild's as well; and the merges alone made one merged playlist for
// each playlist of either side. A wrong plan prints no ratio and the run
// ends with status 1.
//
// Medians (least-most) of ROUNDS rounds of wall and processor time (every
// thread), with the threads each build ran and the ratios of both.
//
//   music_planning_bench [ROUNDS] [--playlists N]   (5 rounds of 1,000 playlists a side unless given)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/ChildRun.h"
#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "desktop/Music/Sources/Model/KXAllPlaylistsLoaderOperation.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

int kPlaylists = 1000;
constexpr int kTracksEach = 100;
const std::string kMachine = "MACHINE";

struct Figures {
    double seconds = 0, cpuSeconds = 0;
    long threads = 0;
    long peakKiB = 0;
    std::size_t playlists = 0, uploads = 0, heldBack = 0, toSelect = 0;
};

// The engine's merges of the same pairs alone, for comparison.
struct Merges {
    double seconds = 0, cpuSeconds = 0;
    long threads = 0;
    std::size_t made = 0;
};

// The paired playlists P (of the first half) with P % 4 == QUARTER.
std::size_t pairedIn(int quarter) {
    std::size_t n = 0;
    for (int p = 0; p < kPlaylists / 2; ++p) n += p % 4 == quarter;
    return n;
}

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
Merges merges(const KXAllPlaylistsSnapshot& snapshot) {
    const benchsupport::ThreadsAtWork threads;
    const double cpu = benchsupport::processorSecondsWithChildren();
    const auto start = std::chrono::steady_clock::now();
    std::vector<Music::MergedPlaylistPtr> made;
    const auto& watch = snapshot.currentRemoteData->getPlaylists();
    for (const auto& [id, remote] : watch)
        made.push_back(Music::MergedPlaylist::create(snapshot.localPlaylists.getPlaylistWithId(id), remote));
    for (const auto& [id, local] : snapshot.localPlaylists)
        if (!watch.getPlaylistWithId(id)) made.push_back(Music::MergedPlaylist::create(local, nullptr));
    Merges out;
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out.cpuSeconds = benchsupport::processorSecondsWithChildren() - cpu;
    out.threads = threads.count();
    out.made = std::size_t(std::count_if(made.begin(), made.end(), [](const auto& m) { return m != nullptr; }));
    return out;
}

Figures measure(const KXAllPlaylistsSnapshot& snapshot) {
    benchsupport::resetPeakMemory();
    const long before = benchsupport::statusKiB("VmRSS:");
    const benchsupport::ThreadsAtWork threads;
    const double cpu = benchsupport::processorSecondsWithChildren();
    const auto start = std::chrono::steady_clock::now();
    const auto plan = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
    Figures figures;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds = benchsupport::processorSecondsWithChildren() - cpu;
    figures.threads = threads.count();
    figures.peakKiB = benchsupport::statusKiB("VmHWM:") - before;
    if (!plan) return figures;
    figures.playlists = benchsupport::spoiled(plan->playlistsMap.size());
    figures.uploads = benchsupport::spoiled(plan->syncParams.toUpload.size());
    figures.heldBack = benchsupport::spoiled(plan->playlistsHeldBack.size());
    figures.toSelect = plan->playlistsToSelect.size();
    return figures;
}

// One round: the merges alone, a first build and a rebuild over its result.
struct Round {
    Merges merges;
    Figures first, again;
};

// A round in a child of its own.
Round round() {
    const auto [figures, peakKiB] = benchsupport::inChild([] {
        auto snapshot = makeSnapshot();
        Round out;
        out.merges = merges(snapshot);
        out.first = measure(snapshot);
        const auto previous = KXAllPlaylistsLoaderOperation(snapshot).buildPlan();
        if (previous) {
            snapshot.oldPlaylistsMap = previous->playlistsMap;
            snapshot.oldActivePlaylistsOrder = previous->activePlaylistsOrder;
        }
        out.again = measure(snapshot);
        return out;
    });
    if (peakKiB == 0) std::exit(1);
    return figures;
}

// Whether the plan F is the fixture's (said on standard error when not).
bool planIsRight(const char* what, const Figures& f) {
    // Every local playlist and every watch playlist without a pair.
    const std::size_t playlists = std::size_t(kPlaylists) + std::size_t(kPlaylists - kPlaylists / 2);
    // The pairs with a track added or renamed; those with a file missing wait.
    const std::size_t uploads = pairedIn(1) + pairedIn(2), heldBack = pairedIn(3);
    const bool right = f.playlists == playlists && f.uploads == uploads && f.heldBack == heldBack;
    if (!right)
        std::fprintf(stderr, "%s: %zu playlists (%zu made), %zu uploads (%zu), %zu held back (%zu)\n", what,
                     f.playlists, playlists, f.uploads, uploads, f.heldBack, heldBack);
    return right;
}

// FIGURE of each of ROUNDS.
template <class Figure>
std::vector<double> samplesOf(const std::vector<Round>& rounds, Figure figure) {
    std::vector<double> samples;
    for (const Round& r : rounds) samples.push_back(double(figure(r)));
    return samples;
}

template <class Figure>
std::string spreadOf(const std::vector<Round>& rounds, Figure figure, const char* unit = "s", int precision = 3) {
    return benchsupport::describe(benchsupport::spreadOf(samplesOf(rounds, figure)), unit, precision);
}

template <class Figure>
double medianOf(const std::vector<Round>& rounds, Figure figure) {
    return benchsupport::median(samplesOf(rounds, figure));
}

// The figures of one build (WHICH) over ROUNDS, with the ratio of the merges alone to it through VERDICT.
void print(benchsupport::Verdict& verdict, const std::vector<Round>& rounds, const char* what, Figures Round::*which) {
    const double tracks = 2.0 * kPlaylists * kTracksEach;
    const Figures& f = rounds[rounds.size() / 2].*which;
    const double playlists = double(std::max<std::size_t>(f.playlists, 1));
    const double seconds = medianOf(rounds, [&](const Round& r) { return (r.*which).seconds; });
    const double cpuSeconds = medianOf(rounds, [&](const Round& r) { return (r.*which).cpuSeconds; });
    const double peakKiB = medianOf(rounds, [&](const Round& r) { return (r.*which).peakKiB; });
    std::printf("%s: %s (processor time %s, %s threads), peak +%s for %zu playlists\n", what,
                spreadOf(rounds, [&](const Round& r) { return (r.*which).seconds; }).c_str(),
                spreadOf(rounds, [&](const Round& r) { return (r.*which).cpuSeconds; }).c_str(),
                spreadOf(
                    rounds, [&](const Round& r) { return (r.*which).threads; }, "", 0)
                    .c_str(),
                spreadOf(
                    rounds, [&](const Round& r) { return (r.*which).peakKiB; }, "KiB", 0)
                    .c_str(),
                f.playlists);
    std::printf("  per playlist: %.1f us, %.2f KiB; per track (both sides): %.0f ns, %.0f bytes\n",
                seconds * 1e6 / playlists, peakKiB / playlists, seconds * 1e9 / tracks, peakKiB * 1024.0 / tracks);
    std::printf("  plan: %zu uploads, %zu held back (a file missing here), %zu to select\n", f.uploads, f.heldBack,
                f.toSelect);
    verdict.ratio(
        "  ratio (the engine's merges alone / the build): %.3f, on one core (processor time) %.3f\n",
        benchsupport::ratioOf(medianOf(rounds, [](const Round& r) { return r.merges.seconds; }), seconds),
        benchsupport::ratioOf(medianOf(rounds, [](const Round& r) { return r.merges.cpuSeconds; }), cpuSeconds));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 && argv[1][0] != '-' ? std::max(1, std::atoi(argv[1])) : benchsupport::kRounds;
    if (const auto n = benchsupport::optionValue("--playlists")) kPlaylists = std::max(8, std::atoi(n->c_str()));
    std::vector<Round> all;
    for (int i = 0; i < rounds; ++i) all.push_back(round());
    benchsupport::Verdict verdict;
    bool firstRight = true, againRight = true, everyMerge = true;
    for (const Round& r : all) {
        firstRight = planIsRight("first build", r.first) && firstRight;
        againRight = planIsRight("rebuild", r.again) && againRight;
        everyMerge = everyMerge && r.merges.made == std::size_t(kPlaylists + kPlaylists - kPlaylists / 2);
    }
    verdict.check(firstRight, "each first build planned every playlist, upload and hold-back of the fixture");
    verdict.check(againRight, "each rebuild planned every playlist, upload and hold-back of the fixture");
    verdict.check(everyMerge, "the engine merged every playlist of either side");
    std::printf(
        "Plan of %d local and %d watch playlists, %d tracks each, half paired; %d rounds, medians (least-most)\n",
        kPlaylists, kPlaylists, kTracksEach, rounds);
    std::printf("reference, the engine's merges of the same pairs alone: %s (processor time %s, %s threads)\n",
                spreadOf(all, [](const Round& r) { return r.merges.seconds; }).c_str(),
                spreadOf(all, [](const Round& r) { return r.merges.cpuSeconds; }).c_str(),
                spreadOf(
                    all, [](const Round& r) { return r.merges.threads; }, "", 0)
                    .c_str());
    print(verdict, all, "first build", &Round::first);
    print(verdict, all, "rebuild, previous wrappers reused", &Round::again);
    return verdict.exitStatus();
}
