/*
 * Tests that a file is either replaced whole or left as it was, with its mode, owner and links as
 * the options ask. Tests in the fixture work in a fresh folder and list its names afterwards, so a
 * stray temporary file shows up as an extra name. Moments inside a write are reached through a
 * stage hook, a plain function that shares its findings with the test through the variables below.
 * A test therefore sets or clears those variables before it installs the hook. The last test
 * leaves files aside and drives the descriptor-level write through a pipe.
 */
#include "platform/base/AtomicFile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnvironment.h"

namespace AtomicFile = platform::AtomicFile;
using AtomicFile::testing::Stage;
using testsupport::namesIn;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Uses lstat, so a symbolic link is reported as itself and not as its target. A failed call leaves
// the zeroed struct, which is neither link, folder nor regular file and has mode 0.
struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits, so results
// compare directly with values such as 0640.
mode_t modeOf(const std::string& path) { return statOf(path).st_mode & 07777; }

// What the stage hook saw, in order.
std::vector<Stage> seenStages;
std::string seenTemporary;
// Stages pile up across writes until a test clears the list, while the temporary path is simply
// that of the latest call.
void recordStage(Stage stage, const std::string& temporary) {
    seenStages.push_back(stage);
    seenTemporary = temporary;
}

// A writer that is "meanwhile" beaten to the name by another.
std::string raceTarget;
// Acts at Written, after the content is in the temporary file and before the rename. An existence
// check made at the start of the write has passed by then, so only the move itself can still
// refuse.
void makeTargetMeanwhile(Stage stage, const std::string&) {
    if (stage == Stage::Written) writeFile(raceTarget, "theirs");
}

// SIGKILL cannot be caught, so no destructor or cleanup runs, just as in a real crash. Install
// this only in a forked child, or it ends the whole test program.
void dieBeforeRename(Stage stage, const std::string&) {
    if (stage == Stage::Written) ::raise(SIGKILL);
}

class AtomicFileTest : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT leaves the test early, so a hook never reaches the next test.
    void TearDown() override { AtomicFile::testing::setStageHook(nullptr); }

    std::string dir = testsupport::makeTempDir("atomic");
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = dir + "/settings.xml";
};

}  // namespace

TEST_F(AtomicFileTest, WritesTheExactModeWhateverTheUmask) {
    struct Case {
        mode_t mode;
        mode_t umask;
    };
    // Several umasks would spoil a mode merely passed to open: 0644 under 077 would become 0600,
    // and 0666 under 022 would become 0644. The 0400 round leaves a read-only file that the 0666
    // round must still replace.
    for (const Case c : {Case{0600, 022}, Case{0644, 077}, Case{0640, 0}, Case{0400, 022}, Case{0666, 022}}) {
        // The umask belongs to the whole process, so it is put back before the first ASSERT can
        // return from the test.
        const mode_t old = ::umask(c.umask);
        const auto written = AtomicFile::write(path, "bytes " + std::to_string(c.mode), {.mode = c.mode});
        ::umask(old);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(modeOf(path), c.mode) << std::oct << c.mode << " under umask " << c.umask;
        EXPECT_EQ(readFile(path), "bytes " + std::to_string(c.mode));
    }
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"settings.xml"}) << "no temporary file is left";
}

TEST_F(AtomicFileTest, KeepsTheModeAndOwnerOfTheFileItReplacesWhenAsked) {
    writeFile(path, "old");
    // Differs from the 0600 asked for below, so the resulting mode tells which of the two won.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(AtomicFile::write(path, "new", {.mode = 0600, .keepExistingModeAndOwner = true}));
    EXPECT_EQ(modeOf(path), 0640u);
    ASSERT_TRUE(AtomicFile::write(path, "newer", {.mode = 0600}));
    EXPECT_EQ(modeOf(path), 0600u) << "without the option the mode asked for wins";

    // Giving a file away needs a second user and the right to chown. The skip comes this late so
    // that the mode checks above run everywhere.
    if (testsupport::otherUserUnavailable()) GTEST_SKIP() << *testsupport::otherUserUnavailable();
    ASSERT_EQ(::chown(path.c_str(), testsupport::otherUserId(), testsupport::otherGroupId()), 0);
    ASSERT_TRUE(AtomicFile::write(path, "for its owner", {.keepExistingModeAndOwner = true}));
    EXPECT_EQ(statOf(path).st_uid, testsupport::otherUserId()) << "root keeps a user's file that user's";
    EXPECT_EQ(statOf(path).st_gid, testsupport::otherGroupId());
}

