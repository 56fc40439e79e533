// music-library and the files it is pointed at: a store or settings path
// given by mistake is refused and left as it is, a damaged store is set
// aside with its whole records kept, and two programs editing one playlist
// at once never undo each other's edits.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "common/ClientCommon/Music/Library/PlaylistStoreFile.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "platform/base/FileLock.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

namespace fs = std::filesystem;
using testsupport::runTool;

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether any entry of DIR begins with NAME followed by SUFFIX.
bool hasSibling(const std::string& path, const std::string& suffix) {
    const fs::path p(path);
    for (const auto& entry : fs::directory_iterator(p.parent_path()))
        if (entry.path().filename().string().rfind(p.filename().string() + suffix, 0) == 0) return true;
    return false;
}

struct Identity {
    ino_t inode = 0;
    mode_t mode = 0;
    bool operator==(const Identity&) const = default;
};
Identity identityOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {info.st_ino, info.st_mode};
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Every entry below the folders DIRS: its type and mode, and a file's bytes or a link's target.
std::map<std::string, std::string> treeOf(const std::vector<std::string>& dirs) {
    std::map<std::string, std::string> tree;
    for (const std::string& dir : dirs) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
             it.increment(error)) {
            struct stat info {};
            if (::lstat(it->path().c_str(), &info) != 0) continue;
            std::string entry = std::to_string(info.st_mode);
            if (S_ISREG(info.st_mode)) entry += " " + testsupport::readFile(it->path());
            if (S_ISLNK(info.st_mode)) entry += " -> " + fs::read_symlink(it->path()).string();
            tree[it->path().string()] = entry;
        }
    }
    return tree;
}

// What differs between two trees: "+" made, "-" gone, "~" changed, a line each.
std::string changesBetween(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
    std::string changes;
    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        if (was == before.end())
            changes += "+ " + path + "\n";
        else if (was->second != entry)
            changes += "~ " + path + "\n";
    }
    for (const auto& [path, entry] : before)
        if (!after.count(path)) changes += "- " + path + "\n";
    return changes;
}

std::vector<Music::LocalPlaylistInfo> storedIn(const std::string& path) {
    KXInternalPlaylistStore store(path);
    store.readPlaylists();
    return store.playlists();
}

class MusicLibraryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = testsupport::makeTempDir("store");
        fs::create_directories(music());
        for (const char* name : {"a", "b", "c", "d"}) testsupport::writeFile(track(name), "not audio");
        fifo_ = root_ + "/fifo";
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        notes_ = root_ + "/notes.txt";
        testsupport::writeFile(notes_, "dear diary\n");
        tokens_ = root_ + "/tokens";
        testsupport::writeFile(tokens_, "access\nrefresh\n");
        ::chmod(tokens_.c_str(), 0600);
    }
    std::string music() const { return root_ + "/Music"; }
    std::string track(const std::string& name) const { return music() + "/" + name + ".mp3"; }
    std::string store() const { return root_ + "/playlists.db"; }
    // The folders a run may touch: the user's (home, with its settings and
    // data; runtime; the machine root) and this test's.
    std::map<std::string, std::string> disk() const {
        return treeOf({std::getenv("HOME"), std::getenv("XDG_RUNTIME_DIR"), std::getenv("VELMORA_ROOT"), root_});
    }

    std::string root_, fifo_, notes_, tokens_;
};

TEST_F(MusicLibraryStoreTest, AStoreOrSettingsPathGivenByMistakeIsRefusedAndLeftAlone) {
    for (const std::string& path : {music(), fifo_, notes_}) {
        SCOPED_TRACE(path);
        const Identity before = identityOf(path);
        const auto edit = runTool("music-library", {"--store", path, "make", "Evening", track("a")});
        EXPECT_EQ(edit.status, 1) << edit.out << edit.err;
        EXPECT_TRUE(has(edit.err, path + " cannot be used")) << edit.err;
        const auto sync = runTool("music-library", {"sync", "--token-file", tokens_, "--site-api",
                                                    "https://127.0.0.1:1", "--settings", path});
        EXPECT_EQ(sync.status, 1) << sync.out << sync.err;
        EXPECT_TRUE(has(sync.err, path)) << sync.err;
        EXPECT_EQ(identityOf(path), before);
        EXPECT_FALSE(hasSibling(path, ".unreadable-"));
        EXPECT_FALSE(hasSibling(path, ".damaged-"));
        EXPECT_FALSE(hasSibling(path, ".lock"));
    }
    EXPECT_EQ(testsupport::readFile(track("a")), "not audio");
    EXPECT_EQ(testsupport::readFile(notes_), "dear diary\n");
}

