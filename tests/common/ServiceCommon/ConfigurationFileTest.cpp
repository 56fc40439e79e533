#include "common/ServiceCommon/ConfigurationFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "tests/support/ForkedChild.h"
#include "tests/support/LockHolder.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnvironment.h"

using testsupport::readFile;
using testsupport::writeFile;
using VelmoraServiceCommon::ConfigurationFile;

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Waits for CHILD at most a generous while; a hang fails instead of blocking the suite.
int waitExit(platform::Process& child) {
    bool hung = false;
    const int status = testsupport::waitForChild(child, &hung);
    if (hung) ADD_FAILURE() << "child " << child.pid() << " hung";
    return status;
}

class ConfigurationFileTest : public ::testing::Test {
protected:
    std::string path = testsupport::makeTempDir("config") + "/velmora_config.xml";
};

}  // namespace

TEST_F(ConfigurationFileTest, MissingFileReadsAbsentAndIsNotCreatedByReading) {
    ConfigurationFile file(path);
    EXPECT_FALSE(file.loaded());
    EXPECT_FALSE(file.stringValue("logLevel"));
    EXPECT_FALSE(file.int32Value("logLevel"));
    EXPECT_FALSE(file.boolValue("x", "g"));
    EXPECT_FALSE(file.int64Value("x"));
    EXPECT_EQ(file.getType("x"), ConfigurationFile::TYPE_NONE);
    EXPECT_FALSE(file.allStringValuesForGroup("g"));
    EXPECT_FALSE(file.allKnownTrackers());
    EXPECT_FALSE(file.deleteSetting("x"));
    EXPECT_FALSE(exists(path));
}

TEST_F(ConfigurationFileTest, FirstWriteCreatesTheRootAndOneSetting) {
    const mode_t old = ::umask(077);
    ConfigurationFile file(path);
    EXPECT_TRUE(file.setString("logLevel", "4"));
    ::umask(old);
    EXPECT_EQ(readFile(path),
              "<?xml version=\"1.0\"?>\n<velmoraConfig>\n\t<logLevel value=\"4\" />\n</velmoraConfig>\n");
    EXPECT_EQ(modeOf(path), 0644u) << "the creation mode is not masked by the umask";
    // The lock beside the file is its writers' alone: nobody else may open it.
    EXPECT_EQ(modeOf(file.lockPath()), 0600u);
    EXPECT_TRUE(ConfigurationFile(path).loaded());
}

TEST_F(ConfigurationFileTest, TypedValuesConvertAsDocumented) {
    writeFile(path, R"(<?xml version="1.0"?>
<velmoraConfig>
  <t1 value="yes"/><t2 value="True"/><t3 value="1"/>
  <f1 value="0"/><f2 value="no"/><f3 value=""/>
  <i1 value=" 12ab"/><i2 value="letters"/><i3 value="-42"/><i4 value="4294967297"/>
  <l1 value="9007199254740993"/><l2 value="-9223372036854775808"/><l3 value="12x"/><l4 value="abc"/>
  <l5 value="99999999999999999999"/><l6 value=""/>
  <noValue other="5" type="2"/><typed value="x" type="3"/><badType value="x" type="7"/>
</velmoraConfig>)");
    ConfigurationFile file(path);
    EXPECT_TRUE(file.loaded());
    for (const char* n : {"t1", "t2", "t3"}) EXPECT_EQ(file.boolValue(n), true) << n;
    for (const char* n : {"f1", "f2", "f3"}) EXPECT_EQ(file.boolValue(n), false) << n;
    EXPECT_EQ(file.int32Value("i1"), 12);
    EXPECT_EQ(file.int32Value("i2"), 0);
    EXPECT_EQ(file.int32Value("i3"), -42);
    EXPECT_EQ(file.int32Value("i4"), 1) << "truncated to 32 bits";
    EXPECT_EQ(file.int64Value("l1"), 9007199254740993LL);
    EXPECT_EQ(file.int64Value("l2"), INT64_MIN);
    // Not a whole decimal 64-bit number: absent, never an exception.
    for (const char* n : {"l3", "l4", "l5", "l6"}) EXPECT_FALSE(file.int64Value(n)) << n;
    EXPECT_EQ(file.stringValue("f3"), "") << "an empty value is present";
    EXPECT_FALSE(file.stringValue("noValue"));
    EXPECT_FALSE(file.int32Value("noValue"));
    EXPECT_EQ(file.getType("noValue"), ConfigurationFile::TYPE_2);
    EXPECT_EQ(file.getType("typed"), ConfigurationFile::TYPE_3);
    EXPECT_EQ(file.getType("badType"), ConfigurationFile::TYPE_NONE);
}

