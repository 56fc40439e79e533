#pragma once
// Track readers for local files, cached per path (see
// Music::TrackReaderProvider), with the ReplayGain switch that every reader
// it makes shares.
//
// Guarantees: a path is valid when it is not empty and holds no zero byte; a
// reader is made only for an existing regular file. For anything else the
// cache keeps a stub reader that says what the path names instead
// (Music::FileProblem: missing, a folder, a FIFO, a loop of links, too long). The switch
// starts off; setting it applies to readers already cached, from their next
// analyser on. Measured gains are kept in the user's gain file
// (KXTrackGainFile, read when first needed) unless another cache is set.
// Any thread.

#include <memory>
#include <mutex>
#include <string>

#include "common/ClientCommon/Music/TrackReaderProvider.h"
#include "desktop/Music/Sources/KXTrackReader.h"

class KXTrackReaderProvider : public Music::TrackReaderProvider {
public:
    class TrackReaderSettings : public KXTrackReaderSettings {
    public:
        static std::shared_ptr<TrackReaderSettings> createPtr() { return std::make_shared<TrackReaderSettings>(); }
        bool useReplay() override;
        void setUseReplay(bool use);
        std::shared_ptr<Music::TrackGainCache> gainCache() override;
        void setGainCache(std::shared_ptr<Music::TrackGainCache> gains);

    private:
        std::recursive_mutex mutex_;
        bool useReplay_ = false;
        std::shared_ptr<Music::TrackGainCache> gains_;
    };

    static std::shared_ptr<KXTrackReaderProvider> createPtr();

    void setUseReplayGain(bool use) { settings_->setUseReplay(use); }
    bool useReplayGain() const { return settings_->useReplay(); }
    void setGainCache(std::shared_ptr<Music::TrackGainCache> gains) { settings_->setGainCache(std::move(gains)); }

protected:
    bool isValidFilePath(const std::string& path) override;
    ReaderPtr createReader(const std::string& path) override;

private:
    KXTrackReaderProvider() : settings_(TrackReaderSettings::createPtr()) {}
    const std::shared_ptr<TrackReaderSettings> settings_;
};
