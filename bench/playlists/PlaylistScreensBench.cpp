// The playlist screens with real rows against the kit's list of plain text
// rows, each in a child process of its own (so that its peak memory is its
// own), in a window of the screen's size:
// - "bare": the kit's list, 10,000 one-line text rows 32 points high;
// - "songs": the details screen of one playlist of 10,000 songs;
// - "playlists": the playlists list of 1,000 playlists of 2 songs each.
// Each is scrolled from top to bottom a quarter page a frame. Printed per
// variant: the time to the first frame, the mean processor time per scrolled
// frame (the display's frame clock paces the wall time), peak resident
// memory and the row views made; then the ratio of songs to bare.
// Needs a display (run under xvfb-run); not run by CI.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/support/ChildRun.h"
#include "bench/support/FrameScroll.h"
#include "desktop/Music/Sources/Settings/KXPlaylistsSelection.h"
#include "desktop/Music/Sources/UI/Screens/KXPlaylistsViewController.h"
#include "desktop/Music/Sources/UI/Screens/KXTracksViewController.h"
#include "platform/base/EventLoop.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkListView.h"
#include "platform/gtk/GtkWindow.h"
#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

constexpr int kSongs = 10000, kPlaylists = 1000;

struct Figures {
    double firstFrameMs = 0, cpuPerFrameMs = 0;
    long rowsMade = 0, frames = 0;
};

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

KXUniversalPlaylistPtr playlistOf(int index, int songs) {
    using namespace enginetest;
    std::vector<LocalEntry> entries;
    for (int i = 0; i < songs; ++i) {
        const std::string n = std::to_string(index) + "-" + std::to_string(i);
        entries.push_back({n, localTrack(meta("Song " + n, 60 + i % 3000, "Artist " + std::to_string(i % 50), "Album"),
                                         "H" + n, 4000000, 0, "/music/" + n + ".mp3")});
    }
    auto local = localPlaylist("Playlist " + std::to_string(index), identity("p" + std::to_string(index)), entries);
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
    size_t numberOfRowsInListView(platform::ui::ListView&) override { return kSongs; }
    double listViewHeightOfRow(platform::ui::ListView&, size_t) override { return KXTrackRowView::kHeight; }
    std::shared_ptr<platform::ui::View> listViewViewForRow(platform::ui::ListView&, size_t row,
                                                           std::shared_ptr<platform::ui::View> reusable) override {
        auto field = std::dynamic_pointer_cast<platform::ui::TextField>(reusable);
        if (!field) field = platform::ui::Backend::current().createTextField();
        field->setText("Song " + std::to_string(row));
        return field;
    }
};

// Waits for WINDOW's first frame, then scrolls LIST from top to bottom.
Figures measure(platform::ui::Window& window, platform::ui::ListView& list,
                std::chrono::steady_clock::time_point started) {
    Figures figures;
    GtkWidget* native = GTK_WIDGET(static_cast<platform::ui::gtk::GtkUiWindow&>(window).nativeWindow());
    GtkAdjustment* adjustment = gtk_scrollable_get_vadjustment(
        GTK_SCROLLABLE(static_cast<platform::ui::gtk::GtkListView&>(list).nativeLayout()));
    benchsupport::waitForFirstFrame(
        native, [&] { return gtk_adjustment_get_upper(adjustment) > gtk_adjustment_get_page_size(adjustment); });
    figures.firstFrameMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const auto scrolled = benchsupport::scrollThrough(native, adjustment);
    figures.cpuPerFrameMs = scrolled.cpuPerFrameMs;
    figures.frames = scrolled.frames;
    figures.rowsMade = static_cast<long>(list.rowViewsMade());
    return figures;
}

Figures runVariant(const std::string& variant) {
    auto backend = platform::ui::gtk::GtkBackend::create();
    if (!backend) return {};
    platform::ui::Backend::install(std::move(backend));
    auto& ui = platform::ui::Backend::current();
    const auto environment = std::make_shared<Environment>();
    KXMusicScreenModels models;
    models.playlistsSelection = environment->selection.get();
    const auto started = std::chrono::steady_clock::now();
    if (variant == "bare") {
        TextRows rows;
        auto window = ui.createWindow({{0, 0, KXTracksViewController::kWidth, 600}, "Bare", false, true});
        auto list = ui.createListView();
        list->setDataSource(&rows);
        list->reloadData();
        window->setContentView(list);
        window->makeKeyAndOrderFront();
        return measure(*window, *list, started);
    }
    if (variant == "songs") {
        const auto playlist = playlistOf(0, kSongs);
        auto details = KXTracksViewController::newInstanceWithModels(models);
        details->setSize({KXTracksViewController::kWidth, 600});
        details->setPlaylistItem(infoOf({playlist}, environment)->itemForPlaylistWithId(playlist->playlistId()));
        auto window = ui.createWindow({{0, 0, KXTracksViewController::kWidth, 600}, "Songs", false, true});
        window->setContentView(details->view()->platformView());
        window->makeKeyAndOrderFront();
        return measure(*window, *details->tracksTable(), started);
    }
    std::vector<KXUniversalPlaylistPtr> playlists;
    for (int i = 0; i < kPlaylists; ++i) playlists.push_back(playlistOf(i, 2));
    auto list = KXPlaylistsViewController::newInstanceWithModels(models);
    list->setSize({KXPlaylistsViewController::kWidth, 600});
    list->setData(infoOf(playlists, environment));
    auto window = ui.createWindow({{0, 0, KXPlaylistsViewController::kWidth, 600}, "Playlists", false, true});
    window->setContentView(list->view()->platformView());
    window->makeKeyAndOrderFront();
    return measure(*window, *list->playlistsTable(), started);
}

void print(const char* name, const Figures& f, long peakKiB) {
    std::printf("%-10s %12.1f %14.3f %12ld %10ld %8ld\n", name, f.firstFrameMs, f.cpuPerFrameMs, peakKiB, f.rowsMade,
                f.frames);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 1) {
        std::printf("usage: %s\n  The playlist screens with real rows beside the kit's bare list (needs a display).\n",
                    argv[0]);
        return std::strcmp(argc > 1 ? argv[1] : "", "--help") == 0 ? 0 : 2;
    }
    const auto [bare, bareKiB] = benchsupport::inChild([] { return runVariant("bare"); });
    const auto [songs, songsKiB] = benchsupport::inChild([] { return runVariant("songs"); });
    const auto [lists, listsKiB] = benchsupport::inChild([] { return runVariant("playlists"); });
    if (bare.frames == 0 || songs.frames == 0 || lists.frames == 0) {
        std::fprintf(stderr, "%s: a variant failed (is there a display?)\n", argv[0]);
        return 1;
    }
    std::printf("%-10s %12s %14s %12s %10s %8s\n", "variant", "first (ms)", "cpu/frame (ms)", "peak (KiB)", "rows made",
                "frames");
    print("bare", bare, bareKiB);
    print("songs", songs, songsKiB);
    print("playlists", lists, listsKiB);
    std::printf("songs / bare: first frame %.2fx, cpu per frame %.2fx, peak memory %.2fx\n",
                songs.firstFrameMs / bare.firstFrameMs, songs.cpuPerFrameMs / bare.cpuPerFrameMs,
                static_cast<double>(songsKiB) / bareKiB);
    return 0;
}
