#include "desktop/Music/Sources/KXTrackGainFile.h"

#include <atomic>
#include <fstream>

#include "platform/base/AtomicFile.h"
#include "platform/base/Paths.h"
#include "platform/base/SystemLog.h"

namespace KXTrackGainFile {

namespace {

// The file's text, when it is there and not larger than the cache takes.
std::string readBounded(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::string text(Music::TrackGainCache::kMaxTextSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text.size() > Music::TrackGainCache::kMaxTextSize ? std::string() : text;
}

}  // namespace

std::string path() { return platform::Paths::userDataDir() + "/TrackGains.json"; }

std::shared_ptr<Music::TrackGainCache> open(const std::string& file) {
  auto writer = [file](const std::string& text) {
    static std::atomic<bool> logged{false};
    platform::AtomicFile::Options options;
    options.mode = 0600;
    options.folderMode = 0700;
    const auto written = platform::AtomicFile::write(file, text, options);
    if (!written && !logged.exchange(true))
      platform::systemLogf(platform::SystemLogPriority::Error, "[KXTrackGainFile] cannot keep the measured gains: %s",
                           written.error().message.c_str());
  };
  return std::make_shared<Music::TrackGainCache>(readBounded(file), writer);
}

std::shared_ptr<Music::TrackGainCache> sharedCache() {
  static const std::shared_ptr<Music::TrackGainCache> cache = open(path());
  return cache;
}

}  // namespace KXTrackGainFile
