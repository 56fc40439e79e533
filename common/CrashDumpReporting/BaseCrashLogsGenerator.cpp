/*
 * Makes a dump's copies of the last-named log files, each cut down to one user's records.
 * copyLastLogs takes the names from getLastFilesInDir, reads each file whole into memory, passes
 * it through recordsOfUser and writes what is left under the same name. recordsOfUser asks
 * recordUser about each line and scrubs the kept lines together at the end.
 */
#include "common/CrashDumpReporting/BaseCrashLogsGenerator.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "common/ClientCommon/PasswordStripper.h"

namespace {

// The user id of the "uid=N" field in the opening of the record LINE.
bool recordUser(std::string_view line, unsigned long& user) {
    // A "uid=" in the record's text cannot claim the line, as the search ends before the first ":
    // ". Without that separator the whole line counts as the opening.
    const std::string_view opening = line.substr(0, line.find(": "));
    for (size_t at = opening.find("uid="); at != std::string_view::npos; at = opening.find("uid=", at + 1)) {
        // The field must start the line or follow a space, "[" or "(", so "euid=5" is passed over
        // and the search goes on.
        if (at > 0 && opening[at - 1] != ' ' && opening[at - 1] != '[' && opening[at - 1] != '(') continue;
        size_t end = at + 4;
        while (end < opening.size() && opening[end] >= '0' && opening[end] <= '9') ++end;
        // A field with no digits, or with more than 10 (4294967295 has 10), disowns the line;
        // later fields are not tried.
        if (end == at + 4 || end - at - 4 > 10) return false;
        user = std::strtoul(std::string(opening.substr(at + 4, end - at - 4)).c_str(), nullptr, 10);
        return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> BaseCrashLogsGenerator::getLastFilesInDir(const std::string& folder, size_t count,
                                                                   bool fromStart) {
    std::vector<std::string> names;
    if (!fileIO_->getDirectoryList(folder, names)) return {};
    std::sort(names.begin(), names.end());
    // Without this bound resize would pad the list with empty names, and the erase would compute
    // an iterator before the beginning.
    count = std::min(count, names.size());
    if (fromStart)
        names.resize(count);
    else
        names.erase(names.begin(), names.end() - static_cast<std::ptrdiff_t>(count));
    return names;
}

std::string BaseCrashLogsGenerator::recordsOfUser(const std::string& log, unsigned userId) {
    std::string kept;
    for (size_t start = 0; start < log.size();) {
        size_t end = log.find('\n', start);
        // The newline stays with its line, so kept records join unchanged; a last line without one
        // is still examined.
        end = end == std::string::npos ? log.size() : end + 1;
        const std::string_view line(log.data() + start, end - start);
        unsigned long user = 0;
        if (recordUser(line, user) && user == userId) kept.append(line);
        start = end;
    }
    return VelmoraClientCommon::stripPersonalDataLines(VelmoraClientCommon::stripPasswordURLParameters(kept));
}

bool BaseCrashLogsGenerator::copyLastLogs(const std::string& source, const std::string& target) {
    for (const auto& name : getLastFilesInDir(source, 2, false)) {
        const std::string copy = fileIO_->getPathFromComponents(target, name);
        char* data = nullptr;
        uint32_t size = 0;
        // The first failure ends the copying and leaves copies already written in place.
        if (!fileIO_->readFile(fileIO_->getPathFromComponents(source, name), data, size)) return false;
        const std::string records = recordsOfUser(std::string(data, size), userId_);
        std::free(data);
        if (!fileIO_->writeFile(copy, records.data(), static_cast<uint32_t>(records.size()))) return false;
        if (!fileIO_->setFilePermissionsAccessAll(copy)) return false;
    }
    return true;
}
