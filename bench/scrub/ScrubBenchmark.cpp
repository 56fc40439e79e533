// Scrubbing of log text of 1 KB, 100 KB and 1 MB: our scrubbers (searchers
// built once, one pass per name) side by side with a reference that compiles
// its regular expressions on every call and applies them one after another,
// as log scrubbing was first written, and the same reference with its
// expressions compiled once and kept. Prints reference time / our time.

#include "common/ClientCommon/PasswordStripper.h"

#include <benchmark/benchmark.h>
#include <boost/xpressive/xpressive.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

namespace xp = boost::xpressive;

// ---- the reference: expressions compiled on every call ----

// When set, each expression is compiled on its first use and kept (the same
// expressions, to tell the cost of compiling from the cost of matching).
bool keepCompiled = false;

std::string replaceAll(const std::string& text, const char* pattern, const char* format) {
    if (keepCompiled) {
        static std::map<const char*, xp::sregex> compiled;
        auto it = compiled.find(pattern);
        if (it == compiled.end()) it = compiled.emplace(pattern, xp::sregex::compile(pattern)).first;
        return xp::regex_replace(text, it->second, std::string(format));
    }
    xp::sregex re = xp::sregex::compile(pattern);
    return xp::regex_replace(text, re, std::string(format));
}

std::string naivePasswordLines(const std::string& text) {
    return replaceAll(text, "\n(\t*)[^\n]*pass[^\n]*\n", "\n$1<!-- password omitted from log -->\n");
}

std::string naivePasswordURLParameters(const std::string& text) {
    return replaceAll(text,
                      R"re((^|\&)pass[a-zA-Z0-9\$\-\_\@\.\+\!\*\"\'\(\)\,\%]+\=[a-zA-Z0-9\$\-\_\@\.\+\!\*\"\'\(\)\,\%]+(\&|$))re",
                      "&<!-- password omitted from log -->&");
}

std::string naiveMusicDataLines(const std::string& text) {
    return replaceAll(text, "\n(\t*)[^\n]*\"psk\"[^\n]*(\t*)\\=(\t*)\"[a-zA-Z0-9]+\"(\t*)\n",
                      "\n$1<!-- psk omitted from log -->\n");
}

std::string naivePersonalDataLines(const std::string& text) {
    static const char* const patterns[] = {
        "\n(\t*)\\s*[^\n]*username[^\n]*\n",
        "\n\t*(\\s*)[^\n]*&lt;\\s*script\\s*(.*?)&gt;(.*?)&lt;\\s*/script\\s*&gt;[^\n]*\n",
        "\n\t*(\\s*)[^\n]*&lt;\\s*select\\s*(.*?)&gt;(.*?)&lt;\\s*/select\\s*&gt;[^\n]*\n",
        "\n(\t*)\\s*[^\n]*birthDayOfMonth[^\n]*\n",
        "\n(\t*)\\s*[^\n]*birthMonth[^\n]*\n",
        "\n(\t*)\\s*[^\n]*birthYear[^\n]*\n",
        "(\t*)\\s*[^\n]*fullName[^\n]*\n",
        "\n(\t*)\\s*[^\n]*gender[^\n]*\n",
        "\n(\t*)\\s*[^\n]*heightCm[^\n]*\n",
        "\n(\t*)\\s*[^\n]*heightFeet[^\n]*\n",
        "\n(\t*)\\s*[^\n]*heightInch[^\n]*\n",
        "\n(\t*)\\s*[^\n]*timezone[^\n]*\n",
        "\n(\t*)\\s*[^\n]*weightKg[^\n]*\n",
        "\n(\t*)\\s*[^\n]*weightLbs[^\n]*\n",
        "\n(\t*)\\s*[^\n]*weightStone[^\n]*\n",
        "\n(\t*)\\s*[^\n]*weightStoneLbs[^\n]*\n",
        "\n(\t*)\\s*[^\n]*greeting[^\n]*\n",
        "(\\s*)[^\n]*was\\s*found\\s*and\\s*syncing\\s*is\\s*in\\s*progress\\.",
    };
    std::string out = text;
    for (const char* pattern : patterns) out = replaceAll(out, pattern, "\n$1<!-- personal data omitted from log -->\n");
    return out;
}

