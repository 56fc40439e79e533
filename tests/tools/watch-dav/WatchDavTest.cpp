// watch-dav end to end against the real WebDAV server, over TLS with the
// pre-shared key and over plain HTTP: what it prints, its exit status, the
// files on the server's disk, and an upload's memory staying flat.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestEnvironment.h"
#include "tests/support/dav/DavServer.h"

extern char** environ;

using testsupport::dav::DavServer;

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
    long maxResidentKiB = 0;
};

ToolRun watchDav(const std::vector<std::string>& args) {
    const std::string dir = testsupport::makeTempDir("run");
    std::vector<std::string> all = {testsupport::tool("watch-dav")};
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
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.maxResidentKiB = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = testsupport::readFile(dir + "/out");
    run.err = testsupport::readFile(dir + "/err");
    return run;
}

std::string bytes(size_t size) {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7919) >> 5);
    return text;
}

class WatchDavTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = DavServer::start(&whyNot_).release(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << whyNot_;
    }
    static DavServer* server_;
    static std::string whyNot_;
};

DavServer* WatchDavTest::server_ = nullptr;
std::string WatchDavTest::whyNot_;

}  // namespace

TEST(WatchDavCommandLine, HelpAndWrongCommandLines) {
    const ToolRun help = watchDav({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: watch-dav [--psk HEX] BASE-URL COMMAND"), std::string::npos);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing BASE-URL"},
        {{"http://127.0.0.1:1", "ls"}, "missing BASE-URL"},
        {{"--psk", "xyz", "https://127.0.0.1:1", "ls", "/"}, "--psk needs the key"},
        {{"https://127.0.0.1:1", "ls", "/"}, "needs --psk"},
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

TEST_F(WatchDavTest, EveryCommandOverBothSchemes) {
    const std::string local = testsupport::makeTempDir("local");
    testsupport::writeFile(local + "/song one.sbc", bytes(300000));
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "https" : "http");
        std::vector<std::string> base =
            tls ? std::vector<std::string>{"--psk", server_->pskHex(), server_->httpsURL()}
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
    const ToolRun small = watchDav({"--psk", server_->pskHex(), server_->httpsURL(), "put", local + "/small", "/small"});
    const ToolRun large = watchDav({"--psk", server_->pskHex(), server_->httpsURL(), "put", local + "/large", "/large"});
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(std::filesystem::file_size(server_->diskPath("/large")), 49u << 20);
    EXPECT_LT(large.maxResidentKiB - small.maxResidentKiB, 8 * 1024) << small.maxResidentKiB << " " << large.maxResidentKiB;
}
