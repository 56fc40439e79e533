#pragma once
// This computer's identity for the music feature, and the conversions between
// the engine's byte-string track paths and file URLs.
//
// Guarantees: any thread; nothing throws but std::bad_alloc. The machine id
// is read once per process: callers that ask at the same time wait for the
// one read and all get the same text.

#include <string>
#include <string_view>

class KXMusicUtils {
public:
    // The source device of every playlist found on this computer: the
    // machine's serial number for this product (SystemInfoHelper, from
    // /etc/machine-id), "unknown" without a well-formed machine id.
    static std::string currentMachineId();
    // The path of a file URL; "" for a URL that is not one (KX::FileURL).
    static std::string trackFilePathFromUrl(std::string_view url);
    // The file URL of an absolute PATH; "" for an empty or relative path.
    static std::string urlFromTrackFilePath(std::string_view path);
};