// A store or settings file in a folder others may change (a folder open to
// all, or one like /tmp, open to all but sticky) is refused: the reason and
// what to do instead are said, and nothing is made there.
TEST_F(MusicLibraryStoreTest, AStoreOrSettingsInAFolderOthersMayChangeIsRefusedSayingWhy) {
    for (const mode_t mode : {0777, 01777}) {
        const std::string shared = testsupport::makeTempDir("shared");
        ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
        SCOPED_TRACE(shared);
        const auto made = runTool("music-library", {"--store", shared + "/x.db", "make", "Evening"});
        EXPECT_EQ(made.status, 1) << made.out << made.err;
        EXPECT_TRUE(has(made.err, "cannot write " + shared + "/x.db: ")) << made.err;
        const auto sync = runTool("music-library", {"sync", "--token-file", tokens_, "--site-api",
                                                    "https://127.0.0.1:1", "--settings", shared + "/x.plist"});
        EXPECT_EQ(sync.status, 1) << sync.out << sync.err;
        EXPECT_TRUE(has(sync.err, shared + "/x.plist")) << sync.err;
        for (const std::string& err : {made.err, sync.err}) {
            EXPECT_TRUE(has(err, "the folder " + shared + " may be changed by other users")) << err;
            EXPECT_TRUE(has(err, "use a folder only you can change")) << err;
        }
        EXPECT_TRUE(testsupport::namesIn(shared).empty());
    }
}

// A command that fails leaves the disk as it found it, byte for byte (the
// user's folders: home, settings, stores; and the folders given): a mistyped
// command, a missing file to add, an unusable token file, a sync or a
// sign-in whose web service cannot be reached (its settings file given in a
// folder that is there or not yet), a wrong position and an unknown id make
// no store and no lock, neither the one given nor the client's, nor settings.
TEST_F(MusicLibraryStoreTest, AFailedCommandMakesNoStore) {
    const std::string given = store();
    const std::string own = KXInternalPlaylistStore::defaultPlaylistsFilePath();
    const std::string id = "u:0123456789abcdef";
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"frob"}, 2},
        {{"make", "P", root_ + "/missing.mp3"}, 1},
        {{"sync", "--token-file", root_ + "/nope", "--site-api", "https://127.0.0.1:1"}, 2},
        {{"sign-in", "--token-file", root_ + "/nope", "--site-api", "https://127.0.0.1:1"}, 2},
        {{"sync", "--token-file", tokens_, "--site-api", "https://127.0.0.1:1", "--settings", root_ + "/new.plist"}, 1},
        {{"sync", "--token-file", tokens_, "--site-api", "https://127.0.0.1:1", "--settings", root_ + "/new/new.plist"},
         1},
        {{"sign-in", "--token-file", tokens_, "--site-api", "https://127.0.0.1:1"}, 1},
        {{"move", id, "/a.mp3", "-1"}, 2},
        {{"move", id, "/a.mp3"}, 2},
        {{"rename", id, "New"}, 1},
        {{"remove", id, "/a.mp3"}, 1},
        {{"delete", id}, 1},
    };
    for (const bool storeGiven : {true, false})
        for (const auto& c : cases) {
            std::vector<std::string> args = c.args;
            if (storeGiven) args.insert(args.begin(), {"--store", given});
            SCOPED_TRACE((storeGiven ? "--store " : "") + c.args.front() + " " + c.args.back());
            const auto before = disk();
            const auto run = runTool("music-library", args);
            EXPECT_EQ(run.status, c.status) << run.out << run.err;
            EXPECT_FALSE(run.err.empty());
            const std::string changes = changesBetween(before, disk());
            EXPECT_TRUE(changes.empty()) << changes;
            for (const std::string& path : {given, own}) {
                EXPECT_FALSE(fs::exists(path)) << path;
                EXPECT_FALSE(fs::exists(path + ".lock")) << path;
            }
        }
}

