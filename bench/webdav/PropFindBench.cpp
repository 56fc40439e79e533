// Parsing a PROPFIND answer of 10,000 entries: our parser (a plain answer,
// like this one, read in one pass where it stands; the entries with their
// paths, numbers and dates) side by side
// with a bare parse of the same document by the XML library alone. Prints
// the throughput of ours as a fraction of the bare parse's (goal: 0.5 or
// more) and the peak heap memory of each.

#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

namespace {

// ---- heap accounting: every operator new and every allocation of the XML library ----

std::atomic<size_t> heapNow{0}, heapPeak{0};

void* countedMalloc(size_t size) {
    void* p = std::malloc(size);
    if (p) {
        const size_t now = heapNow += malloc_usable_size(p);
        size_t peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}

void countedFree(void* p) {
    if (!p) return;
    heapNow -= malloc_usable_size(p);
    std::free(p);
}

// Peak heap growth above what was in use when it started.
class PeakScope {
public:
    PeakScope() : base_(heapNow.load()) { heapPeak = base_; }
    size_t growth() const { return heapPeak.load() - base_; }

private:
    size_t base_;
};

std::string answer(size_t entries) {
    std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">\n";
    body +=
        "<D:response><D:href>/personal/music/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
        "</D:resourcetype><D:getlastmodified>Tue, 05 Mar 2024 10:00:00 GMT</D:getlastmodified></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    for (size_t i = 1; i < entries; ++i) {
        const std::string n = std::to_string(i);
        body += "<D:response><D:href>/personal/music/Track%20" + n +
                ".sbc</D:href><D:propstat><D:prop>"
                "<D:creationdate>2024-03-05T10:00:00Z</D:creationdate><D:getcontentlength>" +
                std::to_string(3000000 + i) +
                "</D:getcontentlength><D:getlastmodified>Tue, 05 Mar 2024 10:00:00 GMT</D:getlastmodified>"
                "<D:resourcetype/><D:getcontenttype>audio/sbc</D:getcontenttype></D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    }
    return body + "</D:multistatus>\n";
}

const std::string& document() {
    static const std::string body = answer(10000);
    return body;
}

std::map<std::string, double> seconds;
std::map<std::string, size_t> peaks;

// Our parse of BODY, its peak heap noted under NAME.
void parseOurs(benchmark::State& state, const std::string& body, const char* name) {
    for (auto _ : state) {
        PeakScope scope;
        KXPropFindParser parser("", reinterpret_cast<const uint8_t*>(body.data()), body.size());
        auto result = parser.parse();
        if (result.isError() || result.value()->size() != 10000) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(result);
        peaks[name] = std::max(peaks[name], scope.growth());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_PropFind_Ours(benchmark::State& state) { parseOurs(state, document(), "ours"); }

// The same answer with a comment after its root, which is outside the plain
// form: it goes through the XML library's tree.
void BM_PropFind_OursLibraryWay(benchmark::State& state) {
    static const std::string body = document() + "<!-- outside the plain form -->";
    parseOurs(state, body, "library way");
}

void BM_PropFind_BareXmlLibrary(benchmark::State& state) {
    const std::string& body = document();
    for (auto _ : state) {
        PeakScope scope;
        pugi::xml_document doc;
        const auto parsed =
            doc.load_buffer(body.data(), body.size(), pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol);
        if (!parsed) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc.first_child());
        peaks["bare"] = std::max(peaks["bare"], scope.growth());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_PropFind_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropFind_OursLibraryWay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropFind_BareXmlLibrary)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
};

}  // namespace

void* operator new(size_t size) {
    if (void* p = countedMalloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }

int main(int argc, char** argv) {
    // Freed memory stays with the process: otherwise whether the heap's top
    // is handed back to the system after an iteration depends on where the
    // last small block happens to lie, and the next iteration pays page
    // faults for all of its memory, which swamps both sides' parse times.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    pugi::set_memory_management_functions(countedMalloc, countedFree);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = seconds["BM_PropFind_Ours"], bare = seconds["BM_PropFind_BareXmlLibrary"];
    const double libraryWay = seconds["BM_PropFind_OursLibraryWay"];
    std::printf("\nPROPFIND answer: 10000 entries, %.1f MB\n", document().size() / 1e6);
    if (ours > 0 && bare > 0) std::printf("ours / bare XML parse, throughput: %.2f (goal >= 0.5)\n", bare / ours);
    if (libraryWay > 0 && bare > 0)
        std::printf("an answer outside the plain form (through the library's tree) / bare XML parse: %.2f\n",
                    bare / libraryWay);
    std::printf("peak heap: ours %.1f MB (outside the plain form %.1f MB), bare XML parse %.1f MB\n",
                peaks["ours"] / 1e6, peaks["library way"] / 1e6, peaks["bare"] / 1e6);
    benchmark::Shutdown();
    return 0;
}
