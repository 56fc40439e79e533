// music-library: the playlists the client finds on this computer (M3U files in
// music folders, the music library's XML, the user-made playlists' store),
// the edits of user-made playlists that the music window makes, and the
// music window's sync driven from the command line, and the client's music
// sign-in with its ticks left for the client.
//
// Exit status: 0 done; 1 failed (the reason is printed); 2 a wrong command
// line (what is wrong is printed); sync has its own (see its help).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "common/ClientCommon/Music/Library/TrackSearch.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistEditor.h"
#include "desktop/Music/Sources/Library/KXInternalPlaylistStore.h"
#include "desktop/Music/Sources/Library/KXMusicUtils.h"
#include "tools/music-library/Say.h"
#include "tools/common/Usage.h"
#include "tools/music-library/Scan.h"
#include "tools/music-library/SyncCommand.h"

namespace {

// Adjacent literals join into one string, so each line carries its own \n; a line without it would
// run into the next. Backslashes are doubled for the compiler: "\\xNN" here prints as \xNN.
// Printed whole for a help option given either before the command or among the words of sync and
// sign-in.
constexpr const char* kUsage =
    "usage: music-library [--folder DIR]... [--library-xml FILE] [--store FILE] [--rescan] scan\n"
    "       music-library [--store FILE] make NAME [FILE-OR-FOLDER...]\n"
    "       music-library [--store FILE] rename PLAYLIST-ID NAME\n"
    "       music-library [--store FILE] add PLAYLIST-ID FILE-OR-FOLDER...\n"
    "       music-library [--store FILE] remove PLAYLIST-ID TRACK-PATH\n"
    "       music-library [--store FILE] move PLAYLIST-ID TRACK-PATH POSITION\n"
    "       music-library [--store FILE] delete PLAYLIST-ID\n"
    "       music-library [--folder DIR]... [--library-xml FILE] [--store FILE] sync\n"
    "                     --token-file FILE [--site-api URL] [--site-ca FILE]\n"
    "                     [--address ADDRESS [--psk HEX | --psk-file FILE] [--no-tls]]\n"
    "                     [--settings FILE] [--replaygain] [--playlist NAME]... [--untick NAME]...\n"
    "       music-library [--folder DIR]... [--library-xml FILE] [--store FILE] sign-in\n"
    "                     (the options of sync)\n"
    "\n"
    "scan     prints every playlist the client would offer: M3U files (*.m3u, *.m3u8)\n"
    "         at any depth below each --folder, the playlists of the music library's\n"
    "         XML property list, and the user-made playlists of the store file, each\n"
    "         with its source, id and tracks (path, title, artist, duration and the\n"
    "         error of loading the track), found and loaded as the client does: each\n"
    "         file is read and encoded as for the watch, so a large library takes a\n"
    "         while, and a track's tags win over the playlist file's text. The store\n"
    "         is only read; one not made yet is empty while its folder is there.\n"
    "         What was passed over goes to standard error; the exit status is 1 when\n"
    "         a given folder (or a --folder that is no folder), a playlist file, the\n"
    "         library file or the store could not be read. Tracks of the library XML\n"
    "         in other accounts' home folders are left out.\n"
    "         An M3U file is read as UTF-8, Windows-1251, Latin-1 or Windows-1252,\n"
    "         whichever names files that exist (a valid UTF-8 line stays UTF-8, an\n"
    "         entry no decoding finds is tried as the bytes of a path); when none\n"
    "         does, the locale decides (LC_ALL, LC_CTYPE, LANG): Windows-1251 for\n"
    "         a Cyrillic one, else Windows-1252. An entry with backslashes that\n"
    "         names no file is tried as a Windows path (\"\\\" as the separator, no\n"
    "         drive letter); one still missing is said with the paths tried. The\n"
    "         library XML is read as a stream, whatever its size; one that cannot\n"
    "         be read is said with the reason (one cut short: where it ends).\n"
    "         With --rescan it then scans again as the client's next scan does: the\n"
    "         files whose size, modification time and inode are unchanged are not\n"
    "         read again; it prints how many were, and the time it took.\n"
    "make     makes a user-made playlist named NAME, adds the audio files given and\n"
    "         those below the folders given, and prints its id. Tracks are kept by\n"
    "         absolute, normalised path (a relative one is taken from the working\n"
    "         folder), each once; each path passed over is named, and when paths\n"
    "         are given but none is an audio file or a folder of them, nothing is\n"
    "         made (exit 1). add does the same for an existing playlist.\n"
    "rename, add, delete   rename a user-made playlist, add tracks to it, delete it.\n"
    "remove   removes the track with TRACK-PATH from the playlist.\n"
    "move     moves the track to POSITION, an index counted before the move\n"
    "         (0 puts it first, the track count puts it last).\n"
    "\n"
    "--store FILE   the store of user-made playlists (default: the client's,\n"
    "               $XDG_DATA_HOME/KorvexRudozed/playlists.db); every edit writes it\n"
    "               whole, atomically, mode 0600. A damaged store is kept beside it\n"
    "               as playlists.db.unreadable-<time> (said on standard error) and\n"
    "               its whole playlists go on in a new one. A path that is a folder,\n"
    "               a FIFO or a file that is not a store is refused (exit status 1)\n"
    "               and left as it is; so is such a --settings FILE. A symbolic\n"
    "               link as FILE stays a link: the file it leads to is written.\n"
    "               Only a change writes the store: a command that fails makes none.\n"
    "sync     does what the music window does: signs in at the web API with the\n"
    "         tokens of --token-file, binds the watch, reads this computer's playlists\n"
    "         (as scan finds them) and the watch's, ticks each --playlist NAME and\n"
    "         unticks each --untick NAME as the window's check boxes do (an untick of\n"
    "         a playlist the watch no longer holds is done already: said, and the run\n"
    "         goes on; a NAME found neither here nor on the watch is said, exit 1),\n"
    "         and runs the sync the plan asks for: it prints each\n"
    "         playlist's row state when it\n"
    "         changes (None, NotSelected, Uploading, Deleting, WaitingForUpload,\n"
    "         WaitingForRemoval, Synced, Modified, Incomplete), each transfer, the\n"
    "         progress with the time left, and the result. Playlists on the watch\n"
    "         changed on this computer are put on it again, as the window does;\n"
    "         nothing leaves the watch unless unticked. NAME is a playlist's name or id.\n"
    "  --token-file FILE  the signed-in user's tokens: the access token on the first\n"
    "                     line, the refresh token on the second. New tokens the web\n"
    "                     service hands out are written back (mode 0600).\n"
    "  --site-api URL     the web API at https://HOST[:PORT] instead of its own hosts\n"
    "                     (a stand-in); --site-ca FILE trusts the certificates in FILE.\n"
    "  --address ADDRESS  the watch at ADDRESS: a host (https on port 443, or http on\n"
    "                     port 8080 with --no-tls) or a URL such as https://HOST:PORT.\n"
    "                     Without it, the watch the account's tracker record names.\n"
    "  --psk HEX, --psk-file FILE  the watch's pre-shared key (hex text); --psk puts\n"
    "                     it where every user of this machine can read it (ps), so\n"
    "                     prefer a file readable by you alone.\n"
    "  --settings FILE    keep the music settings (the ticks) in FILE from run to run;\n"
    "                     by default each run starts from none. The client's own\n"
    "                     settings are never changed. A damaged FILE is kept beside\n"
    "                     it as FILE.damaged-<date> (said on standard error).\n"
    "  --replaygain       measure each track's loudness and level it.\n"
    "         Exit status: 0 done; 1 failed (the watch or the web service cannot be\n"
    "         reached, a transfer failed, a named playlist was not found); 2 wrong\n"
    "         command line or unusable token file, also when the web service refuses\n"
    "         its tokens; 130 cancelled. Ctrl-C (or SIGTERM) cancels cleanly: the\n"
    "         running upload stops, the sync's end is awaited, and the next sync\n"
    "         repairs the watch; the run ends within about 3 s, whatever the watch\n"
    "         does. A run that fails before it has read the watch and made its\n"
    "         ticks writes nothing: no settings file, no lock, no folder.\n"
    "sign-in  signs in as sync does and leaves the login in the client's own store\n"
    "         (the client opens signed in to music), then ticks each --playlist NAME\n"
    "         (and unticks each --untick NAME) in the client's music settings, with\n"
    "         the --folder DIRs as its music folders and its first-run pages done,\n"
    "         and ends: the client's music window then syncs the ticked playlists.\n"
    "         --settings FILE writes those settings to FILE instead. The watch is\n"
    "         read to find the playlists; --address and the key serve this run\n"
    "         alone (the client never stores them: it finds the watch through the\n"
    "         account's record). Without --store the client's own user-made\n"
    "         playlists are used. A sign-in that fails (a playlist name not\n"
    "         found among them) saves nothing: no login, no tick, no folder.\n"
    "         Each tick and untick is applied to the settings as they are on\n"
    "         disk, so two programs ticking at once keep each other's ticks.\n"
    "         A ticked playlist it no longer finds (its folder no longer searched,\n"
    "         its file gone) is named with what becomes of it: its tick is kept\n"
    "         (--untick ID drops it), and the watch keeps a copy it holds.\n"
    "         It says it is done only once the login and the\n"
    "         settings are on disk; a write that failed ends it with exit status 1\n"
    "         and the reason. sync never changes the client's saved sign-in.\n"
    "         Exit statuses as sync's.\n"
    "\n"
    "Playlist ids are compared ignoring letter case. A store that holds one id more\n"
    "than once keeps it for the first playlist and gives each later one the id with\n"
    "\"-2\" (or the next number free) added, saved at once and said on standard\n"
    "error, so each is shown and edited as itself. A tick of a playlist whose id\n"
    "is not UTF-8 (an M3U file named in Latin-1) is kept like any other, and so is\n"
    "a --folder whose name is not UTF-8 (kept as escaped bytes). A playlist\n"
    "name takes at most 1024 bytes. --folder and --library-xml are made absolute\n"
    "from the working folder.\n"
    "Control bytes in names are shown as \\xNN (a backslash as \\\\) in every message.\n"
    "Exit status: 0 done; 1 failed (the reason is printed); 2 a wrong command line;\n"
    "sync and sign-in as above.\n";

using musiclibrary::fail;
using musiclibrary::note;

// WHY often quotes words from the command line, such as an unknown command, so it goes through
// printable before it is shown. The result is used as the exit status, and checkEdit's callers
// also rely on it being nonzero to stop.
int usageError(const std::string& why) { return tools::usageError("music-library", tools::printable(why)); }

// Turns an edit's outcome into the exit status: 0 on success, otherwise fail prints the error's
// message and gives the status. The value held by a success is dropped, so a caller that wants it
// shown prints it first, as add does with its count.
template <class T>
int report(const platform::Expected<T>& result) {
    return result ? 0 : fail(result.error().message);
}

// Reads STORE and says what its read found: a damaged store set aside; a
// path that is no store (1, said: it is left as it is), else 0.
int readStore(KXInternalPlaylistStore& store) {
    // The read comes first because the questions below (the path set aside, the playlists, the
    // refusal) are about what it found.
    store.readPlaylists();
    // A nonempty path means the damaged file was moved there. That is worth a note but not an end:
    // the playlists counted here are the ones that were recovered, and the command goes on with
    // them.
    if (const std::string aside = store.setAsidePath(); !aside.empty())
        note("the store " + store.getPlaylistsFilePath() + " was damaged: it is kept as " + aside + "; its " +
             std::to_string(store.playlists().size()) + " whole playlists are in a new store");
    musiclibrary::sayNewIds(store, store.getPlaylistsFilePath());
    // Asked last, so the notes above are still given. A 0 from here tells the caller it may go on
    // with the store; anything else must end the command.
    if (const auto refused = store.refusal()) return fail(refused->message);
    return 0;
}

// The tracks of ITEMS; each item passed over is named.
std::vector<Music::LocalTrackInfo> tracksOf(const std::vector<std::string>& items) {
    // Files and folders are resolved in one search over all the items. Notes are printed before
    // the total, which is why the total can say "named above": with three paths passed over, three
    // are counted as "3 paths left out".
    Music::TrackSearch::Result found = Music::TrackSearch::find(items);
    for (const std::string& text : found.notes) note(text);
    if (found.leftOut > 0)
        note(std::to_string(found.leftOut) + (found.leftOut == 1 ? " path" : " paths") + " left out (named above)");
    return found.tracks;
}

// A playlist name of at most kMaxNameBytes bytes; "" or why not.
std::string checkName(const std::string& name) {
    // The limit counts bytes, not letters: a Cyrillic letter takes two bytes in UTF-8, so such a
    // name reaches the limit at half as many letters. A name of exactly the limit passes.
    if (name.size() <= musiclibrary::kMaxNameBytes) return "";
    return "a playlist name takes at most " + std::to_string(musiclibrary::kMaxNameBytes) + " bytes";
}

// The words an edit COMMAND takes: at least LEAST, exactly that many when EXACT.
struct EditWords {
    // Compared with the typed command as text, exactly and with letter case.
    const char* command;
    // Counts the words after the command, not the command itself: "rename ID NAME" has 2.
    std::size_t least;
    // False for make and add, which take any number of paths after their first word.
    bool exact;
    // Said as the usage error when the count is wrong.
    const char* needs;
};

// The edit commands main accepts, with scan, sync and sign-in handled before it gets here. A new
// edit command needs a row here and also its own branch in edit, whose last line deletes the
// playlist for whatever command no earlier branch took.
constexpr EditWords kEditWords[] = {
    {"make", 1, false, "make needs a NAME"},
    {"rename", 2, true, "rename needs PLAYLIST-ID and NAME"},
    {"add", 2, false, "add needs PLAYLIST-ID and at least one FILE-OR-FOLDER"},
    {"remove", 2, true, "remove needs PLAYLIST-ID and TRACK-PATH"},
    {"move", 3, true, "move needs PLAYLIST-ID, TRACK-PATH and POSITION"},
    {"delete", 1, true, "delete needs PLAYLIST-ID"},
};

// Checks an edit's command line before the store is touched, so that a
// mistyped command leaves the disk as it found it: 0, or the usage error said.
int checkEdit(const std::string& command, const std::vector<std::string>& args) {
    // Ends at the end of the table when no row matches, so the next line must run before words is
    // dereferenced.
    const auto words = std::find_if(std::begin(kEditWords), std::end(kEditWords),
                                    [&](const EditWords& w) { return command == w.command; });
    if (words == std::end(kEditWords)) return usageError("unknown command \"" + command + "\"");
    // Too few words is wrong for every command, too many only for an exact one. "rename ID My
    // List" gives 3 words where 2 are needed and is refused, so a name with spaces has to be
    // quoted; "make NAME a.mp3 b.mp3" also gives 3 and passes, since make needs only 1.
    if (args.size() < words->least || (words->exact && args.size() != words->least)) return usageError(words->needs);
    // The name is the first word of make but the second of rename. Indexing is within bounds
    // because the count was checked just above. A name that is too long is reported with fail, as
    // a failure, not as a usage error.
    if (command == "make" || command == "rename")
        if (const std::string why = checkName(command == "make" ? args[0] : args[1]); !why.empty()) return fail(why);
    // Only digits pass, because strtoull in edit would take more than that: "3x" would become 3, a
    // word without digits 0, and "-1" would wrap round to a huge number.
    if (command == "move" && (args[2].empty() || args[2].find_first_not_of("0123456789") != std::string::npos))
        return usageError("POSITION must be a whole number");
    return 0;
}

// The tracks an edit adds, found before the store is touched: the files and
// folders after the first argument of make and add.
std::vector<Music::LocalTrackInfo> tracksToAdd(const std::string& command, const std::vector<std::string>& args) {
    // For the other commands the words after the first are a name, a track path or a position, and
    // must not be searched for as files.
    if (command != "make" && command != "add") return {};
    // Skips the name or playlist id. checkEdit has made sure there is at least one word, so
    // begin() + 1 is valid; "make NAME" alone leaves an empty range and thus no tracks.
    return tracksOf({args.begin() + 1, args.end()});
}

// The store a command uses: the one given (a person's path: a file that is no
// store is refused), else the client's own (set aside whatever it holds when damaged).
KXInternalPlaylistStore::Owner ownerOf(bool storeGiven) {
    return storeGiven ? KXInternalPlaylistStore::Owner::PersonNamed : KXInternalPlaylistStore::Owner::Program;
}

// Runs one edit in a fixed order: check the words, find the tracks, and only then open the store
// and change it. The first two steps can end the command with the store still unopened, so keep
// any new check of the command line above the store's construction.
int edit(const std::string& storePath, KXInternalPlaylistStore::Owner owner, const std::string& command,
         const std::vector<std::string>& args) {
    // Everything below indexes args without testing its size and relies on this check having
    // passed.
    if (const int wrong = checkEdit(command, args)) return wrong;
    const auto tracks = tracksToAdd(command, args);
    // The size test tells two cases apart: "make NAME" asks for an empty playlist and is allowed,
    // while "make NAME folder" with no audio in the folder is a failure.
    if (command == "make" && args.size() > 1 && tracks.empty())
        return fail("no audio file among the paths given: no playlist made");
    // No size test is needed here: add has at least two words by now, so an empty result means
    // that none of the paths given led to a track.
    if (command == "add" && tracks.empty()) return fail("no audio file among the paths given: nothing added");

    KXInternalPlaylistStore store(storePath, owner);
    // A refused store ends the command before an editor exists to change it.
    if (const int refused = readStore(store)) return refused;
    // Works on the store above, so it is declared after it and destroyed before it.
    KXInternalPlaylistEditor editor(store);
    if (command == "make") {
        // Besides the name, a new playlist gets this machine's id and the current time in seconds.
        auto made = editor.createPlaylist(args[0], KXMusicUtils::currentMachineId(), std::time(nullptr));
        if (!made) return fail(made.error().message);
        // The id comes from the playlist just made; addTracks below needs it, and it is what the
        // user passes to later commands.
        const std::string id = made->description.identity.uniqueIdentifier_;
        // Skipped for a playlist made without paths, which stays empty.
        if (!tracks.empty()) {
            auto added = editor.addTracks(id, tracks);
            if (!added) return fail(added.error().message);
        }
        // Printed only once the tracks are in too. It goes through shown, so control bytes in it
        // appear escaped.
        std::printf("%s\n", musiclibrary::shown(id).c_str());
        return 0;
    }
    if (command == "rename") return report(editor.renamePlaylist(args[0], args[1]));
    if (command == "add") {
        auto added = editor.addTracks(args[0], tracks);
        // The count is what addTracks reports, and is read only on success; after a failure report
        // below prints the reason instead.
        if (added) std::printf("%zu tracks added\n", *added);
        return report(added);
    }
    if (command == "remove") return report(editor.deleteTrack(args[0], args[1]));
    if (command == "move") {
        // Base 10 is given outright, so "010" means 10 and not octal 8. checkEdit let only digits
        // through, so no end pointer is needed; a number too large for the type becomes its
        // largest value, and moveTrack has to judge the range.
        const unsigned long long position = std::strtoull(args[2].c_str(), nullptr, 10);
        return report(editor.moveTrack(args[0], args[1], static_cast<std::size_t>(position)));
    }
    // Only delete is left here, because checkEdit refused commands outside its table and the
    // branches above returned for the other five.
    return report(editor.deletePlaylist(args[0]));
}

}  // namespace

