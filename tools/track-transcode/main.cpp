// track-transcode [--replaygain] INPUT OUTPUT
//
// Runs the local track reader on INPUT as the sync engine does for an
// upload (ReplayGain measured and applied with --replaygain) and writes the
// SBC stream the watch would receive to OUTPUT. Prints the announced size,
// the bytes written, the file hash, the metadata and the gain applied.
//
// A gain measured with --replaygain is kept for the next runs (the user's
// gain file); when it cannot be kept (a full disk) that is said on standard
// error, and the run goes on: the gain printed and applied is the one just
// measured, and the next run measures the track again.
//
// Exit status: 0 when the whole stream was written; 1 when the track cannot
// be sent (not found, not decodable, protected) or transcoding or writing
// fails (said why); 2 on a wrong command line. OUTPUT is written to a temporary file
// beside it, flushed to disk and renamed into place only when the stream is
// complete, so a failed or interrupted run leaves an existing OUTPUT as it
// was. An OUTPUT that is not a regular file (a device, a pipe) is written
// in place. An OUTPUT that is the INPUT itself is refused.

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ClientCommon/Music/MP3GainAnalizer.h"
#include "desktop/Music/Sources/KXLocalTrackMetadataProvider.h"
#include "desktop/Music/Sources/KXTrackGainFile.h"
#include "desktop/Music/Sources/KXTrackReaderProvider.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/Usage.h"

namespace {

constexpr const char* kUsage =
    "usage: track-transcode [--replaygain] INPUT OUTPUT\n"
    "  Turns a music file (MP3, AAC or ALAC in M4A/MP4, WAV) into the SBC stream the watch\n"
    "  receives (44.1 kHz, 16 blocks, joint stereo, SNR, 8 sub-bands, bit pool 52) and\n"
    "  writes it to OUTPUT, replacing it only when the whole stream was made.\n"
    "  --replaygain  measure the track's loudness first and scale it to the reference level\n"
    "                (the gain is kept for the next runs; a gain that cannot be kept is said)\n"
    "  -h, --help    show this help\n"
    "Exit status: 0 done, 1 a track that cannot be sent or transcoding or writing failed (said why),\n"
    "2 a wrong command line.\n";

const char* const kReaderErrors[] = {"usable", "no such file", "the file cannot be decoded", "protected content"};

// A signal that would end the run while the output is made through the
// writer is noted here and acted on between writes: the writer takes its
// temporary file away first, then the signal takes its default course. Any
// thread may take the signal: the note is a lock-free atomic.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int sig) { gSignal.store(sig); }

void endIfSignalled() {
    if (const int sig = gSignal.load()) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
}

// Says TEXT; the exit status of a failure.
int fail(const std::string& text) {
    std::fprintf(stderr, "track-transcode: %s\n", text.c_str());
    return tools::kExitFailure;
}

void printMetadata(const std::string& input) {
    const auto metadata = KXLocalTrackMetadataProvider::createPtr()->getMetadata(input);
    if (!metadata) {
        std::printf("metadata: none\n");
        return;
    }
    std::printf("title: %s\nartist: %s\nalbum: %s\nduration: %u s\n", metadata->title.c_str(), metadata->artist.c_str(),
                metadata->album.c_str(), metadata->duration);
}

}  // namespace

int main(int argc, char** argv) {
    // Read while this is the only thread: the umask is changed for a moment.
    const mode_t outputMode = tools::userFileMode();
    bool replayGain = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (tools::isHelpOption(arg)) return tools::printUsage(kUsage);
        if (arg == "--replaygain") {
            replayGain = true;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) files.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            return tools::usageError("track-transcode", "unknown option '" + arg + "'", kUsage);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) return tools::usageError("track-transcode", "INPUT and OUTPUT are needed", kUsage);
    const std::string input = files[0], output = files[1];

    auto provider = KXTrackReaderProvider::createPtr();
    provider->setUseReplayGain(replayGain);
    const auto reader = provider->updateReader(input);
    const int error = reader->getError();
    if (error != 0) {
        std::string why = kReaderErrors[error >= 0 && error <= 3 ? error : 2];
        if (const auto* local = dynamic_cast<const KXTrackReader*>(reader.get()); local && !local->lastError().empty())
            why += ": " + local->lastError();
        else if (error == Music::TrackReader::kNoReader)
            why += ": '" + input + "' is not a readable regular file";
        return fail("cannot send '" + input + "' (error " + std::to_string(error) + ", " + why + ")");
    }
    std::printf("file: %s\n", input.c_str());
    printMetadata(input);
    std::printf("hash: %s\nannounced size: %llu bytes\n", reader->getHash().c_str(),
                static_cast<unsigned long long>(reader->getExpectedSBCDataSize()));
    std::fflush(stdout);

    // The upload chain, in the engine's order.
    auto analysisStream = reader->createPCMStream();
    auto analyzer = reader->createReplayGainAnalizer();
    auto transcoder = reader->createSBCTranscoder();
    if (!analysisStream || !analyzer || !transcoder) return fail("cannot set up the audio chain");
    auto analysis = analyzer->analyze(analysisStream, nullptr);
    if (analysis.isError()) return fail("the ReplayGain analysis of '" + input + "' failed to read the track");
    auto converter = *analysis.value();
    if (!replayGain) {
        std::printf("replaygain: off\n");
    } else if (auto scaled = std::dynamic_pointer_cast<Music::MP3GainConverter>(converter)) {
        std::printf("replaygain: %+.2f dB (factor %.4f)\n", 20 * std::log10(scaled->factor()), scaled->factor());
    } else {
        std::printf("replaygain: none applied (no usable gain measured)\n");
    }
    if (const auto lost = KXTrackGainFile::firstWriteFailure())
        std::fprintf(stderr, "track-transcode: %s; the next run measures the track again\n", lost->message.c_str());
    converter->source = reader->createPCMStream();
    transcoder->source = converter;
    if (!transcoder->open()) return fail("cannot start transcoding '" + input + "'");

    int status = 0;
    uint64_t written = 0;
    {
        tools::Output target;
        const auto opened = tools::openOutput(input, output, outputMode, target, noteSignal);
        if (!opened) return fail(opened.error().message);

        std::vector<uint8_t> buffer(117 * 560);
        while (gSignal.load() == 0) {
            const int64_t n = transcoder->read(buffer.data(), buffer.size());
            if (n < 0) {
                status = fail("transcoding '" + input + "' failed after " + std::to_string(written) + " of " +
                              std::to_string(reader->getExpectedSBCDataSize()) +
                              " bytes (the file is damaged or changed since it was measured)");
                break;
            }
            if (n == 0) break;
            if (!platform::writeAll(target.fd(), buffer.data(), size_t(n))) {
                status = fail("writing '" + output + "' failed: " + std::strerror(errno));
                break;
            }
            written += uint64_t(n);
        }
        transcoder->close();
        if (gSignal.load() != 0) status = tools::kExitFailure;
        if (status == 0 && written != reader->getExpectedSBCDataSize())
            status = fail("the stream of '" + input + "' has " + std::to_string(written) + " bytes, not the " +
                          std::to_string(reader->getExpectedSBCDataSize()) + " announced");
        if (status == 0) {
            const auto finished = tools::finishOutput("track-transcode", output, target);
            if (!finished) status = fail(finished.error().message);
        }
    }  // an output not put in place takes its temporary file with it
    endIfSignalled();
    if (status == 0) std::printf("bytes written: %llu\n", static_cast<unsigned long long>(written));
    return status;
}
