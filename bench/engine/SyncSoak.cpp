// A kill-and-repair soak of the music sync: round after round, `watch-music
// sync` puts a random choice of playlists of generated tracks on the real
// WebDAV server (Apache with mod_dav behind stunnel, TLS 1.2 with the
// pre-shared key), booking storage at the web API stand-in; at a random
// moment Apache, stunnel or the sync itself gets SIGKILL, SIGTERM or SIGINT.
// The server then comes back and a second sync of the same choice repairs the
// watch. After each round the watch is checked on the server's disk, without
// the engine's code:
// - the master file lists exactly the wanted playlists, each once, with its
//   title, and each playlist file names the wanted tracks in order;
// - /personal holds the master, the all-tracks file and the playlists'
//   folders only, and each folder exactly its playlist file and the files it
//   names;
// - every track file's size and MD5 equal what `track-transcode` makes of
//   its source;
// - the music service's booking at the web API covers the track files the
//   watch holds.
// It prints a line per round and the totals: rounds, hangs (a sync that did
// not end within its limit), successes reported while failing (a sync that
// exited 0 and left a wrong watch), failed repairs (a repairing sync that did
// not exit 0) and wrong watches (a check that failed after the repair); all
// must be 0, or the program fails.
//
//   build/bin/music_sync_soak [--rounds N] [--seed S]   (N from 1 to 10000, 10 by default)
//
// The program runs in a network namespace of its own, so nothing it starts
// reaches beyond loopback. CI runs a few rounds (CTest label `engine`).

#include <gtest/gtest.h>
#include <json/json.h>
#include <openssl/evp.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/engine/SyncRig.h"
#include "bench/support/CommandLine.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

namespace fs = std::filesystem;
using testsupport::dav::DavServer;
using namespace std::chrono_literals;

size_t rounds = 10;
unsigned seed = std::random_device{}();

constexpr size_t kTracks = 10;
constexpr double kTrackSeconds = 60;
constexpr size_t kPlaylistKeys = 3;
// A sync that takes longer is a hang.
constexpr auto kSyncLimit = 120s;

// What track-transcode makes of a source file.
struct Expected {
    uint64_t size = 0;
    std::string md5;
};

std::string md5Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

bool readJson(const std::string& path, Json::Value& root) {
    std::istringstream in(testsupport::readFile(path));
    Json::CharReaderBuilder builder;
    std::string errors;
    return Json::parseFromStream(builder, in, &root, &errors) && root.isObject();
}

// The first location of a JSPF track entry ("" for none).
std::string locationOf(const Json::Value& entry) {
    const Json::Value& location = entry["location"];
    if (location.isArray() && !location.empty() && location[0].isString()) return location[0].asString();
    return location.isString() ? location.asString() : std::string();
}

// Checks the watch against WANTED; every fault found is one line of PROBLEMS.
class WatchCheck {
public:
    WatchCheck(const DavServer& server, testsupport::site::SiteStandIn& site,
               const std::map<std::string, Expected>& expected)
        : server_(server), site_(site), expected_(expected) {}

