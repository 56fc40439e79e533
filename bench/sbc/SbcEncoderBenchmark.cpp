// Encoder throughput on 60 s of music-like stereo PCM at 44.1 kHz (16
// blocks, joint stereo, SNR, 8 sub-bands, bit pool 52): our encoder through
// its front end (on the best code path the processor has, and on the SSE2
// path every x86-64 processor has) next to libsbc's sbc_encode, in one run,
// the three taking turns for 5 rounds. Ours cuts a long buffer into parts
// encoded on up to 4 threads; libsbc runs on the calling thread. Printed:
// median wall and processor time (every thread of the process) with their
// least and most, the threads each side ran, the peak whole memory of the
// process during each side, and two ratios, libsbc's over ours: of wall time
// (ours in parallel) and of processor time (the work on one core).
//
// Before any ratio the result is checked: our stream, decoded back through
// libsbc, has every frame, passes its CRC checks and comes within 1 dB of the
// signal-to-noise ratio of libsbc's own stream; a wrong stream prints no
// ratio and ends the run with status 1.
//
//   sbc_encoder_benchmark [--seconds N]   (60 unless given)

#include <sbc/sbc.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
#include "common/CoreSBC/src/ia_sbc_enc.h"
#include "desktop/Music/Sources/KXCoreSBCEncoder.h"
#include "tests/common/CoreSBC/src/SbcTestSignals.h"

namespace {

struct Side {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> encode;
    std::vector<double> wall, cpu, peakKiB;
    long threads = 0;
    std::vector<uint8_t> out;
};

// Ours on the filter bank's code path PATH (-1 the best the processor has, 1 SSE2).
void oursOn(int path, const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out) {
    ia_sbc_enc_select_vector_path(path);
    KXCoreSBCEncoder encoder;
    encoder.startWithConfig(Music::SBC::Config());
    out.clear();
    size_t processed = 0;
    encoder.encode(pcm.data(), pcm.size(), processed, out);
    ia_sbc_enc_select_vector_path(-1);
}

void libsbc(const std::vector<uint8_t>& pcm, std::vector<uint8_t>& out) {
    out.assign(pcm.size() / 512 * 117 + 1024, 0);
    sbc_t sbc;
    sbc_init(&sbc, 0);
    sbc.frequency = SBC_FREQ_44100;
    sbc.blocks = SBC_BLK_16;
    sbc.subbands = SBC_SB_8;
    sbc.mode = SBC_MODE_JOINT_STEREO;
    sbc.allocation = SBC_AM_SNR;
    sbc.bitpool = 52;
    sbc.endian = SBC_LE;
    size_t in = 0, at = 0;
    while (pcm.size() - in >= 512) {
        ssize_t written = 0;
        const ssize_t used = sbc_encode(&sbc, pcm.data() + in, 512, out.data() + at, 1024, &written);
        if (used <= 0) break;
        in += size_t(used);
        at += size_t(written);
    }
    sbc_finish(&sbc);
    out.resize(at);
}

void timeOnce(Side& side) {
    benchsupport::MemoryWatch memory(::getpid());
    const benchsupport::ThreadsAtWork threads;
    const double cpu = benchsupport::processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    side.encode(side.out);
    side.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    side.cpu.push_back(benchsupport::processorSeconds() - cpu);
    // The watch's own thread ran meanwhile too.
    side.threads = std::max(side.threads, threads.count() - 1);
    side.peakKiB.push_back(double(memory.peakKiB(benchsupport::wholeKiB(::getpid()))));
}

// The SNR in dB of STREAM decoded through libsbc against the input, or -inf
// when the stream is not FRAMES whole frames that pass the CRC checks.
double decodedSnr(const sbctest::Pcm& input, const std::vector<uint8_t>& stream, size_t frames) {
    const sbctest::Decoded decoded = sbctest::referenceDecode(stream);
    if (!decoded.ok || decoded.frames != frames) return -1.0 / 0.0;
    return sbctest::snrDb(input, decoded.pcm);
}

}  // namespace

int main() {
    const auto seconds = benchsupport::optionValue("--seconds");
    const size_t length = seconds ? std::max(1, std::atoi(seconds->c_str())) : 60;
    const sbctest::Pcm input = sbctest::musicLike(44100 * length, 5);
    const std::vector<uint8_t> pcm = sbctest::toBytes(input);
    const size_t frames = pcm.size() / 512;
    Side sides[] = {
        {"ours, best code path", [&](std::vector<uint8_t>& out) { oursOn(-1, pcm, out); }, {}, {}, {}, 0, {}},
        {"ours, SSE2 path", [&](std::vector<uint8_t>& out) { oursOn(1, pcm, out); }, {}, {}, {}, 0, {}},
        {"libsbc", [&](std::vector<uint8_t>& out) { libsbc(pcm, out); }, {}, {}, {}, 0, {}},
    };
    for (int round = 0; round < benchsupport::kRounds; ++round)
        for (Side& side : sides) timeOnce(side);

    benchsupport::Verdict verdict;
    const Side& reference = sides[2];
    const double referenceSnr = decodedSnr(input, reference.out, frames);
    verdict.check(referenceSnr > 0, "libsbc's own stream decodes");
    for (int i = 0; i < 2; ++i) {
        Side& side = sides[i];
        benchsupport::spoil(side.out);
        const double snr = decodedSnr(input, side.out, frames);
        verdict.check(snr >= referenceSnr - 1, std::string(side.name) + ": decoded SNR " + std::to_string(snr) +
                                                   " dB against libsbc's " + std::to_string(referenceSnr) + " dB");
    }

    std::printf("%zu s of PCM, %zu frames; %d rounds taking turns, medians (least-most)\n", length, frames,
                benchsupport::kRounds);
    for (const Side& side : sides)
        std::printf("  %-22s wall %s, processor %s, %ld threads, peak whole %s\n", side.name,
                    benchsupport::describe(benchsupport::spreadOf(side.wall)).c_str(),
                    benchsupport::describe(benchsupport::spreadOf(side.cpu)).c_str(), side.threads,
                    benchsupport::describe(benchsupport::spreadOf(side.peakKiB), "KiB", 0).c_str());
    const double referenceWall = benchsupport::median(reference.wall),
                 referenceCpu = benchsupport::median(reference.cpu);
    for (int i = 0; i < 2; ++i)
        verdict.ratio("  throughput ratio libsbc/%s: %.3f in parallel (wall), %.3f on one core (processor time)\n",
                      sides[i].name, benchsupport::ratioOf(referenceWall, benchsupport::median(sides[i].wall)),
                      benchsupport::ratioOf(referenceCpu, benchsupport::median(sides[i].cpu)));
    return verdict.exitStatus();
}
