// The end of the programs that sync music (KXHTTPClientEndGlobal and the
// order before it): `music-library sync`, `music-library sign-in` and
// `watch-music sync` against the real WebDAV server over TLS with the
// pre-shared key and the web API stand-in, with every TLS write off the main
// thread slowed by 100 ms (tests/support/slowtls, preloaded). A request still
// on the wire as a program ends is then certain to be there while its main
// thread goes on: each run must end by itself, with its own exit status and
// never by a signal, after a good sync, after a Ctrl-C during an upload, and
// promptly after the watch's TLS front end went away or stopped answering
// mid-upload (within 90 s, saying so). The library
// aborts a program that exits while such a write is still in progress.
// The client too: its music window syncs the ticked playlist, and SIGTERM
// comes during the upload, just after the watch holds the playlist whole, or
// once the watch then stopped answering with a request of the client waiting
// on it (the client still ends within 3 s of the quit). And a person's cancel
// (Ctrl-C or SIGTERM) of every tool that talks to the watch ends it within
// 3 s, the watch silent after a stall. And every music program's end at
// each stage it can end at, with the task pool holding its tasks back and the
// main-thread checks on: no main-thread object is let go on another thread.
//
// The programs run in the test program's network namespace (loopback only).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/HTTPClient/HTTPClient/KXHTTPClient.h"
#include "platform/process/Process.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/desktop/Music/Sources/AudioFixtures.h"
#include "tests/desktop/Music/Sources/MusicLivePeers.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/netns/OwnNetwork.h"
#include "tests/support/site/SiteStandIn.h"
#include "tests/support/site/StandInClient.h"

namespace {

using testsupport::dav::DavServer;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the run does to the program while it syncs.
enum class During { Nothing, CtrlC, FrontEndKilled, FrontEndStopped };

struct Case {
    const char* name;
    const char* program;
    bool signIn;  // music-library sign-in rather than sync
    During during;
    int status;
    const char* says;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using Environment = std::map<std::string, std::optional<std::string>>;

// Starts the program NAME of the build with ARGS and ENVIRONMENT's changes;
// both its streams go to OUT.
std::optional<platform::Process> startProgram(const std::string& name, const std::vector<std::string>& args,
                                              const std::string& out, Environment environment = {}) {
    platform::LaunchOptions options;
    options.arguments = {testsupport::tool(name)};
    options.arguments.insert(options.arguments.end(), args.begin(), args.end());
    options.environmentChanges = std::move(environment);
    options.standardInput = platform::ChildStream::null();
    options.standardOutput = platform::ChildStream::file(out);
    options.standardError = platform::ChildStream::standardOutput();
    auto process = platform::Process::start(options);
    if (!process) return std::nullopt;
    return std::move(process).value();
}

// The same with the TLS-slowing library preloaded.
std::optional<platform::Process> startSlowed(const std::string& name, const std::vector<std::string>& args,
                                             const std::string& out, Environment environment = {}) {
    environment["LD_PRELOAD"] = testsupport::tool("slow_tls_write.so");
    return startProgram(name, args, out, std::move(environment));
}

// True once DONE holds, checked while PROCESS runs (a generous while).
bool awaitWhileRunning(platform::Process& process, const std::function<bool()>& done) {
    for (int i = 0; i < 2400 && process.running(); ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// True once a track's upload reached SERVER after its first SKIP requests while PROCESS runs.
bool awaitTrackUpload(platform::Process& process, DavServer& server, size_t skip) {
    return awaitWhileRunning(process, [skip, &server] {
        const auto requests = server.requests();
        for (size_t at = skip; at < requests.size(); ++at)
            if (requests[at].method == "PUT" && has(requests[at].target, ".sbc")) return true;
        return false;
    });
}

// The program's end: by itself with STATUS, never by a signal, at most
// 90 s after it was told to end (a program that hangs on its way out
// fails here rather than at the suite's time limit).
void expectEndsWith(platform::Process& process, int status, const std::string& out) {
    const auto ended = process.waitFor(std::chrono::seconds(90));
    if (!ended) {
        (void)process.terminate(std::chrono::seconds(1));
        FAIL() << "the program did not end by itself\n" << testsupport::readFile(out);
    }
    EXPECT_FALSE(ended->signaled) << "ended by signal " << ended->code << "\n" << testsupport::readFile(out);
    EXPECT_EQ(ended->code, status) << testsupport::readFile(out);
}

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
            if (server().stunnelPid() > 0) ::kill(server().stunnelPid(), SIGCONT);
            EXPECT_TRUE(server().revive(&whyNot)) << whyNot;
        }
    }

