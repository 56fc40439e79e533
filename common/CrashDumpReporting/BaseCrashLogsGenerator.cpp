#include "common/CrashDumpReporting/BaseCrashLogsGenerator.h"

#include <algorithm>

std::vector<std::string> BaseCrashLogsGenerator::getLastFilesInDir(const std::string& folder, size_t count,
                                                                   bool fromStart) {
    std::vector<std::string> names;
    if (!_fileIO->getDirectoryList(folder, names)) return {};
    std::sort(names.begin(), names.end());
    count = std::min(count, names.size());
    if (fromStart)
        names.resize(count);
    else
        names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(count));
    return names;
}

bool BaseCrashLogsGenerator::copyLastLogs(const std::string& source, const std::string& target) {
    for (const auto& name : getLastFilesInDir(source, 2, false)) {
        const std::string copy = _fileIO->getPathFromComponents(target, name);
        if (!_fileIO->replaceFile(_fileIO->getPathFromComponents(source, name), copy)) return false;
        if (!_fileIO->setFilePermissionsAccessAll(copy)) return false;
    }
    return true;
}
