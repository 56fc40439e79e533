#pragma once
// The one way our programs write a file they own: settings, user defaults,
// autostart entries, minidumps, downloads, the engine's files.
//
// What "atomic" promises:
// - Whoever reads PATH, and whatever is left after the writer crashes or the
//   machine loses power, finds either the old file whole or the new file
//   whole, never a mix or a part. The bytes go to a temporary file in the same
//   folder, which is flushed to disk (fsync) and closed, then renamed over
//   PATH; after the rename the folder is flushed too.
// - On success the new content and its name are on disk, and the file has
//   exactly the mode asked for (the umask does not apply).
// - With noReplace nothing is ever overwritten: when PATH exists, also when
//   another writer made it a moment ago, the call fails with kExists and PATH
//   is untouched.
// - A failed call leaves PATH as it was and removes its temporary file.
//
// What it does not promise:
// - Exclusion: two writers of one path each replace the file whole and the
//   last rename wins. A read-change-write cycle takes a FileLock.
// - A clean folder after a crash: a writer that dies between writing and
//   renaming leaves "<PATH>.tmp-XXXXXX" behind (never read as PATH). A writer
//   that holds PATH's lock removes such leftovers (clearLeftovers).
// - Anything for other names of the old file: a hard link keeps the old
//   content, and a symbolic link at PATH is replaced, not followed, unless
//   followLinks is asked for: then the link stays, and its final target (the
//   chain of links followed, at most kMaxLinks of them) is what is written,
//   with the promises above made for the target's own path and folder.
// - Durability of folders it makes on the way beyond their own creation.
//
// Thread use: any thread; calls share nothing but the test hook below.
// Nothing throws.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/Expected.h"

namespace platform {
// Writes all SIZE bytes of DATA to FD (a file, pipe or socket), across short
// writes and interruptions. False on failure, with errno set.
bool writeAll(int fd, const void* data, std::size_t size);
}  // namespace platform

namespace platform::AtomicFile {

// The error domain of this library, and its codes.
inline constexpr const char* kErrorDomain = "platform.AtomicFile";
enum Code {
    kFolderFailed = 1,  // the folder is missing and could not be made
    kWriteFailed = 2,   // the temporary file could not be made, written or synced
    kExists = 3,        // noReplace, and PATH exists
    kRenameFailed = 4,  // the temporary file could not take PATH's place
    kSyncFailed = 5,    // PATH holds the new content, but its folder could not be synced
};

struct Options {
    // The mode of the written file, exactly.
    mode_t mode = 0600;
    // When PATH exists, the new file takes its mode instead of MODE, and,
    // when the caller is root, its owner and group as well.
    bool keepExistingModeAndOwner = false;
    // Never overwrite (see above).
    bool noReplace = false;
    // Missing folders on the way are made with this mode; 0: the folder must exist.
    mode_t folderMode = 0;
    // The caller holds the lock that every writer of PATH takes: temporary
    // files left by writers of PATH that died are removed first.
    bool clearLeftovers = false;
    // A symbolic link at PATH is kept and its final target written (see above).
    bool followLinks = false;
};

// The most symbolic links followed from one path (the kernel's own bound).
inline constexpr int kMaxLinks = 40;

// PATH with its last part's symbolic links followed to the end: the path a
// write with followLinks replaces (PATH itself when it is no link, also when
// it does not exist). A link's target need not exist. kRenameFailed (ELOOP)
// past kMaxLinks links, or when a link cannot be read.
Expected<std::string> finalTarget(const std::string& path);

// Replaces (or with noReplace creates) PATH with BYTES.
Expected<void> write(const std::string& path, std::string_view bytes, const Options& options = {});

// The same promise for content made in pieces (a transcoded track, a
// download, a copy): open() makes the temporary file beside PATH, append()
// (or writes of the caller's own to fd()) fill it, commit() puts it in PATH's
// place as write() does. A writer destroyed without a successful commit()
// removes its temporary file and leaves PATH untouched. Memory stays flat in
// the content's size. One thread at a time per writer.
class Writer {
public:
    static Expected<Writer> open(const std::string& path, const Options& options = {});
    Writer(Writer&& other) noexcept;
    Writer& operator=(Writer&&) = delete;
    Writer(const Writer&) = delete;
    ~Writer();

    Expected<void> append(std::string_view bytes);
    // The temporary file, open for writing; valid until commit().
    int fd() const { return fd_; }
    Expected<void> commit();

private:
    Writer(std::string path, std::string temporary, int fd, bool noReplace);
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool noReplace_ = false;
    bool done_ = false;
};

// The same promise for a file another program wrote whole (an archiver's
// output): FILE, in PATH's folder, gets OPTIONS.mode, is flushed to disk and
// takes PATH's place as a commit() does (noReplace too; the other options do
// not apply). A failed call leaves PATH as it was and removes FILE.
Expected<void> publish(const std::string& file, const std::string& path, const Options& options = {});

// Renames PATH to ASIDE, or, when that name is taken, to "ASIDE-1",
// "ASIDE-2" and on: never replaces a file, also not one another program made
// a moment ago. Answers the name PATH now has, or kRenameFailed.
Expected<std::string> moveAside(const std::string& path, const std::string& aside);

// Makes DIR and its missing parents with MODE (minus the umask). True when
// DIR is a folder afterwards.
bool makeFolders(const std::string& dir, mode_t mode);

// The folder part of PATH ("." when there is none).
std::string folderOf(const std::string& path);

namespace testing {
// The points of write() a test may stop at.
enum class Stage {
    Written,       // the temporary file is written, synced and closed
    Renamed,       // it has taken PATH's place
    FolderSynced,  // the folder is synced
};
// Called at each stage with the temporary file's path; nullptr removes it.
// For tests only (for instance to end a child process between write and rename).
using StageHook = void (*)(Stage stage, const std::string& temporaryPath);
void setStageHook(StageHook hook);
}  // namespace testing

}  // namespace platform::AtomicFile