TEST_F(AtomicFileTest, NoReplaceNeverOverwrites) {
    writeFile(path, "existing");
    auto refused = AtomicFile::write(path, "new", {.noReplace = true});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().domain, AtomicFile::kErrorDomain);
    EXPECT_EQ(refused.error().code, AtomicFile::kExists);
    EXPECT_EQ(readFile(path), "existing");

    // A file that another writer makes between the check and the move stays too.
    raceTarget = dir + "/entry.desktop";
    // The target does not exist when this write begins; the hook creates it part-way through.
    AtomicFile::testing::setStageHook(makeTargetMeanwhile);
    refused = AtomicFile::write(raceTarget, "ours", {.mode = 0644, .noReplace = true});
    AtomicFile::testing::setStageHook(nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, AtomicFile::kExists);
    EXPECT_EQ(readFile(raceTarget), "theirs");

    const std::string fresh = dir + "/fresh.desktop";
    ASSERT_TRUE(AtomicFile::write(fresh, "made", {.mode = 0644, .noReplace = true}));
    EXPECT_EQ(readFile(fresh), "made");
    EXPECT_EQ(modeOf(fresh), 0644u);
    EXPECT_EQ(namesIn(dir).size(), 3u) << "no temporary file is left";
}

// A symbolic link (a dotfiles folder, a synced folder) stays a link when
// asked: its final target takes the new content, atomically in its own
// folder, whether the link is relative, absolute, a chain or dangling.
TEST_F(AtomicFileTest, FollowLinksWritesTheTargetAndKeepsTheLink) {
    // A folder apart from the links, so a temporary file left beside the target is counted
    // separately from the links' own folder.
    const std::string elsewhere = testsupport::makeTempDir("dotfiles");
    const std::string target = elsewhere + "/settings.xml";
    const std::string chained = dir + "/chained.xml";
    const std::string dangling = dir + "/dangling.xml";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    // Relative and two steps long: chained.xml leads to settings.xml, itself a link to the target
    // in the other folder.
    ASSERT_EQ(::symlink("settings.xml", chained.c_str()), 0);
    ASSERT_EQ(::symlink((elsewhere + "/made-later.xml").c_str(), dangling.c_str()), 0);
    const struct {
        std::string link, target;
    } cases[] = {{path, target}, {chained, target}, {dangling, elsewhere + "/made-later.xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        writeFile(c.target, "old");
        ASSERT_TRUE(AtomicFile::write(c.link, "new " + c.link, {.mode = 0640, .followLinks = true}));
        EXPECT_TRUE(S_ISLNK(statOf(c.link).st_mode));
        EXPECT_EQ(readFile(c.target), "new " + c.link);
        EXPECT_EQ(modeOf(c.target), 0640u);
        // With its target gone, each link now dangles, so every case is tried both over an
        // existing file and with none. The noReplace write that follows must succeed: the target's
        // absence counts, not the link's presence.
        ASSERT_EQ(::unlink(c.target.c_str()), 0);
        ASSERT_TRUE(AtomicFile::write(c.link, "made", {.noReplace = true, .followLinks = true}));
        EXPECT_EQ(readFile(c.target), "made");
        EXPECT_TRUE(S_ISLNK(statOf(c.link).st_mode));
    }
    EXPECT_EQ(namesIn(elsewhere).size(), 2u) << "no temporary file is left";

    // Without the option the link itself is replaced, as before.
    ASSERT_TRUE(AtomicFile::write(chained, "plain"));
    EXPECT_TRUE(S_ISREG(statOf(chained).st_mode));
    EXPECT_EQ(readFile(target), "made");

    // A loop of links is an error, and nothing is written.
    const std::string loop = dir + "/loop.xml";
    ASSERT_EQ(::symlink("loop.xml", loop.c_str()), 0);
    auto looped = AtomicFile::write(loop, "x", {.followLinks = true});
    ASSERT_FALSE(looped);
    EXPECT_TRUE(S_ISLNK(statOf(loop).st_mode));
}

TEST_F(AtomicFileTest, WriterInPiecesCommitsWholeOrLeavesNothing) {
    writeFile(path, "old");
    {
        // Abandoned half-way: the old file stays, the temporary file goes.
        auto writer = AtomicFile::Writer::open(path, {.mode = 0640});
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->append("half"));
        // The old file and the writer's temporary one; leaving the block destroys the writer,
        // which removes the latter.
        EXPECT_EQ(namesIn(dir).size(), 2u);
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(namesIn(dir).size(), 1u);

    auto writer = AtomicFile::Writer::open(path, {.mode = 0640});
    ASSERT_TRUE(writer);
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        const std::string piece = "piece " + std::to_string(i) + "\n";
        expected += piece;
        ASSERT_TRUE(writer->append(piece));
    }
    EXPECT_EQ(readFile(path), "old") << "nothing shows before the commit";
    ASSERT_TRUE(writer->commit());
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_FALSE(writer->commit()) << "a writer commits once";
    EXPECT_EQ(namesIn(dir).size(), 1u);

    // No-replace beaten to the name after open(): the other file stays, ours goes.
    const std::string entry = dir + "/entry";
    // Opening succeeds because the name is still free, so the refusal has to come from commit().
    auto late = AtomicFile::Writer::open(entry, {.noReplace = true});
    ASSERT_TRUE(late);
    ASSERT_TRUE(late->append("ours"));
    writeFile(entry, "theirs");
    auto refused = late->commit();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, AtomicFile::kExists);
    EXPECT_EQ(readFile(entry), "theirs");
    EXPECT_EQ(namesIn(dir).size(), 2u);
}

