#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "desktop/Music/Sources/KXMediaFile.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "platform/base/EventLoop.h"
#include "tests/common/ClientCommon/Music/FileRewriter.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using State = KXLocalPlaylistsScanState;

struct Listener : KXLocalPlaylistsManagerListener {
    int changes = 0;
    std::vector<std::pair<State, State>> states;
    void localPlaylistsManagerDidChangePlaylists(KXLocalPlaylistsManager&) override { ++changes; }
    void localPlaylistsManagerDidChangeScanStateFromTo(KXLocalPlaylistsManager&, State from, State to) override {
        states.emplace_back(from, to);
    }
};

class KXLocalPlaylistsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = testsupport::makeTempDir("localmanager");
        music_ = dir_ + "/music";
        fs::create_directories(music_);
        store_ = std::make_unique<KXInternalPlaylistStore>(dir_ + "/playlists.db");
        manager_ = KXLocalPlaylistsManager::create(*store_);
        manager_->registerListener(&listener_);
    }
    void TearDown() override { manager_->unregisterListener(&listener_); }

    // A playlist FOLDER/NAME.m3u of COUNT tracks, each a file of its own.
    std::string makeM3U(const std::string& folder, const std::string& name, int count) {
        fs::create_directories(folder);
        std::string text = "#EXTM3U\n";
        for (int i = 0; i < count; ++i) {
            const std::string track = name + "-" + std::to_string(i) + ".mp3";
            testsupport::writeFile(folder + "/" + track, "not audio " + std::to_string(i));
            text += "#EXTINF:-1," + track + "\n" + track + "\n";
        }
        testsupport::writeFile(folder + "/" + name + ".m3u", text);
        return folder + "/" + name + ".m3u";
    }

    std::string userMadePlaylist(const std::string& name) {
        store_->readPlaylists();
        KXInternalPlaylistEditor editor(*store_);
        auto record = editor.createPlaylist(name, KXMusicUtils::currentMachineId(), 1700000000);
        EXPECT_TRUE(record);
        return record->description.identity.uniqueIdentifier_;
    }

    void scanWith(std::vector<std::string> folders, bool searchITunes = false) {
        KXLocalPlaylistsSettings settings;
        settings.musicFolders = std::move(folders);
        settings.searchITunes = searchITunes;
        settings.libraryXmlPaths = {dir_ + "/Library.xml"};
        manager_->setSettings(settings);
        manager_->scan();
        settle();
    }

    void settle() {
        ASSERT_TRUE(
            platform::EventLoop::main().runUntil([&] { return !manager_->isScanning(); }, std::chrono::seconds(120)));
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& [id, playlist] : manager_->playlists()) out.insert(playlist->getDescription().name);
        return out;
    }

    std::string dir_, music_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXLocalPlaylistsManager> manager_;
    Listener listener_;
};

// A RIFF WAVE file of 10 ms of silence (stereo, 16 bits, 44.1 kHz) whose
// INFO chunk names its title.
std::string titledWave(const std::string& title) {
    const auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
        return out;
    };
    const std::string name = title + std::string(title.size() % 2 ? 1 : 2, '\0');
    const std::string info = "INFO" + std::string("INAM") + le(uint32_t(name.size()), 4) + name;
    const std::string format = le(1, 2) + le(2, 2) + le(44100, 4) + le(44100 * 4, 4) + le(4, 2) + le(16, 2);
    const std::string data(441 * 4, '\0');
    const std::string body = "WAVE" + std::string("fmt ") + le(16, 4) + format + "LIST" + le(uint32_t(info.size()), 4) +
                             info + "data" + le(uint32_t(data.size()), 4) + data;
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

// The bytes the heap holds in use now, in every arena and mapped block.
std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The bytes the heap has taken from the system, in use or not.
std::size_t heapTaken() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.arena + info.hblkhd;
}

