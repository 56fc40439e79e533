// Scrubbing of log text of 1 KB, 100 KB and 1 MB: our scrubbers (searchers
// built once, one pass per name) side by side in one run with a reference
// that compiles its regular expressions on every call and applies them one
// after another, as log scrubbing was first written, and the same reference
// with its expressions compiled once and kept. Both sides chain the same
// four scrubbers in the same order over the same text. The same on the HTTP
// traffic the clients log (headers, JSON, property lists, form parts) and,
// ours only, on a line of 1 MB and 4 MB built to make a scrubber read the
// same text again and again (each of ours on the whole line). Five rounds,
// the sides taking turns, each round scrubbing about 1 MB of text a side,
// all on this thread; prints the median time of one scrubbing with its
// least and most, the processor time (every thread) and the threads each
// side ran, the heap a run took on top of the text, and for each reference
// two ratios, its time over ours: of wall time and of processor time.
//
// Before any ratio the results are checked: on the log text and the
// traffic our chain leaves none of the secrets the text holds (but the
// body of a form part named "password": the password lines' scrubber, first
// in the chain as in the reference, has replaced the line that names it by
// then) and keeps every harmless line (ours hides more than the reference, so the texts
// differ); the reference gives the same text with its expressions kept as
// compiled per call; on the adversarial line the personal-data scrubber
// gives the line back unchanged and the others hide its values. A wrong
// result prints no ratio and ends the run with status 1.
//
//   scrub_bench [--largest BYTES]   (texts over BYTES left out; all unless given)

#include "common/ClientCommon/PasswordStripper.h"

#include <boost/xpressive/xpressive.hpp>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/support/CommandLine.h"
#include "bench/support/TimedSide.h"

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

std::string allNaiveKept(const std::string& text) {
    keepCompiled = true;
    std::string out = allNaive(text);
    keepCompiled = false;
    return out;
}

using Scrubber = std::string (*)(const std::string&);

// One scrubber's rounds on a case: times, the heap a run took on top of the
// text, and what its last run answered.
struct Side {
    const char* name;
    Scrubber scrub;
    benchsupport::TimedSide rounds;
    size_t peakHeap = 0;
    std::string out;

    void run(const std::string& text, int repeats) {
        const size_t before = heapNow.load();
        heapPeak = before;
        rounds.time([&] {
            for (int i = 0; i < repeats; ++i) out = scrub(text);
        });
        peakHeap = std::max(peakHeap, heapPeak.load() - before);
    }
};

// A text of one kind and size: ours and the references on it, run REPEATS
// times a round.
struct Case {
    std::string name;
    std::string text;
    int repeats;
    std::vector<Side> sides;  // ours first
};

// What must and must not be left of CASE's text after our scrubbing: the
// secrets in it gone, each harmless line kept as often as the text has it.
struct Expectation {
    std::vector<std::string> secrets, kept;
};

size_t occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

void checkLeft(benchsupport::Verdict& verdict, const Case& c, const std::string& ours, const Expectation& expected) {
    for (const std::string& secret : expected.secrets)
        verdict.check(c.text.find(secret) != std::string::npos && ours.find(secret) == std::string::npos,
                      c.name + ": ours leaves no \"" + secret + "\"");
    for (const std::string& line : expected.kept)
        verdict.check(occurrences(ours, line) == occurrences(c.text, line) && occurrences(ours, line) > 0,
                      c.name + ": ours keeps each of the " + std::to_string(occurrences(c.text, line)) + " lines \"" +
                          line.substr(0, line.find('\n')) + "\"");
}

// Each of ours on the line built against them: the personal-data scrubber
// finds nothing and gives the line back byte for byte; the others hide the
// values (the password lines' scrubber the whole line).
void checkAdversarial(benchsupport::Verdict& verdict, const Case& c, const std::string& ours) {
    const size_t unchanged = ours.find(c.text);
    const std::string rest =
        unchanged == std::string::npos ? ours : ours.substr(0, unchanged) + ours.substr(unchanged + c.text.size());
    verdict.check(unchanged != std::string::npos && ours.rfind("<!-- password omitted from log -->", 0) == 0 &&
                      rest.find("password=a b") == std::string::npos && rest.find("value=\"v\"") == std::string::npos,
                  c.name +
                      ": ours gives the line back unchanged from the personal data's scrubber alone, "
                      "its values hidden by the others");
}

}  // namespace

