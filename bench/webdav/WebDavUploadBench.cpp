// Upload speed of the WebDAV path: a 50 MB file sent as a streamed, chunked
// PUT by our HTTP client over TLS 1.2 with a pre-shared key (stunnel in front
// of Apache), side by side in one run with libcurl's own upload of the same
// file (what `curl --upload-file` does, CURLOPT_UPLOAD reading the file) to
// the same Apache over plain HTTP. Both run in this process, each with its
// handle made once before the rounds, so that neither side's figure holds a
// program's start-up. Five rounds each, alternating; prints the median times
// with their least and most, our speed as a share of libcurl's (goal: 0.9 or
// more) and this process's memory whole (VmHWM, memory files counted).
//
//   build/bin/webdav_upload_bench [--mib N]

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "desktop/HTTPClient/HTTPClient/KXHTTPSession.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tools/common/FileInputStream.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

size_t megabytes = 50;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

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

// libcurl's plain upload of a file, as `curl --upload-file` sends it: one
// easy handle, made once, for every round.
class CurlUpload {
public:
    CurlUpload() : curl_(curl_easy_init()) {}
    ~CurlUpload() { curl_easy_cleanup(curl_); }
    CurlUpload(const CurlUpload&) = delete;
    CurlUpload& operator=(const CurlUpload&) = delete;

    // PUTs FILE to URL; whether it was answered with success.
    bool put(const std::string& file, const std::string& url) {
        FILE* in = std::fopen(file.c_str(), "rb");
        if (!curl_ || !in) {
            if (in) std::fclose(in);
            return false;
        }
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::rewind(in);
        curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl_, CURLOPT_READDATA, in);
        curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
        curl_easy_setopt(curl_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(
            curl_, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
        const CURLcode done = curl_easy_perform(curl_);
        std::fclose(in);
        return done == CURLE_OK;
    }

private:
    CURL* curl_;
};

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
    const long wholeBefore = benchsupport::wholeKiB(::getpid());
    benchsupport::MemoryWatch memory(::getpid());
    CurlUpload reference;
    auto session = KXHTTPSession::create(std::make_shared<KXHTTPSessionParams>(false, false, false, nullptr));
    std::vector<double> ours, theirs;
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
        ASSERT_TRUE(reference.put(file, server->httpURL() + "/reference.bin"));
        theirs.push_back(seconds(std::chrono::steady_clock::now() - started));
    }
    const long wholePeak = memory.peakKiB(benchsupport::statusKiB("VmHWM:"));
    EXPECT_TRUE(sameContent(server->diskPath("/ours.bin"), file));
    EXPECT_TRUE(sameContent(server->diskPath("/reference.bin"), file));
    const auto our = benchsupport::spreadOf(ours), their = benchsupport::spreadOf(theirs);
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.size(); ++i) ratios.push_back(theirs[i] / ours[i]);
    std::printf("\n%zu MiB streamed PUT, %zu rounds taking turns, medians (least-most), both in this process\n",
                megabytes, ours.size());
    std::printf("  ours  (chunked, TLS 1.2 PSK via stunnel):     %s  %.1f MiB/s\n", benchsupport::describe(our).c_str(),
                double(megabytes) / our.median);
    std::printf("  libcurl upload, as curl --upload-file (plain HTTP): %s  %.1f MiB/s\n",
                benchsupport::describe(their).c_str(), double(megabytes) / their.median);
    std::printf("  ratio (our speed / libcurl's): %s  (goal >= 0.9)\n",
                benchsupport::describe(benchsupport::spreadOf(ratios), "", 2).c_str());
    std::printf("  memory whole of this process (resident, memory files counted): %ld KiB before, peak %ld KiB\n\n",
                wholeBefore, wholePeak);
}

}  // namespace

// Reads --mib N, leaves the rest to the test runner (its main sets up the sandbox).
[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--mib"))
        megabytes = std::max<size_t>(1, std::strtoul(n->c_str(), nullptr, 10));
    return true;
}();
