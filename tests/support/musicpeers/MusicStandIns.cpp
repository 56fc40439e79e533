// music-stand-ins: the peers of the music window, started as the tests start
// them, for trying the client by hand and for scripts/run.sh:
//
//   music-stand-ins --folder DIR
//
// - The watch: the tests' WebDAV server (testsupport::dav::DavServer: Apache
//   with mod_dav behind stunnel, TLS 1.2 with the tests' pre-shared key) on
//   free loopback ports.
// - The web API: tools/site-api through testsupport::site::SiteStandIn (a
//   test certificate authority made for the run), with an account that holds
//   the tokens written to DIR/tokens and one watch with music at 127.0.0.1.
//
// Everything lives below DIR (an existing folder). Once both answer, DIR/
// stand-ins.env holds, one "NAME=VALUE" a line: WATCH_URL, WATCH_PSK_FILE,
// SITE_API, SITE_CA, TOKEN_FILE, and "ready" is printed. The peers run until
// SIGINT or SIGTERM, then stop by their ids. Exit status 0 after a signal,
// 1 when a peer did not come up (the reason is printed).

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

constexpr const char* kAccessToken = "stand-in-access-token";
constexpr const char* kRefreshToken = "stand-in-refresh-token";
constexpr const char* kWatchId = "A1B2C3D4E5F6";

int usage() {
    std::fprintf(stderr, "usage: music-stand-ins --folder DIR\n");
    return 2;
}

void writeSecret(const std::string& path, const std::string& text) {
    testsupport::writeFile(path, text);
    ::chmod(path.c_str(), 0600);
}

// Blocks SIGINT and SIGTERM (before any thread starts) and answers the set to wait on.
sigset_t blockEndSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: music-stand-ins --folder DIR\n"
                    "Starts the music tests' watch (Apache with mod_dav behind stunnel, TLS-PSK) and web API\n"
                    "stand-in below DIR, writes DIR/stand-ins.env, and runs until SIGINT or SIGTERM.\n");
        return 0;
    }
    if (argc != 3 || std::strcmp(argv[1], "--folder") != 0) return usage();
    const std::string dir = argv[2];
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "music-stand-ins: %s is not a folder\n", dir.c_str());
        return 1;
    }
    const sigset_t endSignals = blockEndSignals();
    testsupport::useSandbox(dir);

    std::string why;
    const auto watch = testsupport::dav::DavServer::start(&why);
    if (!watch) {
        std::fprintf(stderr, "music-stand-ins: the watch did not come up: %s\n", why.c_str());
        return 1;
    }
    testsupport::site::SiteStandIn site;
    if (!site.start(&why)) {
        std::fprintf(stderr, "music-stand-ins: the web API stand-in did not come up: %s\n", why.c_str());
        return 1;
    }
    site.setTokens(kAccessToken, kRefreshToken);
    site.setMusicWatch(kWatchId);

    const std::string pskFile = dir + "/watch.psk";
    const std::string tokenFile = dir + "/tokens";
    writeSecret(pskFile, watch->pskHex() + "\n");
    writeSecret(tokenFile, std::string(kAccessToken) + "\n" + kRefreshToken + "\n");
    testsupport::writeFile(dir + "/stand-ins.env",
                           "WATCH_URL=" + watch->httpsURL() + "\nWATCH_PSK_FILE=" + pskFile +
                               "\nSITE_API=https://127.0.0.1:" + std::to_string(site.port()) +
                               "\nSITE_CA=" + site.caFile() + "\nTOKEN_FILE=" + tokenFile + "\n");
    std::printf("ready: the watch at %s, the web API at https://127.0.0.1:%d\n", watch->httpsURL().c_str(), site.port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&endSignals, &signal);
    return 0;
}