TEST_F(ConfigurationFileTest, WritesRoundTripThroughAnotherObject) {
    ConfigurationFile writer(path);
    const std::string awkward = "a<b>&\"c'\n\td \x01 \xc3\xa9";
    ASSERT_TRUE(writer.setBool("on", true));
    ASSERT_TRUE(writer.setBool("off", false, "flags"));
    ASSERT_TRUE(writer.setInt("count", -17));
    ASSERT_TRUE(writer.setString("text", awkward, "strings"));
    ASSERT_TRUE(writer.setType("text", ConfigurationFile::TYPE_1, "strings"));
    ASSERT_TRUE(writer.setString("on", "1"));  // overwrites the same element

    ConfigurationFile reader(path);
    EXPECT_TRUE(reader.loaded());
    EXPECT_EQ(reader.stringValue("on"), "1");
    EXPECT_EQ(reader.stringValue("off", "flags"), "false");
    EXPECT_EQ(reader.int32Value("count"), -17);
    EXPECT_EQ(reader.stringValue("text", "strings"), awkward);
    EXPECT_EQ(reader.getType("text", "strings"), ConfigurationFile::TYPE_1);
    EXPECT_EQ(readFile(path).find("<on value=\"true\""), std::string::npos);
}

TEST_F(ConfigurationFileTest, GroupsResolveReplaceAndDelete) {
    ConfigurationFile file(path);
    ASSERT_TRUE(file.setString("shared", "root"));
    ASSERT_TRUE(file.setString("a", "1", "g"));
    // A group that does not exist reads the root's setting of that name.
    EXPECT_EQ(file.stringValue("shared", "missingGroup"), "root");
    EXPECT_EQ(file.stringValue("shared", "velmoraConfig"), "root");
    EXPECT_FALSE(file.allStringValuesForGroup(""));
    EXPECT_FALSE(file.allStringValuesForGroup("velmoraConfig"));
    EXPECT_FALSE(file.allStringValuesForGroup("missingGroup"));

    ASSERT_TRUE(file.setAllStringValuesForGroup("g", {{"x", "1"}, {"y", "2"}}));
    EXPECT_EQ(file.allStringValuesForGroup("g"), (ConfigurationFile::StringMap{{"x", "1"}, {"y", "2"}}));
    EXPECT_FALSE(file.setAllStringValuesForGroup("g", {}));
    // One bad name refuses the whole replacement and changes nothing.
    EXPECT_FALSE(file.setAllStringValuesForGroup("g", {{"ok", "1"}, {"bad name", "2"}}));
    EXPECT_EQ(file.allStringValuesForGroup("g")->size(), 2u);

    EXPECT_TRUE(file.deleteSetting("x", "g"));
    EXPECT_FALSE(file.deleteSetting("x", "g"));
    EXPECT_TRUE(file.deleteGroup("g"));
    EXPECT_FALSE(file.allStringValuesForGroup("g"));
    EXPECT_FALSE(file.deleteGroup(""));
    EXPECT_EQ(ConfigurationFile(path).stringValue("shared"), "root");
}

