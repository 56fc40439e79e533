/*
 * Keeps crash dumps as ".dmp" files, pending ones in the store's folder and approved ones in its
 * "approved" sub-folder. Approval is a move between the two, and each call lists the folder afresh
 * instead of keeping a list in memory. File system errors are not reported, only reflected in the
 * counts and lists.
 */
#include "common/CrashDumpReporting/CrashDumpReporting.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> dumpsIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The listing does not descend, so approved dumps are not counted as pending. A missing folder
    // gives an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".dmp") out.push_back(it->path().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

CrashFileManager::CrashFileManager(std::string tag, std::string folder)
    : tag_(std::move(tag)), folder_(std::move(folder)) {}

std::vector<std::string> CrashFileManager::pendingDumps() const { return dumpsIn(folder_); }
std::vector<std::string> CrashFileManager::approvedDumps() const { return dumpsIn(folder_ + "/approved"); }

size_t CrashFileManager::removeMostRecentPendingMinidumps(size_t n) {
    const auto pending = pendingDumps();
    size_t removed = 0;
    std::error_code ec;
    // Deletes from the lowest name upwards until N remain: with 5 pending and N = 2, the first 3
    // go. A file that cannot be removed is passed over and the next one is tried.
    for (size_t i = 0; pending.size() - removed > n && i < pending.size(); ++i)
        if (fs::remove(pending[i], ec)) ++removed;
    return removed;
}

void CrashFileManager::approveAllPending() {
    std::error_code ec;
    fs::create_directories(folder_ + "/approved", ec);
    // A dump whose move fails stays pending, and the loop goes on with the others.
    for (const auto& dump : pendingDumps())
        fs::rename(dump, folder_ + "/approved/" + fs::path(dump).filename().string(), ec);
}

size_t CrashFileManager::removeAllPending() {
    size_t removed = 0;
    std::error_code ec;
    for (const auto& dump : pendingDumps())
        if (fs::remove(dump, ec)) ++removed;
    return removed;
}

namespace CrashDumpReporting {

BunchCrashDumpSender::BunchCrashDumpSender(std::shared_ptr<ICrashDumpSender> sender,
                                           std::shared_ptr<CrashFileManager> store)
    : sender_(std::move(sender)), store_(std::move(store)) {}

void BunchCrashDumpSender::StartSendingApprovedCrashDumps() {
    // While a run is marked as under way, or with nothing approved, the call changes nothing.
    if (sending_ || store_->approvedDumps().empty()) return;
    sending_ = true;
    ++runs_;
}

}  // namespace CrashDumpReporting
