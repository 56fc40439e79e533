/*
 * Makes track readers and holds the ReplayGain switch and gain cache they share. A path with a
 * file problem gets a reader carrying that problem; others get a KXTrackReader holding the same
 * settings_ object, so a later change of the switch or cache reaches readers already made.
 */
#include "desktop/Music/Sources/KXTrackReaderProvider.h"

#include "common/ClientCommon/Music/FileProblem.h"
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
    // Fetched on first need, so a cache set earlier is used instead; setting null brings the
    // shared one back.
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
    // C file functions stop at a NUL, so "a.mp3\0x" would name "a.mp3".
    return !path.empty() && path.find('\0') == std::string::npos;
}

Music::TrackReaderProvider::ReaderPtr KXTrackReaderProvider::createReader(const std::string& path) {
    if (auto problem = Music::FileProblem::of(path)) return std::make_shared<NoFileReader>(std::move(*problem));
    return KXTrackReader::createIfValid(path, settings_);
}
