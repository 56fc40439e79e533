// Configuration reads and writes per second, each side by side with the plain
// file operation it is built on: a read against reading the file's bytes, a
// write against an atomic replacement of the same bytes (temporary file,
// fsync, rename). Runs in a temporary VELMORA_ROOT of its own.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "common/ServiceCommon/ConfigurationFile.h"
#include "platform/base/Paths.h"

using VelmoraServiceCommon::ConfigurationFile;

namespace {

std::string configPath() { return platform::Paths::configFilePath(); }

// A file of the size the programs keep: a few dozen options and trackers.
void prepareFile() {
    ConfigurationFile file(configPath());
    ConfigurationFile::StringMap trackers;
    for (int i = 0; i < 30; ++i) file.setString("option" + std::to_string(i), "value-" + std::to_string(i));
    for (int i = 0; i < 5; ++i) trackers["Tracker " + std::to_string(i)] = "ID" + std::to_string(i);
    file.setAllKnownTrackers(trackers);
    file.setInt("logLevel", 4);
}

std::string readBytes(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[16384];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

void BM_ConfigRead(benchmark::State& state) {
    ConfigurationFile file(configPath());
    for (auto _ : state) benchmark::DoNotOptimize(file.int32Value("logLevel"));
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(readBytes(configPath()));
    state.SetItemsProcessed(state.iterations());
}

void BM_ConfigWrite(benchmark::State& state) {
    ConfigurationFile file(configPath());
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(file.setInt("counter", ++i));
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainAtomicWrite(benchmark::State& state) {
    const std::string bytes = readBytes(configPath());
    const std::string target = configPath() + ".plain";
    const std::string tmp = target + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ok = fd >= 0 && ::fsync(fd) == 0 && ok;
        if (fd >= 0) ::close(fd);
        benchmark::DoNotOptimize(ok && ::rename(tmp.c_str(), target.c_str()) == 0);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ConfigRead);
BENCHMARK(BM_PlainRead);
BENCHMARK(BM_ConfigWrite)->UseRealTime();
BENCHMARK(BM_PlainAtomicWrite)->UseRealTime();

// Prints the usual table and keeps each benchmark's rate for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rates[run.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    char root[] = "/tmp/velmora-config-bench-XXXXXX";
    if (!::mkdtemp(root)) return 1;
    ::setenv("VELMORA_ROOT", root, 1);
    prepareFile();

    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& r = reporter.rates;
    std::printf("\nconfiguration reads per second:  %.0f (plain read of the file: %.0f, ratio %.3f)\n",
                r["BM_ConfigRead"], r["BM_PlainRead"],
                r["BM_PlainRead"] > 0 ? r["BM_ConfigRead"] / r["BM_PlainRead"] : 0.0);
    std::printf("configuration writes per second: %.0f (plain atomic replace: %.0f, ratio %.3f)\n", r["BM_ConfigWrite"],
                r["BM_PlainAtomicWrite"],
                r["BM_PlainAtomicWrite"] > 0 ? r["BM_ConfigWrite"] / r["BM_PlainAtomicWrite"] : 0.0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
