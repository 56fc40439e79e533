// Web API calls per second through our transport (KXSiteRequestHandler, and
// the whole client call Site::API::getUserInfo) against the stand-in, side by
// side in one run with a bare loop over one libcurl easy handle making the
// same calls (goal: ours at least 0.8 of the bare rate); then the multicast
// DNS resolver's time to an answer inside the program's own network
// namespace. Prints the ratios and this process's peak resident memory.
// Run: build/bin/site_bench [--calls N]

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "common/ClientCommon/Music/MDNS/MDNSResolver.h"
#include "common/ClientCommon/Site/API.h"
#include "desktop/Music/Sources/Site/KXSiteRequestHandler.h"
#include "platform/net/HttpTransfer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/site/StandInClient.h"

namespace {

int calls = 2000;

// Seconds that COUNT calls of CALL take; negative when one fails.
template <class F>
double timeOf(F& call, int count) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        if (!call()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t collect(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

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
    const auto transport = [&] {
        const auto r = handler->perform(request, {});
        return !r.isError() && r.value()->status == 200;
    };
    const auto client = [&] { return !api->getUserInfo({}).isError(); };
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
    const auto transfer = [&] { return platformHandle.perform(platformRequest).status == 200; };
    // Warm up every path (connections, TLS sessions), then alternate rounds.
    ASSERT_TRUE(bare() && transport() && client() && transfer());
    const long hwmBefore = benchsupport::statusKiB("VmHWM:");
    // Many short rounds, the paths taking turns, so that the machine's other
    // load falls on all of them alike.
    constexpr int kRounds = 40;
    const int perRound = std::max(1, calls / kRounds);
    double bareTime = 0, transferTime = 0, transportTime = 0, clientTime = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double times[] = {timeOf(bare, perRound), timeOf(transfer, perRound), timeOf(transport, perRound),
                                timeOf(client, perRound)};
        for (double t : times) ASSERT_GE(t, 0) << "a call failed";
        bareTime += times[0];
        transferTime += times[1];
        transportTime += times[2];
        clientTime += times[3];
    }
    const double total = double(perRound) * kRounds;
    curl_easy_cleanup(easy);
    curl_slist_free_all(connectTo);
    curl_slist_free_all(headers);
    std::printf("\nweb API GET profile over HTTPS on loopback, %.0f calls a path in %d interleaved rounds\n", total,
                kRounds);
    std::printf("  bare libcurl easy handle:       %8.0f calls/s\n", total / bareTime);
    std::printf("  platform HttpHandle (no log):   %8.0f calls/s  ratio %.2f\n", total / transferTime,
                bareTime / transferTime);
    std::printf("  KXSiteRequestHandler::perform:  %8.0f calls/s  ratio %.2f (goal >= 0.8)\n", total / transportTime,
                bareTime / transportTime);
    std::printf("  Site::API::getUserInfo:         %8.0f calls/s  ratio %.2f\n", total / clientTime,
                bareTime / clientTime);
    std::printf("  peak memory (VmHWM): %ld KiB before, %ld KiB after\n", hwmBefore, benchsupport::statusKiB("VmHWM:"));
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
