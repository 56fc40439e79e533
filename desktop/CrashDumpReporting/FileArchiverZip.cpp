/*
 * Builds zip archives by running the system's zip program once per added item. createArchive makes
 * a new archiver, create_archive clears the target path and remembers it, and each addition then
 * runs zip from the item's folder so that entry names stay relative.
 */
#include "desktop/CrashDumpReporting/FileArchiverZip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/process/Process.h"

const char* FileArchiverZip::kZipProgram = "/usr/bin/zip";

namespace {

// zip runs in another working directory, so a relative archive path must be fixed first: "a.zip"
// under "/t" becomes "/t/a.zip".
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

}  // namespace

IFileArchiver* FileArchiverZip::createArchive(const std::string& path) {
    auto archive = std::make_unique<FileArchiverZip>();
    if (!archive->create_archive(path)) return nullptr;
    // The caller takes ownership of the returned object.
    return archive.release();
}

bool FileArchiverZip::create_archive(const std::string& path) {
    struct stat info;
    // zip adds to an archive it finds, so an old file must go first; a missing one is fine.
    if (::lstat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) != 0) return false;
    archivePath_ = absolute(path);
    opened_ = true;
    return true;
}

bool FileArchiverZip::execZip(const std::string& item, bool isFolder) {
    std::string folder = item, name = ".";
    if (!isFolder) {
        const size_t slash = item.rfind('/');
        // "/a/b.txt" runs in "/a" as "./b.txt", "/b.txt" in "/", and a bare "b.txt" in ".".
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : item.substr(0, slash));
        name = "./" + item.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    // -q quiet, -r into folders, -y links as links, -X no extra attributes.
    return runProgram(kZipProgram, {"zip", "-q", "-r", "-y", "-X", archivePath_, name}, folder);
}

bool FileArchiverZip::runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& folder) {
    platform::LaunchOptions options;
    options.program = program;
    options.arguments = arguments;
    options.workingDirectory = folder;
    options.standardInput = options.standardOutput = options.standardError = platform::ChildStream::null();
    const auto status = platform::Process::run(options);
    return status && status->succeeded();
}