    std::vector<std::string> problems(const std::vector<syncrig::Playlist>& wanted) {
        problems_.clear();
        const std::string personal = server_.diskPath("/personal");
        Json::Value master;
        if (!readJson(personal + "/playlists.jspf", master)) {
            if (!wanted.empty()) fault("no readable master file");
            return problems_;
        }
        std::map<std::string, const syncrig::Playlist*> byKey;
        for (const auto& p : wanted) byKey[p.key] = &p;
        std::set<std::string> folders, keysSeen;
        uint64_t trackBytes = 0;
        for (const Json::Value& entry : master["playlist"]["track"]) {
            const std::string location = locationOf(entry);
            const size_t slash = location.find('/');
            if (slash == std::string::npos || location.substr(slash + 1) != "playlist.jspf" ||
                location.find('/', slash + 1) != std::string::npos) {
                fault("the master names \"" + location + "\"");
                continue;
            }
            const std::string folder = location.substr(0, slash);
            folders.insert(folder);
            Json::Value file;
            if (!readJson(personal + "/" + location, file)) {
                fault("the master names " + location + ", which cannot be read");
                continue;
            }
            const Json::Value& list = file["playlist"];
            const std::string key = list["identity"]["sourceplaylistId"].asString();
            const auto want = byKey.find(key);
            if (want == byKey.end()) {
                fault("the master lists the unwanted playlist \"" + key + "\"");
                continue;
            }
            if (!keysSeen.insert(key).second) fault("the master lists \"" + key + "\" twice");
            const syncrig::Playlist& p = *want->second;
            if (entry["title"].asString() != p.name || list["title"].asString() != p.name)
                fault("\"" + key + "\" is not titled \"" + p.name + "\"");
            trackBytes += checkFolder(personal + "/" + folder, p, list);
        }
        for (const auto& p : wanted)
            if (!keysSeen.count(p.key)) fault("the master lacks \"" + p.key + "\"");
        for (const auto& item : fs::directory_iterator(personal)) {
            const std::string name = item.path().filename().string();
            if (hiddenByServer(personal, name)) continue;
            if (item.is_directory() ? !folders.count(name) : name != "playlists.jspf" && name != "playlist.jspf")
                fault("/personal holds the stray " + name);
        }
        checkBooking(trackBytes);
        return problems_;
    }

private:
    void fault(const std::string& text) { problems_.push_back(text); }

    // The folder of P holds its playlist file and exactly the files it names,
    // each what track-transcode makes of P's file at that place. Answers the
    // bytes of the folder's track files.
    uint64_t checkFolder(const std::string& folder, const syncrig::Playlist& p, const Json::Value& list) {
        const Json::Value& tracks = list["track"];
        if (tracks.size() != p.files.size())
            fault("\"" + p.key + "\" names " + std::to_string(tracks.size()) + " tracks, not " +
                  std::to_string(p.files.size()));
        std::set<std::string> named = {"playlist.jspf"};
        for (Json::ArrayIndex i = 0; i < tracks.size() && i < p.files.size(); ++i) {
            const std::string location = locationOf(tracks[i]);
            if (location.empty() || location.find('/') != std::string::npos || location[0] == '.') {
                fault("\"" + p.key + "\" names \"" + location + "\"");
                continue;
            }
            named.insert(location);
            const std::string bytes = testsupport::readFile(folder + "/" + location);
            const Expected& want = expected_.at(p.files[i]);
            if (bytes.size() != want.size || md5Hex(bytes) != want.md5)
                fault("\"" + p.key + "\" track " + std::to_string(i + 1) + " (" + location + ") holds " +
                      std::to_string(bytes.size()) + " bytes, not the " + std::to_string(want.size) +
                      " track-transcode makes");
        }
        uint64_t bytes = 0;
        std::set<std::string> present;
        for (const auto& item : fs::directory_iterator(folder)) {
            const std::string name = item.path().filename().string();
            if (hiddenByServer(folder, name)) continue;
            present.insert(name);
            if (!named.count(name))
                fault("\"" + p.key + "\"'s folder holds the stray " + name);
            else if (name != "playlist.jspf")
                bytes += item.file_size();
        }
        for (const auto& name : named)
            if (!present.count(name)) fault("\"" + p.key + "\"'s folder lacks " + name);
        return bytes;
    }

    // Apache's WebDAV module writes a body into a temporary file of the
    // folder and renames it when complete; killed meanwhile, it leaves that
    // file. It is the server's own: a file of that name which the server's
    // listing of FOLDER does not show is no fault of the watch's content.
    bool hiddenByServer(const std::string& folder, const std::string& name) const {
        if (name.rfind(".davfs.tmp", 0) != 0) return false;
        const std::string path = folder.substr(server_.rootDir().size());
        const std::string listing = testsupport::makeTempDir("listing") + "/propfind.xml";
        const syncrig::Finished done = syncrig::finish(
            syncrig::start(
                {"curl", "--silent", "--request", "PROPFIND", "--header", "Depth: 1", server_.httpURL() + path},
                listing),
            false, std::chrono::seconds(30));
        return done.status == 0 && testsupport::readFile(listing).find("<D:href>") != std::string::npos &&
               testsupport::readFile(listing).find(name) == std::string::npos;
    }

