/*
 * Builds pictures and audio files for artwork tests. ffmpeg draws and encodes them from synthetic
 * sources, run through the audiotest helpers, while the ID3 picture tag is put together byte by
 * byte. The bool results tell whether the tool run succeeded.
 */
#include "tests/desktop/Music/Artwork/ArtworkFixtures.h"

#include "tests/desktop/Music/AudioFixtures.h"
#include "tests/support/TestEnvironment.h"

namespace artworktest {

namespace {
// With -nostdin and -y, ffmpeg neither waits for input nor asks before it overwrites.
const std::vector<std::string> kQuiet = {"ffmpeg", "-nostdin", "-v", "error", "-y"};

std::vector<std::string> ffmpeg(std::initializer_list<std::string> args) {
    std::vector<std::string> all = kQuiet;
    all.insert(all.end(), args);
    return all;
}

std::string be32(uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
}

// Seven bits go into each byte, leaving the top bit clear: 300 becomes 00 00 02 2C. Values must
// fit in 28 bits.
std::string syncsafe(uint32_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}
}  // namespace

// The colour goes straight into the filter text, so a colon or comma in it would be read as filter
// syntax.
bool makePicture(const std::string& path, int width, int height, const std::string& colour) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return audiotest::run(ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":s=" + size + ",format=rgb24", "-frames:v", "1", path})) == 0;
}

// The testsrc pattern moves from frame to frame; a count of 3 gives name-0000.jpg to
// name-0002.jpg.
bool makeDistinctPictures(const std::string& folder, const std::string& name, int count, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    return audiotest::run(ffmpeg({"-f", "lavfi", "-i", "testsrc=rate=25:s=" + size, "-frames:v",
                                  std::to_string(count), "-start_number", "0", folder + "/" + name + "-%04d.jpg"})) == 0;
}

bool makeTrack(const std::string& path, const std::string& cover) {
    // The size check keeps path.size() - 4 from wrapping around on short paths.
    const bool m4a = path.size() > 4 && path.compare(path.size() - 4, 4, ".m4a") == 0;
    std::vector<std::string> extra;
    if (!cover.empty())
        extra = {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy", "-disposition:v", "attached_pic"};
    return audiotest::makeTone(path, 0.2, 22050, 1, m4a ? "aac" : "libmp3lame", extra);
}

// Both sources are endless, so -t sets the length. Unlike makeTrack's cover, the video is not
// marked attached_pic.
bool makeTrackWithVideo(const std::string& path) {
    return audiotest::run(ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=22050", "-f", "lavfi", "-i",
                                  "color=c=blue:s=200x200", "-t", "0.5", "-map", "0:a", "-map", "1:v", "-c:a", "aac",
                                  "-c:v", "mjpeg", path})) == 0;
}

// In ID3v2.3 the frame size is plain big-endian but the tag size is syncsafe, and neither counts
// its own ten-byte header. A 1000-byte picture of type image/png gives a body of 1013 and a frame
// of 1023 bytes.
std::string withPictureTag(const std::string& audio, const std::string& mime, const std::string& picture) {
    std::string body;
    body += '\0';  // text encoding: Latin-1
    body += mime;
    body += '\0';
    body += '\x03';  // front cover
    body += '\0';    // empty description
    body += picture;
    const std::string frame = "APIC" + be32(uint32_t(body.size())) + std::string(2, '\0') + body;
    return "ID3" + std::string{'\x03', '\0', '\0'} + syncsafe(uint32_t(frame.size())) + frame + audio;
}

// The file in the folder serves later calls as a cache. It is written without an ID3v2 tag, so
// withPictureTag can put its own in front.
std::string untaggedMP3(const std::string& folder) {
    const std::string path = folder + "/untagged.mp3";
    std::string bytes = testsupport::readFile(path);
    if (!bytes.empty()) return bytes;
    audiotest::makeTone(path, 0.2, 22050, 1, "libmp3lame", {"-write_id3v2", "0", "-write_xing", "0"});
    return testsupport::readFile(path);
}

}  // namespace artworktest
