#include "desktop/CrashDumpReporting/FileArchiverZip.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

extern char** environ;

const char* FileArchiverZip::kZipProgram = "/usr/bin/zip";

namespace {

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
    return archive.release();
}

bool FileArchiverZip::create_archive(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) != 0) return false;
    _archivePath = absolute(path);
    _opened = true;
    return true;
}

bool FileArchiverZip::execZip(const std::string& item, bool isFolder) {
    std::string folder = item, name = ".";
    if (!isFolder) {
        const size_t slash = item.rfind('/');
        folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : item.substr(0, slash));
        name = "./" + item.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    // -q quiet, -r into folders, -y links as links, -X no extra attributes.
    return runProgram(kZipProgram, {"zip", "-q", "-r", "-y", "-X", _archivePath, name}, folder);
}

bool FileArchiverZip::runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& folder) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    bool ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
                 posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
    pid_t pid = -1;
    if (ready) ready = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ready) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
