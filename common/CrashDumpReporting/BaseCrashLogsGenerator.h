#pragma once
// Copies the newest log files of a folder next to a dump, each holding only
// the records of the user whose program crashed, scrubbed.
//
// The sync service's log is machine-wide: every user's programs send their
// records to the one service, which writes one record per line and opens each
// with the fields of the process that sent it, among them "uid=N", the
// process's user id (taken from the connection's peer credentials), before
// the record's text (which follows the first ": "). A line is the user's when
// the first "uid=" field of that opening names the user; every other line
// (other users' records, the service's own lines, anything without the field)
// is left out of the copy. What is kept goes through the house's scrubber
// (secrets and personal data, common/ClientCommon/PasswordStripper.h).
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
    // USER_ID: the user whose records go with a dump (the crashing program's).
    BaseCrashLogsGenerator(ICrashFileIO* fileIO, unsigned userId) : fileIO_(fileIO), userId_(userId) {}

    // COUNT names of FOLDER in ascending byte order, from its start or its end; sorted ascending.
    std::vector<std::string> getLastFilesInDir(const std::string& folder, size_t count, bool fromStart);
    // Copies the records of the user from the two last-named files of SOURCE into TARGET.
    bool copyLastLogs(const std::string& source, const std::string& target);
    // The lines of LOG that are records of USER_ID, scrubbed.
    static std::string recordsOfUser(const std::string& log, unsigned userId);

protected:
    ~BaseCrashLogsGenerator() = default;
    ICrashFileIO* fileIO_;
    unsigned userId_;
};