// A scan of a list of many audio files hands each file to the demuxers once
// (its reader checks, hashes and measures it and reads its tags from that
// one opening), shows each file's own tags, and keeps at most 4 KB of heap
// per track once the load is done, the heap growing little more than that
// while the files are read.
TEST_F(KXLocalPlaylistsManagerTest, AScanOpensEachFileOnceAndKeepsLittlePerTrack) {
    constexpr int kTracks = 3000;
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < kTracks; ++i) {
        const std::string name = "Album " + std::to_string(i / 500) + "/Track " + std::to_string(i) + ".wav";
        fs::create_directories(fs::path(music_ + "/" + name).parent_path());
        testsupport::writeFile(music_ + "/" + name, titledWave("Title " + std::to_string(i)));
        list += "#EXTINF:1,Artist - Listed " + std::to_string(i) + "\n" + name + "\n";
    }
    testsupport::writeFile(music_ + "/list.m3u", list);
    // The demuxers are set up before the count starts, so that what is left
    // after the scan is the tracks'.
    ASSERT_TRUE(KXMediaFile::open(music_ + "/Album 0/Track 0.wav"));
    ::malloc_trim(0);
    const std::size_t heapBefore = heapInUse();
    const std::size_t takenBefore = heapTaken();
    const uint64_t opensBefore = KXMediaFile::openCount();

    scanWith({music_});

    ASSERT_EQ(manager_->playlists().size(), 1u);
    const auto& playlist = *manager_->playlists().begin()->second;
    ASSERT_EQ(playlist.getContent().getItems().size(), std::size_t(kTracks));
    EXPECT_EQ(KXMediaFile::openCount() - opensBefore, uint64_t(kTracks));
    int titled = 0;
    for (const auto& item : playlist.getContent().getItems()) {
        const std::string& path = item->track->getSourceInfo().filePath;
        const std::string number = path.substr(path.rfind(' ') + 1, path.size() - path.rfind(' ') - 5);
        EXPECT_EQ(item->track->getReader()->getError(), 0) << path;
        if (item->track->getMetadata().title == "Title " + number) ++titled;
    }
    EXPECT_EQ(titled, kTracks);
    // What the heap took from the system while the files were read one
    // after the other: what is kept, and little more.
    const double takenPerTrack = (double(heapTaken()) - double(takenBefore)) / kTracks;
    EXPECT_LE(takenPerTrack, 8192.0);
    ::malloc_trim(0);
    const double keptPerTrack = (double(heapInUse()) - double(heapBefore)) / kTracks;
    EXPECT_LE(keptPerTrack, 4096.0);
    std::printf("heap kept per track after the scan: %.0f bytes, taken: %.0f\n", keptPerTrack, takenPerTrack);
}

// With the library search off and no music folders the found playlists go,
// the user-made ones still load.
TEST_F(KXLocalPlaylistsManagerTest, NothingToScanStillLoadsUserMadePlaylists) {
    userMadePlaylist("Mine");
    makeM3U(music_, "Found", 2);
    scanWith({music_});
    EXPECT_EQ(names(), (std::set<std::string>{"Found", "Mine"}));
    EXPECT_TRUE(manager_->isScanned());

    scanWith({});
    EXPECT_EQ(names(), std::set<std::string>{"Mine"});
    EXPECT_TRUE(manager_->isScanned());
    EXPECT_EQ(manager_->scanState(), State::NotStarted);
}

TEST_F(KXLocalPlaylistsManagerTest, WithoutSettingsNothingIsScanned) {
    manager_->scan();
    EXPECT_FALSE(manager_->isScanning());
    EXPECT_FALSE(manager_->isScanned());
    EXPECT_TRUE(listener_.states.empty());
}

// The settings' switch reaches the readers of both managers' loads.
TEST_F(KXLocalPlaylistsManagerTest, ReplayGainReachesBothReaderProviders) {
    EXPECT_FALSE(manager_->useReplayGain());
    EXPECT_FALSE(manager_->internalPlaylistsManager().useReplayGain());
    KXLocalPlaylistsSettings settings;
    settings.useReplayGain = true;
    manager_->setSettings(settings);
    EXPECT_TRUE(manager_->useReplayGain());
    EXPECT_TRUE(manager_->internalPlaylistsManager().useReplayGain());
    manager_->musicSettingsDidChangeReplayGainSetting(false);
    EXPECT_FALSE(manager_->useReplayGain());
    EXPECT_FALSE(manager_->internalPlaylistsManager().useReplayGain());
    EXPECT_FALSE(manager_->settings()->useReplayGain);
}

// Cancelling a scan in the middle of its loads never turns into tracks that
// read as missing files: every file here exists.
TEST_F(KXLocalPlaylistsManagerTest, CancelledLoadsPublishNoMissingFiles) {
    for (int i = 0; i < 4; ++i) makeM3U(music_ + "/album" + std::to_string(i), "List" + std::to_string(i), 400);
    KXLocalPlaylistsSettings settings;
    settings.musicFolders = {music_};
    manager_->setSettings(settings);
    manager_->scan();
    ASSERT_TRUE(platform::EventLoop::main().runUntil(
        [&] { return !manager_->playlists().empty() || !manager_->isScanning(); }, std::chrono::seconds(60)));
    manager_->cancelScan();
    settle();
    std::size_t tracks = 0;
    for (const auto& [id, playlist] : manager_->playlists())
        for (const auto& item : playlist->getContent().getItems()) {
            ++tracks;
            EXPECT_NE(item->track->getError(), Music::LocalTrack::NO_FILE) << item->track->getSourceInfo().filePath;
        }
    EXPECT_GT(tracks, 0u);
}

