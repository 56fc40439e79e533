/*
 * Exercises a keyed store that keeps enciphered values as attributes in an XML file, through its
 * public calls and by reading or planting the file directly. The fixture gives each test its own
 * temporary folder, so the store file, its ".lock" neighbour and the copies set aside are not
 * shared between tests. Many tests write with one store object and read with another on the same
 * path, so that the value has to come from disk. Others plant old, damaged or foreign-owned files
 * first and then check what a read returns, what a write keeps and which permissions result. The
 * tests that need a second user are skipped where none can be used.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/Store/UserPersistentStore.h"

#include "common/Crypto/BlowCryptor/BlowCryptor.h"
#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "platform/base/Paths.h"
#include "tests/support/LockHolder.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnvironment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

namespace {

using testsupport::LockHolder;
using testsupport::readFile;
using testsupport::writeFile;

// The tests encipher planted values and decipher stored ones with this key, so it must equal the
// key the store itself uses. If the two differ, the old-form tests read nothing and the check of
// the value of key "a" fails.
const std::string kBlowKey = "k4rvzq7mbw2tyhp0eluxs6dgofn3ija";

class UserPersistentStoreTest : public ::testing::Test {
protected:
    // Declared before path because members are initialised in declaration order and path is built
    // from dir.
    std::string dir = testsupport::makeTempDir("store");
    std::string path = dir + "/com.korvex.rudozed.store.xml";
};

// Stores every key in one file, then checks the file with a plain XML parser, a second store
// object and the cipher itself. A key that cannot be an XML element name must be encoded on the
// way in and found again on the way out.
TEST_F(UserPersistentStoreTest, AwkwardKeysAndValuesRoundTrip) {
    // The list mixes names XML forbids or reserves, raw bytes that are not valid UTF-8, a key that
    // looks like the store's own encoded form, and one of exactly the greatest allowed length. The
    // two strings built with an explicit length need it; in the last one the constructor would
    // otherwise stop at the zero byte and yield "a".
    const std::vector<std::string> keys = {
        "a",
        "music.credentials",
        "a b",
        "<tag>",
        "a&b\"'",
        "1abc",
        "xmlish",
        "XML.key",
        "_enc_612062",
        "ключ",
        "tab\there\nnewline",
        std::string("\x01\x7f", 2),
        "a:b",
        "\xff\xfe",
        "-",
        ".",
        "=",
        std::string("a\0b", 3),  // must not reach key "a", where a zero byte would end its name
        std::string(UserPersistentStore::kMaxKeyLength, 'k'),
    };
    // The lengths 64 and 65 lie on either side of a cipher piece boundary, and the empty value
    // must be accepted as well.
    const std::vector<std::string> values = {
        "1",
        "",
        "with <xml> & \"quotes\" 'here'",
        std::string(64, 'x'),
        std::string(65, 'y'),
        "ünïcødé ✓",
        "line\nbreak\r\n\ttab",
        "==",
        std::string(1000, '%'),
    };
    {
        // The writer is destroyed at the end of this block, so nothing it holds in memory can help
        // the later reads.
        UserPersistentStore writer(path);
        // There are 19 keys and 9 values, so the values repeat. Key #2, "a b", gets values[2], the
        // one with XML markup, and key #8, "_enc_612062", gets values[8], the thousand percent
        // signs.
        for (size_t i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(writer.storePersistentValue(keys[i], values[i % values.size()])) << "key #" << i;
    }
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(path.c_str())) << "the store must stay parsable XML";
    // A second object (another program) reads every value back.
    UserPersistentStore reader(path);
    // Reading starts only after all the keys are written, so two keys that shared one element name
    // would show here as a wrong value for the earlier one.
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reader.readPersistent(keys[i]), values[i % values.size()]) << "key #" << i;
    // Plain keys keep their element name; the value is enciphered.
    const auto a = doc.child("velmoraConfig").child("userStore").child("a");
    ASSERT_TRUE(a);
    EXPECT_NE(std::string(a.attribute("value").value()), "1");
    EXPECT_EQ(blowDecrypt(a.attribute("value").value(), kBlowKey), "1");
    // Deleting one awkward key leaves the key whose encoding it resembles.
    EXPECT_TRUE(reader.deletePersistent("a b"));
    // The second delete returns false because the first removed the key, so the result tells
    // whether something was there to delete.
    EXPECT_FALSE(reader.deletePersistent("a b"));
    EXPECT_EQ(reader.readPersistent("a b"), "");
    // 61 20 62 are the bytes of "a b" in hex, so this key spells what an encoder could make of the
    // one just deleted. It must still hold its own value, at index 8.
    EXPECT_EQ(reader.readPersistent("_enc_612062"), values[8 % values.size()]);
}

// A refused store returns false and leaves no trace: the key with the refused value reads as empty
// afterwards. An empty result also stands for a key that was never stored, so a caller cannot tell
// the two apart by reading.
TEST_F(UserPersistentStoreTest, RefusesWhatCannotComeBackIntact) {
    UserPersistentStore store(path);
    EXPECT_FALSE(store.storePersistentValue("", "v"));
    // One byte over the limit is refused, while the round-trip test stores a key of exactly
    // kMaxKeyLength. Together they pin the limit as inclusive.
    EXPECT_FALSE(store.storePersistentValue(std::string(UserPersistentStore::kMaxKeyLength + 1, 'k'), "v"));
    // The length 12 counts 6 bytes of "before", the zero byte and 5 of "after". Without it the
    // string would end at the zero byte and the store would see a plain, valid value.
    EXPECT_FALSE(store.storePersistentValue("nul", std::string("before\0after", 12)));
    EXPECT_FALSE(store.storePersistentValue("big", std::string(UserPersistentStore::kMaxValueLength + 1, 'v')));
    EXPECT_EQ(store.readPersistent("nul"), "");
    EXPECT_EQ(store.readPersistent(""), "");
    EXPECT_FALSE(store.deletePersistent("never stored"));
    EXPECT_EQ(store.readPersistent("never stored"), "");
}

// Pages cannot grow the file past what is read back (which would lose every
// key, credentials included), and always leave room for the program's own keys.
TEST_F(UserPersistentStoreTest, PagesCannotFillTheStoreBeyondReading) {
    UserPersistentStore store(path);
    const std::string big(UserPersistentStore::kMaxValueLength, 'v');
    // The first value of the greatest length fits, but a second under another page key does not.
    // Writing "page.one" again succeeds because its old value makes way for the new one. The
    // refusal of "page.two" must leave the keys already there intact.
    ASSERT_TRUE(store.storePersistentValue("page.one", big));
    EXPECT_FALSE(store.storePersistentValue("page.two", big));
    EXPECT_TRUE(store.storePersistentValue("page.one", big)) << "replacing a value needs no new room";
    // A further mebibyte is accepted under one of the program's own keys even though a page key
    // has just been refused, which shows the room held back for such keys.
    EXPECT_TRUE(store.storePersistentValue("music.credentials", std::string(1024 * 1024, 'c')));
    EXPECT_TRUE(store.storePersistentValue("page.small", "fits"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The limit is checked on the real file size, since enciphering and Base64 make the stored
    // text longer than the values themselves.
    EXPECT_LE(st.st_size, UserPersistentStore::kMaxFileLength);
    UserPersistentStore reader(path);
    EXPECT_EQ(reader.readPersistent("page.one"), big);
    EXPECT_EQ(reader.readPersistent("music.credentials"), std::string(1024 * 1024, 'c'));
    EXPECT_EQ(reader.readPersistent("page.two"), "");
    EXPECT_EQ(reader.readPersistent("page.small"), "fits");
}

TEST_F(UserPersistentStoreTest, ReadsFilesWrittenInTheOldForm) {
    const std::string secret = blowEncrypt("token-pair", kBlowKey);
    const std::string other = blowEncrypt("colon key", kBlowKey);
    // Written by hand with raw key names as element names. The colon in "a:b" parses as part of
    // the name, so the store has to look for the raw name as well as for its encoded form.
    writeFile(path, "<?xml version=\"1.0\"?>\n<velmoraConfig>\n\t<userStore>\n\t\t<music.credentials value=\"" +
                        secret + "\" />\n\t\t<a:b value=\"" + other + "\" />\n\t</userStore>\n</velmoraConfig>\n");
    UserPersistentStore store(path);
    EXPECT_EQ(store.readPersistent("music.credentials"), "token-pair");
    EXPECT_EQ(store.readPersistent("a:b"), "colon key");
    // Rewriting a key that was kept under its raw name leaves one copy only.
    ASSERT_TRUE(store.storePersistentValue("a:b", "new"));
    EXPECT_EQ(store.readPersistent("a:b"), "new");
    // If the rewrite had added a second element and left the raw one, this delete would remove one
    // of them and the next read would return the other. An empty read shows there was a single
    // copy.
    EXPECT_TRUE(store.deletePersistent("a:b"));
    EXPECT_EQ(store.readPersistent("a:b"), "");
    EXPECT_EQ(store.readPersistent("music.credentials"), "token-pair");
}

TEST_F(UserPersistentStoreTest, ReadsRootLevelKeysWhileThereIsNoGroup) {
    // The value sits directly under the root with no userStore element, and the read must fall
    // back to that place.
    writeFile(path, "<velmoraConfig><legacy value=\"" + blowEncrypt("old", kBlowKey) + "\"/></velmoraConfig>");
    UserPersistentStore store(path);
    EXPECT_EQ(store.readPersistent("legacy"), "old");
}

TEST_F(UserPersistentStoreTest, UndecipherableValueReadsAsEmpty) {
    // Eighty-eight Base64 letters without padding decode to 66 bytes, while 64 bytes take 88
    // characters that end in two equals signs. The value is thus well-formed Base64 of an
    // unexpected length. The file itself is sound XML, so a later write must still work.
    writeFile(path, "<velmoraConfig><userStore><bad value=\"" + std::string(88, 'A') +
                        "\"/><junk value=\"%%% not base64\"/></userStore></velmoraConfig>");
    UserPersistentStore store(path);
    EXPECT_EQ(store.readPersistent("bad"), "");
    (void)store.readPersistent("junk");  // whatever it gives, it neither throws nor crashes
    EXPECT_TRUE(store.storePersistentValue("good", "v"));
    EXPECT_EQ(store.readPersistent("good"), "v");
}

TEST_F(UserPersistentStoreTest, DamagedFileGivesDefaultsAndIsKeptAside) {
    // The attribute b has no value, which makes the XML malformed, so the parser rejects the file
    // as a whole and "a" reads as empty.
    const std::string damaged = "<velmoraConfig><userStore><a b value=\"x\"/></userStore></velmoraConfig>";
    writeFile(path, damaged);
    UserPersistentStore store(path);
    EXPECT_EQ(store.readPersistent("a"), "");
    ASSERT_TRUE(store.storePersistentValue("fresh", "value"));
    EXPECT_EQ(store.readPersistent("fresh"), "value");
    bool keptAside = false;
    // The name of the copy is not assumed: any other file in the folder with exactly the damaged
    // bytes counts. The store's own path is skipped because it now holds the fresh file.
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path() != path && readFile(entry.path()) == damaged) keptAside = true;
    EXPECT_TRUE(keptAside) << "the damaged store must be kept for the user";
}

// Damage that comes again (zero bytes a crash left, a cut) never takes the
// place of a copy kept before: each copy keeps its own bytes, and each is
// said in the log and to the caller, the twelfth as the first.
TEST_F(UserPersistentStoreTest, EveryDamagedCopyIsKeptAndSaid) {
    // The sink is in place before the store is created, so messages from its constructor are
    // recorded too.
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
    UserPersistentStore store(path);
    std::vector<std::string> damage;
    for (int round = 0; round < 12; ++round) {
        // Even rounds plant cut XML that carries the round number, odd rounds a run of zero bytes
        // whose length does, such as 65 in round 1 and 75 in round 11. No two rounds have equal
        // contents, so a copy overwritten by a later one would show.
        damage.push_back(round % 2 ? std::string(64 + round, '\0') : "<velmoraConfig><cut" + std::to_string(round));
        writeFile(path, damage.back());
        ASSERT_TRUE(store.storePersistentValue("music.credentials", "round " + std::to_string(round)));
        EXPECT_EQ(store.readPersistent("music.credentials"), "round " + std::to_string(round));
    }
    const std::vector<std::string> copies = store.setAsidePaths();
    // Must stop the test on a mismatch, because the loop below indexes damage by the position of
    // the copy and relies on the paths being listed in the order of the damage.
    ASSERT_EQ(copies.size(), damage.size());
    std::string log;
    for (const auto& record : recorder->records()) log += record.text + "\n";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        EXPECT_EQ(readFile(copies[i]), damage[i]) << copies[i];
        // The comma closes the path, so a path that is merely the beginning of another one cannot
        // match in its place.
        EXPECT_NE(log.find("kept as " + copies[i] + ","), std::string::npos) << log;
    }
}

// A store file with a value that cannot be deciphered, then a write of an
// unrelated key: every key reads back the value stored under it or nothing,
// never bytes nobody stored. From a damaged file every value that can be
// deciphered goes on in the new one; one that cannot is left out, and the log
// names it without its content.
TEST_F(UserPersistentStoreTest, AfterAWriteEveryKeyReadsItsStoredValueOrNothing) {
    // Valid values stand before the bad one in every case, so a recovery that works has something
    // to carry over.
    const std::string token = blowEncrypt("token-pair", kBlowKey);
    const std::string record(70, 'r');  // enciphered in two pieces
    const std::string head = "<?xml version=\"1.0\"?>\n<velmoraConfig><userStore><page value=\"" + token +
                             "\"/><music.user_info value=\"" + blowEncrypt(record, kBlowKey) + "\"/>";
    // Wraps the given text unchanged as the stored attribute, which lets a case plant text that
    // the cipher never produced.
    const auto credentials = [](const std::string& stored) { return "<music.credentials value=\"" + stored + "\"/>"; };
    const std::string end = "</userStore></velmoraConfig>\n";
    struct Case {
        const char* damage;
        std::string unreadable;  // what music.credentials holds
        std::string tail;        // what follows it: the end or the damage
        bool damaged;
    };
    // Each file is the head, the credentials element holding the unreadable text, and then the
    // tail. The first six have a tail that breaks the XML, so recovery is needed; the last has a
    // proper end and only the value is bad. The unreadable texts differ in kind, from wrong
    // characters to valid Base64 of a wrong length or cut partway, because each may fail at
    // another step of deciphering.
    const Case cases[] = {
        {"misspelled end tag", "nophered", "</userStroe></velmoraConfig>\n", true},
        {"file cut short", token.substr(0, 44), "<music.tracker_info value=\"" + token.substr(0, 30), true},
        {"file cut after a value", "%%% not base64", "<mus", true},
        {"hex digits for Base64", "6e6f706865726564", "</userStore>", true},
        {"piece without padding", std::string(88, 'A'), "</velmoraConfig>", true},
        {"last piece cut", blowEncrypt(record, kBlowKey).substr(0, 132), "</userStore></velmoraConfig", true},
        {"sound file", "nophered", end, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        // The folder is made anew for each case, so that no store file, lock or copy from the case
        // before is found in it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
        KX::Log::ScopedSink sink(KX::Log::Channel::Service, recorder);
        writeFile(path, head + credentials(c.unreadable) + c.tail);

        UserPersistentStore store(path);
        ASSERT_TRUE(store.storePersistentValue("page.other", "fresh"));
        // The map covers both kinds of loss: "music.credentials" has a value that cannot be read,
        // and "music.tracker_info" is either cut off partway or absent. Both must read as empty,
        // never as a fragment.
        const std::map<std::string, std::string> expected = {
            {"page", "token-pair"},     {"music.user_info", record}, {"music.credentials", ""},
            {"music.tracker_info", ""}, {"page.other", "fresh"},
        };
        // A new store object for each key makes every read start from the file that was written.
        for (const auto& [key, value] : expected)
            EXPECT_EQ(UserPersistentStore(path).readPersistent(key), value) << key;

        // A bad value alone does not make a file damaged: the sound case must set nothing aside,
        // while each broken file gives exactly one copy.
        ASSERT_EQ(store.setAsidePaths().size(), c.damaged ? 1U : 0U);
        if (!c.damaged) continue;
        pugi::xml_document written;
        ASSERT_TRUE(written.load_file(path.c_str()));
        EXPECT_FALSE(written.child("velmoraConfig").child("userStore").child("music.credentials"))
            << "left out of the new file";
        // The unreadable text is gone from the new file but survives in the copy, so nothing the
        // user had is destroyed.
        EXPECT_NE(readFile(store.setAsidePaths()[0]).find(c.unreadable), std::string::npos) << "kept aside";
        std::string log;
        for (const auto& line : recorder->records()) log += line.text + "\n";
        EXPECT_NE(log.find("userStore/music.credentials"), std::string::npos) << log;
        // The log may name the element but must not carry its text, which could be part of a
        // credential.
        EXPECT_EQ(log.find(c.unreadable), std::string::npos) << log;
    }
}

TEST_F(UserPersistentStoreTest, FileIsForItsOwnerOnly) {
    {
        UserPersistentStore store(path);
        ASSERT_TRUE(store.storePersistentValue("k", "v"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A file an older version left readable by others is closed on opening.
    ::chmod(path.c_str(), 0644);
    UserPersistentStore again(path);
    ASSERT_TRUE(again.storePersistentValue("k2", "v2"));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The configuration folder existed before, open to others (0755): the user's
// own is closed on opening; one of another user keeps no secret, and says why.
TEST_F(UserPersistentStoreTest, SecretsOnlyInAFolderForItsOwnerOnly) {
    const std::string folder = testsupport::makeTempDir("config") + "/velmora";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    // The mode given to mkdir is reduced by the process umask, so chmod sets 0755 exactly and the
    // test starts from a folder that is really open.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    {
        UserPersistentStore store(folder + "/com.korvex.rudozed.store.xml");
        EXPECT_EQ(store.unusableWhy(), "");
        ASSERT_TRUE(store.storePersistentValue("music.credentials", "tokens"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Placed after the checks on the user's own folder, so those run even where the rest has to be
    // skipped.
    if (auto why = testsupport::otherUserUnavailable()) GTEST_SKIP() << *why;
    const std::string theirs = testsupport::makeTempDir("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), testsupport::otherUserId(), testsupport::otherGroupId()), 0);
    // With 0777 the folder is writable for all, so a refusal must come from its ownership and not
    // from a failed write.
    ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
    UserPersistentStore store(theirs + "/com.korvex.rudozed.store.xml");
    EXPECT_NE(store.unusableWhy().find("belongs to another user"), std::string::npos) << store.unusableWhy();
    EXPECT_FALSE(store.storePersistentValue("music.credentials", "tokens"));
    EXPECT_FALSE(std::filesystem::exists(theirs + "/com.korvex.rudozed.store.xml"));
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0777u) << "another user's folder is left as it is";
}

TEST_F(UserPersistentStoreTest, TwoProgramsKeepEachOthersKeys) {
    // Both objects are opened before either writes. Each must therefore take in the file's current
    // content when it stores; writing back what it saw on opening would drop the other's key.
    UserPersistentStore first(path);
    UserPersistentStore second(path);
    ASSERT_TRUE(first.storePersistentValue("from.first", "1"));
    ASSERT_TRUE(second.storePersistentValue("from.second", "2"));
    EXPECT_EQ(first.readPersistent("from.second"), "2");
    EXPECT_EQ(second.readPersistent("from.first"), "1");
}

TEST_F(UserPersistentStoreTest, AHolderThatNeverLetsGoStallsNoReadAndAStoreFailsInTime) {
    UserPersistentStore store(path);
    ASSERT_TRUE(store.storePersistentValue("music.credentials", "tokens"));
    {
        LockHolder holder(path + ".lock", 0600);  // the store's own lock, beside it
        ASSERT_TRUE(holder.holding());
        // The calls run on another thread so that wait_for can put a limit of 60 seconds on them.
        // The results come back as a pair, and the checks are made on the test's own thread.
        auto access = std::async(std::launch::async, [&] {
            const bool read = store.readPersistent("music.credentials") == "tokens";
            const bool stored = store.storePersistentValue("music.credentials", "other");
            return std::make_pair(read, stored);
        });
        ASSERT_EQ(access.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "a holder that never lets go stalled the store";
        const auto [read, stored] = access.get();
        EXPECT_TRUE(read) << "reads take no lock";
        EXPECT_FALSE(stored) << "a store gives up after a bounded wait";
    }
    // The timed-out store must have left the old value in place. Once the holder is gone, the same
    // store call succeeds without any cleaning up of the lock file.
    EXPECT_EQ(store.readPersistent("music.credentials"), "tokens");
    EXPECT_TRUE(store.storePersistentValue("music.credentials", "other")) << "the lock died with its holder";
}

TEST_F(UserPersistentStoreTest, AnotherUsersLockNeitherBreaksNorFreezesTheStore) {
    if (auto why = testsupport::otherUserUnavailable()) GTEST_SKIP() << *why;
    testsupport::openSandboxForOtherUsers();
    // Root plays the neighbour here, and the store belongs to user nobody.
    const std::string home = testsupport::makeTempDir("nobody");
    ASSERT_EQ(::chown(home.c_str(), testsupport::otherUserId(), testsupport::otherGroupId()), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    const std::string storePath = home + "/com.korvex.rudozed.store.xml";
    // The lock folder every user once shared, in a world-writable place.
    const std::string shared = platform::Paths::machineRoot() + "/run/lock/velmora";
    std::filesystem::create_directories(shared);
    // The sticky bit lets every user create files here, while only a file's owner, the folder's
    // owner or root may remove them. The chmod is needed because the umask may have narrowed the
    // mode at creation.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // A lock made first with mode 0600 (no other user can open it), then one
    // open to all that its maker holds for ever.
    for (const mode_t mode : {0600, 0666}) {
        LockHolder neighbour(shared + "/tthojay_lpeo_ozy", mode);
        ASSERT_TRUE(neighbour.holding());
        // Each step returns its own number, so the status alone tells which one failed; 0 means
        // that all three passed.
        const int status = testsupport::runAsOtherUser([&] {
            UserPersistentStore store(storePath);
            if (!store.storePersistentValue("k", "v")) return 10;
            if (store.readPersistent("k") != "v") return 11;
            if (!store.deletePersistent("k")) return 12;
            return 0;
        });
        EXPECT_EQ(status, 0) << std::oct << mode << ": 10 store, 11 read, 12 delete failed, -1 hung";
        ::unlink((shared + "/tthojay_lpeo_ozy").c_str());
    }
    struct stat st {};
    // Finding the lock beside the store, owned by the store's user, shows that locking does not
    // depend on the shared folder.
    ASSERT_EQ(::stat((storePath + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, testsupport::otherUserId()) << "the store's lock is its user's own";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Needs no fixture, since it works on the store at the default path. Comparing addresses shows
// that repeated calls return one and the same object.
TEST(SharedUserPersistentStore, LivesInTheUserConfigFolder) {
    EXPECT_EQ(UserPersistentStore::defaultPath(), platform::Paths::userConfigDir() + "/com.korvex.rudozed.store.xml");
    auto& store = UserPersistentStore::sharedPersistentStore();
    EXPECT_EQ(&store, &UserPersistentStore::sharedPersistentStore());
    ASSERT_TRUE(store.storePersistentValue("music.user_info", "{\"name\":\"x\"}"));
    EXPECT_EQ(store.readPersistent("music.user_info"), "{\"name\":\"x\"}");
}

}  // namespace
