// watch-music end to end against the real WebDAV server: what it prints,
// what it leaves on disk, its exit statuses.

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"
#include "tests/common/ClientCommon/Music/Engine/WatchFolder.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"

using namespace enginetest;
using testsupport::dav::DavServer;

namespace {

using testsupport::ToolRun;

ToolRun watchMusic(const std::vector<std::string>& args) { return testsupport::runTool("watch-music", args); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(WatchMusicCommandLine, HelpAndWrongCommandLines) {
    const ToolRun help = watchMusic({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "usage: watch-music [--psk HEX | --psk-file FILE] BASE-URL reload"));
    EXPECT_TRUE(has(help.out, "repair it as the engine"));
    // Status 2 stands for a wrong command line, status 1 for a reload that was tried and failed.
    // An https address needs a key, while the http rows get past that check without one and are
    // refused for their command or extra argument.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing BASE-URL"},
        {{"--psk", "xyz", "https://127.0.0.1:1", "reload"}, "--psk needs the key"},
        {{"https://127.0.0.1:1", "reload"}, "needs --psk"},
        {{"--psk-file", "/nonexistent/watch.key", "https://127.0.0.1:1", "reload"}, "--psk-file: cannot read"},
        {{"ftp://127.0.0.1:1", "reload"}, "must begin with"},
        {{"http://127.0.0.1:1", "play"}, "unknown command"},
        {{"http://127.0.0.1:1", "reload", "x"}, "too many arguments"},
    };
    for (const Case& c : cases) {
        const ToolRun run = watchMusic(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
    }
    // The same unreachable address with a correct command line: now the tool does try to connect,
    // and the status changes from 2 to 1.
    const ToolRun none = watchMusic({"http://127.0.0.1:1", "reload"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(has(none.err, "CONNECTION_ERROR (3)")) << none.err;
}

TEST(WatchMusicTest, ReloadRepairsAndPrintsOverTLS) {
    std::string whyNot;
    // Where the server can't be started the test is skipped with the reason, not failed.
    const auto server = DavServer::start(&whyNot);
    if (!server) GTEST_SKIP() << whyNot;
    // The folder starts with a playlist and a master file that agree, one file that belongs to
    // neither, and no all-tracks file. The reload therefore has one file to delete and one to
    // write.
    const auto alpha = watchPlaylist("a", "Alpha", "1", 2);
    putPlaylist(*server, alpha);
    server->putFile("/personal/playlists.jspf", masterText({alpha}));
    server->putFile("/personal/junk.txt", "junk");
    const ToolRun run = watchMusic({"--psk", server->pskHex(), server->httpsURL(), "reload"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "deleted /personal/junk.txt")) << run.out;
    EXPECT_TRUE(has(run.out, "wrote /personal/playlist.jspf")) << run.out;
    EXPECT_TRUE(has(run.out, "playlist \"Alpha\" /personal/a/playlist.jspf")) << run.out;
    // watchPlaylist gives track number i a length of 60 + i seconds, so track 1 lasts 61 seconds
    // and is printed as 1:01.
    EXPECT_TRUE(has(run.out, "Alpha track 1 - Artist - Album (1:01) T1.sbc")) << run.out;
    EXPECT_TRUE(has(run.out, "1 playlists")) << run.out;
    // Taken after the repair, this is the state that both failing reloads below must leave
    // untouched.
    const auto files = filesBelow(*server, "/personal");
    EXPECT_EQ(files.count("junk.txt"), 0u);
    EXPECT_EQ(files.at("playlist.jspf"), allTracksText({alpha}));

    // A playlist file the watch refuses to hand over is named, its folder
    // kept, and the reload fails.
    {
        // The proxy answers 403 only to a GET of this one playlist file; the other requests reach
        // the server. It stands before the plain http port, so the tool is run without a key.
        auto forbidden = server->startFaultProxy(server->httpPort(), {"--methods", "GET", "--path-contains",
                                                                      "/personal/a/playlist.jspf", "--answer", "403"});
        ASSERT_NE(forbidden, nullptr);
        const ToolRun unread = watchMusic({forbidden->url(), "reload"});
        EXPECT_EQ(unread.status, 1) << unread.out << unread.err;
        EXPECT_TRUE(
            has(unread.err,
                "the playlist file /personal/a/playlist.jspf could not be read: HTTP_STATUS_ERROR (4), HTTP 403"))
            << unread.err;
        EXPECT_TRUE(has(unread.out, "0 playlists")) << unread.out;
        // No playlist was read, yet nothing on disk may change: a file that can't be read is not a
        // missing one, so its tracks aren't junk and the all-tracks file isn't rewritten as empty.
        EXPECT_EQ(filesBelow(*server, "/personal"), files);
    }

    // A refused listing is an error, never an empty watch.
    auto proxy = server->startFaultProxy(server->httpPort(), {"--methods", "PROPFIND", "--answer", "403"});
    ASSERT_NE(proxy, nullptr);
    // Here the folder listing itself is refused. Taking that for an empty folder would report
    // success with no playlists, so the status and the HTTP error are checked.
    const ToolRun refused = watchMusic({proxy->url(), "reload"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "HTTP_STATUS_ERROR (4)")) << refused.err;
    // Compared on the server's disk rather than through the proxy, which would refuse the listing.
    EXPECT_EQ(filesBelow(*server, "/personal"), files);
}