// A music folder that cannot be read (its disk gone) keeps the playlists
// found there before; a playlist file deleted from a readable folder goes.
TEST_F(KXLocalPlaylistsManagerTest, UnpluggedDiskKeepsItsPlaylists) {
    const std::string disk = dir_ + "/disk";
    makeM3U(disk + "/album", "OnDisk", 3);
    const std::string gone = makeM3U(music_, "Deleted", 1);
    makeM3U(music_, "Stays", 1);
    scanWith({music_, disk});
    ASSERT_EQ(names(), (std::set<std::string>{"OnDisk", "Deleted", "Stays"}));

    fs::rename(disk, dir_ + "/unplugged");
    fs::remove(gone);
    scanWith({music_, disk});
    EXPECT_EQ(names(), (std::set<std::string>{"OnDisk", "Stays"}));
    EXPECT_TRUE(manager_->isScanned());
}

// A library XML that is there but cannot be read (being rewritten) drops
// nothing; a library that is gone drops its playlists.
TEST_F(KXLocalPlaylistsManagerTest, UnreadableLibraryKeepsItsPlaylists) {
    const std::string track = music_ + "/a.mp3";
    testsupport::writeFile(track, "not audio");
    const std::string xml =
        "<plist><dict><key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict><key>1</key><dict>"
        "<key>Persistent ID</key><string>P1</string><key>Track Type</key><string>File</string><key>Location</key>"
        "<string>file://" +
        track +
        "</string></dict></dict><key>Playlists</key><array><dict><key>Name</key>"
        "<string>Lib</string><key>Playlist Persistent ID</key><string>00000000000000AB</string><key>Playlist Items"
        "</key><array><dict><key>Track ID</key><integer>1</integer></dict></array></dict></array></dict></plist>";
    testsupport::writeFile(dir_ + "/Library.xml", xml);
    scanWith({}, true);
    ASSERT_EQ(names(), std::set<std::string>{"Lib"});

    testsupport::writeFile(dir_ + "/Library.xml", xml.substr(0, xml.size() / 2));
    scanWith({}, true);
    EXPECT_EQ(names(), std::set<std::string>{"Lib"}) << "a truncated library proves nothing";

    fs::remove(dir_ + "/Library.xml");
    scanWith({}, true);
    EXPECT_TRUE(names().empty());
}

// 10,000 files with a symbolic link loop among them: the scan ends, finds
// each playlist once, and a rescan of the unchanged tree keeps every track's
// reader; a changed file alone gets a new one.
TEST_F(KXLocalPlaylistsManagerTest, LargeTreeWithLoopAndRescanKeepsReaders) {
    for (int folder = 0; folder < 100; ++folder) {
        const std::string album = music_ + "/artist" + std::to_string(folder % 10) + "/album" + std::to_string(folder);
        makeM3U(album, "List" + std::to_string(folder), 5);
        for (int i = 0; i < 94; ++i) testsupport::writeFile(album + "/other" + std::to_string(i) + ".flac", "");
    }
    fs::create_directory_symlink("../..", music_ + "/artist0/album0/loop");
    scanWith({music_});
    ASSERT_EQ(manager_->playlists().size(), 100u);

    std::map<std::string, std::shared_ptr<const Music::TrackReader>> readers;
    for (const auto& [id, playlist] : manager_->playlists())
        for (const auto& item : playlist->getContent().getItems())
            readers[item->track->getSourceInfo().filePath] = item->track->getReader();
    ASSERT_EQ(readers.size(), 500u);
    const std::string changed = music_ + "/artist3/album3/List3-0.mp3";
    testsupport::writeFile(changed, "changed and longer");

    scanWith({music_});
    ASSERT_EQ(manager_->playlists().size(), 100u);
    std::size_t kept = 0;
    for (const auto& [id, playlist] : manager_->playlists())
        for (const auto& item : playlist->getContent().getItems()) {
            const std::string& path = item->track->getSourceInfo().filePath;
            if (item->track->getReader() == readers[path])
                ++kept;
            else
                EXPECT_EQ(path, changed);
        }
    EXPECT_EQ(kept, 499u);
}

// Playlist loads are told at most once per half second; removals at once.
TEST_F(KXLocalPlaylistsManagerTest, ChangesAreCoalescedAndStatesTold) {
    for (int i = 0; i < 5; ++i) makeM3U(music_, "L" + std::to_string(i), 1);
    scanWith({music_});
    EXPECT_EQ(manager_->playlists().size(), 5u);
    ASSERT_TRUE(platform::EventLoop::main().runUntil([&] { return listener_.changes > 0; }, std::chrono::seconds(5)));
    EXPECT_LE(listener_.changes, 2);
    ASSERT_FALSE(listener_.states.empty());
    EXPECT_EQ(listener_.states.front(), std::make_pair(State::NotStarted, State::SearchingPlaylists));
    EXPECT_EQ(listener_.states.back().second, State::NotStarted);

    listener_.changes = 0;
    manager_->reset();
    EXPECT_EQ(listener_.changes, 1);
    EXPECT_TRUE(manager_->playlists().empty());
    EXPECT_FALSE(manager_->isScanned());
}