int main() {
    const auto largestGiven = benchsupport::optionValue("--largest");
    const size_t largest = largestGiven ? std::strtoul(largestGiven->c_str(), nullptr, 10) : size_t(4) << 20;
    // Each round scrubs about this much text a side.
    const size_t roundBytes = std::min<size_t>(largest, 1 << 20);
    std::vector<Case> cases;
    auto add = [&](const std::string& kind, size_t size, std::string text, std::vector<Side> sides) {
        if (size > largest) return;
        cases.push_back({kind + " " + std::to_string(size), std::move(text),
                         int(std::max<size_t>(1, roundBytes / size)), std::move(sides)});
    };
    const Side ours{"ours", allOurs, {}, 0, {}}, eachOfOurs{"each of ours on the whole text", eachOurs, {}, 0, {}};
    const Side perCall{"reference", allNaive, {}, 0, {}}, kept{"reference, expressions kept", allNaiveKept, {}, 0, {}};
    for (const size_t size : {size_t(1) << 10, size_t(100) << 10, size_t(1) << 20})
        add("log text", size, logText(size), {ours, perCall, kept});
    for (const size_t size : {size_t(100) << 10, size_t(1) << 20})
        add("HTTP traffic", size, httpTraffic(size), {ours, perCall, kept});
    for (const size_t size : {size_t(1) << 20, size_t(4) << 20})
        add("adversarial line", size, adversarialLine(size), {eachOfOurs});

    for (int round = 0; round < benchsupport::kRounds; ++round)
        for (Case& c : cases)
            for (Side& side : c.sides) side.run(c.text, c.repeats);

    benchsupport::Verdict verdict;
    const Expectation logExpected{{"Bob Builder", "00112233445566778899aabbccddeeff", "hunter2", "8xLOxBtZp8a"},
                                  {"[KXAnalytics] event feature=music view=playlists element=toggle action=click\n",
                                   "[WebDav] PROPFIND /personal/Running Mix/playlist.json: 207 in 0.041 s\n"}};
    // Not the form part's body: see the header.
    const Expectation trafficExpected{{"eyJzdWIiOiIyMjhCNDQifQ", "31d4d96e407aad42", "correct horse battery staple",
                                       "r3fr3shT0k3n", "AKIA1234567890"},
                                      {"[KXAnalytics] event feature=music view=playlists element=toggle action=click\n",
                                       "[WebDav] PROPFIND /personal/Running Mix/playlist.json: 207 in 0.041 s\n"}};
    for (Case& c : cases) {
        std::string& ourOut = c.sides[0].out;
        benchsupport::spoil(ourOut);
        if (c.sides.size() > 1)
            verdict.check(c.sides[2].out == c.sides[1].out,
                          c.name + ": the reference gives the same text with its expressions kept");
        if (c.name.rfind("log text", 0) == 0) {
            checkLeft(verdict, c, ourOut, logExpected);
        } else if (c.name.rfind("HTTP traffic", 0) == 0) {
            checkLeft(verdict, c, ourOut, trafficExpected);
        } else {
            checkAdversarial(verdict, c, ourOut);
        }
    }

    std::printf(
        "%d rounds, the sides taking turns; medians (least-most) of one scrubbing of the text; "
        "heap: the most a run took on top of the text\n",
        benchsupport::kRounds);
    if (largest < (size_t(4) << 20)) std::printf("(texts over %zu bytes left out)\n", largest);
    for (const Case& c : cases) {
        std::printf("%s bytes (%d a round):\n", c.name.c_str(), c.repeats);
        for (const Side& side : c.sides)
            std::printf("  %-31s %s, heap %.1f KiB\n", side.name,
                        side.rounds.describe(c.repeats * 1e-6, "us", 1).c_str(), double(side.peakHeap) / 1024);
        for (size_t i = 1; i < c.sides.size(); ++i)
            benchsupport::printRatio(verdict, c.sides[i].name, c.sides[i].rounds, c.sides[0].rounds);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory of the whole run: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024);
    return verdict.exitStatus();
}
