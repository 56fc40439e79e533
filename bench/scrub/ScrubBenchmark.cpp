// Scrubbing of log text of 1 KB, 100 KB and 1 MB: our scrubbers (searchers
// built once, one pass per name) side by side with a reference that compiles
// its regular expressions on every call and applies them one after another,
// as log scrubbing was first written, and the same reference with its
// expressions compiled once and kept. The same on the HTTP traffic the
// clients log (headers, JSON, property lists, form parts) and, ours only, on
// one 1 MB line built to make a scrubber read the same text again and again.
// Prints reference time / our time, and each run's peak heap use.

#include "common/ClientCommon/PasswordStripper.h"

#include <benchmark/benchmark.h>
#include <boost/xpressive/xpressive.hpp>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

// ---- heap use: every allocation of the program is counted ----

namespace {
std::atomic<size_t> heapNow{0};
std::atomic<size_t> heapPeak{0};

void* allocate(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const size_t now = heapNow += malloc_usable_size(p);
    size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void release(void* p) {
    if (p == nullptr) return;
    heapNow -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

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
    return replaceAll(
        text,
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
    for (const char* pattern : patterns)
        out = replaceAll(out, pattern, "\n$1<!-- personal data omitted from log -->\n");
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

// What the HTTP, web API and WebDAV clients log of their requests and answers.
std::string httpTraffic(size_t size) {
    static const char* const lines[] = {
        "[CONN] > GET /1/user/-/profile.json HTTP/1.1\r\n> Host: api.example.com\r\n"
        "> Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIyMjhCNDQifQ.x1Y2z3w4\r\n> Accept: */*\r\n",
        "[CONN] < HTTP/1.1 200 OK\r\n< Content-Type: application/json; charset=utf-8\r\n"
        "< Set-Cookie: SID=31d4d96e407aad42; Path=/; Secure; HttpOnly\r\n",
        "[HTTP-Site] POST https://api.example.com/oauth2/token: \n"
        "grant_type=password&username=bob&password=correct horse battery staple&client_id=228\n",
        "[HTTP-Site] Response: 200:\n{\n   \"access_token\" : \"eyJhbGciOi.JIUzI1NiJ9\",\n"
        "   \"token_type\" : \"bearer\",\n   \"expires_in\" : 28800\n}\n",
        "[KXWebWindow] navigate to https://id.example.com/authorize?client_id=228&redirect_uri=https%3A%2F%2Fapp"
        ".example.com%2Fcb%3Faccess_token%3DeyJhbGciOi%26state%3Dxyz&scope=profile\n",
        "[WebDav] PROPFIND /personal/Running Mix/playlist.json: 207 in 0.041 s\n",
        "[Store] <dict>\n\t<key>music.refresh_token</key>\n\t<string>r3fr3shT0k3n</string>\n"
        "\t<key>locale</key>\n\t<string>en_US</string>\n</dict>\n",
        "[HTTP] body:\r\n--Xb0undary\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nhunter2\r\n"
        "--Xb0undary--\r\n",
        "[HTTP-Site] headers: {\"X-Api-Key\":\"AKIA1234567890\",\"User-Agent\":\"VelmoraClient/2.1\"}\n",
        "[KXAnalytics] event feature=music view=playlists element=toggle action=click\n",
    };
    std::string out;
    out.reserve(size + 400);
    for (size_t i = 0; out.size() < size; ++i) out += lines[i % (sizeof(lines) / sizeof(lines[0]))];
    out.resize(size);
    return out;
}

// One line of SIZE bytes whose values are left open, each holding the start
// of the next.
std::string adversarialLine(size_t size) {
    static const char* const units[] = {"password:\"x password:\\\"y ",
                                        "password=a b ",
                                        "<password>",
                                        "x%3Fpassword%3Da",
                                        "name=\"password\" value=\"v\" ",
                                        "--token ",
                                        "-----BEGIN PRIVATE KEY-----",
                                        "Cookie: a "};
    std::string out;
    out.reserve(size + 64);
    for (size_t i = 0; out.size() < size; ++i) out += units[(i / 64) % (sizeof(units) / sizeof(units[0]))];
    out.resize(size);
    return out;
}

std::string allOurs(const std::string& text) {
    using namespace VelmoraClientCommon;
    return stripMusicDataLines(stripPersonalDataLines(stripPasswordURLParameters(stripPasswordLines(text))));
}

// Each of ours on the whole text (in a chain, the first would leave the
// others a one-line text nothing but a marker).
std::string eachOurs(const std::string& text) {
    using namespace VelmoraClientCommon;
    std::string out = stripPasswordLines(text);
    out += stripPasswordURLParameters(text);
    out += stripPersonalDataLines(text);
    out += stripMusicDataLines(text);
    return out;
}

std::string allNaive(const std::string& text) {
    return naiveMusicDataLines(naivePersonalDataLines(naivePasswordURLParameters(naivePasswordLines(text))));
}

using Scrubber = std::string (*)(const std::string&);

// Runs SCRUB over TEXT; reports bytes per second and the heap the runs took
// on top of the text itself.
void run(benchmark::State& state, const std::string& text, Scrubber scrub) {
    const size_t before = heapNow.load();
    heapPeak = before;
    for (auto _ : state) benchmark::DoNotOptimize(scrub(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["peak_heap"] = benchmark::Counter(static_cast<double>(heapPeak.load() - before),
                                                     benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

std::string allNaiveKept(const std::string& text) {
    keepCompiled = true;
    std::string out = allNaive(text);
    keepCompiled = false;
    return out;
}

void BM_Scrub_CompiledOnce(benchmark::State& state) {
    run(state, logText(static_cast<size_t>(state.range(0))), allOurs);
}

void BM_Scrub_CompiledPerCall(benchmark::State& state) {
    run(state, logText(static_cast<size_t>(state.range(0))), allNaive);
}

void BM_Scrub_RegexCompiledOnce(benchmark::State& state) {
    run(state, logText(static_cast<size_t>(state.range(0))), allNaiveKept);
}

void BM_Traffic_CompiledOnce(benchmark::State& state) {
    run(state, httpTraffic(static_cast<size_t>(state.range(0))), allOurs);
}

void BM_Traffic_CompiledPerCall(benchmark::State& state) {
    run(state, httpTraffic(static_cast<size_t>(state.range(0))), allNaive);
}

void BM_Adversarial_CompiledOnce(benchmark::State& state) {
    run(state, adversarialLine(static_cast<size_t>(state.range(0))), eachOurs);
}

BENCHMARK(BM_Scrub_CompiledOnce)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scrub_CompiledPerCall)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scrub_RegexCompiledOnce)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Traffic_CompiledOnce)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Traffic_CompiledPerCall)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Adversarial_CompiledOnce)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per text and size, to print the ratios after the
// table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const size_t slash = name.find('/');
            const size_t family = name.find('_', 3);
            if (slash == std::string::npos || family == std::string::npos || run.run_type != Run::RT_Iteration)
                continue;
            const std::string text = name.substr(3, family - 3) + " " + name.substr(slash + 1);
            times_[text][name.substr(family + 1, slash - family - 1)] = run.GetAdjustedRealTime();
        }
    }
    void printRatios() const {
        std::printf("\ntext bytes          reference/ours   reference with expressions kept/ours\n");
        for (const auto& [text, byName] : times_) {
            auto ours = byName.find("CompiledOnce");
            auto naive = byName.find("CompiledPerCall");
            auto kept = byName.find("RegexCompiledOnce");
            if (ours == byName.end() || naive == byName.end() || ours->second <= 0) continue;
            char ratio[32];
            std::snprintf(ratio, sizeof ratio, "%.1fx", naive->second / ours->second);
            std::printf("%-19s %-16s", text.c_str(), ratio);
            if (kept != byName.end()) std::printf(" %.1fx", kept->second / ours->second);
            std::printf("\n");
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("\npeak resident memory of the whole run: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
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
