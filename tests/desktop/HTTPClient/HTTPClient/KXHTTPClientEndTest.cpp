// The end of the programs that sync music (KXHTTPClientEndGlobal and the
// order before it): `music-library sync`, `music-library sign-in` and
// `watch-music sync` against the real WebDAV server over TLS with the
// pre-shared key and the web API stand-in, with every TLS write off the main
// thread slowed by 100 ms (tests/support/slowtls, preloaded). A request still
// on the wire as a program ends is then certain to be there while its main
// thread goes on: each run must end by itself, with its own exit status and
// never by a signal, after a good sync, after a Ctrl-C during an upload, and
// promptly after the watch's TLS front end went away mid-upload. The library
// aborts a program that exits while such a write is still in progress.
//
// The programs run in the test program's network namespace (loopback only).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/Process.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/MusicLivePeers.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/site/SiteStandIn.h"

namespace {

using testsupport::dav::DavServer;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the run does to the program while it syncs.
enum class During { Nothing, CtrlC, FrontEndKilled };

struct Case {
    const char* name;
    const char* program;
    bool signIn;  // music-library sign-in rather than sync
    During during;
    int status;
    const char* says;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The peers (started once for each suite) and one run's library: a music
// folder with the playlist Evening, a token file and the watch's key file.
class ProgramEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peers_ = musiclivetest::LivePeers::start({.names = {"a", "b", "c"}, .prefix = "end"});
        if (!peers_->up()) return;
        peers_->signIn("end-access", "end-refresh");
    }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        if (!peers_->beginTest()) return;
        root_ = testsupport::makeTempDir("end");
        music_ = musiclivetest::LivePeers::musicFolderIn(root_);
        peers_->writePlaylists(music_, {{"Evening", {"a", "b", "c"}}});
        tokens_ = root_ + "/tokens";
        testsupport::writeFile(tokens_, "end-access\nend-refresh\n");
        ::chmod(tokens_.c_str(), 0600);
        key_ = root_ + "/watch.key";
        testsupport::writeFile(key_, server().pskHex() + "\n");
        ::chmod(key_.c_str(), 0600);
    }
    void TearDown() override {
        std::string whyNot;
        if (peers_->up()) {
            EXPECT_TRUE(server().revive(&whyNot)) << whyNot;
        }
    }

    static DavServer& server() { return *peers_->server; }
    static std::string siteURL() { return "https://127.0.0.1:" + std::to_string(peers_->site->port()); }

    // music-library's command line: COMMAND ("sync" or "sign-in") of Evening.
    std::vector<std::string> libraryArguments(const std::string& command) const {
        std::vector<std::string> args = {"--folder", music_, command, "--token-file", tokens_, "--site-api",
                                         siteURL(), "--site-ca", peers_->site->caFile(), "--address",
                                         server().httpsURL(), "--psk-file", key_, "--playlist", "Evening"};
        if (command == "sync") args.insert(args.end(), {"--settings", root_ + "/settings.plist"});
        return args;
    }

    // Starts the program NAME of the build with ARGS and the TLS-slowing
    // library preloaded; both its streams go to OUT.
    static std::optional<platform::Process> startSlowed(const std::string& name, const std::vector<std::string>& args,
                                                        const std::string& out) {
        platform::LaunchOptions options;
        options.arguments = {testsupport::tool(name)};
        options.arguments.insert(options.arguments.end(), args.begin(), args.end());
        options.environmentChanges = {{"LD_PRELOAD", testsupport::tool("slow_tls_write.so")}};
        options.standardInput = platform::ChildStream::null();
        options.standardOutput = platform::ChildStream::file(out);
        options.standardError = platform::ChildStream::standardOutput();
        auto process = platform::Process::start(options);
        if (!process) return std::nullopt;
        return std::move(process).value();
    }

    // True once a track's upload reached the server while PROCESS runs.
    static bool awaitTrackUpload(platform::Process& process, size_t skip) {
        return awaitWhileRunning(process, [skip] {
            const auto requests = server().requests();
            for (size_t at = skip; at < requests.size(); ++at)
                if (requests[at].method == "PUT" && has(requests[at].target, ".sbc")) return true;
            return false;
        });
    }
    static bool awaitWhileRunning(platform::Process& process, const std::function<bool()>& done) {
        for (int i = 0; i < 2400 && process.running(); ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The program's end: by itself with STATUS, never by a signal, at most
    // 90 s after it was told to end (a program that hangs on its way out
    // fails here rather than at the suite's time limit).
    static void expectEndsWith(platform::Process& process, int status, const std::string& out) {
        const auto ended = process.waitFor(std::chrono::seconds(90));
        if (!ended) {
            (void)process.terminate(std::chrono::seconds(1));
            FAIL() << "the program did not end by itself\n" << testsupport::readFile(out);
        }
        EXPECT_FALSE(ended->signaled) << "ended by signal " << ended->code << "\n" << testsupport::readFile(out);
        EXPECT_EQ(ended->code, status) << testsupport::readFile(out);
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    std::string root_, music_, tokens_, key_;
};

class KXHTTPClientEndTest : public ProgramEnd, public ::testing::WithParamInterface<Case> {
protected:
    std::vector<std::string> arguments(const Case& c) const {
        if (std::string(c.program) == "watch-music")
            return {"--psk", server().pskHex(), server().httpsURL(), "sync", "--token-file", tokens_, "--site-api",
                    siteURL(), "--site-ca", peers_->site->caFile(), "--playlist", "Evening", peers_->track("a"),
                    peers_->track("b"), peers_->track("c")};
        return libraryArguments(c.signIn ? "sign-in" : "sync");
    }
};

TEST_P(KXHTTPClientEndTest, TheProgramEndsByItselfWithItsOwnStatus) {
    const Case& c = GetParam();
    const std::string out = root_ + "/out.txt";
    const size_t before = server().requests().size();
    auto process = startSlowed(c.program, arguments(c), out);
    ASSERT_TRUE(process);
    if (c.during != During::Nothing) {
        ASSERT_TRUE(awaitTrackUpload(*process, before)) << testsupport::readFile(out);
        if (c.during == During::CtrlC) {
            ASSERT_TRUE(process->signal(SIGINT));
        }
        if (c.during == During::FrontEndKilled) server().kill(DavServer::Part::Stunnel, SIGKILL);
    }
    expectEndsWith(*process, c.status, out);
    EXPECT_TRUE(has(testsupport::readFile(out), c.says)) << testsupport::readFile(out);
}

const Case kCases[] = {
    {"LibrarySyncDone", "music-library", false, During::Nothing, 0, "sync done"},
    {"LibrarySyncCtrlC", "music-library", false, During::CtrlC, 130, "sync cancelled"},
    {"LibrarySyncFrontEndKilled", "music-library", false, During::FrontEndKilled, 1, "sync failed"},
    {"LibrarySignIn", "music-library", true, During::Nothing, 0, "the client opens signed in"},
    {"WatchSyncDone", "watch-music", false, During::Nothing, 0, "sync done"},
    {"WatchSyncCtrlC", "watch-music", false, During::CtrlC, 130, "sync cancelled"},
    {"WatchSyncFrontEndKilled", "watch-music", false, During::FrontEndKilled, 1, "sync failed"},
};

INSTANTIATE_TEST_SUITE_P(Programs, KXHTTPClientEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

