/*
 * Builds test media in two ways: by running ffmpeg or convert through audiotest::run, where a
 * result of 0 counts as success, and by putting ID3v2 and MP4 bytes together in strings. For ID3,
 * a picture becomes a frame, the frame a tag, and the tag goes before the audio. For MP4, a cover
 * is wrapped from the inside out and spliced into the existing boxes, whose sizes then grow. What
 * lasts between calls is the files left in the caller's folder, which untaggedMP3 reads back.
 */
#include "tests/desktop/Music/Sources/Artwork/ArtworkFixtures.h"

#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace artworktest {

namespace {
// -y overwrites an output left by an earlier run; with -nostdin ffmpeg cannot ask, and would fail
// instead.
const std::vector<std::string> kQuiet = {"ffmpeg", "-nostdin", "-v", "error", "-y"};

std::vector<std::string> ffmpeg(std::initializer_list<std::string> args) {
    std::vector<std::string> all = kQuiet;
    all.insert(all.end(), args);
    return all;
}

std::string be32(uint32_t v) { return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)}; }

// Seven bits go in each byte, the top bit clear: 300 is 2 * 128 + 44, so 00 00 02 2C, where be32
// gives 00 00 01 2C. Bits from 2^28 up are lost.
std::string syncsafe(uint32_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
}  // namespace

bool makePicture(const std::string& path, int width, int height, const std::string& colour) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return audiotest::run(ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=" + size + ",format=rgb24",
                                  "-frames:v", "1", path})) == 0;
}

bool makeDistinctPictures(const std::string& folder, const std::string& name, int count, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return audiotest::run(ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:s=" + size, "-frames:v", std::to_string(count),
                                  "-start_number", "0", folder + "/" + name + "-%04d.jpg"})) == 0;
}

bool makeProgressiveJPEG(const std::string& path, const std::string& reference, int width, int height,
                         bool subsampled) {
    // The bands are drawn at an eighth of the size and scaled up: as smooth,
    // and far quicker to make.
    const std::string small = std::to_string(width / 8) + "x" + std::to_string(height / 8);
    // The gradient runs from a corner to the far side but only a third of the way down: for 7200 x
    // 5000, from 0,0 to 900,208 in a 900 x 625 picture. A flipped or turned decode would therefore
    // show.
    const std::string bands = "gradients=s=" + small + ":c0=red:c1=yellow:c2=blue:c3=white:nb_colors=4:type=linear" +
                              ":x0=0:y0=0:x1=" + std::to_string(width / 8) + ":y1=" + std::to_string(height / 24);
    // The reference keeps colour at full resolution, so the sampling factor given to convert below
    // decides alone whether the progressive file is subsampled.
    const std::string scale =
        "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=bilinear,format=yuvj444p";
    if (audiotest::run(ffmpeg({"-f", "lavfi", "-i", bands, "-vf", scale, "-frames:v", "1", "-q:v", "2", reference})) !=
        0)
        return false;
    return audiotest::run({"convert", reference, "-quality", "90", "-sampling-factor", subsampled ? "2x2" : "1x1",
                           "-interlace", "JPEG", path}) == 0;
}

