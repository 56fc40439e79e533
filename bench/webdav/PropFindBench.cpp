// Parsing a PROPFIND answer of 10,000 entries: our parser (a plain answer,
// like this one, read in one pass where it stands; the entries with their
// paths, numbers and dates), and ours on the same answer outside the plain
// form (through the XML library's tree), side by side in one run with a bare
// parse of the same document by the XML library, which builds its tree and
// counts the responses but reads no value: the floor beneath ours. Five
// rounds of 10 parses a side, the sides taking turns, all on this thread;
// prints the median time of a parse with its least and most, the processor
// time (every thread) and the threads each side ran, the peak heap growth
// of a parse, and two ratios, the bare parse's over ours: of wall time (the
// throughput of ours as a share of the bare parse's; goal: 0.5 or more) and
// of processor time.
//
// Before any ratio the results are checked: each round's last parse of ours
// gives every entry made, each with its path, length, type and last
// modification date (a creation date present), and
// the bare parse counts every response. A wrong result prints no ratio and
// ends the run with status 1.
//
//   propfind_bench [--entries N]   (10000 unless given)

#include "desktop/Music/Sources/WebDAV/KXPropFindParser.h"

#include <malloc.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/support/CommandLine.h"
#include "bench/support/TimedSide.h"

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

constexpr int kParsesARound = 10;
constexpr int64_t kFirstLength = 3000000;
constexpr int64_t kDate = 1709632800;  // Tue, 05 Mar 2024 10:00:00 GMT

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
                std::to_string(kFirstLength + int64_t(i)) +
                "</D:getcontentlength><D:getlastmodified>Tue, 05 Mar 2024 10:00:00 GMT</D:getlastmodified>"
                "<D:resourcetype/><D:getcontenttype>audio/sbc</D:getcontenttype></D:prop>"
                "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>\n";
    }
    return body + "</D:multistatus>\n";
}

// The entries of ENTRIES that are those answer() made, in order. The
// creation date is only required to be there: its ISO 8601 text is read as
// no date.
size_t rightEntries(const std::vector<WebDav::PropertySet>& entries) {
    size_t right = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const WebDav::PropertySet::CommonPropertySet& c = entries[i].common;
        const bool folder = i == 0;
        const auto type = folder ? WebDav::ResourceType::COLLECTION : WebDav::ResourceType::OTHER;
        const std::string path = folder ? "/personal/music" : "/personal/music/Track " + std::to_string(i) + ".sbc";
        right += entries[i].path.toString() == path && c.resourceType && c.resourceType->value == type &&
                 c.lastModified && c.lastModified->value == kDate &&
                 (folder || (c.contentLength && c.contentLength->value == kFirstLength + int64_t(i) && c.creationDate &&
                             c.contentType && c.contentType->value == "audio/sbc"));
    }
    return right;
}

// One side: its rounds, its peak heap growth in a parse, the entries its
// last parse of each round gave right (every round's summed).
struct Parser {
    const char* name;
    benchsupport::TimedSide side;
    size_t peak = 0, right = 0;
};

// KXPropFindParser on BODY: the entries of its last parse made right.
size_t parseOurs(Parser& parser, const std::string& body) {
    std::vector<WebDav::PropertySet> last;
    parser.side.time([&] {
        for (int i = 0; i < kParsesARound; ++i) {
            PeakScope scope;
            KXPropFindParser parse("", reinterpret_cast<const uint8_t*>(body.data()), body.size());
            auto result = parse.parse();
            if (!result.isError() && result.value()) last = std::move(*result.value());
            parser.peak = std::max(parser.peak, scope.growth());
        }
    });
    return benchsupport::spoiled(rightEntries(last));
}

// The XML library alone on BODY: the responses of its last parse.
size_t parseBare(Parser& parser, const std::string& body) {
    size_t responses = 0;
    parser.side.time([&] {
        for (int i = 0; i < kParsesARound; ++i) {
            PeakScope scope;
            pugi::xml_document doc;
            responses = 0;
            if (doc.load_buffer(body.data(), body.size(), pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol))
                for (const pugi::xml_node response : doc.first_child().children("D:response")) {
                    (void)response;
                    ++responses;
                }
            parser.peak = std::max(parser.peak, scope.growth());
        }
    });
    return responses;
}

}  // namespace

void* operator new(size_t size) {
    if (void* p = countedMalloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }

int main() {
    const auto given = benchsupport::optionValue("--entries");
    const size_t entries = given ? std::max(2, std::atoi(given->c_str())) : 10000;
    // Freed memory stays with the process: otherwise whether the heap's top
    // is handed back to the system after an iteration depends on where the
    // last small block happens to lie, and the next iteration pays page
    // faults for all of its memory, which swamps both sides' parse times.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    pugi::set_memory_management_functions(countedMalloc, countedFree);
    const std::string body = answer(entries);
    // The same answer with a comment after its root, which is outside the
    // plain form: it goes through the XML library's tree.
    const std::string outside = body + "<!-- outside the plain form -->";
    Parser ours{"ours", {}, 0, 0}, libraryWay{"ours, outside the plain form", {}, 0, 0},
        bare{"bare parse by the XML library", {}, 0, 0};
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        ours.right += parseOurs(ours, body);
        libraryWay.right += parseOurs(libraryWay, outside);
        bare.right += parseBare(bare, body);
    }

    benchsupport::Verdict verdict;
    const size_t all = entries * benchsupport::kRounds;
    for (const Parser* parser : {&ours, &libraryWay, &bare})
        verdict.check(parser->right == all, std::string(parser->name) + ": " + std::to_string(parser->right) +
                                                " entries right of " + std::to_string(all));
    std::printf(
        "PROPFIND answer: %zu entries, %.1f MB; %d rounds of %d parses a side taking turns, medians "
        "(least-most) of a parse\n",
        entries, double(body.size()) / 1e6, benchsupport::kRounds, kParsesARound);
    for (const Parser* parser : {&ours, &libraryWay, &bare})
        std::printf("  %-31s %s, peak heap growth %.1f MB\n", parser->name,
                    parser->side.describe(kParsesARound * 1e-3, "ms", 2).c_str(), double(parser->peak) / 1e6);
    benchsupport::printRatio(verdict, "ours, the bare parse as reference (goal >= 0.5)", bare.side, ours.side);
    benchsupport::printRatio(verdict, "ours outside the plain form, the bare parse as reference", bare.side,
                             libraryWay.side);
    return verdict.exitStatus();
}