    void checkBooking(uint64_t trackBytes) {
        uint64_t booked = 0;
        const Json::Value state = site_.state();
        if (!state.isMember("services")) {
            fault("the web API stand-in's state cannot be read");
            return;
        }
        for (const Json::Value& service : state["services"])
            if (service["serviceName"].asString() == "Music") booked = service["allocatedBytes"].asUInt64();
        if (booked < trackBytes) {
            std::string bookings;
            for (const Json::Value& request : site_.requests())
                if (request["method"].asString() == "POST" &&
                    request["target"].asString().find("/storage") != std::string::npos)
                    bookings = request["body"].asString();
            fault("the booking of " + std::to_string(booked) + " bytes does not cover the " +
                  std::to_string(trackBytes) + " the watch holds (the last booking asked: " + bookings + ")");
        }
    }

    const DavServer& server_;
    testsupport::site::SiteStandIn& site_;
    const std::map<std::string, Expected>& expected_;
    std::vector<std::string> problems_;
};

struct Totals {
    size_t rounds = 0, hangs = 0, falseSuccesses = 0, failedRepairs = 0, wrongWatches = 0;
};

const char* signalName(int signal) { return signal == SIGKILL ? "SIGKILL" : signal == SIGTERM ? "SIGTERM" : "SIGINT"; }

class Soak {
public:
    Soak(DavServer& server, testsupport::site::SiteStandIn& site, std::string tokens, std::vector<std::string> tracks,
         const std::map<std::string, Expected>& expected)
        : server_(server),
          site_(site),
          tokens_(std::move(tokens)),
          tracks_(std::move(tracks)),
          check_(server, site, expected),
          random_(seed),
          work_(testsupport::makeTempDir("soak")) {}

    // A random choice of the playlists: at least one, each of one to five
    // tracks (a track may come twice), some renamed.
    std::vector<syncrig::Playlist> choose() {
        std::vector<syncrig::Playlist> wanted;
        for (size_t k = 0; k < kPlaylistKeys; ++k) {
            const bool last = k + 1 == kPlaylistKeys;
            if (!(last && wanted.empty()) && pick(4) == 0) continue;
            syncrig::Playlist p;
            p.key = "soak-" + std::to_string(k + 1);
            p.name = "Soak " + std::to_string(k + 1) + (pick(2) ? "" : " (again)");
            for (size_t n = 1 + pick(5); n > 0; --n) p.files.push_back(tracks_[pick(tracks_.size())]);
            wanted.push_back(std::move(p));
        }
        return wanted;
    }

    // The first sync, on an empty watch: the time it takes bounds the kill moments.
    bool prime() {
        const auto wanted = choose();
        const auto begin = syncrig::Clock::now();
        const syncrig::Finished done = sync(wanted, "prime");
        noteSpan(syncrig::seconds(begin));
        const auto problems = check_.problems(wanted);
        for (const auto& p : problems) std::printf("  first sync: %s\n", p.c_str());
        return done.status == 0 && problems.empty();
    }