TEST_F(ConfigurationFileTest, KnownTrackersKeepFileOrderAndUniqueValues) {
    ConfigurationFile file(path);
    EXPECT_FALSE(file.addTracker("", "v"));
    EXPECT_FALSE(file.addTracker("t", ""));
    ASSERT_TRUE(file.addTracker("first", "AA"));
    EXPECT_FALSE(file.addTracker("other text", "AA")) << "duplicates are judged by value";
    ASSERT_TRUE(file.addTracker("second", "BB"));
    ASSERT_TRUE(file.setString("unrelated", "1"));
    using List = ConfigurationFile::TrackerList;
    EXPECT_EQ(ConfigurationFile(path).allKnownTrackers(), (List{{"first", "AA"}, {"second", "BB"}}));

    EXPECT_TRUE(file.deleteTracker("first"));
    EXPECT_FALSE(file.deleteTracker("first"));
    EXPECT_EQ(file.allKnownTrackers(), (List{{"second", "BB"}}));

    ASSERT_TRUE(file.setAllKnownTrackers({{"x", "1"}, {"y", "2"}}));
    EXPECT_EQ(file.allKnownTrackers(), (List{{"x", "1"}, {"y", "2"}}));
    // A duplicate value refuses the whole list and keeps the old one.
    EXPECT_FALSE(file.setAllKnownTrackers({{"p", "9"}, {"q", "9"}}));
    EXPECT_EQ(file.allKnownTrackers(), (List{{"x", "1"}, {"y", "2"}}));
    EXPECT_EQ(file.stringValue("unrelated"), "1");
}

TEST_F(ConfigurationFileTest, InvalidNamesAreRefusedAndTheFileStaysReadable) {
    ConfigurationFile file(path);
    ASSERT_TRUE(file.setString("good", "1"));
    for (const char* bad : {"", "has space", "1digit", "a<b", "x\"y"}) {
        EXPECT_FALSE(file.setString(bad, "v")) << bad;
        EXPECT_FALSE(file.setString("ok", "v", bad[0] ? bad : "a b")) << bad;
    }
    ConfigurationFile again(path);
    EXPECT_TRUE(again.loaded());
    EXPECT_EQ(again.stringValue("good"), "1");
}

// XML cannot carry a zero byte: a value holding one would be stored cut short
// while the writer answered success.
TEST_F(ConfigurationFileTest, ValuesHoldingAZeroByteAreRefusedNotCutShort) {
    ConfigurationFile file(path);
    ASSERT_TRUE(file.setString("name", "kept"));
    const std::string zero("a\0b", 3);
    EXPECT_FALSE(file.setString("name", zero));
    EXPECT_FALSE(file.setAllStringValuesForGroup("group", {{"name", zero}}));
    EXPECT_FALSE(file.addTracker(zero, "AB:CD"));
    EXPECT_FALSE(file.addTracker("Tracker", zero));
    ConfigurationFile again(path);
    EXPECT_EQ(again.stringValue("name"), "kept");
    EXPECT_FALSE(again.allStringValuesForGroup("group").has_value());
    EXPECT_FALSE(again.allKnownTrackers().has_value());
}

TEST_F(ConfigurationFileTest, MalformedFileReadsEmptyAndIsKeptAsideByTheNextWrite) {
    // A file cut short in the middle of an element.
    const std::string truncated = "<?xml version=\"1.0\"?>\n<velmoraConfig>\n\t<a value=\"1\" />\n\t<b val";
    writeFile(path, truncated);
    ConfigurationFile file(path);
    EXPECT_FALSE(file.loaded());
    EXPECT_FALSE(file.stringValue("a")) << "a malformed file reads as empty";
    ASSERT_TRUE(file.setString("c", "3"));
    EXPECT_EQ(readFile(path + ".malformed"), truncated) << "the unreadable bytes are kept";
    ConfigurationFile reread(path);
    EXPECT_TRUE(reread.loaded());
    EXPECT_EQ(reread.stringValue("c"), "3");
    EXPECT_EQ(reread.stringValue("a"), "1") << "what could be read is carried over";

    // Garbage that is not XML at all.
    writeFile(path, "\x01\x02 not xml");
    EXPECT_FALSE(file.stringValue("c"));
    ASSERT_TRUE(file.setString("d", "4"));
    EXPECT_EQ(readFile(path + ".malformed"), truncated) << "an earlier damaged copy is never written over";
    EXPECT_EQ(readFile(path + ".malformed.1"), "\x01\x02 not xml");
    EXPECT_EQ(ConfigurationFile(path).stringValue("d"), "4");
}