    static DavServer& server() { return *peers_->server; }
    static std::string siteURL() { return "https://127.0.0.1:" + std::to_string(peers_->site->port()); }

    // watch-music's sync of PLAYLIST holding the peers' TRACKS.
    std::vector<std::string> watchSyncArguments(const std::string& playlist,
                                                std::initializer_list<const char*> tracks) const {
        std::vector<std::string> args = {
            "--psk",   server().pskHex(), server().httpsURL(),    "sync",       "--token-file", tokens_, "--site-api",
            siteURL(), "--site-ca",       peers_->site->caFile(), "--playlist", playlist};
        for (const char* track : tracks) args.push_back(peers_->track(track));
        return args;
    }

    // music-library's command line: COMMAND ("sync" or "sign-in") with TICKS (Evening's by default).
    std::vector<std::string> libraryArguments(const std::string& command,
                                              const std::vector<std::string>& ticks = {"--playlist", "Evening"}) const {
        std::vector<std::string> args = {
            "--folder",          music_,       command,     "--token-file",         tokens_,
            "--site-api",        siteURL(),    "--site-ca", peers_->site->caFile(), "--address",
            server().httpsURL(), "--psk-file", key_};
        if (command == "sync") args.insert(args.end(), {"--settings", root_ + "/settings.plist"});
        args.insert(args.end(), ticks.begin(), ticks.end());
        return args;
    }

