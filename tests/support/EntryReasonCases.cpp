/*
 * Builds a folder of M3U lists with one entry each and returns the texts expected for them. The
 * files, links and FIFO that the entries name are made first, then the table, then the lists. A
 * row and its list are tied only by the name, so a name changed in one place has to change in the
 * other.
 */
#include "tests/support/EntryReasonCases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TestEnvironment.h"

namespace testsupport {
namespace {

// TEXT (ASCII) as UTF-16 in the byte order asked, without a byte-order mark.
std::string utf16(const std::string& text, bool bigEndian) {
    // Each ASCII byte gains one zero byte, in front for big-endian and behind for little-endian:
    // '#' (0x23) becomes 00 23 or 23 00.
    std::string bytes;
    for (const char c : text) {
        if (bigEndian) bytes += '\0';
        bytes += c;
        if (!bigEndian) bytes += '\0';
    }
    return bytes;
}

}  // namespace

std::vector<EntryReasonCase> makeEntryReasonCases(const std::string& folder) {
    namespace fs = std::filesystem;
    const std::string audio = kEntryReasonAudio;
    const std::string missingText = "Can\u2019t find file. Tap gear icon then Add Folders.";
    auto list = [&](const std::string& name, const std::string& entry) {
        writeFile(folder + "/" + name + ".m3u", "#EXTM3U\n#EXTINF:1,Artist - " + name + "\n" + entry + "\n");
    };
    fs::create_directories(folder + "/Album");
    ::mkfifo((folder + "/pipe.mp3").c_str(), 0600);
    // The target is the link's own name, resolved beside it, so following it leads back to itself.
    // create_symlink throws when the name is taken, so FOLDER must not hold these links already.
    fs::create_symlink("loop.mp3", folder + "/loop.mp3");
    fs::create_symlink("nowhere.mp3", folder + "/dangling.mp3");
    writeFile(folder + "/Case Song.mp3", "not audio");
    writeFile(folder + "/Song One.mp3", "not audio");
    // 5,252 bytes in all; no folder on the way is made.
    std::string longPath = folder + "/long";
    while (longPath.size() < 5252 - 1 - 200 - 6) longPath += "/" + std::string(200, 'd');
    // When FOLDER is short enough to enter the loop, it adds 201 bytes a turn and stops at 5045 to
    // 5245, leaving 2 to 202 x's. From 5100, for example, 147 x's with the slash and ".mp3" make
    // 5252. Names added here stay within 206 bytes, so the length of the whole path is at fault,
    // not that of one name.
    longPath += "/" + std::string(5252 - longPath.size() - 1 - 4, 'x') + ".mp3";

    std::vector<EntryReasonCase> cases = {
        {"regular file", "none", std::nullopt},
        {"folder", "is a folder", "Can\u2019t transfer: the entry is a folder."},
        {"fifo", "is not a regular file (a FIFO)", "Can\u2019t transfer: the entry is not a regular file (a FIFO)."},
        {"device", "is not a regular file (a device)",
         "Can\u2019t transfer: the entry is not a regular file (a device)."},
        {"link loop", "is a loop of symbolic links", "Can\u2019t transfer: the entry is a loop of symbolic links."},
        {"dangling link", "is a symbolic link to a missing file: nowhere.mp3",
         "Can\u2019t transfer: the entry is a symbolic link to a missing file: nowhere.mp3."},
        {"long path", "has a path too long (5252 bytes; the system allows at most 4095)",
         "Can\u2019t transfer: the entry has a path too long (5252 bytes; the system allows at most 4095)."},
        {"case only", "file missing; a file differs only in case: Case Song.mp3",
         "Can\u2019t find file; a file differs only in case: Case Song.mp3."},
        {"percent-encoded", "file missing; the name looks percent-encoded; Song One.mp3 exists",
         "Can\u2019t find file; the name looks percent-encoded; Song One.mp3 exists."},
        {"missing", "file missing", missingText},
        {"utf-16le", "none", std::nullopt},
        {"utf-16be", "none", std::nullopt},
    };
    list("regular file", audio);
    list("folder", "Album");
    list("fifo", "pipe.mp3");
    list("device", "/dev/null");
    list("link loop", "loop.mp3");
    list("dangling link", "dangling.mp3");
    list("long path", longPath);
    list("case only", "case song.mp3");
    list("percent-encoded", "Song%20One.mp3");
    list("missing", "gone.mp3");
    // Written without list(), because the line ends must be widened along with the text.
    for (const bool bigEndian : {false, true})
        writeFile(folder + (bigEndian ? "/utf-16be.m3u" : "/utf-16le.m3u"),
                  utf16("#EXTM3U\r\n#EXTINF:1,Artist - Wide\r\n" + audio + "\r\n", bigEndian));
    return cases;
}

}  // namespace testsupport