// A damaged store and a damaged settings file are said, with their new place.
TEST_F(MusicLibraryStoreTest, ADamagedStoreIsSetAsideAndItsWholePlaylistsKept) {
    ASSERT_EQ(runTool("music-library", {"--store", store(), "make", "One", track("a")}).status, 0);
    ASSERT_EQ(runTool("music-library", {"--store", store(), "make", "Two", track("b")}).status, 0);
    const std::string whole = testsupport::readFile(store());
    testsupport::writeFile(store(), whole.substr(0, whole.rfind("<tracks")));

    const auto made = runTool("music-library", {"--store", store(), "make", "Three"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(has(made.err, "the store " + store() + " was damaged: it is kept as " + store() + ".unreadable-"))
        << made.err;
    std::vector<std::string> names;
    for (const auto& playlist : storedIn(store())) names.push_back(playlist.description.name);
    EXPECT_EQ(names, (std::vector<std::string>{"One", "Three"}));

    // A sync without --store uses the client's own store: its damage is said too.
    const std::string own = KXInternalPlaylistStore::defaultPlaylistsFilePath();
    fs::create_directories(fs::path(own).parent_path());
    testsupport::writeFile(own, whole.substr(0, whole.rfind("<tracks")));
    const std::string settings = root_ + "/settings.plist";
    testsupport::writeFile(settings, "<?xml version=\"1.0\"?><plist><dict><key>music.");
    const auto sync = runTool("music-library", {"sync", "--token-file", tokens_, "--site-api", "https://127.0.0.1:1",
                                                "--settings", settings});
    EXPECT_TRUE(
        has(sync.err, "the settings file " + settings + " was damaged: it is kept as " + settings + ".damaged-"))
        << sync.err;
    EXPECT_TRUE(has(sync.err, "the store " + own + " was damaged: it is kept as " + own + ".unreadable-")) << sync.err;
    fs::remove(own);
}

// music-library editing the store STORE with ARGS ("ID" stands for ID), its
// output dropped.
platform::Expected<platform::Process> startEditor(const std::string& store, const std::string& id,
                                                  const std::vector<std::string>& args) {
    platform::LaunchOptions options;
    options.arguments = {testsupport::tool("music-library"), "--store", store};
    for (const auto& arg : args) options.arguments.push_back(arg == "ID" ? id : arg);
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::null();
    options.standardError = platform::ChildStream::null();
    return platform::Process::start(options);
}

// Whether EDITOR waits for the lock at LOCKPATH, which it does once it holds
// the lock file open: it has read the store by then.
bool waitsForTheLock(const platform::Process& editor, const std::string& lockPath) {
    const std::string lockFile = fs::canonical(lockPath).string();
    auto waiting = [&] {
        std::error_code error;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(editor.pid()) + "/fd", error))
            if (fs::read_symlink(fd.path(), error) == lockFile) return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!waiting()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<std::string> stems(const Music::LocalPlaylistInfo& record) {
    std::vector<std::string> out;
    for (const auto& track : record.tracksInfo) out.push_back(fs::path(track.sourceInfo.filePath).stem());
    return out;
}

// Each pair of edits of one playlist, made by two programs at once: both
// start while the store is locked, so both have read it before either
// changes it; each edit must be made to the store as it is when it is made.
TEST_F(MusicLibraryStoreTest, TwoProgramsEditsNeverUndoEachOther) {
    using Records = std::vector<Music::LocalPlaylistInfo>;
    auto paths = [](const Records& records) {
        return records.size() == 1 ? stems(records[0]) : std::vector<std::string>{};
    };
    const struct {
        const char* name;
        std::vector<std::string> first, second;  // after "--store STORE"; "ID" for the playlist's id
        std::function<void(const Records&)> check;
    } cases[] = {
        {"delete and add",
         {"delete", "ID"},
         {"add", "ID", track("c")},
         [&](const Records& records) { EXPECT_TRUE(records.empty()); }},
        {"add and add",
         {"add", "ID", track("c")},
         {"add", "ID", track("d")},
         [&](const Records& records) {
             auto got = paths(records);
             std::sort(got.begin(), got.end());
             EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c", "d"}));
         }},
        {"rename and add",
         {"rename", "ID", "Run"},
         {"add", "ID", track("c")},
         [&](const Records& records) {
             ASSERT_EQ(records.size(), 1u);
             EXPECT_EQ(records[0].description.name, "Run");
             EXPECT_EQ(paths(records), (std::vector<std::string>{"a", "b", "c"}));
         }},
        {"remove and add",
         {"remove", "ID", track("a")},
         {"add", "ID", track("c")},
         [&](const Records& records) {
             EXPECT_EQ(paths(records), (std::vector<std::string>{"b", "c"}));
         }},
        {"move and rename",
         {"move", "ID", track("b"), "0"},
         {"rename", "ID", "Run"},
         [&](const Records& records) {
             ASSERT_EQ(records.size(), 1u);
             EXPECT_EQ(records[0].description.name, "Run");
             EXPECT_EQ(paths(records), (std::vector<std::string>{"b", "a"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(store());
        const auto made = runTool("music-library", {"--store", store(), "make", "Mix", track("a"), track("b")});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string id = firstLine(made.out);
        const std::string lockPath = store() + ".lock";
        auto held = std::optional<platform::Expected<platform::FileLock>>(platform::FileLock::acquire(lockPath));
        ASSERT_TRUE(held->hasValue()) << held->error().message;

        std::vector<platform::Process> editors;
        for (const auto* edit : {&c.first, &c.second}) {
            auto started = startEditor(store(), id, *edit);
            ASSERT_TRUE(started) << started.error().message;
            editors.push_back(std::move(*started));
        }
        ASSERT_TRUE(waitsForTheLock(editors[0], lockPath) && waitsForTheLock(editors[1], lockPath));
        held.reset();
        for (auto& editor : editors) ASSERT_TRUE(editor.wait());
        c.check(storedIn(store()));
    }
}

// The race of a delete and an add in the order that brought the playlist
// back: the add read the store, then waited for the lock while another
// program deleted the playlist. Each edit that waited is made to the store
// as it is once it has the lock.
TEST_F(MusicLibraryStoreTest, AnEditThatWaitedForTheLockKeepsWhatChangedMeanwhile) {
    using Records = std::vector<Music::LocalPlaylistInfo>;
    const struct {
        const char* name;
        std::vector<std::string> edit;            // after "--store STORE"; "ID" for the playlist's id
        std::function<void(Records&)> meanwhile;  // another program's change
        int status;
        std::vector<std::string> names, tracks;  // the playlists afterwards; the first one's tracks
    } cases[] = {
        {"add after a delete", {"add", "ID", track("c")}, [](Records& records) { records.clear(); }, 1, {}, {}},
        {"rename after a remove",
         {"rename", "ID", "Run"},
         [](Records& records) { records[0].tracksInfo.erase(records[0].tracksInfo.begin()); },
         0,
         {"Run"},
         {"b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(store());
        const auto made = runTool("music-library", {"--store", store(), "make", "Mix", track("a"), track("b")});
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string lockPath = store() + ".lock";
        auto held = std::optional<platform::Expected<platform::FileLock>>(platform::FileLock::acquire(lockPath));
        ASSERT_TRUE(held->hasValue()) << held->error().message;
        auto editor = startEditor(store(), firstLine(made.out), c.edit);
        ASSERT_TRUE(editor) << editor.error().message;
        ASSERT_TRUE(waitsForTheLock(*editor, lockPath));
        Records records = storedIn(store());
        c.meanwhile(records);
        testsupport::writeFile(store(), Music::PlaylistStoreFile::serialize(records));
        held.reset();
        const auto ended = editor->wait();
        ASSERT_TRUE(ended) << ended.error().message;
        EXPECT_TRUE(ended->exitedWith(c.status)) << ended->code;
        const Records after = storedIn(store());
        std::vector<std::string> names;
        for (const auto& record : after) names.push_back(record.description.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(after.empty() ? std::vector<std::string>{} : stems(after[0]), c.tracks);
    }
}

}  // namespace
