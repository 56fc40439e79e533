// Upload speed of the WebDAV path: a 50 MB file sent as a streamed, chunked
// PUT by our HTTP client over TLS 1.2 with a pre-shared key (stunnel in front
// of Apache), side by side in one run with `curl --upload-file` of the same
// file to the same Apache over plain HTTP. Five rounds each, alternating;
// prints the median times, our speed as a share of curl's (goal: 0.9 or
// more) and this process's peak resident memory (VmHWM).
//
//   build/bin/webdav_upload_bench [--mib N]

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPSession.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tools/common/FileInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

size_t megabytes = 50;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool sameContent(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return !x && !y;
}

bool runCurl(const std::string& file, const std::string& url) {
    platform::LaunchOptions options;
    options.arguments = {"/usr/bin/curl", "--silent", "--show-error", "--fail", "--output", "/dev/null",
                         "--upload-file", file, url};
    const auto status = platform::Process::run(options);
    return status && status->succeeded();
}

TEST(WebDavUpload, StreamedPutOverPreSharedKeyTLSBesideCurlOverPlainHTTP) {
    KXHTTPClientInitGlobal();
    std::string whyNot;
    auto server = testsupport::dav::DavServer::start(&whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    const size_t size = megabytes * 1024 * 1024;
    const std::string file = testsupport::makeTempDir("bench") + "/upload.bin";
    {
        std::ofstream out(file, std::ios::binary);
        std::vector<char> block(1024 * 1024);
        for (size_t i = 0; i < size; i += block.size()) {
            for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<char>((i + k) * 2654435761u >> 13);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const long hwmBefore = benchsupport::statusKiB("VmHWM:");
    auto session = KXHTTPSession::create(std::make_shared<KXHTTPSessionParams>(false, false, false, nullptr));
    std::vector<double> ours, reference;
    for (int round = 0; round < 5; ++round) {
        auto stream = std::make_shared<tools::FileInputStream>(file);
        ASSERT_TRUE(stream->open());
        auto put = std::make_shared<KXHTTPStreamedPutRequest>(server->httpsURL() + "/ours.bin", stream);
        auto params = KXHTTPRequestParams().mutableCopy();
        params->setLowSpeedTime(25);
        params->setPSK(server->pskHex());
        put->setParams(params);
        auto started = std::chrono::steady_clock::now();
        const auto done = session->performReguest(put);
        ASSERT_TRUE(done) << done.error().message;
        ours.push_back(seconds(std::chrono::steady_clock::now() - started));
        ASSERT_LT(put->responseCode(), 300);

        started = std::chrono::steady_clock::now();
        ASSERT_TRUE(runCurl(file, server->httpURL() + "/reference.bin"));
        reference.push_back(seconds(std::chrono::steady_clock::now() - started));
    }
    const long hwmAfter = benchsupport::statusKiB("VmHWM:");
    EXPECT_TRUE(sameContent(server->diskPath("/ours.bin"), file));
    const double our = median(ours);
    const double theirs = median(reference);
    std::printf("\n%zu MiB streamed PUT, median of 5\n", megabytes);
    std::printf("  ours  (chunked, TLS 1.2 PSK via stunnel): %.3f s  %.1f MiB/s\n", our, megabytes / our);
    std::printf("  curl --upload-file (plain HTTP):          %.3f s  %.1f MiB/s\n", theirs, megabytes / theirs);
    std::printf("  ratio (our speed / curl's): %.2f  (goal >= 0.9)\n", theirs / our);
    std::printf("  peak memory (VmHWM): %ld KiB before, %ld KiB after\n\n", hwmBefore, hwmAfter);
}

}  // namespace

// Reads --mib N, leaves the rest to the test runner (its main sets up the sandbox).
[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--mib"))
        megabytes = std::max<size_t>(1, std::strtoul(n->c_str(), nullptr, 10));
    return true;
}();