// A change to a file cut short carries over the settings read whole, never
// one whose value or text the cut ended early.
TEST_F(ConfigurationFileTest, ASettingCutShortIsDroppedNeverKeptAsAPart) {
    const std::string head = "<?xml version=\"1.0\"?>\n<velmoraConfig><g><a value=\"1\"/>";
    struct Case {
        const char* cut;
        bool bKept;
    } cases[] = {
        {"<b value=\"lncd", false},       {"<b value=\"2\" c=\"x>y", false},     {"<b value='2' ", false},
        {"<b value=\"2\">", true},        {"<b value=\"2\"/></g", true},         {"<b value=\"2\">text", false},
        {"<b value=\"2\">text</b", true}, {"<b value=\"2\"><![CDATA[te", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        writeFile(path, head + c.cut);
        ConfigurationFile file(path);
        ASSERT_TRUE(file.setString("d", "4"));
        ConfigurationFile reread(path);
        EXPECT_EQ(reread.stringValue("a", "g"), "1");
        EXPECT_EQ(reread.stringValue("b", "g"), c.bKept ? std::optional<std::string>("2") : std::nullopt);
        EXPECT_EQ(reread.stringValue("d"), "4");
    }
    // A tracker whose name the cut ended early goes; one read whole stays.
    writeFile(path, "<velmoraConfig><knownTrackers><tracker value=\"v1\">One</tracker><tracker value=\"v2\">Tw");
    ConfigurationFile file(path);
    ASSERT_TRUE(file.setString("d", "4"));
    EXPECT_EQ(ConfigurationFile(path).allKnownTrackers(), (ConfigurationFile::TrackerList{{"One", "v1"}}));
}

// The owner's check decides which settings of a damaged file go on: those
// it refuses are left out and named; a group is never left out for a value of
// its own; a file that parsed is never checked.
TEST_F(ConfigurationFileTest, ADamagedFilesSettingsTheOwnerCannotReadAreLeftOutAndNamed) {
    ConfigurationFile::Options options;
    int checks = 0;
    options.carryOver = [&checks](const std::string& value) {
        ++checks;
        return value.rfind("ok", 0) == 0;
    };
    writeFile(path,
              "<velmoraConfig><a value=\"ok1\"/><b value=\"bad\"/><g value=\"bad\"><c value=\"bad\"/>"
              "<d value=\"ok2\"/></g><e value=\"bad\"");
    ConfigurationFile file(path, options);
    ASSERT_TRUE(file.setString("n", "ok3", "g"));
    EXPECT_EQ(file.leftOut(), (std::vector<std::string>{"b", "g/c"}));
    ConfigurationFile reread(path);
    EXPECT_EQ(reread.allStringValuesForGroup("g"), (ConfigurationFile::StringMap{{"d", "ok2"}, {"n", "ok3"}}));
    EXPECT_EQ(reread.stringValue("a"), "ok1");
    EXPECT_FALSE(reread.stringValue("b"));

    checks = 0;
    ASSERT_TRUE(file.setString("m", "bad"));
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(ConfigurationFile(path).stringValue("m"), "bad");
}

TEST_F(ConfigurationFileTest, DamagedCopyKeepsTheModeOfTheDamagedFile) {
    // A damaged file may hold a proxy password: its copy is for the same eyes only.
    for (const mode_t mode : {0600, 0640, 0644}) {
        const std::string damaged = testsupport::makeTempDir("damaged") + "/velmora_config.xml";
        writeFile(damaged, "<velmoraConfig><proxyPassword value=\"secret\"/><cut");
        ASSERT_EQ(::chmod(damaged.c_str(), mode), 0);
        ConfigurationFile file(damaged);  // files it creates get 0644
        ASSERT_TRUE(file.setString("a", "1"));
        EXPECT_EQ(modeOf(damaged + ".malformed"), mode) << std::oct << mode;
        EXPECT_EQ(modeOf(damaged), mode) << "the file itself keeps its mode too";
    }
}

TEST_F(ConfigurationFileTest, AHolderThatNeverLetsGoStallsNoReadAndWritesFailAfterABoundedWait) {
    ConfigurationFile::Options options;
    options.lockWait = std::chrono::milliseconds(200);
    ConfigurationFile file(path, options);
    ASSERT_TRUE(file.setString("a", "1"));
    testsupport::LockHolder holder(file.lockPath());
    ASSERT_TRUE(holder.holding());
    auto access = std::async(std::launch::async, [&] {
        ConfigurationFile reader(path);
        const bool read = reader.stringValue("a") == "1" && reader.int32Value("a") == 1;
        const bool written = file.setString("a", "2");
        return std::make_pair(read, written);
    });
    const bool ended = access.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    holder.stop();
    ASSERT_TRUE(ended) << "a holder that never lets go stalled the reader or the writer";
    const auto [read, written] = access.get();
    EXPECT_TRUE(read) << "reads take no lock";
    EXPECT_FALSE(written) << "the write gives up after its wait";
    EXPECT_EQ(ConfigurationFile(path).stringValue("a"), "1") << "and changes nothing";
    EXPECT_TRUE(file.setString("a", "3")) << "the lock died with its holder";
}

TEST_F(ConfigurationFileTest, AnotherUserCanNeitherHoldNorRemoveTheLockButStillReads) {
    if (auto why = testsupport::otherUserUnavailable()) GTEST_SKIP() << *why;
    testsupport::openSandboxForOtherUsers();
    const std::string machineDir = testsupport::makeTempDir("etc");
    ASSERT_EQ(::chmod(machineDir.c_str(), 0755), 0);
    const std::string machineFile = machineDir + "/velmora_config.xml";
    ConfigurationFile file(machineFile);
    ASSERT_TRUE(file.setString("logLevel", "4"));

    const int status = testsupport::runAsOtherUser([&] {
        if (ConfigurationFile(machineFile).int32Value("logLevel") != 4) return 10;  // everybody reads it
        const int fd = ::open(file.lockPath().c_str(), O_RDONLY | O_NOFOLLOW);
        if (fd >= 0) return 11;  // could hold it
        if (::unlink(file.lockPath().c_str()) == 0) return 12;
        const int planted = ::open((machineDir + "/planted").c_str(), O_CREAT | O_WRONLY, 0666);
        if (planted >= 0) return 13;
        if (ConfigurationFile(machineFile).setString("logLevel", "0")) return 14;  // nor write the file
        return 0;
    });
    EXPECT_EQ(status, 0) << "10: could not read, 11: opened the lock, 12: removed it, 13: wrote the folder, 14: wrote";
    EXPECT_EQ(file.int32Value("logLevel"), 4);
    EXPECT_TRUE(file.setString("logLevel", "5"));
}

TEST_F(ConfigurationFileTest, UnreadableFileIsNeverWrittenOver) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);  // something that is not a file sits at the path
    ConfigurationFile file(path);
    EXPECT_FALSE(file.loaded());
    EXPECT_FALSE(file.stringValue("a"));
    EXPECT_FALSE(file.setString("a", "1"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(ConfigurationFileTest, FifoAtThePathNeitherHangsNorIsWrittenOver) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    auto access = std::async(std::launch::async, [this] {
        ConfigurationFile file(path);
        return !file.loaded() && !file.stringValue("a") && !file.setString("a", "1");
    });
    if (access.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "opening a FIFO at the path hangs";
        // Let the stuck reader go (at each of its opens), so the test can end.
        while (access.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
    }
    EXPECT_TRUE(access.get());
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ConfigurationFileTest, ExistingModeIsKept) {
    ConfigurationFile file(path, 0600);
    ASSERT_TRUE(file.setString("a", "1"));
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(file.setString("a", "2"));
    EXPECT_EQ(modeOf(path), 0640u);
}

TEST_F(ConfigurationFileTest, ThreadsWritingThroughTheirOwnObjectsLoseNothing) {
    constexpr int kWrites = 40;
    auto writer = [&](const std::string& group) {
        ConfigurationFile file(path);
        for (int i = 0; i < kWrites; ++i) file.setInt("k" + std::to_string(i), i, group);
    };
    std::thread a(writer, "a"), b(writer, "b");
    ConfigurationFile shared(path);
    for (int i = 0; i < kWrites; ++i) shared.setInt("k" + std::to_string(i), i, "c");
    a.join();
    b.join();
    for (const char* g : {"a", "b", "c"}) EXPECT_EQ(shared.allStringValuesForGroup(g)->size(), size_t(kWrites)) << g;
}

TEST_F(ConfigurationFileTest, LockHeldByAnotherProcessMakesAccessWaitAndDiesWithIt) {
    ConfigurationFile file(path);
    ASSERT_TRUE(file.setString("a", "1"));
    testsupport::LockHolder holder(file.lockPath());
    ASSERT_TRUE(holder.holding());
    auto write = std::async(std::launch::async, [&] { return ConfigurationFile(path).setString("a", "2"); });
    EXPECT_EQ(write.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "a write must wait for the holder";
    holder.stop();
    ASSERT_EQ(write.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the lock died with its holder";
    EXPECT_TRUE(write.get());
    EXPECT_EQ(file.stringValue("a"), "2");
}

TEST_F(ConfigurationFileTest, TwoProcessesWritingOneKilledMidWriteLoseNothing) {
    // A file big enough that each write takes a while.
    {
        ConfigurationFile::StringMap base;
        for (int i = 0; i < 2000; ++i) base["s" + std::to_string(i)] = std::string(40, 'v');
        ASSERT_TRUE(ConfigurationFile(path).setAllStringValuesForGroup("base", base));
    }
    constexpr int kSurvivorWrites = 60;
    auto survivor = testsupport::forkChild([this] {
        ConfigurationFile file(path);
        for (int i = 0; i < kSurvivorWrites; ++i)
            if (!file.setInt("k" + std::to_string(i), i, "survivor")) return 2;
        return 0;
    });
    ASSERT_TRUE(survivor);

    std::mt19937 random(12345);
    std::set<int> confirmed;
    int next = 0;
    for (int round = 0; round < 12; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const int start = next;
        auto victim = testsupport::forkChild([&] {
            ::close(pipeFds[0]);
            ConfigurationFile file(path);
            for (int i = start;; ++i) {
                if (!file.setInt("k" + std::to_string(i), i, "victim")) return 2;
                if (::write(pipeFds[1], &i, sizeof i) != sizeof i) return 3;
            }
        });
        ASSERT_TRUE(victim);
        ::close(pipeFds[1]);
        int value;
        // Every other round the victim first finishes a write, so that later
        // kills also land in writes that follow a confirmed one.
        if (round % 2 == 1 && ::read(pipeFds[0], &value, sizeof value) == sizeof value) {
            confirmed.insert(value);
            next = value + 1;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        (void)victim->signal(SIGKILL);
        (void)victim->wait();
        while (::read(pipeFds[0], &value, sizeof value) == sizeof value) {
            confirmed.insert(value);
            next = value + 1;
        }
        ::close(pipeFds[0]);
        ++next;  // a write that may or may not have landed is not reused

        // Whatever moment the writer died at, the file is whole and holds every confirmed write.
        ConfigurationFile check(path);
        ASSERT_TRUE(check.loaded()) << "round " << round;
        auto victimValues = check.allStringValuesForGroup("victim").value_or(ConfigurationFile::StringMap{});
        for (int v : confirmed) ASSERT_TRUE(victimValues.count("k" + std::to_string(v))) << v;
    }
    ASSERT_EQ(waitExit(*survivor), 0);

    ConfigurationFile check(path);
    EXPECT_TRUE(check.loaded());
    EXPECT_EQ(check.allStringValuesForGroup("survivor")->size(), size_t(kSurvivorWrites));
    EXPECT_EQ(check.allStringValuesForGroup("base")->size(), 2000u);
    EXPECT_FALSE(exists(path + ".malformed"));
    EXPECT_GT(confirmed.size(), 0u);
}