    static inline std::unique_ptr<musiclivetest::LivePeers> peers_;
    std::string root_, music_, tokens_, key_;
};

class KXHTTPClientEndTest : public ProgramEnd, public ::testing::WithParamInterface<Case> {
protected:
    std::vector<std::string> arguments(const Case& c) const {
        if (std::string(c.program) == "watch-music") return watchSyncArguments("Evening", {"a", "b", "c"});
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
        ASSERT_TRUE(awaitTrackUpload(*process, server(), before)) << testsupport::readFile(out);
        if (c.during == During::CtrlC) {
            ASSERT_TRUE(process->signal(SIGINT));
        }
        if (c.during == During::FrontEndKilled) server().kill(DavServer::Part::Stunnel, SIGKILL);
        if (c.during == During::FrontEndStopped) {
            ASSERT_GT(server().stunnelPid(), 0);
            ASSERT_EQ(::kill(server().stunnelPid(), SIGSTOP), 0);
        }
    }
    expectEndsWith(*process, c.status, out);
    if (c.during == During::FrontEndStopped) {
        ASSERT_EQ(::kill(server().stunnelPid(), SIGCONT), 0);
    }
    EXPECT_TRUE(has(testsupport::readFile(out), c.says)) << testsupport::readFile(out);
}

const Case kCases[] = {
    {"LibrarySyncDone", "music-library", false, During::Nothing, 0, "sync done"},
    {"LibrarySyncCtrlC", "music-library", false, During::CtrlC, 130, "sync cancelled"},
    {"LibrarySyncFrontEndKilled", "music-library", false, During::FrontEndKilled, 1, "sync failed"},
    {"LibrarySyncFrontEndStopped", "music-library", false, During::FrontEndStopped, 1,
     "sync failed: the watch stopped answering"},
    {"LibrarySignIn", "music-library", true, During::Nothing, 0, "the client opens signed in"},
    {"WatchSyncDone", "watch-music", false, During::Nothing, 0, "sync done"},
    {"WatchSyncCtrlC", "watch-music", false, During::CtrlC, 130, "sync cancelled"},
    {"WatchSyncFrontEndKilled", "watch-music", false, During::FrontEndKilled, 1, "sync failed"},
};

INSTANTIATE_TEST_SUITE_P(Programs, KXHTTPClientEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// ---- A person's cancel, the watch gone silent ----

// The commands a person cancels while they talk to the watch.
enum class Command { LibrarySync, WatchSync, WatchReload, DavPut };

struct CancelCase {
    const char* name;
    Command command;
    int signal;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

// The tools at a watch that stops answering mid-request (the upload's body,
// or the first read), its connections left open: our proxy in front of the
// plain HTTP server, silent after the stall.
class ToolsAtASilentWatch : public ProgramEnd {
protected:
    // The program and its command line against the watch at URL.
    std::pair<std::string, std::vector<std::string>> commandLine(Command command, const std::string& url) const {
        const std::vector<std::string> site = {"--token-file", tokens_,     "--site-api",
                                               siteURL(),      "--site-ca", peers_->site->caFile()};
        std::vector<std::string> args;
        switch (command) {
            case Command::LibrarySync:
                args = {"--folder",  music_, "sync",       "--settings", root_ + "/settings.plist",
                        "--address", url,    "--playlist", "Evening"};
                args.insert(args.begin() + 3, site.begin(), site.end());
                return {"music-library", args};
            case Command::WatchSync:
                args = {url, "sync", "--playlist", "Evening", peers_->track("a"), peers_->track("b")};
                args.insert(args.begin() + 2, site.begin(), site.end());
                return {"watch-music", args};
            case Command::WatchReload: return {"watch-music", {url, "reload"}};
            case Command::DavPut: return {"watch-dav", {url, "put", bigFile(), "/personal/cancel.bin"}};
        }
        return {};
    }
    // A local file of 4 MB, far more than the proxy lets through.
    std::string bigFile() const {
        const std::string path = root_ + "/big.bin";
        if (!std::filesystem::exists(path)) testsupport::writeFile(path, std::string(4 << 20, 'x'));
        return path;
    }
    // The proxy's fault: the first read (PROPFIND) before it reaches the
    // server for the reload, the upload once 20,000 bytes of its body went
    // through for the others.
    static std::vector<std::string> stall(Command command) {
        if (command == Command::WatchReload)
            return {"--methods", "PROPFIND", "--stall-after", "0", "--silent-after-stall"};
        return {"--methods",     "PUT",   "--path-contains",     command == Command::DavPut ? ".bin" : ".sbc",
                "--stall-after", "20000", "--silent-after-stall"};
    }
};

// A stall during the first read of the watch: every tool that reads it says
// the one cause in the same words (within 90 s: three attempts of 10 s).
TEST_F(ToolsAtASilentWatch, AStallDuringTheFirstReadIsSaidAlikeByEveryTool) {
    for (const Command command : {Command::LibrarySync, Command::WatchSync}) {
        const auto proxy = server().startFaultProxy(server().httpPort(), stall(Command::WatchReload));
        ASSERT_TRUE(proxy);
        const auto [program, args] = commandLine(command, proxy->url());
        SCOPED_TRACE(program);
        const std::string out = root_ + "/out.txt";
        auto process = startProgram(program, args, out);
        ASSERT_TRUE(process);
        expectEndsWith(*process, 1, out);
        EXPECT_EQ(proxy->faults(), 1) << testsupport::readFile(out);
        EXPECT_TRUE(
            has(testsupport::readFile(out), program + ": the watch could not be read: the watch stopped answering\n"))
            << testsupport::readFile(out);
    }
}

// A person's Ctrl-C or SIGTERM ends every tool by itself within 3 s, whatever
// the watch does, as the client's quit does: no request after the cancel (the
// session's close, a tear-down's) may wait out its 10 s or 20 s limit at the
// silent watch.
class ToolCancelTest : public ToolsAtASilentWatch, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ToolCancelTest, TheCancelEndsTheToolWithinThreeSecondsWhateverTheWatchDoes) {
    const CancelCase& c = GetParam();
    const auto proxy = server().startFaultProxy(server().httpPort(), stall(c.command));
    ASSERT_TRUE(proxy);
    const auto [program, args] = commandLine(c.command, proxy->url());
    const std::string out = root_ + "/out.txt";
    auto process = startProgram(program, args, out);
    ASSERT_TRUE(process);
    ASSERT_TRUE(proxy->waitForFault(std::chrono::seconds(120), [&] { return process->running(); }))
        << testsupport::readFile(out);
    ASSERT_TRUE(process->signal(c.signal));
    // The bound is generous for a loaded machine (the cancel's budget is
    // 3 s); a tool whose request waits out the plain server's 10 s limit
    // after the cancel fails it.
    const auto ended = process->waitFor(std::chrono::seconds(8));
    if (!ended) (void)process->terminate(std::chrono::seconds(1));
    ASSERT_TRUE(ended) << "still running 8 s after the cancel\n" << testsupport::readFile(out);
    EXPECT_FALSE(ended->signaled) << "ended by signal " << ended->code << "\n" << testsupport::readFile(out);
    EXPECT_EQ(ended->code, 130) << testsupport::readFile(out);
    EXPECT_TRUE(has(testsupport::readFile(out), "cancelling...")) << testsupport::readFile(out);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolCancelTest,
                         ::testing::Values(CancelCase{"LibrarySyncCtrlC", Command::LibrarySync, SIGINT},
                                           CancelCase{"LibrarySyncTerm", Command::LibrarySync, SIGTERM},
                                           CancelCase{"WatchSyncCtrlC", Command::WatchSync, SIGINT},
                                           CancelCase{"WatchSyncTerm", Command::WatchSync, SIGTERM},
                                           CancelCase{"WatchReloadCtrlC", Command::WatchReload, SIGINT},
                                           CancelCase{"WatchReloadTerm", Command::WatchReload, SIGTERM},
                                           CancelCase{"DavPutCtrlC", Command::DavPut, SIGINT},
                                           CancelCase{"DavPutTerm", Command::DavPut, SIGTERM}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// ---- The client ----

constexpr const char* kClientAccess = "quit-access";
constexpr const char* kClientRefresh = "quit-refresh";

// The client's peers, as a watch is found: the web API stand-in's account owns
// the watch kWireId whose record names 127.0.0.1, and there, on port 443 (which
// needs root), the WebDAV server answers with the key the web API hands out.
// Besides, the tones a, b and c.
struct ClientPeers {
    ClientPeers() {
        if (::geteuid() != 0) {
            whyNot = "needs root: the watch listens on port 443 of the address its record names";
            return;
        }
        if (!std::getenv("DISPLAY")) {
            whyNot = "needs an X display (the client's music window)";
            return;
        }
        if (!testsupport::netns::inOwnNetwork(&whyNot)) return;
        KXHTTPClientInitGlobal();
        site = std::make_unique<testsupport::site::SiteStandIn>();
        if (!site->start(&whyNot)) return;
        site->setTokens(kClientAccess, kClientRefresh);
        site->setMusicWatch(musiclivetest::kWireId);
        const auto key = testsupport::site::standInAPI(*site, kClientAccess, kClientRefresh)
                             ->getTrackerPSK(musiclivetest::kWireId, {});
        if (key.isError()) {
            whyNot = "the web API stand-in handed out no key for the watch";
            return;
        }
        DavServer::Options options;
        options.pskHex = *key.value();
        options.tlsPort = 443;
        server = DavServer::start(options, &whyNot);
        if (!server) return;
        folder = testsupport::makeTempDir("quit-tones");
        tonesMade = true;
        int seconds = 3;
        for (const char* name : {"a", "b", "c"})
            tonesMade = tonesMade && audiotest::makeTone(track(name), seconds++, 44100, 2, "",
                                                         {"-metadata", std::string("title=Tone ") + name});
    }
    bool up() const { return server && site && site->port() != 0; }
    std::string track(const std::string& name) const { return folder + "/" + name + ".mp3"; }

    std::string whyNot;
    std::unique_ptr<DavServer> server;
    std::unique_ptr<testsupport::site::SiteStandIn> site;  // after the server: it stops first
    std::string folder;
    bool tonesMade = false;
};

// Whether the server's disk holds the watch's playlist NAME whole: the list of
// playlists names it, its playlist file counts TRACKS tracks, and its folder
// holds that many track files.
bool holdsWhole(const DavServer& server, const std::string& name, int tracks) {
    const auto files = enginetest::filesBelow(server, "/personal");
    const auto list = files.find("playlists.jspf");
    if (list == files.end()) return false;
    std::smatch found;
    const std::regex location("\"location\":\\[\"([^\"/]+)/playlist\\.jspf\"\\],\"title\":\"" + name + "\"");
    if (!std::regex_search(list->second, found, location)) return false;
    const std::string folder = found[1].str() + "/";
    const auto playlist = files.find(folder + "playlist.jspf");
    if (playlist == files.end() || !has(playlist->second, "\"numTracks\":" + std::to_string(tracks))) return false;
    int held = 0;
    for (const auto& [path, content] : files)
        if (path.starts_with(folder) && path.ends_with(".sbc")) ++held;
    return held == tracks;
}

// Whether a request waits, unread, at the TLS front end on PORT of this
// network namespace: a connection to it that holds bytes its server has not
// read (a front end stopped with SIGSTOP reads nothing, and its connections
// stay open).
bool requestHeldAt(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the column names
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const auto colon = queues.find(':');
        if (!local.ends_with(portText) || state != "01" || colon == std::string::npos) continue;
        if (std::strtoul(queues.c_str() + colon + 1, nullptr, 16) != 0) return true;
    }
    return false;
}

// When the client is told to end.
enum class QuitWhen { DuringUpload, JustAfterSync, WatchSilentAfterSync };

struct QuitCase {
    const char* name;
    QuitWhen when;
};

void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

// One run's client: its own home and machine root, the machine's configuration
// sending the web API to the stand-in and trusting its test authority, a music
// folder with the playlist Evening, and the sign-in a person makes with
// music-library sign-in (Evening ticked; the watch found through the record).
class ClientQuitTest : public ::testing::TestWithParam<QuitCase> {
protected:
    static void SetUpTestSuite() { peers_ = std::make_unique<ClientPeers>(); }
    static void TearDownTestSuite() { peers_.reset(); }

    void SetUp() override {
        if (!peers_->up()) GTEST_SKIP() << peers_->whyNot;
        ASSERT_TRUE(peers_->tonesMade) << "ffmpeg could not make the tracks";
        enginetest::removeBelow(*peers_->server, "/personal");
        peers_->site->control("clear", Json::Value(Json::objectValue));
        root_ = testsupport::makeTempDir("quit");
        const std::string home = root_ + "/home", machine = root_ + "/root", run = root_ + "/run";
        for (const auto& dir : {home, machine + "/etc/velmora", machine + "/var/run", run})
            std::filesystem::create_directories(dir);
        ::chmod(run.c_str(), 0700);
        environment_ = {{"HOME", home},
                        {"XDG_CONFIG_HOME", home + "/.config"},
                        {"XDG_DATA_HOME", home + "/.local/share"},
                        {"XDG_STATE_HOME", home + "/.local/state"},
                        {"XDG_RUNTIME_DIR", run},
                        {"VELMORA_ROOT", machine}};
        testsupport::writeFile(machine + "/etc/velmora/velmora_config.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<velmoraConfig>\n"
                               "  <webAPIURL value=\"" +
                                   siteURL() +
                                   "\"/>\n"
                                   "  <webAPICAFile value=\"" +
                                   peers_->site->caFile() + "\"/>\n</velmoraConfig>\n");
        const std::string music = root_ + "/Music", tokens = root_ + "/tokens";
        std::filesystem::create_directories(music);
        std::string m3u = "#EXTM3U\n";
        for (const char* t : {"a", "b", "c"})
            m3u += std::string("#EXTINF:3,Tone ") + t + "\n" + peers_->track(t) + "\n";
        testsupport::writeFile(music + "/Evening.m3u", m3u);
        testsupport::writeFile(tokens, std::string(kClientAccess) + "\n" + kClientRefresh + "\n");
        ::chmod(tokens.c_str(), 0600);
        signIn(music, tokens);
        startService(machine + "/var/run/com.korvex.velmorad.socket");
    }

    // A watch stopped by a test that failed half way answers again.
    void TearDown() override {
        if (peers_->server && peers_->server->stunnelPid() > 0) ::kill(peers_->server->stunnelPid(), SIGCONT);
    }

    static std::string siteURL() { return "https://127.0.0.1:" + std::to_string(peers_->site->port()); }

    void signIn(const std::string& music, const std::string& tokens) {
        const std::string out = root_ + "/sign-in.txt";
        auto process = startProgram("music-library",
                                    {"--folder", music, "sign-in", "--token-file", tokens, "--site-api", siteURL(),
                                     "--site-ca", peers_->site->caFile(), "--playlist", "Evening"},
                                    out, environment_);
        ASSERT_TRUE(process);
        const auto ended = process->waitFor(std::chrono::seconds(300));
        ASSERT_TRUE(ended && ended->succeeded()) << testsupport::readFile(out);
    }

    // The service stand-in, which keeps the client's log in record_.
    void startService(const std::string& socket) {
        record_ = root_ + "/velmorad-record.txt";
        service_ = startProgram("velmorad", {"--record", record_}, root_ + "/velmorad.txt", environment_);
        ASSERT_TRUE(service_);
        ASSERT_TRUE(awaitWhileRunning(*service_, [&socket] { return std::filesystem::exists(socket); }))
            << testsupport::readFile(root_ + "/velmorad.txt");
    }
    // What the client printed, and its log as the service kept it.
    std::string said(const std::string& out) const {
        return testsupport::readFile(out) + "\n-- the client's log --\n" + testsupport::readFile(record_);
    }

    static inline std::unique_ptr<ClientPeers> peers_;
    std::string root_, record_;
    Environment environment_;
    std::optional<platform::Process> service_;
};

// The client's music window syncs the ticked playlist; SIGTERM ends it (its
// own status 0) during the upload or just after the watch holds it whole.
TEST_P(ClientQuitTest, TheClientEndsByItselfWithItsOwnStatus) {
    const std::string out = root_ + "/client.txt";
    DavServer& server = *peers_->server;
    const size_t before = server.requests().size();
    auto client = startSlowed("VelmoraClient", {"--music"}, out, environment_);
    ASSERT_TRUE(client);
    if (GetParam().when == QuitWhen::DuringUpload)
        ASSERT_TRUE(awaitTrackUpload(*client, server, before)) << said(out);
    else
        ASSERT_TRUE(awaitWhileRunning(*client, [&server] { return holdsWhole(server, "Evening", 3); })) << said(out);
    if (GetParam().when == QuitWhen::WatchSilentAfterSync) {
        // The watch stops answering: the client's next request (the sync's
        // re-read, a heartbeat, the idle session's close) waits unanswered.
        ASSERT_GT(server.stunnelPid(), 0);
        ASSERT_EQ(::kill(server.stunnelPid(), SIGSTOP), 0);
        ASSERT_TRUE(awaitWhileRunning(*client, [&server] { return requestHeldAt(server.tlsPort()); })) << said(out);
    }
    ASSERT_TRUE(client->signal(SIGTERM));
    if (GetParam().when == QuitWhen::WatchSilentAfterSync) {
        // What is in flight gets 2 s, then goes: the client ends within 3 s
        // of the quit (the bound here is generous for a loaded machine; a
        // client that waits out the request's 20 s limit fails it).
        const auto ended = client->waitFor(std::chrono::seconds(10));
        ASSERT_EQ(::kill(server.stunnelPid(), SIGCONT), 0);
        ASSERT_TRUE(ended) << "still running 10 s after the quit\n" << said(out);
        EXPECT_FALSE(ended->signaled) << said(out);
        EXPECT_EQ(ended->code, 0) << said(out);
    } else {
        expectEndsWith(*client, 0, out);
    }
    EXPECT_TRUE(has(testsupport::readFile(out), "ending on")) << said(out);
}

INSTANTIATE_TEST_SUITE_P(Client, ClientQuitTest,
                         ::testing::Values(QuitCase{"QuitDuringUpload", QuitWhen::DuringUpload},
                                           QuitCase{"QuitJustAfterSync", QuitWhen::JustAfterSync},
                                           QuitCase{"QuitWithTheWatchSilent", QuitWhen::WatchSilentAfterSync}),
                         [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// ---- Every end with the pool's tasks held back ----

// What a person or the program itself does to end a run: it ends by itself,
// or Ctrl-C comes once the program said TEXT (a stage it reached).
struct HeldBackRun {
    std::string name;
    std::string program;
    std::vector<std::string> arguments;
    std::string ctrlCAfter;     // empty: the program ends by itself
    std::vector<int> statuses;  // its normal ends (a Ctrl-C after the work is done ends as done)
};

// How long the pool holds each task back: none, a little, more than a plan's build takes.
const int kPoolDelaysMs[] = {0, 15, 120};

// Each program that holds the music context or posts to the task pool ends
// at each stage it can end at, with the pool holding its tasks back
// (VELMORA_TASK_POOL_DELAY_MS) so that what a task holds outlives the main
// loop's last turn, and the main-thread checks on: a main-thread-only object
// let go on another thread aborts naming it. The property over the table:
// every run ends by itself with a normal status and says nothing of a
// main-thread-only object.
class PoolHeldBack : public ProgramEnd {
protected:
    std::vector<std::string> watchSync(const std::string& playlist) const {
        return watchSyncArguments(playlist, {"a", "c"});
    }

    void expectEveryRunEndsCleanly(const std::vector<HeldBackRun>& runs) {
        int count = 0;
        for (const int delay : kPoolDelaysMs)
            for (const HeldBackRun& run : runs) {
                SCOPED_TRACE(run.name + ", each pool task held back " + std::to_string(delay) + " ms");
                const std::string out = root_ + "/run" + std::to_string(++count) + ".txt";
                auto process = startProgram(
                    run.program, run.arguments, out,
                    {{"VELMORA_MAIN_THREAD_CHECKS", "1"}, {"VELMORA_TASK_POOL_DELAY_MS", std::to_string(delay)}});
                ASSERT_TRUE(process);
                if (!run.ctrlCAfter.empty() &&
                    awaitWhileRunning(*process, [&] { return has(testsupport::readFile(out), run.ctrlCAfter); }))
                    (void)process->signal(SIGINT);
                const auto ended = process->waitFor(std::chrono::seconds(300));
                if (!ended) {
                    (void)process->terminate(std::chrono::seconds(1));
                    ADD_FAILURE() << "still running after 300 s\n" << testsupport::readFile(out);
                    continue;
                }
                const std::string said = testsupport::readFile(out);
                EXPECT_FALSE(ended->signaled) << "ended by signal " << ended->code << "\n" << said;
                EXPECT_TRUE(!ended->signaled && std::count(run.statuses.begin(), run.statuses.end(), ended->code))
                    << "status " << ended->code << "\n"
                    << said;
                EXPECT_FALSE(has(said, "is main-thread only")) << said;
            }
    }
};

TEST_F(PoolHeldBack, MusicLibraryAndWatchMusicEndCleanlyAtEveryStage) {
    const std::vector<int> done = {0}, cancelled = {0, 130};
    const std::vector<HeldBackRun> runs = {
        {"scan", "music-library", {"--folder", music_, "--store", root_ + "/playlists.db", "scan"}, "", done},
        {"sign-in", "music-library", libraryArguments("sign-in"), "", done},
        {"sync: Ctrl-C while signing in", "music-library", libraryArguments("sync"), "signing in", cancelled},
        {"sync: Ctrl-C while reading", "music-library", libraryArguments("sync"), "reading this computer", cancelled},
        {"sync: Ctrl-C while planning", "music-library", libraryArguments("sync"), "row \"", cancelled},
        {"sync: Ctrl-C while uploading", "music-library", libraryArguments("sync"), "uploading \"", cancelled},
        {"sync: a tick", "music-library", libraryArguments("sync"), "", done},
        {"sync: nothing to do", "music-library", libraryArguments("sync", {}), "", done},
        // The untick leaves the watch empty for the next round.
        {"sync: an untick", "music-library", libraryArguments("sync", {"--untick", "Evening"}), "", done},
        {"watch-music sync: Ctrl-C while uploading", "watch-music", watchSync("Stopped"), "uploading", cancelled},
        {"watch-music sync", "watch-music", watchSync("Kept"), "", done},
    };
    expectEveryRunEndsCleanly(runs);
}

TEST_F(PoolHeldBack, TheClientEndsCleanlyAtItsRunForTime) {
    std::vector<HeldBackRun> runs;
    for (const char* seconds : {"0.2", "1", "3"}) {
        runs.push_back({std::string("--no-window --run-for ") + seconds,
                        "VelmoraClient",
                        {"--no-window", "--run-for", seconds},
                        "",
                        {0}});
        // With its music window when a display is there.
        runs.push_back(
            {std::string("--music --run-for ") + seconds, "VelmoraClient", {"--music", "--run-for", seconds}, "", {0}});
    }
    expectEveryRunEndsCleanly(runs);
}

}  // namespace