    void round(size_t n) {
        ++totals_.rounds;
        const auto wanted = choose();
        const int victim = static_cast<int>(pick(3));  // 0 the sync, 1 Apache, 2 stunnel
        const int signal = std::array<int, 3>{SIGKILL, SIGTERM, SIGINT}[pick(3)];
        const double at = std::uniform_real_distribution<double>(0.0, span())(random_);
        const char* names[] = {"sync", "Apache", "stunnel"};

        const std::string label = "round" + std::to_string(n);
        const pid_t pid = syncrig::start(command(wanted), out(label), err(label));
        syncrig::Finished first;
        const auto begin = syncrig::Clock::now();
        bool early = false;
        while (!(early = syncrig::ended(pid, first)) && syncrig::seconds(begin) < at) std::this_thread::sleep_for(5ms);
        if (early) noteSpan(syncrig::seconds(begin));
        if (!early) {
            if (victim == 0)
                ::kill(pid, signal);
            else
                server_.kill(victim == 1 ? DavServer::Part::Apache : DavServer::Part::Stunnel, signal);
            first = syncrig::finish(pid, false, kSyncLimit);
        }
        std::string verdict;
        if (first.overLimit) {
            ++totals_.hangs;
            verdict += " HANG";
        }
        // The server is back before anything is looked at.
        std::string why;
        if (!server_.revive(&why)) std::printf("  the server did not come back: %s\n", why.c_str());
        if (first.status == 0) {
            const auto problems = check_.problems(wanted);
            if (!problems.empty()) {
                ++totals_.falseSuccesses;
                verdict += " SUCCESS-WHILE-FAILING";
                report(label, problems);
            }
        }
        const syncrig::Finished repair = sync(wanted, label + "-repair");
        if (repair.overLimit) {
            ++totals_.hangs;
            verdict += " REPAIR-HANG";
        } else if (repair.status != 0) {
            ++totals_.failedRepairs;
            verdict += " REPAIR-FAILED";
            report(label + "-repair", {"exit status " + std::to_string(repair.status)});
        }
        const auto problems = check_.problems(wanted);
        if (!problems.empty()) {
            ++totals_.wrongWatches;
            verdict += " WRONG-WATCH";
            report(label + "-repair", problems);
        }
        std::printf("round %zu: %zu playlists, %s at %.2f s %s: sync %s; repair %s%s\n", n, wanted.size(),
                    early ? "(ended before)" : signalName(signal), at, early ? "" : names[victim],
                    first.overLimit ? "hung"
                    : first.signal  ? signalName(first.signal)
                                    : std::to_string(first.status).c_str(),
                    repair.status == 0 ? "0" : std::to_string(repair.status).c_str(),
                    verdict.empty() ? "" : verdict.c_str());
        std::fflush(stdout);
    }

    const Totals& totals() const { return totals_; }

private:
    // Kill moments are drawn from the time a whole sync took so far (the
    // mean of those that ran to their end).
    void noteSpan(double seconds) {
        spanSum_ += seconds;
        ++spans_;
    }

public:
    double span() const { return spans_ ? spanSum_ / static_cast<double>(spans_) : 1.0; }

private:
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

    std::vector<std::string> command(const std::vector<syncrig::Playlist>& wanted) const {
        return syncrig::syncCommand(server_, site_, tokens_, wanted, {"--remove-others"});
    }
    std::string out(const std::string& label) const { return work_ + "/" + label + ".out"; }
    std::string err(const std::string& label) const { return work_ + "/" + label + ".err"; }

    syncrig::Finished sync(const std::vector<syncrig::Playlist>& wanted, const std::string& label) {
        return syncrig::finish(syncrig::start(command(wanted), out(label), err(label)), false, kSyncLimit);
    }

    void report(const std::string& label, const std::vector<std::string>& problems) const {
        for (const auto& p : problems) std::printf("  %s: %s\n", label.c_str(), p.c_str());
        std::printf("  --- %s: the sync printed ---\n%s%s", label.c_str(), testsupport::readFile(out(label)).c_str(),
                    testsupport::readFile(err(label)).c_str());
    }

    DavServer& server_;
    testsupport::site::SiteStandIn& site_;
    const std::string tokens_;
    const std::vector<std::string> tracks_;
    WatchCheck check_;
    std::mt19937 random_;
    const std::string work_;
    double spanSum_ = 0;
    size_t spans_ = 0;
    Totals totals_;
};