// ---- log text ----

std::string logText(size_t size) {
    static const char* const lines[] = {
        "[KXDaemonStatusListener] status: dongle 1, trackers 2, background sync on\n",
        "[HTTP-Site] GET https://api.example.com/1/user/-/profile.json?locale=en_US&client=mac\n",
        "[HTTP-Site] Response: 200:\n{\n   \"fullName\" : \"Bob Builder\",\n   \"gender\" : \"MALE\",\n",
        "   \"timezone\" : \"Europe/Berlin\",\n   \"heightCm\" : 180\n}\n",
        "[HTTP-Site] POST https://api.example.com/oauth2/token: \n"
        "grant_type=refresh_token&refresh_token=8xLOxBtZp8a/b=&client_id=228\n",
        "[HTTP-Site] Response: 200:\n{\n   \"access_token\" : \"eyJhbGciOi.JIUzI1NiJ9\",\n   \"expires_in\" : 28800\n}\n",
        "[WebDav] PROPFIND /personal/Running Mix/playlist.json: 207 in 0.041 s\n",
        "[HTTP-Site] Response: 200:\n{\n\t\"psk\" = \"00112233445566778899aabbccddeeff\"\n}\n",
        "[KXWebWindow] navigate to https://www.example.com/login?password=hunter2&user=bob\n",
        "[Music] Tracker 8A1F was found and syncing is in progress.\n",
        "[KXAnalytics] event feature=music view=playlists element=toggle action=click\n",
    };
    std::string out;
    out.reserve(size + 200);
    for (size_t i = 0; out.size() < size; ++i) out += lines[i % (sizeof(lines) / sizeof(lines[0]))];
    out.resize(size);
    return out;
}

std::string allOurs(const std::string& text) {
    using namespace VelmoraClientCommon;
    return stripMusicDataLines(stripPersonalDataLines(stripPasswordURLParameters(stripPasswordLines(text))));
}

std::string allNaive(const std::string& text) {
    return naiveMusicDataLines(naivePersonalDataLines(naivePasswordURLParameters(naivePasswordLines(text))));
}

void BM_Scrub_CompiledOnce(benchmark::State& state) {
    const std::string text = logText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(allOurs(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Scrub_CompiledPerCall(benchmark::State& state) {
    keepCompiled = false;
    const std::string text = logText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(allNaive(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Scrub_RegexCompiledOnce(benchmark::State& state) {
    keepCompiled = true;
    const std::string text = logText(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(allNaive(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    keepCompiled = false;
}

BENCHMARK(BM_Scrub_CompiledOnce)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scrub_CompiledPerCall)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scrub_RegexCompiledOnce)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per size, to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            std::string name = run.benchmark_name();
            size_t slash = name.find('/');
            if (slash == std::string::npos || run.run_type != Run::RT_Iteration) continue;
            times_[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedRealTime();
        }
    }
    void printRatios() const {
        std::printf("\nbytes      reference/ours   reference with expressions kept/ours\n");
        for (const auto& [size, byName] : times_) {
            auto ours = byName.find("BM_Scrub_CompiledOnce");
            auto naive = byName.find("BM_Scrub_CompiledPerCall");
            auto kept = byName.find("BM_Scrub_RegexCompiledOnce");
            if (ours == byName.end() || naive == byName.end() || ours->second <= 0) continue;
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.1fx", naive->second / ours->second);
            std::printf("%-10s %-16s", size.c_str(), ratio);
            if (kept != byName.end()) std::printf(" %.1fx", kept->second / ours->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
