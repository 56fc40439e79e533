// music-library: the playlists the client finds on this computer (M3U files in
// music folders, the music library's XML, the user-made playlists' store),
// and the edits of user-made playlists that the music window makes.
//
// Exit status: 0 done; 1 failed (the reason is printed), also for a wrong
// command line.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Library/TrackSearch.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistEditor.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "tools/music-library/Scan.h"

namespace {

constexpr const char* kUsage =
    "usage: music-library [--folder DIR]... [--library-xml FILE] [--store FILE] [--rescan] scan\n"
    "       music-library [--store FILE] make NAME [FILE-OR-FOLDER...]\n"
    "       music-library [--store FILE] rename PLAYLIST-ID NAME\n"
    "       music-library [--store FILE] add PLAYLIST-ID FILE-OR-FOLDER...\n"
    "       music-library [--store FILE] remove PLAYLIST-ID TRACK-PATH\n"
    "       music-library [--store FILE] move PLAYLIST-ID TRACK-PATH POSITION\n"
    "       music-library [--store FILE] delete PLAYLIST-ID\n"
    "\n"
    "scan     prints every playlist the client would offer: M3U files (*.m3u, *.m3u8)\n"
    "         at any depth below each --folder, the playlists of the music library's\n"
    "         XML property list, and the user-made playlists of the store file, each\n"
    "         with its source, id and tracks (path, title, artist, duration and the\n"
    "         error of loading the track: each file is read and encoded as for the\n"
    "         watch, so a large library takes a while). The store is only read.\n"
    "         What was passed over goes to standard error; the exit status is 1 when\n"
    "         a given folder, library file or store could not be read. Tracks of the\n"
    "         library XML in other accounts' home folders are left out.\n"
    "         With --rescan it then scans again as the client's next scan does: the\n"
    "         files whose size, modification time and inode are unchanged are not\n"
    "         read again; it prints how many were, and the time it took.\n"
    "make     makes a user-made playlist named NAME, adds the audio files given and\n"
    "         those below the folders given, and prints its id.\n"
    "rename, add, delete   rename a user-made playlist, add tracks to it, delete it.\n"
    "remove   removes the track with TRACK-PATH from the playlist.\n"
    "move     moves the track to POSITION, an index counted before the move\n"
    "         (0 puts it first, the track count puts it last).\n"
    "\n"
    "--store FILE   the store of user-made playlists (default: the client's,\n"
    "               $XDG_DATA_HOME/KorvexRudozed/playlists.db); every edit writes it\n"
    "               whole, atomically, mode 0600. A store that cannot be read is kept\n"
    "               beside it as playlists.db.unreadable-<time>.\n"
    "Playlist ids are compared ignoring letter case.\n";

int fail(const std::string& why) {
    std::fprintf(stderr, "music-library: %s\n", why.c_str());
    return 1;
}

int usageError(const std::string& why) {
    std::fprintf(stderr, "music-library: %s\n%s", why.c_str(), kUsage);
    return 1;
}

template <class T>
int report(const platform::Expected<T>& result) {
    return result ? 0 : fail(result.error().message);
}

std::vector<Music::LocalTrackInfo> tracksOf(const std::vector<std::string>& items) {
    Music::TrackSearch::Result found = Music::TrackSearch::find(items);
    for (const std::string& text : found.notes) std::fprintf(stderr, "music-library: %s\n", text.c_str());
    return found.tracks;
}

int edit(const std::string& storePath, const std::string& command, const std::vector<std::string>& args) {
    auto need = [&](std::size_t least, bool exact) {
        return args.size() < least || (exact && args.size() != least);
    };
    KXInternalPlaylistStore store(storePath);
    store.readPlaylists();
    KXInternalPlaylistEditor editor(store);
    if (command == "make") {
        if (need(1, false)) return usageError("make needs a NAME");
        auto made = editor.createPlaylist(args[0], KXMusicUtils::currentMachineId(), std::time(nullptr));
        if (!made) return fail(made.error().message);
        const std::string id = made->description.identity._uniqueIdentifier;
        if (args.size() > 1) {
            auto added = editor.addTracks(id, tracksOf({args.begin() + 1, args.end()}));
            if (!added) return fail(added.error().message);
        }
        std::printf("%s\n", id.c_str());
        return 0;
    }
    if (command == "rename") {
        if (need(2, true)) return usageError("rename needs PLAYLIST-ID and NAME");
        return report(editor.renamePlaylist(args[0], args[1]));
    }
    if (command == "add") {
        if (need(2, false)) return usageError("add needs PLAYLIST-ID and at least one FILE-OR-FOLDER");
        auto added = editor.addTracks(args[0], tracksOf({args.begin() + 1, args.end()}));
        if (added) std::printf("%zu tracks added\n", *added);
        return report(added);
    }
    if (command == "remove") {
        if (need(2, true)) return usageError("remove needs PLAYLIST-ID and TRACK-PATH");
        return report(editor.deleteTrack(args[0], args[1]));
    }
    if (command == "move") {
        if (need(3, true)) return usageError("move needs PLAYLIST-ID, TRACK-PATH and POSITION");
        char* end = nullptr;
        const unsigned long long position = std::strtoull(args[2].c_str(), &end, 10);
        if (args[2].empty() || *end != '\0' || args[2][0] == '-') return usageError("POSITION must be a whole number");
        return report(editor.moveTrack(args[0], args[1], static_cast<std::size_t>(position)));
    }
    if (command == "delete") {
        if (need(1, true)) return usageError("delete needs PLAYLIST-ID");
        return report(editor.deletePlaylist(args[0]));
    }
    return usageError("unknown command \"" + command + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    musiclibrary::ScanSources sources;
    std::string store;
    bool storeGiven = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--rescan") {
            sources.rescan = true;
            continue;
        }
        const bool takesValue = arg == "--folder" || arg == "--library-xml" || arg == "--store";
        if (!takesValue) break;
        if (i + 1 >= argc) return usageError(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--folder")
            sources.folders.push_back(value);
        else if (arg == "--library-xml")
            sources.libraryXml = value;
        else {
            store = value;
            storeGiven = true;
        }
    }
    if (i >= argc) return usageError("no command given");
    const std::string command = argv[i];
    if (command.rfind("--", 0) == 0) return usageError("unknown option \"" + command + "\"");
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    if (command == "scan") {
        if (!args.empty()) return usageError("scan takes no arguments");
        if (!storeGiven) {
            // The client's own store, when there is one (a scan never makes it).
            const std::string fallback = KXInternalPlaylistStore::defaultPlaylistsFilePath();
            if (::access(fallback.c_str(), F_OK) == 0) sources.store = fallback;
        } else {
            sources.store = store;
        }
        return musiclibrary::scan(sources);
    }
    if (!sources.folders.empty() || !sources.libraryXml.empty() || sources.rescan)
        return usageError("--folder, --library-xml and --rescan belong to scan");
    return edit(storeGiven ? store : KXInternalPlaylistStore::defaultPlaylistsFilePath(), command, args);
}
