#pragma once
// Copies the newest log files of a folder next to a dump.
//
// Guarantees: no state after construction, so any thread may call; the copies
// go through the file interface (which never follows symbolic links and gives
// the copies the store's owner-only mode). Missing or empty source folders are
// no failure. Nothing throws.

#include <string>
#include <vector>

#include "common/CrashDumpReporting/CrashInterfaces.h"

class BaseCrashLogsGenerator : public ICrashLogsGenerator {
public:
    explicit BaseCrashLogsGenerator(ICrashFileIO* fileIO) : _fileIO(fileIO) {}

    // COUNT names of FOLDER in ascending byte order, from its start or its end; sorted ascending.
    std::vector<std::string> getLastFilesInDir(const std::string& folder, size_t count, bool fromStart);
    // Copies the two last-named files of SOURCE into TARGET.
    bool copyLastLogs(const std::string& source, const std::string& target);

protected:
    ~BaseCrashLogsGenerator() = default;
    ICrashFileIO* _fileIO;
};