// Reads the options shared by the commands up to the first word that is none of them, takes that
// word as the command and the rest as its arguments. Options placed after the command are not read
// by this loop: sync and sign-in pass theirs to parseSyncArguments.
int main(int argc, char** argv) {
    musiclibrary::ScanSources sources;
    std::string store;
    // Kept apart from the path because it decides more than which file is used: it also picks the
    // store's owner, and whether scan, sync and sign-in first test that the file exists.
    bool storeGiven = false;
    // Declared outside the loop because it is left pointing at the command when the loop stops.
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (tools::isHelpOption(arg)) return tools::printUsage(kUsage);
        if (arg == "--rescan") {
            sources.rescan = true;
            continue;
        }
        // A word that is not one of these ends the loop, even an unknown option; that one is
        // caught below by its leading dashes.
        const bool takesValue = arg == "--folder" || arg == "--library-xml" || arg == "--store";
        if (!takesValue) break;
        // Tested before the index moves on: with "--store" as the last word, i + 1 equals argc and
        // there is no value to read.
        if (i + 1 >= argc) return usageError(arg + " needs a value");
        // Moves i onto the value, so the loop's own step then passes it. Each --folder adds to the
        // list, while a repeated --library-xml or --store replaces the earlier one.
        const std::string value = argv[++i];
        // Folders and the library as the client keeps them: absolute, whatever the working folder.
        if (arg == "--folder")
            sources.folders.push_back(Music::TrackSearch::absoluteNormal(value));
        else if (arg == "--library-xml")
            sources.libraryXml = Music::TrackSearch::absoluteNormal(value);
        else {
            // Kept as typed, unlike the folders and the library, so a relative path is opened from
            // the working folder.
            store = value;
            storeGiven = true;
        }
    }
    // Reached when there were no words at all or only options, such as "--rescan" alone; argv[i]
    // must not be read as a command then.
    if (i >= argc) return usageError("no command given");
    const std::string command = argv[i];
    // rfind with position 0 looks only at the start of the word, so it is a test for the prefix.
    if (command.rfind("--", 0) == 0) return usageError("unknown option \"" + command + "\"");
    // For "--store s.db rename ID New", argc is 6 and i is 3, so args holds ID and New. With
    // nothing after the command both ends are equal and args is empty.
    const std::vector<std::string> args(argv + i + 1, argv + argc);
    if (command == "scan") {
        if (!args.empty()) return usageError("scan takes no arguments");
        if (!storeGiven) {
            // The client's own store, when there is one (a scan never makes it).
            const std::string fallback = KXInternalPlaylistStore::defaultPlaylistsFilePath();
            // Tests only that the file exists, not that it can be read, so an unreadable store is
            // still handed to scan and not taken for a missing one.
            if (::access(fallback.c_str(), F_OK) == 0) sources.store = fallback;
        } else {
            // Passed on without a test that it exists: a path the user named is scan's to judge.
            sources.store = store;
        }
        return musiclibrary::scan(sources);
    }
    if (command == "sync" || command == "sign-in") {
        // Looked for before the arguments are parsed, so "sync --help" prints the help without
        // demanding a token file.
        for (const auto& arg : args)
            if (tools::isHelpOption(arg)) return tools::printUsage(kUsage);
        // The option loop accepts --rescan before the command is known, so it has to be turned
        // down here.
        if (sources.rescan) return usageError("--rescan belongs to scan");
        const auto arguments = musiclibrary::parseSyncArguments(args);
        if (!arguments) return usageError(arguments.error().message);
        // The token file is read before anything is touched.
        const auto tokens = musiclibrary::readTokens(*arguments);
        // readTokens has already said the reason, so only the exit status is left to give.
        if (!tokens) return musiclibrary::kSyncExitSetUp;
        // The store the run uses, read first so that what its read finds is
        // said: the one given, or the client's own when there is one.
        const std::string used = storeGiven ? store : KXInternalPlaylistStore::defaultPlaylistsFilePath();
        // The client's own store is opened only if it exists, as having none is no error here. A
        // store that was named is always opened, so that a refusal of it is said.
        if (storeGiven || ::access(used.c_str(), F_OK) == 0) {
            // Lives only for this block and is gone before the run starts. It serves to report
            // what the read finds; the run itself is given a path, not this object.
            KXInternalPlaylistStore usedStore(used, ownerOf(storeGiven));
            // Ends the command here, before sync or signIn is called.
            if (const int refused = readStore(usedStore)) return refused;
        }
        // Set only for a store that was named; the default path worked out above is used for the
        // check alone and is not put into sources.
        if (storeGiven) sources.store = store;
        return command == "sync" ? musiclibrary::sync(sources, *arguments, *tokens)
                                 : musiclibrary::signIn(sources, *arguments, *tokens);
    }
    // The remaining commands edit the store and use none of these, so they are refused and not
    // silently ignored. It comes before the command's name is checked, so an unknown command given
    // with --folder gets this message first.
    if (!sources.folders.empty() || !sources.libraryXml.empty() || sources.rescan)
        return usageError("--folder, --library-xml and --rescan belong to scan and sync");
    // The default path is passed without testing that a file is there, unlike for scan and sync.
    // ownerOf gets the same flag as the choice of path, so path and owner always agree.
    return edit(storeGiven ? store : KXInternalPlaylistStore::defaultPlaylistsFilePath(), ownerOf(storeGiven), command,
                args);
}