// The track paths of each version of a list that another program saves.
using Versions = std::vector<std::pair<std::string, std::vector<std::string>>>;

// An M3U list and a library XML that another program keeps saving, in each
// of the ways programs save, without rest, while they are scanned: every
// scan shows a version written, whole, or says that the file "changed while
// it was read" and shows the playlist as it was (a list never read whole is
// not taken); never a cut or mixed copy.
TEST_F(KXLocalPlaylistsManagerTest, AListSavedWhileScannedShowsAVersionWrittenOrStaysAsItWas) {
    Versions lists, libraries;
    for (const int count : {40, 90, 150}) {
        std::string list = "#EXTM3U\n",
                    library = "<plist><dict><key>Library Persistent ID</key><string>L</string><key>Tracks</key><dict>";
        std::string items;
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const std::string path = music_ + "/" + std::to_string(count) + "/track " + std::to_string(i) + ".mp3";
            paths.push_back(path);
            list += "#EXTINF:10,A - T\n" + path + "\n";
            const std::string id = std::to_string(i + 1);
            library += "<key>" + id + "</key><dict><key>Persistent ID</key><string>P" + id +
                       "</string><key>Track Type</key><string>File</string><key>Location</key><string>file://" + path +
                       "</string></dict>";
            items += "<dict><key>Track ID</key><integer>" + id + "</integer></dict>";
        }
        library +=
            "</dict><key>Playlists</key><array><dict><key>Name</key><string>Library</string><key>Playlist "
            "Persistent ID</key><string>00000000000000AB</string><key>Playlist Items</key><array>" +
            items + "</array></dict></array></dict></plist>";
        lists.emplace_back(list, paths);
        libraries.emplace_back(library, paths);
    }
    auto contents = [](const Versions& versions) {
        std::vector<std::string> texts;
        for (const auto& [text, paths] : versions) texts.push_back(text);
        return texts;
    };
    auto tracksOf = [&](const std::string& name) -> std::optional<std::vector<std::string>> {
        for (const auto& [id, playlist] : manager_->playlists()) {
            if (playlist->getDescription().name != name) continue;
            std::vector<std::string> paths;
            for (const auto& item : playlist->getContent().getItems())
                paths.push_back(item->track->getSourceInfo().filePath);
            return paths;
        }
        return std::nullopt;
    };
    auto isVersion = [](const Versions& versions, const std::vector<std::string>& paths) {
        return std::any_of(versions.begin(), versions.end(),
                           [&](const auto& version) { return version.second == paths; });
    };
    std::size_t saidChanged = 0;
    for (const testsupport::SaveCase& way : testsupport::saveWays()) {
        SCOPED_TRACE(way.name);
        const std::string kept = music_ + "/Kept.m3u", fresh = music_ + "/Fresh.m3u", library = dir_ + "/Library.xml";
        fs::remove(fresh);
        testsupport::writeFile(kept, lists.front().first);
        testsupport::writeFile(library, libraries.front().first);
        scanWith({music_}, true);
        ASSERT_EQ(tracksOf("Kept"), lists.front().second);
        ASSERT_EQ(tracksOf("Library"), libraries.front().second);

        testsupport::writeFile(fresh, lists.front().first);
        testsupport::FileRewriter keptWriter(kept, contents(lists), way.way, false);
        testsupport::FileRewriter freshWriter(fresh, contents(lists), way.way, false);
        testsupport::FileRewriter libraryWriter(library, contents(libraries), way.way, false);
        for (int scan = 0; scan < 3; ++scan) {
            const struct {
                const char* name;
                std::string path;
                const Versions& versions;
                std::optional<std::vector<std::string>> before;
            } shown[] = {{"Kept", kept, lists, tracksOf("Kept")},
                         {"Fresh", fresh, lists, tracksOf("Fresh")},
                         {"Library", library, libraries, tracksOf("Library")}};
            scanWith({music_}, true);
            for (const auto& playlist : shown) {
                const std::string said = playlist.path + ": changed while it was read";
                const auto& notes = manager_->passedOver().notes;
                const bool changed = std::find(notes.begin(), notes.end(), said) != notes.end();
                saidChanged += changed;
                const auto paths = tracksOf(playlist.name);
                if (changed) {
                    EXPECT_EQ(paths, playlist.before) << playlist.name;
                    continue;
                }
                EXPECT_TRUE(paths) << playlist.name;
                if (paths) {
                    EXPECT_TRUE(isVersion(playlist.versions, *paths)) << playlist.name << ": " << paths->size();
                }
            }
        }
    }
    EXPECT_GT(saidChanged, 0u);
}

}  // namespace
