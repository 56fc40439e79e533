#include "desktop/Music/Sources/KXTrackGainFile.h"

#include <fstream>
#include <mutex>

#include "common/Logging/KXLog.h"
#include "platform/base/AtomicFile.h"
#include "platform/base/FileLock.h"
#include "platform/base/Paths.h"

namespace KXTrackGainFile {

namespace {

std::mutex failureMutex;
std::optional<platform::Error> firstFailure;  // under failureMutex

// The file's text, when it is there and not larger than the cache takes;
// the buffer grows with what is read, never beyond the file.
std::string readBounded(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer), in.gcount() > 0) {
        if (text.size() + static_cast<size_t>(in.gcount()) > Music::TrackGainCache::kMaxTextSize) return std::string();
        text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    return text;
}

// Adds one measurement to what FILE holds now: read, change and write under
// the file's lock, so that another program's measurements stay. A FILE that
// is a symbolic link stays one: the file it leads to is locked and written.
platform::Expected<void> keepInFile(const std::string& file, const std::string& track,
                                    const Music::TrackGainCache::FileVersion& version, double factor) {
    platform::FileLock::Options lockOptions;
    lockOptions.folderMode = 0700;
    const auto lock = platform::FileLock::acquireFor(file, lockOptions);
    if (!lock) return lock.error();
    Music::TrackGainCache stored(readBounded(file));
    stored.keep(track, version, factor);
    platform::AtomicFile::Options options;
    options.mode = 0600;
    options.folderMode = 0700;
    options.followLinks = true;
    return platform::AtomicFile::write(file, stored.text(), options);
}

}  // namespace

std::string path() { return platform::Paths::userDataDir() + "/TrackGains.json"; }

std::shared_ptr<Music::TrackGainCache> open(const std::string& file) {
    auto writer = [file](const std::string& track, const Music::TrackGainCache::FileVersion& version, double factor) {
        const auto kept = keepInFile(file, track, version, factor);
        if (kept) return;
        {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (firstFailure) return;
            firstFailure =
                platform::Error{kept.error().domain, kept.error().code,
                                "the measured gain could not be kept in " + file + ": " + kept.error().message};
        }
        KXLogError("[KXTrackGainFile] cannot keep the measured gains: %s", kept.error().message.c_str());
    };
    return std::make_shared<Music::TrackGainCache>(readBounded(file), writer);
}

std::shared_ptr<Music::TrackGainCache> sharedCache() {
    static const std::shared_ptr<Music::TrackGainCache> cache = open(path());
    return cache;
}

std::optional<platform::Error> firstWriteFailure() {
    std::lock_guard<std::mutex> lock(failureMutex);
    return firstFailure;
}

}  // namespace KXTrackGainFile
