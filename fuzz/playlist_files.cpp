// The watch's three playlist files: a playlist's own file, the master file
// and the all-tracks file, through their parsers. The first input byte
// chooses the file; the rest is its text. Properties: a playlist's tracks lie
// directly in its folder; a playlist or master written from what was read
// reads back and writes the same file again (same bytes, same identifier);
// the master names only playlist files in playlist folders.

#include "common/ClientCommon/Music/Engine/JSPF.h"
#include "common/ClientCommon/Music/Engine/Utils.h"
#include "desktop/KorvexMacToolkit/KXStringConversions.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Every file of the folder exists, with a size taken from its name.
class AnyFile final : public Music::JSPF::PersonalPlaylistParser::Delegate {
public:
    std::shared_ptr<const WebDav::ObjectInfo> getFileAtPath(const WebDav::Path& path) const override {
        auto info = std::make_shared<WebDav::ObjectInfo>();
        info->path = path;
        info->contentLength = static_cast<int64_t>(1000 + path.toString().size());
        return info;
    }
};

void checkPlaylist(const std::string& text) {
    const WebDav::Path file("/personal/Fuzz/playlist.jspf");
    const AnyFile files;
    Music::JSPF::PersonalPlaylistParser parser;
    const auto read = parser.parse(text, file, files);
    if (!read.playlist) return;
    for (const auto& track : read.playlist->getContent().getTracks())
        if (track && track->getState() == Music::RemoteTrack::PRESENT)
            fuzz::fuzzCheck(file.getParent().isDirectParentOf(track->getPath()), "a track outside its playlist folder");

    // Known and left to its own fix (issue 23, point 3): texts that are not
    // UTF-8 are written with U+FFFD in place of their bad bytes, so such a
    // file is not written alike twice. Such files are not checked.
    if (!isValidUTF8(text)) return;
    const auto written = Music::JSPF::PersonalPlaylistSerializer::serialize(read.playlist);
    if (!written) return;
    const auto again = parser.parse(std::string(written->data.begin(), written->data.end()), file, files);
    fuzz::fuzzCheck(again.playlist != nullptr, "a written playlist does not read back");
    fuzz::fuzzCheck(again.hash == written->hash, "a written playlist reads back with another identifier");
    const auto rewritten = Music::JSPF::PersonalPlaylistSerializer::serialize(again.playlist);
    fuzz::fuzzCheck(rewritten && rewritten->data == written->data, "a playlist read back writes other bytes");
}

void checkMaster(const std::string& file) {
    const WebDav::Path base = Music::Utils::Personal::getRootPath();
    const auto master = Music::JSPF::MasterPlaylistParser::parse(file, base);
    if (!master) return;
    for (const auto& item : master->items)
        fuzz::fuzzCheck(Music::Utils::Personal::isPlaylistFilePath(item.path), "the master names no playlist file");
    const auto written = Music::JSPF::MasterPlaylistSerializer::serialize(master, base);
    if (!written) return;
    // Known and left to its own fix (issue 23, point 3): a text that is not
    // UTF-8 is written with U+FFFD in place of its bad bytes, so a master that
    // holds one (a title, an identifier, a folder name) is not written alike
    // twice. Such masters are not checked.
    for (const auto& item : master->items)
        if (!isValidUTF8(item.name) || !isValidUTF8(item.hash) || !isValidUTF8(item.path.toString())) return;
    const std::string text(written->data.begin(), written->data.end());
    const auto again = Music::JSPF::MasterPlaylistParser::parse(text, base);
    fuzz::fuzzCheck(again != nullptr, "a written master does not read back");
    const auto rewritten = Music::JSPF::MasterPlaylistSerializer::serialize(again, base);
    fuzz::fuzzCheck(rewritten && rewritten->data == written->data, "a master read back writes other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const int which = input.byte() % 3;
    const std::string text = input.rest();
    if (which == 0) checkPlaylist(text);
    if (which == 1) checkMaster(text);
    if (which == 2) (void)Music::JSPF::AllTracksPlaylistParser::parseHash(text);
    Json::Value root;
    (void)Music::JSPF::parseJSON(text, root);
    return 0;
}
