// watch-music end to end against the real WebDAV server: what it prints,
// what it leaves on disk, its exit statuses.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

using namespace enginetest;
using testsupport::dav::DavServer;

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun watchMusic(const std::vector<std::string>& args) {
    const std::string dir = testsupport::makeTempDir("run");
    std::vector<std::string> all = {testsupport::tool("watch-music")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = testsupport::readFile(dir + "/out");
    run.err = testsupport::readFile(dir + "/err");
    return run;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(WatchMusicCommandLine, HelpAndWrongCommandLines) {
    const ToolRun help = watchMusic({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "usage: watch-music [--psk HEX] BASE-URL reload"));
    EXPECT_TRUE(has(help.out, "repair it as the engine"));
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing BASE-URL"},
        {{"--psk", "xyz", "https://127.0.0.1:1", "reload"}, "--psk needs the key"},
        {{"https://127.0.0.1:1", "reload"}, "needs --psk"},
        {{"ftp://127.0.0.1:1", "reload"}, "must begin with"},
        {{"http://127.0.0.1:1", "sync"}, "unknown command"},
        {{"http://127.0.0.1:1", "reload", "x"}, "too many arguments"},
    };
    for (const Case& c : cases) {
        const ToolRun run = watchMusic(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
    const ToolRun none = watchMusic({"http://127.0.0.1:1", "reload"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(has(none.err, "CONNECTION_ERROR (3)")) << none.err;
}

TEST(WatchMusicTest, ReloadRepairsAndPrintsOverTLS) {
    std::string whyNot;
    const auto server = DavServer::start(&whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    const auto alpha = watchPlaylist("a", "Alpha", "1", 2);
    putPlaylist(*server, alpha);
    server->putFile("/personal/playlists.jspf", masterText({alpha}));
    server->putFile("/personal/junk.txt", "junk");
    const ToolRun run = watchMusic({"--psk", server->pskHex(), server->httpsURL(), "reload"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "deleted /personal/junk.txt")) << run.out;
    EXPECT_TRUE(has(run.out, "wrote /personal/playlist.jspf")) << run.out;
    EXPECT_TRUE(has(run.out, "playlist \"Alpha\" /personal/a/playlist.jspf")) << run.out;
    EXPECT_TRUE(has(run.out, "Alpha track 1 - Artist - Album (1:01) T1.sbc")) << run.out;
    EXPECT_TRUE(has(run.out, "1 playlists")) << run.out;
    const auto files = filesBelow(*server, "/personal");
    EXPECT_EQ(files.count("junk.txt"), 0u);
    EXPECT_EQ(files.at("playlist.jspf"), allTracksText({alpha}));

    // A refused listing is an error, never an empty watch.
    auto proxy = server->startFaultProxy(server->httpPort(), {"--methods", "PROPFIND", "--answer", "403"});
    ASSERT_NE(proxy, nullptr);
    const ToolRun refused = watchMusic({proxy->url(), "reload"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "HTTP_STATUS_ERROR (4)")) << refused.err;
    EXPECT_EQ(filesBelow(*server, "/personal"), files);
}