std::vector<uint8_t> scaledRGBA(const std::string& path, int width, int height) {
    const std::string out = path + ".rgba";
    const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height) + ":flags=area";
    // Raw video has no header or row padding, so the result is width * height * 4 bytes: 27600 for
    // 100 x 69.
    if (audiotest::run(
            ffmpeg({"-i", path, "-vf", scale, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgba", out})) != 0)
        return {};
    const std::string bytes = testsupport::readFile(out);
    return {bytes.begin(), bytes.end()};
}

std::string withJPEGComment(const std::string& jpeg, const std::string& text) {
    // A segment's length counts its own two bytes but not the marker: "cover 7" gives 9. Two bytes
    // hold it, so the text may have at most 65533.
    const std::size_t length = text.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xFE" + char(length >> 8) + char(length & 0xFF) + text + jpeg.substr(2);
}

bool makeTrack(const std::string& path, const std::string& cover) {
    const bool m4a = path.size() > 4 && path.compare(path.size() - 4, 4, ".m4a") == 0;
    std::vector<std::string> extra;
    // Copying the stream keeps the cover's bytes; attached_pic marks it as a cover, not an
    // ordinary video stream.
    if (!cover.empty())
        extra = {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"};
    return audiotest::makeTone(path, 0.2, 22050, 1, m4a ? "aac" : "libmp3lame", extra);
}

bool makeTrackWithVideo(const std::string& path) {
    // Both sources are endless; -t ends the run.
    return audiotest::run(
               ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=22050", "-f", "lavfi", "-i", "color=c=blue:s=200x200",
                       "-t", "0.5", "-map", "0:a", "-map", "1:v", "-c:a", "aac", "-c:v", "mjpeg", path})) == 0;
}

std::string pictureFrame(const std::string& mime, const std::string& picture, int version) {
    std::string body;
    // Appended as a char, because a "\0" literal would add nothing.
    body += '\0';  // text encoding: Latin-1
    body += mime;
    body += '\0';
    body += '\x03';  // front cover
    body += '\0';    // empty description
    body += picture;
    const uint32_t size = uint32_t(body.size());
    // The size leaves out the ten-byte frame header. Version 4 writes it syncsafe and version 3 as
    // plain big-endian, which differ from 128 up.
    return "APIC" + (version == 4 ? syncsafe(size) : be32(size)) + std::string(2, '\0') + body;
}

std::string withTag(const std::string& audio, const std::string& frames, int version, bool unsynchronised) {
    std::string tag = frames;
    if (unsynchronised) {
        tag.clear();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            tag += frames[i];
            const bool last = i + 1 == frames.size();
            // FF D8 FF E0 becomes FF D8 FF 00 E0: D8 is below E0, so the first FF stays as it is.
            // Testing last first keeps the look-ahead inside the string.
            if (uint8_t(frames[i]) == 0xFF && (last || frames[i + 1] == '\0' || uint8_t(frames[i + 1]) >= 0xE0))
                tag += '\0';
        }
    }
    const char flags = unsynchronised ? char(0x80) : '\0';
    // The tag size is syncsafe in both versions and counts the inserted zeros, while the frame
    // sizes inside still state the lengths before them.
    return "ID3" + std::string{char(version), '\0', flags} + syncsafe(uint32_t(tag.size())) + tag + audio;
}

std::string withPictureTag(const std::string& audio, const std::string& mime, const std::string& picture, int version) {
    return withTag(audio, pictureFrame(mime, picture, version), version);
}

namespace {
std::string box(const std::string& type, const std::string& content) {
    return be32(uint32_t(8 + content.size())) + type + content;
}

uint32_t be32At(const std::string& bytes, std::size_t at) {
    // The casts to uint8_t stop a signed char such as 0xFF from spreading its sign over the higher
    // bytes.
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// The offset of the first box of TYPE between START and END; npos for none.
std::size_t findBox(const std::string& bytes, std::size_t start, std::size_t end, const std::string& type) {
    for (std::size_t at = start; at + 8 <= end;) {
        const uint32_t size = be32At(bytes, at);
        // A size below 8 could not cover its own header, and 0 would keep the loop in place for
        // ever.
        if (size < 8 || at + size > end) return std::string::npos;
        if (bytes.compare(at + 4, 4, type) == 0) return at;
        at += size;
    }
    return std::string::npos;
}

// What a tagger makes for the missing boxes of the road, innermost first.
std::string wrapped(const std::string& type, const std::string& content) {
    if (type != "meta") return box(type, content);
    const std::string handler = box("hdlr", std::string(8, '\0') + "mdirappl" + std::string(9, '\0'));
    return box("meta", std::string(4, '\0') + handler + content);
}
}  // namespace

std::string withMP4Cover(const std::string& file, uint32_t dataType, const std::string& picture) {
    const std::size_t moov = findBox(file, 0, file.size(), "moov");
    // With moov last, growing it moves no media data, so the chunk offsets stored inside it still
    // hold.
    if (moov == std::string::npos || moov + be32At(file, moov) != file.size()) return {};
    const std::vector<std::string> road = {"moov", "udta", "meta", "ilst"};
    std::vector<std::size_t> grown = {moov};
    std::size_t start = moov + 8, end = file.size();
    std::size_t depth = 1;
    for (; depth < road.size(); ++depth) {
        const std::size_t at = findBox(file, start, end, road[depth]);
        if (at == std::string::npos) break;
        grown.push_back(at);
        // The children of meta start after four bytes of version and flags, which wrapped() writes
        // too.
        start = at + 8 + (road[depth] == "meta" ? 4 : 0);
        end = at + be32At(file, at);
    }
    std::string insert = box("covr", box("data", be32(dataType) + be32(0) + picture));
    // Wraps from ilst outwards to the first missing box: if udta is there but meta is not, depth
    // is 2 and the cover gets ilst, then meta.
    for (std::size_t missing = road.size(); missing-- > depth;) insert = wrapped(road[missing], insert);
    std::string out = file;
    out.insert(end, insert);
    // Every grown box starts before the insertion point, so its offset is still right in the new
    // bytes.
    for (std::size_t at : grown) out.replace(at, 4, be32(be32At(out, at) + uint32_t(insert.size())));
    return out;
}

std::string untaggedMP3(const std::string& folder) {
    const std::string path = folder + "/untagged.mp3";
    std::string bytes = testsupport::readFile(path);
    if (!bytes.empty()) return bytes;
    // No ID3v2 tag is written, so withTag can put its own in front.
    audiotest::makeTone(path, 0.2, 22050, 1, "libmp3lame", {"-write_id3v2", "0", "-write_xing", "0"});
    return testsupport::readFile(path);
}

}  // namespace artworktest
