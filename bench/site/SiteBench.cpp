// Web API calls through our transport (KXSiteRequestHandler, the platform
// transfer beneath it, and the whole client call Site::API::getUserInfo)
// against the stand-in, side by side in one run with a bare loop over one
// libcurl easy handle making the same calls (goal: ours at least 0.8 of the
// bare rate); then the multicast DNS resolver's time to an answer inside the
// program's own network namespace. Every path is warmed up first
// (connections, TLS sessions), then five rounds of the same number of calls
// a path, the paths taking turns in short slices of each round; prints the median time of a call with its
// least and most, the processor time (every thread of this process; the
// stand-in's, which serves every path alike, is not counted) and the threads
// each path ran, two ratios a path, the bare loop's time over ours: of wall
// time and of processor time, and this process's peak resident memory.
//
// Before any ratio the answers are checked: every call of every path
// answered the bare call's body byte for byte (the client call: the user it
// names), and that body names the user. A wrong answer prints no ratio and
// fails the run.
// Run: build/bin/site_bench [--calls N]   (2000 a path unless given)

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/TimedSide.h"
#include "common/ClientCommon/Music/MDNS/MDNSResolver.h"
#include "common/ClientCommon/Site/API.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "platform/net/HttpTransfer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/site/StandInClient.h"

