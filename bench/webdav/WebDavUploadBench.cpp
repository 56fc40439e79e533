// Upload speed of the WebDAV path: a 50 MB file sent as a streamed, chunked
// PUT by our HTTP client over TLS 1.2 with a pre-shared key (stunnel in front
// of Apache), side by side in one run with libcurl's own upload of the same
// file (what `curl --upload-file` does, CURLOPT_UPLOAD reading the file) over
// the same TLS-PSK path: through stunnel in client mode (same cipher, same
// key) to the same stunnel and Apache. libcurl's upload over plain HTTP to
// the same Apache is printed beside as the limit. The uploads run in this
// process, each with its handle made once before the rounds, so that no
// side's figure holds a program's start-up. Five rounds, taking turns;
// prints the median times with their least and most, the processor time of
// each side (this process's threads, and the stunnel client's for the
// reference), the threads of this process each side ran, our speed as a
// share of the reference's in wall time and in processor time (the work on
// one core; goal: 0.9 or more), and this process's memory whole (VmHWM,
// memory files counted). Before any ratio the files on the server are
// compared with the one sent; a wrong file prints no ratio and fails.
//
//   build/bin/webdav_upload_bench [--mib N]

#include "bench/support/CommandLine.h"
#include "bench/support/ProcessMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/Verdict.h"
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
#include <iterator>
#include <thread>

#include <sys/stat.h>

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

