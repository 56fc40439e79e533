// Encoder throughput on 60 s of music-like stereo PCM at 44.1 kHz (16
// blocks, joint stereo, SNR, 8 sub-bands, bit pool 52): our encoder through
// its front end (on the best code path the processor has, and on the SSE2
// path every x86-64 processor has) next to libsbc's sbc_encode, with the
// ratio ours / libsbc (frames per second) printed at the end.

#include <benchmark/benchmark.h>
#include <sbc/sbc.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/CoreSBC/src/ia_sbc_enc.h"
#include "desktop/Music/Sources/KXCoreSBCEncoder.h"
#include "tests/common/CoreSBC/src/SbcTestSignals.h"

namespace {

const std::vector<uint8_t>& pcm() {
    static const std::vector<uint8_t> bytes = sbctest::toBytes(sbctest::musicLike(44100 * 60, 5));
    return bytes;
}

size_t frames() { return pcm().size() / 512; }

// state.range(0): the filter bank's code path (-1 the best the processor
// has, 1 SSE2 as on every x86-64 processor).
void BM_VelmoraEncoder(benchmark::State& state) {
    ia_sbc_enc_select_vector_path(int(state.range(0)));
    std::vector<uint8_t> out;
    out.reserve(frames() * 117);
    for (auto _ : state) {
        KXCoreSBCEncoder encoder;
        encoder.startWithConfig(Music::SBC::Config());
        out.clear();
        size_t processed = 0;
        encoder.encode(pcm().data(), pcm().size(), processed, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames()));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * frames()), benchmark::Counter::kIsRate);
    ia_sbc_enc_select_vector_path(-1);
}

void BM_LibsbcEncoder(benchmark::State& state) {
    std::vector<uint8_t> out(frames() * 117 + 1024);
    for (auto _ : state) {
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
        while (pcm().size() - in >= 512) {
            ssize_t written = 0;
            const ssize_t used = sbc_encode(&sbc, pcm().data() + in, 512, out.data() + at, 1024, &written);
            if (used <= 0) break;
            in += size_t(used);
            at += size_t(written);
        }
        sbc_finish(&sbc);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames()));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations() * frames()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_VelmoraEncoder)->Arg(-1)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LibsbcEncoder)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's real and CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration) continue;
            real[r.benchmark_name()] = r.GetAdjustedRealTime();
            cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> real, cpu;
};

// libsbc's time over ours (above 1: ours is faster), or 0 when missing.
double ratio(const std::map<std::string, double>& times, const char* ourName) {
    const auto ours = times.find(ourName);
    const auto theirs = times.find("BM_LibsbcEncoder/min_time:1.000");
    if (ours == times.end() || theirs == times.end() || ours->second <= 0) return 0;
    return theirs->second / ours->second;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pcm();  // built before timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* best = "BM_VelmoraEncoder/-1/min_time:1.000";
    const char* sse2 = "BM_VelmoraEncoder/1/min_time:1.000";
    if (ratio(reporter.real, best) > 0) {
        std::printf("frames per run: %zu\n", frames());
        std::printf("throughput ratio ours/libsbc: %.3f (CPU time), %.3f (real time)\n", ratio(reporter.cpu, best),
                    ratio(reporter.real, best));
    }
    if (ratio(reporter.real, sse2) > 0)
        std::printf("throughput ratio ours/libsbc, SSE2 path only: %.3f (CPU time)\n", ratio(reporter.cpu, sse2));
    benchmark::Shutdown();
    return 0;
}
