#include "desktop/Music/Sources/KXTrackReaderProvider.h"

#include <sys/stat.h>

#include "desktop/KorvexMacToolkit/KXUtils.h"
#include "desktop/Music/Sources/KXTrackGainFile.h"

bool KXTrackReaderProvider::TrackReaderSettings::useReplay() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return useReplay_;
}

void KXTrackReaderProvider::TrackReaderSettings::setUseReplay(bool use) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    useReplay_ = use;
}

std::shared_ptr<Music::TrackGainCache> KXTrackReaderProvider::TrackReaderSettings::gainCache() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!gains_) gains_ = KXTrackGainFile::sharedCache();
    return gains_;
}

void KXTrackReaderProvider::TrackReaderSettings::setGainCache(std::shared_ptr<Music::TrackGainCache> gains) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    gains_ = std::move(gains);
}

std::shared_ptr<KXTrackReaderProvider> KXTrackReaderProvider::createPtr() {
    return std::shared_ptr<KXTrackReaderProvider>(new KXTrackReaderProvider());
}

bool KXTrackReaderProvider::isValidFilePath(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos && path.size() <= KXUtils::kMaxFilesystemPathLength;
}

Music::TrackReaderProvider::ReaderPtr KXTrackReaderProvider::createReader(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return KXTrackReader::createIfValid(path, settings_);
}