namespace {

int calls = 2000;

size_t collect(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// One path's rounds, and its calls that answered the reference's answer.
struct Path {
    const char* name;
    std::function<bool()> call;  // whether this call's answer is right
    benchsupport::TimedSide rounds;
    size_t right = 0;
};

TEST(SiteBench, CallsPerSecondBesideBareLibcurl) {
    testsupport::site::SiteStandIn standIn;
    std::string why;
    ASSERT_TRUE(standIn.start(&why)) << why;
    standIn.setTokens("bench-access", "bench-refresh");
    const std::string url = std::string("https://") + Site::WEB_API_HOST + "/1/user/-/profile.json";

    auto handler = KXSiteRequestHandler::create(testsupport::site::standInOptions(standIn));
    auto api = Site::API::createPtr(
        0, handler, std::make_shared<Site::AuthenticationManager>(Site::OAuth("bench-access", "bench-refresh")));
    Site::Request request;
    request.path = "/1/user/-/profile.json";
    request.addHeader("Authorization", "Bearer bench-access");

    CURL* easy = curl_easy_init();
    curl_slist* connectTo = nullptr;
    for (const auto& entry : standIn.connectToEntries()) connectTo = curl_slist_append(connectTo, entry.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer bench-access");
    std::string sink;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, connectTo);
    curl_easy_setopt(easy, CURLOPT_CAINFO, standIn.caFile().c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    const auto bare = [&] {
        sink.clear();
        long status = 0;
        return curl_easy_perform(easy) == CURLE_OK &&
               curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    };
    // The platform transfer alone, as the transport sets it up (no log lines).
    platform::net::HttpHandle platformHandle;
    platform::net::HttpRequest platformRequest;
    platformRequest.url = url;
    platformRequest.headers = {{"Authorization", "Bearer bench-access"}};
    platformRequest.connectTo = standIn.connectToEntries();
    platformRequest.tls.caFile = standIn.caFile();
    platformRequest.protocols = "https";
    platformRequest.direct = true;
    platformRequest.timeout = std::chrono::seconds(60);
    platformRequest.maxResponseBody = 4 * 1024 * 1024;

    // The reference's answer, from a first call that also warms its path up.
    ASSERT_TRUE(bare()) << "the bare call failed";
    const std::string answer = sink;
    Json::Value profile;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(answer.data(), answer.data() + answer.size(), &profile, nullptr)) << answer;
    const Site::UserInfo user(profile["user"]["displayName"].asString(), profile["user"]["encodedId"].asString());
    // What ours answered, as the broken build would have it.
    const auto ours = [](const std::vector<uint8_t>& body) {
        std::string bytes(body.begin(), body.end());
        benchsupport::spoil(bytes);
        return bytes;
    };
    Path paths[] = {
        {"bare libcurl easy handle", [&] { return bare() && sink == answer; }, {}, 0},
        {"platform HttpHandle (no log)",
         [&] {
             const auto r = platformHandle.perform(platformRequest);
             return r.status == 200 && ours(r.body) == answer;
         },
         {},
         0},
        {"KXSiteRequestHandler::perform",
         [&] {
             const auto r = handler->perform(request, {});
             return !r.isError() && r.value()->status == 200 && ours(r.value()->body) == answer;
         },
         {},
         0},
        {"Site::API::getUserInfo",
         [&] {
             const auto r = api->getUserInfo({});
             return !r.isError() && r.value() && benchsupport::spoiled(*r.value() == user);
         },
         {},
         0},
    };
    // Warm up every path (connections, TLS sessions), then the rounds, the paths taking turns.
    for (Path& path : paths) path.call();
    // Each round in short slices, the paths taking turns, so that the
    // machine's other load falls on all of them alike.
    constexpr int kSlices = 8;
    const int perSlice = std::max(1, calls / benchsupport::kRounds / kSlices), perRound = perSlice * kSlices;
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        benchsupport::TimedSide slices[std::size(paths)];
        for (int slice = 0; slice < kSlices; ++slice)
            for (size_t p = 0; p < std::size(paths); ++p)
                paths[p].right += slices[p].time([&] {
                    size_t right = 0;
                    for (int i = 0; i < perSlice; ++i) right += paths[p].call();
                    return right;
                });
        for (size_t p = 0; p < std::size(paths); ++p) paths[p].rounds.addRound(slices[p]);
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);

    benchsupport::Verdict verdict;
    const size_t all = size_t(perRound) * benchsupport::kRounds;
    verdict.check(!user.name.empty() && !user.userId.empty(), "the reference's answer names the user: " + answer);
    for (const Path& path : paths)
        verdict.check(path.right == all, std::string(path.name) + ": " + std::to_string(path.right) + " calls of " +
                                             std::to_string(all) + " answered the reference's answer");
    std::printf(
        "\nweb API GET profile over HTTPS on loopback, %d calls a path a round, %d rounds taking turns; "
        "medians (least-most) of a call; processor time of this process (the stand-in's, alike for all, "
        "not counted)\n",
        perRound, benchsupport::kRounds);
    for (const Path& path : paths)
        std::printf("  %-31s %s, %.0f calls/s\n", path.name, path.rounds.describe(perRound * 1e-6, "us", 0).c_str(),
                    perRound / path.rounds.wallMedian());
    benchsupport::printRatio(verdict, "platform HttpHandle", paths[0].rounds, paths[1].rounds);
    benchsupport::printRatio(verdict, "KXSiteRequestHandler::perform (goal >= 0.8)", paths[0].rounds, paths[2].rounds);
    benchsupport::printRatio(verdict, "Site::API::getUserInfo", paths[0].rounds, paths[3].rounds);
    std::printf("  peak memory (VmHWM): %ld KiB\n", benchsupport::statusKiB("VmHWM:"));
    EXPECT_EQ(verdict.exitStatus(), 0) << "the answers are wrong: no ratio printed";
}

TEST(SiteBench, ResolverTimeToAnswer) {
    std::string why;
    if (!testsupport::netns::inOwnNetwork(&why)) GTEST_SKIP() << "no network namespace of our own: " << why;
    const std::string dir = testsupport::makeTempDir("mdns");
    auto responder = testsupport::dav::ChildProcess::spawn(
        {testsupport::tool("mdns-responder"), "--name", "watch.local", "--address", "10.1.2.3", "--mode", "both",
         "--ready-file", dir + "/ready"},
        dir + "/out");
    for (int i = 0; i < 200 && testsupport::readFile(dir + "/ready").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        auto resolver = Music::MDNSResolver::createPtr();
        const auto start = std::chrono::steady_clock::now();
        resolver->resolveServiceName("watch.local");
        while (!resolver->ipAddress() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(resolver->ipAddress(), "10.1.2.3");
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("\nresolver time to an answer in the namespace, 20 runs: median %.2f ms, worst %.2f ms\n", ms[10],
                ms.back());
}

}  // namespace

[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--calls")) calls = std::max(1, std::atoi(n->c_str()));
    return true;
}();