// stunnel in client mode on a loopback port of its own, to SERVER's TLS-PSK
// port with the same cipher and key: plain HTTP in, TLS-PSK out.
class TlsClientTunnel {
public:
    explicit TlsClientTunnel(const testsupport::dav::DavServer& server) {
        const std::string dir = testsupport::makeTempDir("tunnel");
        port_ = testsupport::dav::freeLoopbackPort();
        std::ofstream(dir + "/psk.txt") << testsupport::dav::DavServer::kIdentity << ":" << server.pskHex() << "\n";
        ::chmod((dir + "/psk.txt").c_str(), 0600);
        std::ofstream(dir + "/client.conf")
            << "foreground = yes\npid =\ndebug = notice\noutput = " << dir
            << "/client.log\n[dav]\nclient = yes\naccept = 127.0.0.1:" << port_
            << "\nconnect = 127.0.0.1:" << server.tlsPort()
            << "\nsslVersionMin = TLSv1.2\nsslVersionMax = TLSv1.2\n"
               "ciphers = ECDHE-PSK-AES128-CBC-SHA256\nPSKsecrets = "
            << dir << "/psk.txt\nPSKidentity = " << testsupport::dav::DavServer::kIdentity << "\n";
        process_ = testsupport::dav::ChildProcess::spawn({"/usr/bin/stunnel4", dir + "/client.conf"}, dir + "/out.txt");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (process_ && process_->running() && !testsupport::dav::portAnswers(port_) &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool up() { return process_ && process_->running() && testsupport::dav::portAnswers(port_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

private:
    int port_ = 0;
    std::unique_ptr<testsupport::dav::ChildProcess> process_;
};

// One side's rounds: wall and processor times, the threads of this process that ran.
struct Side {
    std::vector<double> wall, cpu;
    long threads = 0;

    template <class Upload>
    bool time(Upload&& upload, pid_t helper = -1) {
        const benchsupport::ThreadsAtWork threads;
        const double cpu0 =
            benchsupport::processorSeconds() + (helper > 0 ? benchsupport::processorSecondsOf(helper) : 0);
        const auto started = std::chrono::steady_clock::now();
        const bool ok = upload();
        wall.push_back(seconds(std::chrono::steady_clock::now() - started));
        cpu.push_back(benchsupport::processorSeconds() + (helper > 0 ? benchsupport::processorSecondsOf(helper) : 0) -
                      cpu0);
        this->threads = std::max(this->threads, threads.count() - 1);  // the memory watch's own thread ran too
        return ok;
    }
    std::string describe() const {
        return benchsupport::describe(benchsupport::spreadOf(wall)) + ", processor " +
               benchsupport::describe(benchsupport::spreadOf(cpu)) + ", " + std::to_string(threads) + " threads";
    }
};

TEST(WebDavUpload, StreamedPutOverPreSharedKeyTLSBesideCurlOverTheSamePath) {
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
    // What our side sends: the file, or in the bench's own test a broken copy of it.
    std::string sent = file;
    if (benchsupport::breakage() != benchsupport::Breakage::None) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchsupport::spoil(bytes);
        sent = file + ".broken";
        std::ofstream(sent, std::ios::binary) << bytes;
    }
    TlsClientTunnel tunnel(*server);
    ASSERT_TRUE(tunnel.up()) << "stunnel in client mode did not come up";
    const long wholeBefore = benchsupport::wholeKiB(::getpid());
    benchsupport::MemoryWatch memory(::getpid());
    CurlUpload reference, plain;
    auto session = KXHTTPSession::create(std::make_shared<KXHTTPSessionParams>(false, false, false, nullptr));
    Side ours, theirs, limit;
    bool uploaded = true;
    for (int round = 0; round < benchsupport::kRounds; ++round) {
        auto stream = std::make_shared<tools::FileInputStream>(sent);
        ASSERT_TRUE(stream->open());
        auto put = std::make_shared<KXHTTPStreamedPutRequest>(server->httpsURL() + "/ours.bin", stream);
        auto params = KXHTTPRequestParams().mutableCopy();
        params->setLowSpeedTime(25);
        params->setPSK(server->pskHex());
        put->setParams(params);
        uploaded = ours.time([&] { return session->performReguest(put) && put->responseCode() < 300; }) && uploaded;
        uploaded =
            theirs.time([&] { return reference.put(file, tunnel.url() + "/reference.bin"); }, tunnel.pid()) && uploaded;
        uploaded = limit.time([&] { return plain.put(file, server->httpURL() + "/plain.bin"); }) && uploaded;
    }
    const long wholePeak = memory.peakKiB(benchsupport::statusKiB("VmHWM:"));
    benchsupport::Verdict verdict;
    verdict.check(uploaded, "every upload was answered with success");
    verdict.check(sameContent(server->diskPath("/ours.bin"), file), "our upload is the file sent");
    verdict.check(sameContent(server->diskPath("/reference.bin"), file), "the reference's upload is the file sent");
    verdict.check(sameContent(server->diskPath("/plain.bin"), file), "the plain upload is the file sent");
    auto speed = [](const Side& side) { return double(megabytes) / benchsupport::median(side.wall); };
    std::printf("\n%zu MiB streamed PUT, %d rounds taking turns, medians (least-most), all in this process\n",
                megabytes, benchsupport::kRounds);
    std::printf("  ours (chunked, TLS 1.2 PSK via stunnel): %s  %.1f MiB/s\n", ours.describe().c_str(), speed(ours));
    std::printf(
        "  reference, libcurl's upload as curl --upload-file through stunnel in client mode (TLS 1.2 PSK):\n"
        "    %s (stunnel client's time in it)  %.1f MiB/s\n",
        theirs.describe().c_str(), speed(theirs));
    std::printf("  the limit, the same upload over plain HTTP: %s  %.1f MiB/s\n", limit.describe().c_str(),
                speed(limit));
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.wall.size(); ++i) ratios.push_back(theirs.wall[i] / ours.wall[i]);
    verdict.ratio(
        "  ratio (our speed / the reference's): %s, one core (processor time) %.2f  (goal >= 0.9); "
        "against plain HTTP %.2f\n",
        benchsupport::describe(benchsupport::spreadOf(ratios), "", 2).c_str(),
        benchsupport::ratioOf(benchsupport::median(theirs.cpu), benchsupport::median(ours.cpu)),
        benchsupport::ratioOf(benchsupport::median(limit.wall), benchsupport::median(ours.wall)));
    std::printf("  memory whole of this process (resident, memory files counted): %ld KiB before, peak %ld KiB\n\n",
                wholeBefore, wholePeak);
    EXPECT_EQ(verdict.exitStatus(), 0) << "the uploads are wrong: no ratio printed";
}

}  // namespace

// Reads --mib N, leaves the rest to the test runner (its main sets up the sandbox).
[[maybe_unused]] static const bool argumentsRead = [] {
    if (const auto n = benchsupport::optionValue("--mib"))
        megabytes = std::max<size_t>(1, std::strtoul(n->c_str(), nullptr, 10));
    return true;
}();
