/*
 * Walks folder trees depth first with an explicit stack instead of recursion. findFiles hands each
 * root to one Walk, which reports a file root at once and pushes a folder root for run to work
 * off; readFolder reports the files of a folder and pushes its sub-folders. The set of visited
 * folders and the Result are shared by all roots, so overlapping roots do not walk a folder twice.
 */
#include "common/ClientCommon/Music/Library/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "common/ClientCommon/Music/FileProblem.h"
#include "common/ClientCommon/Util/UTF8.h"

namespace Music::FolderWalk {
namespace {

struct Folder {
    std::string path;
    unsigned depth;
};

// Holds references to the options and the result, so both must outlive it. The stack is empty
// again whenever root returns.
class Walk {
public:
    Walk(const Options& options, Result& result) : options_(options), result_(result) {}

    void root(const std::string& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            unreadable(path);
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            // A folder already walked under an earlier root is not pushed, and run then returns at
            // once.
            if (visited_.insert({info.st_dev, info.st_ino}).second) pending_.push_back({path, 0});
            run();
        } else {
            fileFound(path, info);
        }
    }

private:
    void run() {
        while (!pending_.empty()) {
            if (options_.cancelled && options_.cancelled()) {
                result_.cancelled = true;
                pending_.clear();
                return;
            }
            // Moved out before the pop because readFolder appends to the same vector, which could
            // invalidate a reference into it.
            Folder folder = std::move(pending_.back());
            pending_.pop_back();
            readFolder(folder);
        }
    }

    void readFolder(const Folder& folder) {
        DIR* dir = ::opendir(folder.path.c_str());
        if (!dir) {
            unreadable(folder.path);
            return;
        }
        // The names are collected and the directory closed before any is handled, so no descriptor
        // stays open during callbacks or further down the tree.
        std::vector<std::pair<std::string, unsigned char>> names;
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name, entry->d_type);
        }
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        std::vector<Folder> subfolders;
        for (const auto& [name, type] : names) {
            const bool wanted = !options_.wanted || options_.wanted(name);
            // Only a plain file can be dropped by name here: a link or an entry of unknown type
            // may turn out to be a folder, and folders are entered whatever their name.
            if (type == DT_REG && !wanted) continue;
            // Under the root "/" a plain join would give "//name".
            const std::string path = folder.path == "/" ? "/" + name : folder.path + "/" + name;
            if (type != DT_UNKNOWN && type != DT_REG && type != DT_DIR && type != DT_LNK) {  // FIFOs, devices
                if (wanted) passedOver(path, true);
                continue;
            }
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                passedOver(path, wanted);
                continue;
            }
            // The depth is tested before the insert, so a folder that is too deep here is not
            // marked visited and can still be entered by a shorter path. With maxDepth 1, a root's
            // sub-folders are read but theirs are not.
            if (!S_ISDIR(info.st_mode)) {
                fileFound(path, info);
            } else if (folder.depth < options_.maxDepth && visited_.insert({info.st_dev, info.st_ino}).second) {
                subfolders.push_back({path, folder.depth + 1});
            }
        }
        // Pushed in reverse so that the first name is walked first.
        pending_.insert(pending_.end(), std::make_move_iterator(subfolders.rbegin()),
                        std::make_move_iterator(subfolders.rend()));
    }

    // Reads errno, so it must be called directly after the stat or opendir that failed.
    void unreadable(const std::string& path) {
        result_.notes.push_back(path + ": " + std::strerror(errno));
        result_.unreadable.push_back(path);
    }

    // Names PATH, which cannot be walked or is no regular file, in the notes
    // with what it is. One that vanished is passed over in silence, and so
    // is a link that leads nowhere (to nothing, or round in a loop) unless
    // its name is WANTED.
    void passedOver(const std::string& path, bool wanted) {
        const auto problem = FileProblem::of(path);
        if (!problem || problem->kind == FileProblem::Missing) return;
        const bool leadsNowhere = problem->kind == FileProblem::DanglingLink || problem->kind == FileProblem::LinkLoop;
        if (leadsNowhere && !wanted) return;
        result_.notes.push_back(KX::replacingInvalidUTF8(path) + ": left out: " + problem->text());
        ++result_.leftOut;
    }

    // Also takes file roots, which no listing has filtered, so the name is tested here; a link is
    // judged by its own name, not its target's.
    void fileFound(const std::string& path, const struct stat& info) {
        const auto slash = path.rfind('/');
        const std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        if (options_.wanted && !options_.wanted(name)) return;
        if (!S_ISREG(info.st_mode)) return passedOver(path, true);
        if (options_.found)
            options_.found(path);
        else
            result_.files.push_back(path);
    }

    const Options& options_;
    Result& result_;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::vector<Folder> pending_;
};

}  // namespace

Result findFiles(const std::vector<std::string>& roots, const Options& options) {
    Result result;
    Walk walk(options, result);
    for (const std::string& root : roots) {
        if (result.cancelled) break;
        walk.root(root);
    }
    return result;
}

}  // namespace Music::FolderWalk
