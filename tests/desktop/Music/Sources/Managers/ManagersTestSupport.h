#pragma once
// Helpers of the music managers' tests: waits that run the main loop (the
// managers hear the engine there), the service log's lines as the managers
// write them, and a local playlists manager over a music folder of the test's
// own.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "desktop/Music/Sources/Library/KXLocalPlaylistsManager.h"
#include "platform/base/EventLoop.h"
#include "tests/support/TestEnvironment.h"

namespace managerstest {

// Runs the main loop until DONE holds, with a generous limit; whether it held.
inline bool runUntil(const std::function<bool()>& done) {
    return platform::EventLoop::main().runUntil(done, std::chrono::minutes(3));
}

// The service log's records while it lives.
class LogLines {
public:
    LogLines() : sink_(KX::Log::Channel::Service, recorder_) {}

    // The lines that begin with "[TAG]".
    std::vector<std::string> of(const std::string& tag) const {
        std::vector<std::string> lines;
        const std::string prefix = "[" + tag + "]";
        for (const auto& record : recorder_->records())
            if (record.text.rfind(prefix, 0) == 0) lines.push_back(record.text);
        return lines;
    }
    size_t count(const std::string& line) const {
        size_t n = 0;
        for (const auto& record : recorder_->records()) n += record.text == line ? 1 : 0;
        return n;
    }

private:
    std::shared_ptr<KX::Log::RecordingLogSink> recorder_ = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink sink_;
};

// A local playlists manager over the folder MUSIC of a sandbox of its own.
class LocalLibrary {
public:
    LocalLibrary()
        : dir_(testsupport::makeTempDir("managers")),
          store_(std::make_unique<KXInternalPlaylistStore>(dir_ + "/playlists.db")),
          manager_(KXLocalPlaylistsManager::create(*store_)) {
        std::filesystem::create_directories(music());
    }

    std::string music() const { return dir_ + "/music"; }
    const std::shared_ptr<KXLocalPlaylistsManager>& manager() const { return manager_; }

    // Scans look at the music folder from now on.
    void useMusicFolder() {
        KXLocalPlaylistsSettings settings;
        settings.musicFolders = {music()};
        settings.libraryXmlPaths = {dir_ + "/Library.xml"};
        manager_->setSettings(settings);
    }
    // A playlist NAME.m3u in the music folder listing COUNT files of its own.
    void addM3U(const std::string& name, int count) const {
        const std::string folder = music() + "/" + name;
        std::filesystem::create_directories(folder);
        std::string text = "#EXTM3U\n";
        for (int i = 0; i < count; ++i) {
            const std::string track = "t" + std::to_string(i) + ".mp3";
            testsupport::writeFile(folder + "/" + track, "not audio " + std::to_string(i));
            text += track + "\n";
        }
        testsupport::writeFile(folder + "/" + name + ".m3u", text);
    }
    // Whether a playlist is shown whose tracks are still loading.
    bool showsAPartialPlaylist() const {
        const auto& playlists = manager_->playlists();
        return std::any_of(playlists.begin(), playlists.end(),
                           [](const auto& entry) { return !entry.second->isInitialized(); });
    }
    bool settle() const {
        return runUntil([&] { return !manager_->isScanning(); });
    }

private:
    std::string dir_;
    std::unique_ptr<KXInternalPlaylistStore> store_;
    std::shared_ptr<KXLocalPlaylistsManager> manager_;
};

}  // namespace managerstest