TEST(MusicSyncSoak, KilledSyncsAreRepaired) {
    std::string why;
    ASSERT_TRUE(testsupport::netns::inOwnNetwork(&why)) << why;
    auto server = DavServer::start(&why);
    if (!server) GTEST_SKIP() << why;
    testsupport::site::SiteStandIn site;
    ASSERT_TRUE(syncrig::startSite(site, &why)) << why;

    const std::string folder = testsupport::makeTempDir("tracks");
    std::vector<std::string> names, tracks;
    for (size_t i = 0; i < kTracks; ++i) names.push_back("tone" + std::to_string(i) + ".mp3");
    ASSERT_TRUE(syncrig::makeTones(folder, names, kTrackSeconds)) << "ffmpeg could not make the tracks";
    std::map<std::string, Expected> expected;
    for (const auto& name : names) {
        const std::string track = folder + "/" + name, sbc = track + ".sbc";
        tracks.push_back(track);
        ASSERT_EQ(syncrig::finish(syncrig::start({testsupport::tool("track-transcode"), track, sbc})).status, 0)
            << track;
        const std::string bytes = testsupport::readFile(sbc);
        expected[track] = Expected{bytes.size(), md5Hex(bytes)};
    }

    std::printf("\nsoak of %zu rounds, seed %u\n", rounds, seed);
    Soak soak(*server, site, syncrig::writeTokenFile(testsupport::makeTempDir("tokens")), tracks, expected);
    ASSERT_TRUE(soak.prime()) << "the first sync on an empty watch failed";
    for (size_t n = 1; n <= rounds; ++n) soak.round(n);

    const Totals& t = soak.totals();
    std::printf("\na whole sync took %.2f s on average\n", soak.span());
    std::printf(
        "rounds %zu, hangs %zu, successes reported while failing %zu, failed repairs %zu, wrong watches %zu\n\n",
        t.rounds, t.hangs, t.falseSuccesses, t.failedRepairs, t.wrongWatches);
    EXPECT_EQ(t.hangs, 0u);
    EXPECT_EQ(t.falseSuccesses, 0u);
    EXPECT_EQ(t.failedRepairs, 0u);
    EXPECT_EQ(t.wrongWatches, 0u);
}

}  // namespace

// Reads --rounds N and --seed S, leaves the rest to the test runner (its main sets up the sandbox).
// A person's --help or a wrong number ends the program before anything starts.
[[maybe_unused]] static const bool argumentsRead = [] {
    if (benchsupport::hasOption("--help")) {
        std::printf(
            "usage: music_sync_soak [--rounds N] [--seed S]\n"
            "  Syncs generated tracks to a test watch (Apache with WebDAV behind stunnel, TLS-PSK) and the\n"
            "  web API stand-in, kills the server, the TLS proxy or the sync at a random moment, repairs with a\n"
            "  second sync and checks the watch after each round. N from 1 to 10000 (10 unless given); S\n"
            "  repeats a run. Prints the totals: rounds, hangs, successes reported while failing, failed\n"
            "  repairs and wrong watches; exits non-zero unless all but the rounds are 0.\n");
        std::exit(0);
    }
    const auto number = [](const char* flag, unsigned long low, unsigned long high) -> std::optional<unsigned long> {
        const auto text = benchsupport::optionValue(flag);
        if (!text) return std::nullopt;
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(text->c_str(), &end, 10);
        if (text->empty() || *end != '\0' || errno != 0 || value < low || value > high || (*text)[0] == '-') {
            std::fprintf(stderr, "music_sync_soak: %s takes a whole number from %lu to %lu, not \"%s\"\n", flag, low,
                         high, text->c_str());
            std::exit(2);
        }
        return value;
    };
    if (const auto n = number("--rounds", 1, 10000)) rounds = *n;
    if (const auto s = number("--seed", 0, 0xFFFFFFFFul)) seed = static_cast<unsigned>(*s);
    return true;
}();
