/*
 * Supplies the machine id and file URL conversions, flattening a failed conversion to an empty
 * string.
 */
#include "desktop/Music/Sources/Library/KXMusicUtils.h"

#include <mutex>

#include "common/ClientCommon/Formats/FileURL.h"
#include "desktop/KorvexMacToolkit/SystemInfoHelper.h"

std::string KXMusicUtils::currentMachineId() {
    static std::once_flag once;
    static std::string machineId;
    // Nothing writes machineId after this one call, so later callers can copy it without a lock.
    std::call_once(once, [] { machineId = SystemInfoHelper::GetMachineSerialNumber(); });
    return machineId;
}

std::string KXMusicUtils::trackFilePathFromUrl(std::string_view url) {
    return KX::FileURL::toPath(url).valueOr(std::string());
}

std::string KXMusicUtils::urlFromTrackFilePath(std::string_view path) {
    return KX::FileURL::fromPath(path).valueOr(std::string());
}
