#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <strings.h>

#include "common/ClientCommon/Util/UTF8.h"
#include "desktop/Music/Sources/KXMediaFile.h"

namespace {

// The tag's text as UTF-8, at most `limit` bytes, never ending inside a
// character. FFmpeg hands over the tags whose format names their encoding
// (ID3v2, MP4 text atoms) as UTF-8 already; the others (RIFF INFO chunks,
// MP4 tags written in Latin-1) are passed on as the file holds them: text
// that is not valid UTF-8 is read as Latin-1.
std::string cutText(const char* text, size_t limit) {
    std::string s = KX::utf8OrLatin1(text ? text : "");
    if (s.size() <= limit) return s;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

void takeTags(const AVDictionary* tags, Music::TrackMetadata& metadata) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(tags, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        std::string* field = nullptr;
        if (strcasecmp(entry->key, "title") == 0)
            field = &metadata.title;
        else if (strcasecmp(entry->key, "artist") == 0)
            field = &metadata.artist;
        else if (strcasecmp(entry->key, "album") == 0)
            field = &metadata.album;
        if (field) *field = cutText(entry->value, KXLocalTrackMetadataProvider::kMaxTextBytes);
    }
}

}  // namespace

std::shared_ptr<KXLocalTrackMetadataProvider> KXLocalTrackMetadataProvider::createPtr() {
    return std::make_shared<KXLocalTrackMetadataProvider>();
}

uint32_t KXLocalTrackMetadataProvider::durationSeconds(int64_t microseconds) {
    if (microseconds == AV_NOPTS_VALUE || microseconds <= 0) return 0;
    const int64_t seconds = microseconds / AV_TIME_BASE;
    return seconds > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(seconds);
}

Music::TrackMetadata KXLocalTrackMetadataProvider::metadataOf(const KXMediaFile& file) {
    Music::TrackMetadata metadata;
    if (const AVStream* audio = file.audioStream()) takeTags(audio->metadata, metadata);
    takeTags(file.context()->metadata, metadata);
    metadata.duration = durationSeconds(file.context()->duration);
    return metadata;
}

std::optional<Music::TrackMetadata> KXLocalTrackMetadataProvider::doGetMetadata(const std::string& path) {
    const auto opened = KXMediaFile::open(path);
    if (!opened) return std::nullopt;
    return metadataOf(**opened);
}
