// music-stand-ins: the peers of the music window, started as the tests start
// them, for trying the client by hand and for scripts/run.sh:
//
//   music-stand-ins --folder DIR
//
// - The web API: tools/site-api through testsupport::site::SiteStandIn (a
//   test certificate authority made for the run), with an account that holds
//   the tokens written to DIR/tokens and one watch with music at a loopback
//   address of its own (127.X.Y.Z, chosen at random).
// - The watch: the tests' WebDAV server (testsupport::dav::DavServer: Apache
//   with mod_dav behind stunnel, TLS 1.2 with a pre-shared key) where the
//   client looks for it: https on port 443 of that address, with the key the
//   web API hands out for it. So the client reaches it exactly as it reaches
//   a watch. Binding port 443 needs root.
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
#include <random>
#include <string>

#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"
#include "tests/support/site/StandInClient.h"
#include "tools/common/Usage.h"

namespace {

constexpr const char* kAccessToken = "stand-in-access-token";
constexpr const char* kRefreshToken = "stand-in-refresh-token";
constexpr const char* kWatchId = "A1B2C3D4E5F6";

constexpr const char* kUsage =
    "usage: music-stand-ins --folder DIR\n"
    "Starts the music tests' web API stand-in and, where its account's watch record points\n"
    "(https on port 443 of a loopback address of its own; needs root), their watch: Apache\n"
    "with mod_dav behind stunnel, TLS-PSK with the key the web API hands out. Everything\n"
    "lives below DIR; DIR/stand-ins.env names WATCH_URL, WATCH_PSK_FILE, SITE_API, SITE_CA\n"
    "and TOKEN_FILE. Runs until SIGINT or SIGTERM.\n"
    "Exit status: 0 ended by SIGINT or SIGTERM, 1 a failure (said why), 2 a wrong command line.\n";

void writeSecret(const std::string& path, const std::string& text) {
    testsupport::writeFile(path, text);
    ::chmod(path.c_str(), 0600);
}

// A loopback address other than 127.0.0.1, so that port 443 on it is most likely free.
std::string randomLoopbackAddress() {
    std::random_device random;
    std::uniform_int_distribution<int> part(2, 254);
    return "127." + std::to_string(part(random)) + "." + std::to_string(part(random)) + "." +
           std::to_string(part(random));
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
    if (argc == 2 && tools::isHelpOption(argv[1])) return tools::printUsage(kUsage);
    if (argc != 3 || std::strcmp(argv[1], "--folder") != 0)
        return tools::usageError("music-stand-ins", "the one argument is --folder DIR");
    const std::string dir = argv[2];
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "music-stand-ins: %s is not a folder\n", dir.c_str());
        return 1;
    }
    const sigset_t endSignals = blockEndSignals();
    testsupport::useSandbox(dir);

    std::string why;
    testsupport::site::SiteStandIn site;
    if (!site.start(&why)) {
        std::fprintf(stderr, "music-stand-ins: the web API stand-in did not come up: %s\n", why.c_str());
        return 1;
    }
    const std::string address = randomLoopbackAddress();
    site.setTokens(kAccessToken, kRefreshToken);
    site.setMusicWatch(kWatchId, address);
    // The key as the client takes it from the web API.
    const auto key = testsupport::site::standInAPI(site, kAccessToken, kRefreshToken)->getTrackerPSK(kWatchId, {});
    if (key.isError()) {
        std::fprintf(stderr, "music-stand-ins: the web API stand-in handed out no key for the watch\n");
        return 1;
    }
    testsupport::dav::DavServer::Options options;
    options.pskHex = *key.value();
    options.tlsAddress = address;
    options.tlsPort = 443;
    const auto watch = testsupport::dav::DavServer::start(options, &why);
    if (!watch) {
        std::fprintf(stderr, "music-stand-ins: the watch did not come up at https://%s (port 443 needs root): %s\n",
                     address.c_str(), why.c_str());
        return 1;
    }

    const std::string pskFile = dir + "/watch.psk";
    const std::string tokenFile = dir + "/tokens";
    writeSecret(pskFile, watch->pskHex() + "\n");
    writeSecret(tokenFile, std::string(kAccessToken) + "\n" + kRefreshToken + "\n");
    testsupport::writeFile(dir + "/stand-ins.env", "WATCH_URL=" + watch->httpsURL() + "\nWATCH_PSK_FILE=" + pskFile +
                                                       "\nSITE_API=https://127.0.0.1:" + std::to_string(site.port()) +
                                                       "\nSITE_CA=" + site.caFile() + "\nTOKEN_FILE=" + tokenFile +
                                                       "\n");
    std::printf("ready: the watch at %s, the web API at https://127.0.0.1:%d\n", watch->httpsURL().c_str(),
                site.port());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&endSignals, &signal);
    return 0;
}
