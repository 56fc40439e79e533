// watch-dav end to end against the real WebDAV server, over TLS with the
// pre-shared key and over plain HTTP: what it prints, its exit status, the
// files on the server's disk, a download that replaces a local file only
// when whole, and an upload's memory staying flat.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "tests/support/TestEnvironment.h"
#include "tests/support/ToolRun.h"
#include "tests/support/dav/DavServer.h"
#include "tests/support/dav/DavServerSuite.h"

using testsupport::dav::DavServer;
using testsupport::dav::DavServerSuite;

namespace {

using testsupport::fileMode;
using testsupport::namesIn;
using testsupport::ToolRun;

// Runs watch-dav with ARGS (see runTool() for FILESIZELIMIT).
ToolRun watchDav(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
    return testsupport::runTool("watch-dav", args, fileSizeLimit);
}

std::string bytes(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7919) >> 5);
    return text;
}

class WatchDavTest : public DavServerSuite {};

}  // namespace

TEST(WatchDavCommandLine, HelpAndWrongCommandLines) {
    const ToolRun help = watchDav({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: watch-dav [--psk HEX | --psk-file FILE] BASE-URL COMMAND"), std::string::npos);
    // The help warns that a key on the command line is seen by other users.
    EXPECT_NE(help.out.find("every user of this\nmachine can read it"), std::string::npos) << help.out;
    const std::string keys = testsupport::makeTempDir("keys");
    testsupport::writeFile(keys + "/odd", "abc\n");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing BASE-URL"},
        {{"http://127.0.0.1:1", "ls"}, "missing BASE-URL"},
        {{"--psk", "xyz", "https://127.0.0.1:1", "ls", "/"}, "--psk needs the key"},
        {{"https://127.0.0.1:1", "ls", "/"}, "needs --psk"},
        {{"--psk-file"}, "--psk-file needs the file"},
        {{"--psk-file", keys + "/none", "https://127.0.0.1:1", "ls", "/"}, "--psk-file: cannot read"},
        {{"--psk-file", keys + "/odd", "https://127.0.0.1:1", "ls", "/"}, "must hold the key as hex text"},
        {{"--psk-file", keys, "https://127.0.0.1:1", "ls", "/"}, "is not a key file"},
        {{"ftp://127.0.0.1:1", "ls", "/"}, "must begin with"},
        {{"http://127.0.0.1:1", "copy", "/a"}, "unknown command"},
        {{"http://127.0.0.1:1", "put", "/a"}, "wrong number of arguments"},
    };
    for (const Case& c : cases) {
        const ToolRun run = watchDav(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Nobody listens there: a connection error after the attempts, named with its code.
    const ToolRun none = watchDav({"http://127.0.0.1:1", "ls", "/"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("CONNECTION_ERROR (3)"), std::string::npos) << none.err;
}

// The key read from a file (as an editor leaves it, with a final newline)
// opens the TLS link as --psk does, and appears nowhere on the command line.
TEST_F(WatchDavTest, KeyFromAFileOpensTheWatch) {
    const std::string file = testsupport::makeTempDir("key") + "/watch.key";
    testsupport::writeFile(file, "  " + server_->pskHex() + "\n");
    ::chmod(file.c_str(), 0600);
    server_->putFile("/keyed/a.sbc", "abc");
    const ToolRun run = watchDav({"--psk-file", file, server_->httpsURL(), "ls", "/keyed"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("a.sbc"), std::string::npos) << run.out;
    // A wrong key in the file is refused by the watch, not taken for another.
    testsupport::writeFile(file, std::string(server_->pskHex().size(), '0'));
    EXPECT_EQ(watchDav({"--psk-file", file, server_->httpsURL(), "ls", "/keyed"}).status, 1);
}

TEST_F(WatchDavTest, EveryCommandOverBothSchemes) {
    const std::string local = testsupport::makeTempDir("local");
    testsupport::writeFile(local + "/song one.sbc", bytes(300000));
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::vector<std::string> base = tls ? std::vector<std::string>{"--psk", server_->pskHex(), server_->httpsURL()}
                                            : std::vector<std::string>{server_->httpURL()};
        auto cmd = [&](std::vector<std::string> args) {
            std::vector<std::string> all = base;
            all.insert(all.end(), args.begin(), args.end());
            return watchDav(all);
        };
        const std::string dir = tls ? "/w-tls" : "/w-plain";

        ToolRun run = cmd({"mkdir", dir + "/music"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "created folder " + dir + "/music\n");
        EXPECT_TRUE(std::filesystem::is_directory(server_->diskPath(dir + "/music")));

        run = cmd({"put", local + "/song one.sbc", dir + "/music/new/song one.sbc"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("created folder " + dir + "/music/new"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("sent 300000 bytes"), std::string::npos) << run.out;
        EXPECT_TRUE(testsupport::readFile(server_->diskPath(dir + "/music/new/song one.sbc")) == bytes(300000));

        run = cmd({"ls", dir + "/music/new"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("300000"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("song one.sbc"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("1 entries"), std::string::npos) << run.out;

        run = cmd({"get", dir + "/music/new/song one.sbc", local + "/back.sbc"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(testsupport::readFile(local + "/back.sbc") == bytes(300000));

        run = cmd({"rm", dir + "/music/new/song one.sbc"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "deleted file " + dir + "/music/new/song one.sbc\n");
        server_->putFile(dir + "/music/a/b/deep.sbc", "x");
        run = cmd({"rm", dir});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "deleted folder " + dir + "\n");
        EXPECT_FALSE(std::filesystem::exists(server_->diskPath(dir)));

        run = cmd({"ls", dir});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("NOT_FOUND (5)"), std::string::npos) << run.err;
        run = cmd({"get", dir + "/none", local + "/none"});
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(std::filesystem::exists(local + "/none"));
    }
}

// The upload streams from the file: a file 48 MB larger costs no more than a
// few MB of resident memory.
TEST_F(WatchDavTest, UploadMemoryStaysFlat) {
    const std::string local = testsupport::makeTempDir("big");
    testsupport::writeFile(local + "/small", bytes(1 << 20));
    testsupport::writeFile(local + "/large", bytes(49 << 20));
    const ToolRun small =
        watchDav({"--psk", server_->pskHex(), server_->httpsURL(), "put", local + "/small", "/small"});
    const ToolRun large =
        watchDav({"--psk", server_->pskHex(), server_->httpsURL(), "put", local + "/large", "/large"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(std::filesystem::file_size(server_->diskPath("/large")), 49u << 20);
    EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 8 * 1024)
        << small.maxResidentKiB << " " << large.maxResidentKiB;
}

// A failed get keeps an existing local file as it was (content and mode)
// and leaves no temporary file beside it, whether the server refuses or the
// local disk fills up; a good get replaces it with a file of mode 0644. A
// local name that is not a regular file is written in place.
TEST_F(WatchDavTest, FailedGetKeepsAnExistingFile) {
    const std::string local = testsupport::makeTempDir("keep");
    const std::string target = local + "/song.sbc";
    server_->putFile("/keep/song.sbc", bytes(300000));
    struct Case {
        const char* what;
        const char* remote;
        rlim_t fileSizeLimit;
        int status;
        const char* message;
    } cases[] = {
        {"missing on the server", "/keep/none.sbc", RLIM_INFINITY, 1, "NOT_FOUND (5)"},
        {"the disk fills up while writing", "/keep/song.sbc", 4096, 2, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(target, "earlier");
        ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
        const ToolRun run = watchDav({server_->httpURL(), "get", c.remote, target}, c.fileSizeLimit);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(testsupport::readFile(target), "earlier");
        EXPECT_EQ(fileMode(target) & 07777, 0600u);
        EXPECT_EQ(namesIn(local), std::vector<std::string>{"song.sbc"});
    }

    const ToolRun good = watchDav({server_->httpURL(), "get", "/keep/song.sbc", target});
    ASSERT_EQ(good.status, 0) << good.err;
    EXPECT_TRUE(testsupport::readFile(target) == bytes(300000));
    EXPECT_EQ(fileMode(target) & 07777, 0644u);
    EXPECT_EQ(namesIn(local), std::vector<std::string>{"song.sbc"});

    // Opened for reading first, so that the tool's open does not wait; the
    // pipe holds the whole download.
    const std::string fifo = local + "/stream";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 1 << 20);
    const ToolRun piped = watchDav({server_->httpURL(), "get", "/keep/song.sbc", fifo});
    EXPECT_EQ(piped.status, 0) << piped.err;
    std::string received;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
    ::close(reader);
    EXPECT_TRUE(received == bytes(300000)) << received.size();
    EXPECT_TRUE(S_ISFIFO(fileMode(fifo)));
    EXPECT_EQ(namesIn(local), (std::vector<std::string>{"song.sbc", "stream"}));
}
