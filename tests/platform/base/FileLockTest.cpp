/*
 * Tests FileLock::acquire on real files in a temporary folder: how long it waits, which modes it
 * gives to what it creates, and which lock files and folders it refuses. Contention comes from a
 * LockHolder or from a second acquire in the same process. Several refusals are also checked by
 * what is left on disk. The tests that need a second user skip themselves where none is available.
 */
#include "platform/base/FileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "tests/support/LockHolder.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnvironment.h"

using platform::FileLock;
using namespace std::chrono_literals;

namespace {

struct stat statOf(const std::string& path) {
    // Zeroed first, so a path that lstat cannot read shows mode 0 and fails the mode checks. A
    // symbolic link is reported as itself, not as its target.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

class FileLockTest : public ::testing::Test {
protected:
    std::string dir = testsupport::makeTempDir("lock");
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::string path = dir + "/settings.xml.lock";
};

}  // namespace

TEST_F(FileLockTest, AHolderThatNeverLetsGoMakesTheWaitEndWithAnError) {
    testsupport::LockHolder holder(path, 0600);
    ASSERT_TRUE(holder.holding());
    const auto waited = FileLock::acquire(path, {.wait = 100ms});
    ASSERT_FALSE(waited) << "the wait is bounded";
    EXPECT_EQ(waited.error().domain, FileLock::kErrorDomain);
    EXPECT_EQ(waited.error().code, FileLock::kTimedOut);

    holder.stop();  // the lock dies with its holder
    // A ceiling for slow machines, not an expected delay, since the holder has already been
    // stopped.
    auto taken = FileLock::acquire(path, {.wait = 30s});
    ASSERT_TRUE(taken) << taken.error().message;
    EXPECT_EQ(taken->path(), path);
    EXPECT_FALSE(FileLock::acquire(path, {.wait = 0ms})) << "a held lock excludes a second taker, here too";
    { FileLock released = std::move(*taken); }
    // The variable taken is still in scope but was moved from, so success here also shows that the
    // move handed the lock over instead of sharing it.
    EXPECT_TRUE(FileLock::acquire(path, {.wait = 0ms})) << "released with its object";
}

TEST_F(FileLockTest, MakesItsLockFileForItsOwnerOnly) {
    // With no umask, the 0600 and 0700 checked below must come from acquire itself. The mask is
    // process-wide, so it is restored before the first assertion that could leave the test early.
    const mode_t old = ::umask(0);
    const std::string nested = dir + "/new/folder/x.lock";
    auto lock = FileLock::acquire(nested, {.folderMode = 0700});
    ::umask(old);
    ASSERT_TRUE(lock) << lock.error().message;
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(statOf(nested).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(dir + "/new/folder").st_mode & 07777, 0700u);

    // Its own lock file left open to others by an earlier version is closed to them.
    const std::string loose = dir + "/loose.lock";
    ASSERT_EQ(::close(::open(loose.c_str(), O_CREAT | O_WRONLY, 0666)), 0);
    // The mode given to open is cut by the umask (0666 under 022 becomes 0644), so chmod sets the
    // exact bits.
    ASSERT_EQ(::chmod(loose.c_str(), 0666), 0);
    ASSERT_TRUE(FileLock::acquire(loose));
    EXPECT_EQ(statOf(loose).st_mode & 07777, 0600u);
}

TEST_F(FileLockTest, RefusesLockFilesAndFoldersOthersCouldTamperWith) {
    // A symbolic link in place of the lock file is never followed.
    const std::string target = dir + "/target";
    testsupport::writeFile(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    auto refused = FileLock::acquire(path, {.wait = 0ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileLock::kUnsafeLockFile);
    ::unlink(path.c_str());

    // A FIFO neither stalls the open nor counts as a lock file.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    refused = FileLock::acquire(path, {.wait = 0ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileLock::kUnsafeLockFile);
    ::unlink(path.c_str());

    // A folder anybody may change: anybody could remove the lock file.
    const std::string shared = testsupport::makeTempDir("shared");
    // World-writable with the sticky bit, as /tmp usually is: that bit alone must not make the
    // folder acceptable.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    refused = FileLock::acquire(shared + "/x.lock", {.wait = 0ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileLock::kUnsafeFolder);
    EXPECT_NE(::access((shared + "/x.lock").c_str(), F_OK), 0) << "nothing is made there";
    EXPECT_EQ(statOf(shared).st_mode & 07777, 01777u) << "nor is the folder changed";
}

TEST_F(FileLockTest, AnotherUsersLockFileOrFolderIsRefusedAndLeftAlone) {
    if (auto why = testsupport::otherUserUnavailable()) GTEST_SKIP() << *why;
    const uid_t other = testsupport::otherUserId();
    const gid_t group = testsupport::otherGroupId();

    ASSERT_EQ(::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    // Giving a file away takes privilege, hence the skip at the top.
    ASSERT_EQ(::chown(path.c_str(), other, group), 0);
    auto refused = FileLock::acquire(path, {.wait = 0ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileLock::kUnsafeLockFile);
    EXPECT_EQ(statOf(path).st_uid, other) << "another user's file is never changed";
    EXPECT_EQ(statOf(path).st_mode & 07777, 0644u);

    const std::string theirs = testsupport::makeTempDir("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), other, group), 0);
    refused = FileLock::acquire(theirs + "/x.lock", {.wait = 0ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileLock::kUnsafeFolder);
}

TEST_F(FileLockTest, AnotherUserCanNeitherHoldNorRemoveTheLock) {
    if (auto why = testsupport::otherUserUnavailable()) GTEST_SKIP() << *why;
    testsupport::openSandboxForOtherUsers();
    // The other user has to get through the folder for the open below to be stopped by the lock
    // file's own mode; otherwise EACCES would come from the folder and say nothing about the file.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // they may even look into the folder
    auto lock = FileLock::acquire(path);
    ASSERT_TRUE(lock) << lock.error().message;
    // With the first lock free, a child that managed to open its file could also take it, and
    // would return 10 instead of 11.
    lock = FileLock::acquire(dir + "/other.lock");  // the first one is released, still there

    const int status = testsupport::runAsOtherUser([this] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd >= 0) return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 10 : 11;  // it could open it at all
        if (errno != EACCES) return 12;
        // Removing and renaming depend on write permission in the folder, not on the file's mode,
        // so this tests the 0755 set above. The rename is tried only when the unlink has failed.
        if (::unlink(path.c_str()) == 0 || ::rename(path.c_str(), (path + ".x").c_str()) == 0) return 13;
        return 0;
    });
    EXPECT_EQ(status, 0) << "10/11: opened, 12: unexpected error, 13: removed or renamed";
    EXPECT_TRUE(FileLock::acquire(path, {.wait = 0ms})) << "the lock is still the owner's";
}