TEST_F(AtomicFileTest, ACrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
    // Old and new content differ in both letter and length, so a truncated or mixed file cannot
    // equal the old one.
    const std::string old(300000, 'o');
    ASSERT_TRUE(AtomicFile::write(path, old));
    auto writer = testsupport::forkChild([&] {
        // Set after the fork, so only the child's copy of the hook is changed and the parent can
        // write normally afterwards.
        AtomicFile::testing::setStageHook(dieBeforeRename);
        (void)AtomicFile::write(path, std::string(500000, 'n'));
        return 0;  // not reached: the hook ends the process
    });
    ASSERT_TRUE(writer);
    const auto ended = writer->wait();
    ASSERT_TRUE(ended && ended->signaled) << "the writer died between write and rename";
    EXPECT_EQ(readFile(path), old) << "the old file is whole";
    EXPECT_EQ(namesIn(dir).size(), 2u) << "the dead writer's temporary file is left";

    // A writer that holds the file's lock clears what dead writers left.
    ASSERT_TRUE(AtomicFile::write(path, "new", {.clearLeftovers = true}));
    EXPECT_EQ(readFile(path), "new");
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"settings.xml"});
}

TEST_F(AtomicFileTest, RenamesOnlyAfterTheFileIsSyncedAndThenSyncsTheFolder) {
    seenStages.clear();
    AtomicFile::testing::setStageHook(recordStage);
    const std::string deep = dir + "/a/b/file";
    ASSERT_TRUE(AtomicFile::write(deep, "x", {.folderMode = 0700}));
    EXPECT_EQ(seenStages, (std::vector<Stage>{Stage::Written, Stage::Renamed, Stage::FolderSynced}));
    // Finding the text at position 0 makes this a prefix test. A temporary file in the same folder
    // also keeps the rename within one file system.
    EXPECT_EQ(seenTemporary.rfind(deep + ".tmp-", 0), 0u) << "the temporary file lies beside the file";
    EXPECT_EQ(modeOf(dir + "/a"), 0700u);
    EXPECT_EQ(modeOf(dir + "/a/b"), 0700u);

    seenStages.clear();
    const auto missingFolder = AtomicFile::write(dir + "/missing/file", "x");
    ASSERT_FALSE(missingFolder) << "without folderMode the folder must exist";
    EXPECT_EQ(missingFolder.error().code, AtomicFile::kWriteFailed);
    // The recording hook is still installed, so an empty list shows that the write failed before
    // reaching Written.
    EXPECT_TRUE(seenStages.empty());
}

