// The playlist screens with real rows against the kit's list of plain text
// rows, in a window of the screen's size:
// - "bare": the kit's list, 10,000 one-line text rows 32 points high, the
//   reference;
// - "songs": the details screen of one playlist of 10,000 songs, ours;
// - "playlists": the playlists list of 1,000 playlists of 2 songs each, ours.
// Each is scrolled from top to bottom a quarter page a frame, in a child
// process of its own, forked for each round (so that its peak memory,
// whole, is its own); the three take turns for the rounds, after one run of
// the bare list not counted (the first GTK program of a run fills caches the
// later ones find). Before any ratio
// the rows shown are checked, read back from the window's widgets: at the
// first frame an unbroken run of a page of the first rows (the songs' and
// playlists' titles, the bare rows' texts), after the scroll the same of the
// last rows; a screen that shows anything else prints no ratio and the run
// ends with status 1. Printed per variant, medians of the rounds with their
// least and most: the time to the first frame and its processor time, the
// processor time per scrolled frame (the display's frame clock paces the
// wall time) and of the whole run (every thread of the child), the threads
// that ran, peak memory and the row views made; then the ratios bare / songs
// (above 1: the details screen is faster, or smaller) of the first frame's
// wall time and processor time (one core), the processor time per frame
// and of the whole run, and the peak memory. The details screen's list is
// shorter than the window (the playlist's header stands above it), so it
// scrolls the same rows in more, smaller steps: the figure per frame
// compares the two lists, the whole run's counts the steps too. The playlists list has no
// reference of its length: its figures are printed alone.
//
//   xvfb-run -a build/bin/music_playlist_screens_bench [--songs N] [--playlists N] [--rounds R]
// (10,000 songs, 1,000 playlists, 5 rounds unless given). Needs a display;
// not run by CI but at its smallest size by the benchmarks' own test.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/CommandLine.h"
#include "bench/support/FrameScroll.h"
#include "bench/support/Verdict.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

size_t songCount = 10000, playlistCount = 1000;

// Numbers of five figures, so that a list sorted by its titles keeps their order.
std::string numbered(const char* what, size_t n) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %05zu", what, n);
    return text;
}
std::string bareTitle(size_t row) { return numbered("Song", row); }
std::string songTitle(size_t row) { return numbered("Song 0 -", row); }
std::string playlistTitle(size_t row) { return numbered("Playlist", row); }

// What the row models read: the marks only; no watch, no error, no transfer.
struct Environment : KXPlaylistItemEnvironment {
    std::shared_ptr<KXPlaylistsSelection> selection = KXPlaylistsSelection::initWithSettings(nullptr);
    KXPlaylistsSelection& playlistsSelection() override { return *selection; }
    bool isDeviceConnected() const override { return true; }
    bool hasMusicError() const override { return false; }
    bool isStorageFullError() const override { return false; }
    bool hasConnectionError() const override { return false; }
    Music::SyncServiceOperationPtr currentSyncOperation() const override { return nullptr; }
    void cancelUploadOfPlaylist(const std::string&) override {}
};

KXUniversalPlaylistPtr playlistOf(size_t index, size_t songs) {
    using namespace enginetest;
    std::vector<LocalEntry> entries;
    for (size_t i = 0; i < songs; ++i) {
        const std::string n = std::to_string(index) + "-" + std::to_string(i);
        entries.push_back({n, localTrack(meta(numbered(("Song " + std::to_string(index) + " -").c_str(), i),
                                              60 + int(i % 3000), "Artist " + std::to_string(i % 50), "Album"),
                                         "H" + n, 4000000, 0, "/music/" + n + ".mp3")});
    }
    auto local = localPlaylist(playlistTitle(index), identity("p" + std::to_string(index)), entries);
    return KXUniversalPlaylist::playlistWithMergedPlaylistIsVerifiedOperation(
        Music::MergedPlaylist::create(local, nullptr), true, nullptr);
}

KXAllPlaylistsInfoPtr infoOf(const std::vector<KXUniversalPlaylistPtr>& playlists,
                             const std::shared_ptr<Environment>& environment) {
    KXAllPlaylistsPlan plan;
    plan.storageInfo = Music::StorageInfo::createPtr(uint64_t{8} << 30, {});
    for (const auto& playlist : playlists) {
        plan.playlistsMap[playlist->playlistId()] = playlist;
        plan.allPlaylists.push_back(playlist);
    }
    return std::make_shared<KXAllPlaylistsInfo>(nullptr, std::move(plan), environment);
}

struct TextRows : platform::ui::ListViewDataSource {
    size_t numberOfRowsInListView(platform::ui::ListView&) override { return songCount; }
    double listViewHeightOfRow(platform::ui::ListView&, size_t) override { return KXTrackRowView::kHeight; }
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override {
        auto field = std::dynamic_pointer_cast<platform::ui::TextField>(reusable);
        if (!field) field = platform::ui::Backend::current().createTextField();
        field->setText(bareTitle(row));
        return field;
    }
};

