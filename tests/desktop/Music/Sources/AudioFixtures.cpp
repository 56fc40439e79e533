/*
 * Makes, decodes and measures audio files for tests by driving external command-line tools. One
 * function starts a child process and waits for it, and the others build argument lists for it,
 * then turn its exit status, captured output or written files into a result. The malformed wave
 * file is the exception: its bytes are put together in memory. Failures come back as plain values
 * (false, empty, 0 or -1), so callers have to check them. Transcoded streams are kept in an
 * unlocked static map.
 */
#include "tests/desktop/Music/Sources/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>

#include "platform/base/MainThreadChecker.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"

namespace audiotest {

int run(const std::vector<std::string>& args, std::string* output, const std::string& errorPath) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    platform::LaunchOptions options;
    options.arguments = args;
    options.searchPath = true;
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = output ? platform::ChildStream::pipe() : platform::ChildStream::null();
    options.standardError = errorPath.empty() ? platform::ChildStream::null() : platform::ChildStream::file(errorPath);
    auto process = platform::Process::start(options);
    if (!process) return -1;
    // Output is appended to what the caller's string already holds. It is read before the wait,
    // since a child that filled the pipe would block in its write while this side waited for its
    // exit.
    if (output) *output += process->readOutput().valueOr("");
    const auto status = process->wait();
    // A child ended by a signal gives -1, the same as one that never started.
    return status && !status->signaled ? status->code : -1;
}

bool makeTone(const std::string& path, double seconds, int rate, int channels, const std::string& codec,
              const std::vector<std::string>& extra) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    // A 440 Hz tone on the left and 660 Hz on the right (for stereo), at
    // different levels, so that channel order and gain are both visible.
    const std::string source = channels == 1
                                   ? "sine=frequency=440:sample_rate=" + std::to_string(rate)
                                   : "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*660*t):s=" + std::to_string(rate);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    // Further inputs (cover art) come before the output options.
    size_t at = 0;
    // With extra = {"-i", "cover.png", "-b:a", "128k"} the loop takes the first pair and stops
    // with at = 2, so the bit rate lands among the output options below. ffmpeg applies options to
    // the next file named, so every input must precede them.
    for (; at + 1 < extra.size() && extra[at] == "-i"; at += 2) args.insert(args.end(), {"-i", extra[at + 1]});
    // The generated source has no end of its own; -t is what bounds the file.
    args.insert(args.end(), {"-t", std::to_string(seconds), "-ac", std::to_string(channels)});
    if (!codec.empty()) args.insert(args.end(), {"-c:a", codec});
    args.insert(args.end(), extra.begin() + long(at), extra.end());
    args.push_back(path);
    return run(args) == 0;
}

std::vector<uint8_t> ffmpegPCM(const std::string& path, int channels) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    std::string out;
    // The exit status is dropped, so a failed decode shows up only as empty or short data. One
    // second of stereo is 44100 * 2 * 2 = 176400 bytes.
    run({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", std::to_string(channels), "-ar",
         "44100", "-"},
        &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

double ffmpegIntegratedLoudness(const std::string& path, bool dualMono) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    // The filter's summary goes to the log; "-v info" and a pipe keep it.
    const std::string folder = testsupport::makeTempDir("loudness");
    const std::string log = folder + "/log.txt";
    run({"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-i", path, "-af",
         dualMono ? "ebur128=dualmono=true" : "ebur128", "-f", "null", "-"},
        nullptr, log);
    const std::string text = testsupport::readFile(log);
    std::smatch m;
    static const std::regex integrated(R"(Integrated loudness:\s*\n\s*I:\s*(-?[0-9.]+) LUFS)");
    // 0 stands for "no summary found", which includes a run that failed.
    if (!std::regex_search(text, m, integrated)) return 0;
    return std::strtod(m[1].str().c_str(), nullptr);
}

std::vector<uint8_t> sbcDecode(const std::string& sbcPath, const std::string& folder) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    const std::string out = folder + "/decoded.raw";
    if (run({"sbcdec", "-f", out, sbcPath}) != 0) return {};
    // sbcdec writes a Sun audio file: ".snd", then the big-endian offset of the data.
    const std::string bytes = testsupport::readFile(out);
    // The 24 bytes are the smallest Sun audio header, and they cover the offset field read below.
    if (bytes.size() < 24 || bytes.compare(0, 4, ".snd") != 0) return {};
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // Bytes 00 00 00 18 give 24. Reading through unsigned bytes keeps values above 0x7F from being
    // sign-extended.
    const size_t offset = size_t(p[4]) << 24 | size_t(p[5]) << 16 | size_t(p[6]) << 8 | p[7];
    if (offset > bytes.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + long(offset), bytes.end());
}

std::string waveWithHugeListChunk() {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    auto le16 = [](std::string& s, uint16_t v) { s += char(v & 0xFF), s += char(v >> 8); };
    auto le32 = [&](std::string& s, uint32_t v) { le16(s, uint16_t(v & 0xFFFF)), le16(s, uint16_t(v >> 16)); };
    std::string w = "RIFF";
    // The RIFF size leaves out its own 8-byte header: 570 - 8 = 562. Change it together with the
    // resize below.
    le32(w, 562);
    w += "WAVEfmt ";
    le32(w, 16);
    le16(w, 1);  // PCM
    le16(w, 2);
    le32(w, 44100);
    le32(w, 44100 * 4);
    le16(w, 4);
    le16(w, 16);
    w += "LIST";
    le32(w, 0xF7000024u);
    w += "INFOINAM";
    le32(w, 0x70000000u);  // a title of 1.9 GB
    w += "A title";
    w.resize(570, 'x');
    return w;
}

bool makeRateChangingMP3(const std::string& path, double seconds, int firstRate, int secondRate) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    const std::string folder = testsupport::makeTempDir("ratechange");
    std::string list;
    for (const int rate : {firstRate, secondRate}) {
        const std::string part = folder + "/" + std::to_string(rate) + ".mp3";
        if (!makeTone(part, seconds, rate, 2, "libmp3lame")) return false;
        list += "file '" + part + "'\n";
    }
    testsupport::writeFile(folder + "/list.txt", list);
    // Copying the streams keeps each part's own sample rate; encoding again would bring both to
    // one rate.
    return run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i", folder + "/list.txt",
                "-c", "copy", path}) == 0;
}

std::string transcodedByTool(const std::string& path) {
    VELMORA_ASSERT_MAIN_THREAD("AudioFixtures");
    // Keyed by path alone: a file rewritten under the same path still gets the earlier stream. A
    // failed run is stored too, so only the first call for that path reports it.
    static std::map<std::string, std::string> made;
    if (!made.count(path)) {
        const std::string out = testsupport::makeTempDir("sbc") + "/out.sbc";
        EXPECT_EQ(run({testsupport::tool("track-transcode"), path, out}), 0) << path;
        made[path] = testsupport::readFile(out);
    }
    return made[path];
}

}  // namespace audiotest