TEST_F(AtomicFileTest, AFailedReplaceLeavesWhatWasThere) {
    // A regular file cannot be renamed over a folder, so the failure comes at the last step, once
    // there is a temporary file to clean up.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);  // a folder sits at the path
    const auto failed = AtomicFile::write(path, "x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, AtomicFile::kRenameFailed);
    EXPECT_TRUE(S_ISDIR(statOf(path).st_mode));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"settings.xml"}) << "the temporary file is removed";
}

// A file another program wrote whole (an archiver's output) is put in place
// with the same promise: its mode set, synced before the rename, the folder
// synced after; a failure leaves the path as it was and the file gone.
TEST_F(AtomicFileTest, PublishesAFileAnotherProgramWrote) {
    struct Case {
        const char* name;
        bool fileThere, pathThere, noReplace;
        int error;  // 0: published
    };
    const std::vector<Case> cases = {
        {"a new name", true, false, false, 0},
        {"over an old file", true, true, false, 0},
        {"never over one with noReplace", true, true, true, AtomicFile::kExists},
        {"no such file", false, true, false, AtomicFile::kWriteFailed},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string file = path + ".partial";
        // Clears the previous round's result. The partial file needs no such step, since publish
        // removes it either way, and the "no such file" case relies on that.
        std::remove(path.c_str());
        if (test.fileThere) writeFile(file, "archive");
        if (test.pathThere) writeFile(path, "old");
        seenStages.clear();
        AtomicFile::testing::setStageHook(recordStage);
        const auto published = AtomicFile::publish(file, path, {.mode = 0640, .noReplace = test.noReplace});
        AtomicFile::testing::setStageHook(nullptr);
        EXPECT_FALSE(testsupport::fileMode(file)) << "the file is gone either way";
        if (test.error == 0) {
            ASSERT_TRUE(published) << published.error().message;
            EXPECT_EQ(testsupport::readFile(path), "archive");
            EXPECT_EQ(modeOf(path), 0640u);
            EXPECT_EQ(seenStages, (std::vector<Stage>{Stage::Written, Stage::Renamed, Stage::FolderSynced}));
            continue;
        }
        ASSERT_FALSE(published);
        EXPECT_EQ(published.error().code, test.error) << published.error().message;
        // Holds because both failing cases start with an old file at the path; a failing case
        // without one would need a different check.
        EXPECT_EQ(testsupport::readFile(path), "old");
    }
}

TEST(WriteAll, WritesEverythingThroughAPipeAndReportsABrokenOne) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string bytes(1 << 20, 'p');  // far more than a pipe holds at once
    platform::LaunchOptions counter;        // counts what comes through the pipe
    counter.arguments = {"wc", "-c"};
    counter.searchPath = true;
    counter.standardInput = platform::ChildStream::descriptor(fds[0]);
    counter.standardOutput = platform::ChildStream::pipe();
    // The reader must be running before the write below: with nobody draining the pipe, a megabyte
    // would fill it and block the writer for good.
    auto reader = platform::Process::start(counter);
    ASSERT_TRUE(reader);
    ::close(fds[0]);
    EXPECT_TRUE(platform::writeAll(fds[1], bytes.data(), bytes.size()));
    ::close(fds[1]);
    // wc prints its count, 1048576, only at end of input, so the write end has to be closed before
    // this read.
    EXPECT_EQ(reader->readOutput().valueOr(""), std::to_string(1 << 20) + "\n");
    const auto read = reader->wait();
    EXPECT_TRUE(read && read->succeeded());

    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    // By default, writing to a pipe without a reader kills the process with SIGPIPE. Ignoring the
    // signal turns that into an EPIPE error the test can check.
    const auto previous = ::signal(SIGPIPE, SIG_IGN);
    errno = 0;
    EXPECT_FALSE(platform::writeAll(fds[1], "x", 1));
    EXPECT_EQ(errno, EPIPE);
    ::signal(SIGPIPE, previous);
    ::close(fds[1]);
}