// Waits for WINDOW's first frame, checks the rows shown, scrolls LIST from top to bottom, checks them again.
benchsupport::ListFigures measure(benchsupport::ListRun& run, platform::ui::Window& window,
                                  platform::ui::ListView& list, size_t rows, std::string (*title)(size_t), bool ours) {
    GtkWidget* native = GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow());
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(
        GTK_SCROLLABLE(static_cast<platform::ui::gtk::GtkListView&>(list).nativeLayout()));
    return run.measure(native, adjustment, rows, title, ours, [&] { return static_cast<long>(list.rowViewsMade()); });
}

enum class Variant { Bare, Songs, Playlists };

benchsupport::ListFigures runVariant(Variant variant) {
    auto backend = platform::ui::gtk::GtkBackend::create();
    if (!backend) return {};
    platform::ui::Backend::install(std::move(backend));
    auto& ui = platform::ui::Backend::current();
    const auto environment = std::make_shared<Environment>();
    KXMusicScreenModels models;
    models.playlistsSelection = environment->selection.get();
    benchsupport::ListRun run;
    if (variant == Variant::Bare) {
        TextRows rows;
        auto window = ui.createWindow({{0, 0, KXTracksViewController::kWidth, 600}, "Bare", false, true});
        auto list = ui.createListView();
        list->setDataSource(&rows);
        list->reloadData();
        window->setContentView(list);
        window->makeKeyAndOrderFront();
        return measure(run, *window, *list, songCount, bareTitle, false);
    }
    if (variant == Variant::Songs) {
        const auto playlist = playlistOf(0, songCount);
        auto details = KXTracksViewController::newInstanceWithModels(models);
        details->setSize({KXTracksViewController::kWidth, 600});
        details->setPlaylistItem(infoOf({playlist}, environment)->itemForPlaylistWithId(playlist->playlistId()));
        auto window = ui.createWindow({{0, 0, KXTracksViewController::kWidth, 600}, "Songs", false, true});
        window->setContentView(details->view()->platformView());
        window->makeKeyAndOrderFront();
        return measure(run, *window, *details->tracksTable(), songCount, songTitle, true);
    }
    std::vector<KXUniversalPlaylistPtr> playlists;
    for (size_t i = 0; i < playlistCount; ++i) playlists.push_back(playlistOf(i, 2));
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({KXPlaylistsViewController::kWidth, 600});
    list->setData(infoOf(playlists, environment));
    auto window = ui.createWindow({{0, 0, KXPlaylistsViewController::kWidth, 600}, "Playlists", false, true});
    window->setContentView(list->view()->platformView());
    window->makeKeyAndOrderFront();
    return measure(run, *window, *list->playlistsTable(), playlistCount, playlistTitle, true);
}

}  // namespace

int main(int, char** argv) {
    if (benchsupport::hasOption("--help")) {
        std::printf(
            "usage: %s [--songs N] [--playlists N] [--rounds R]\n  The playlist screens with real rows beside the "
            "kit's bare list (needs a display).\n",
            argv[0]);
        return 0;
    }
    if (const auto n = benchsupport::optionValue("--songs")) songCount = std::max(50L, std::atol(n->c_str()));
    if (const auto n = benchsupport::optionValue("--playlists")) playlistCount = std::max(20L, std::atol(n->c_str()));
    int rounds = benchsupport::kRounds;
    if (const auto n = benchsupport::optionValue("--rounds")) rounds = std::max(1, std::atoi(n->c_str()));
    benchsupport::ListRounds bare{"bare, the kit's list of text rows (reference)",
                                  [] { return runVariant(Variant::Bare); }},
        songs{"songs, the details screen (ours)", [] { return runVariant(Variant::Songs); }},
        lists{"playlists, the playlists list (ours)", [] { return runVariant(Variant::Playlists); }};
    benchsupport::runListRounds({&bare, &songs, &lists}, rounds);
    benchsupport::Verdict verdict;
    verdict.check(bare.shownRight, "the bare list showed its first rows, then its last (is there a display?)");
    verdict.check(songs.shownRight, "the details screen showed its first songs, then its last");
    verdict.check(lists.shownRight, "the playlists list showed its first playlists, then its last");
    std::printf("%zu songs, %zu playlists, %d rounds taking turns, medians (least-most)\n", songCount, playlistCount,
                rounds);
    for (const auto* side : {&bare, &songs, &lists}) side->print();
    benchsupport::printListRatios(verdict, "bare / songs", bare, songs);
    return verdict.exitStatus();
}
