#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>

#include "platform/base/Paths.h"
#include "platform/process/Process.h"
#include "tests/support/ForkedChild.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using platform::UserDefaults;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

std::vector<std::string> asideFiles(const std::string& path) {
    std::vector<std::string> out;
    const fs::path p(path);
    for (const auto& entry : fs::directory_iterator(p.parent_path()))
        if (entry.path().filename().string().rfind(p.filename().string() + ".damaged-", 0) == 0)
            out.push_back(entry.path().string());
    return out;
}

std::string freshPath() { return testsupport::makeTempDir("defaults") + "/com.example.Domain.plist"; }

// Runs BODY(0) ... BODY(COUNT - 1) in as many processes at once; each must end with status 0.
void inProcessesAtOnce(int count, const std::function<bool(int)>& body) {
    std::vector<platform::Process> children;
    for (int c = 0; c < count; ++c) {
        auto child = testsupport::forkChild([&body, c] { return body(c) ? 0 : 1; });
        ASSERT_TRUE(child);
        children.push_back(std::move(*child));
    }
    for (auto& child : children) {
        const auto status = child.wait();
        EXPECT_TRUE(status && status->succeeded());
    }
}

}  // namespace

// One program writes, another object over the same file (as the other
// program has) sees it only after synchronize, with every type intact.
TEST(UserDefaultsTest, ValuesWrittenElsewhereAppearAfterSynchronize) {
    const std::string path = freshPath();
    auto mine = UserDefaults::atPath(path);
    auto other = UserDefaults::atPath(path);
    const std::vector<std::string> awkward = {"",  " ", "a b", "<&>\"'", "line\r\nnext\n", "Zürich \xF0\x9F\x98\x80",
                                              "\t"};

    ASSERT_TRUE(other->setBool("flag", true));
    ASSERT_TRUE(other->setInteger("count", -9007199254740993LL));
    ASSERT_TRUE(other->setStringArray("AppleLanguages", awkward));
    for (std::size_t i = 0; i < awkward.size(); ++i) ASSERT_TRUE(other->setString(awkward[i] + "#key", awkward[i]));

    EXPECT_FALSE(mine->contains("flag"));
    ASSERT_TRUE(mine->synchronize());
    EXPECT_EQ(mine->boolForKey("flag"), true);
    EXPECT_EQ(mine->integerForKey("count"), -9007199254740993LL);
    EXPECT_EQ(mine->stringArrayForKey("AppleLanguages"), awkward);
    for (const std::string& text : awkward) EXPECT_EQ(mine->stringForKey(text + "#key"), text) << text;
    // Types do not leak into each other, except bool <-> integer.
    EXPECT_EQ(mine->stringForKey("flag"), std::nullopt);
    EXPECT_EQ(mine->integerForKey("flag"), 1);
    EXPECT_EQ(mine->stringArrayForKey("count"), std::nullopt);

    ASSERT_TRUE(other->remove("flag"));
    ASSERT_TRUE(other->remove("flag"));  // absent: still fine
    EXPECT_EQ(mine->boolForKey("flag"), true);
    mine->synchronize();
    EXPECT_EQ(mine->boolForKey("flag"), std::nullopt);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(path).find("<plist version=\"1.0\">"), std::string::npos);
}

// A property list written by another tool, in the usual layout, reads fully;
// values of types we do not read survive our rewrites untouched.
TEST(UserDefaultsTest, ForeignFileReadsAndUnknownValuesSurviveRewrite) {
    const std::string path = freshPath();
    writeFile(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0">
<dict>
    <key>isNotFirstStart</key>
    <true/>
    <key>lastWindowMode</key>
    <integer>3</integer>
    <key>name</key>
    <string>A &amp; B<![CDATA[ <c> ]]></string>
    <key>ratio</key>
    <real>0.5</real>
    <key>nested</key>
    <dict><key>x</key><integer>1</integer></dict>
    <key>mixed</key>
    <array><string>a</string><integer>2</integer></array>
    <key>empty</key>
    <array/>
</dict>
</plist>
)");
    auto d = UserDefaults::atPath(path);
    EXPECT_EQ(d->boolForKey("isNotFirstStart"), true);
    EXPECT_EQ(d->integerForKey("lastWindowMode"), 3);
    EXPECT_EQ(d->stringForKey("name"), "A & B <c> ");
    EXPECT_EQ(d->stringArrayForKey("empty"), UserDefaults::StringArray{});
    EXPECT_EQ(d->stringArrayForKey("mixed"), std::nullopt);
    EXPECT_EQ(d->integerForKey("ratio"), std::nullopt);

    ASSERT_TRUE(d->setString("added", "yes"));
    const std::string text = readFile(path);
    EXPECT_NE(text.find("<real>0.5</real>"), std::string::npos);
    EXPECT_NE(text.find("<key>x</key>"), std::string::npos) << text;
    EXPECT_NE(text.find("<integer>2</integer>"), std::string::npos) << text;
    auto again = UserDefaults::atPath(path);
    EXPECT_EQ(again->keys().size(), 8u);
    EXPECT_EQ(again->stringForKey("name"), "A & B <c> ");
}

// Writers in separate processes, at the same time, never lose each other's keys.
TEST(UserDefaultsTest, ConcurrentProcessesMergeTheirKeys) {
    const std::string path = freshPath();
    constexpr int kChildren = 4, kKeys = 20;
    inProcessesAtOnce(kChildren, [&path](int c) {
        auto d = UserDefaults::atPath(path);
        bool ok = true;
        for (int k = 0; k < kKeys; ++k) ok = d->setInteger("c" + std::to_string(c) + "k" + std::to_string(k), k) && ok;
        return ok;
    });
    auto d = UserDefaults::atPath(path);
    EXPECT_EQ(d->keys().size(), static_cast<std::size_t>(kChildren * kKeys));
    EXPECT_EQ(d->integerForKey("c3k19"), 19);
    EXPECT_TRUE(asideFiles(path).empty());
}

// Processes that each add and take out items of one list at the same time,
// every change worked out from the list as the file holds it: every item
// added and not taken out is there at the end, each once. A change that
// gives back what it got leaves the file as it was.
// Three processes update one list at once, each through the path PATHS
// gives it; every item a process left in stands.
void expectUpdatesAtOnceAllStand(const std::string& path, const std::function<std::string(int)>& paths) {
    constexpr int kChildren = 3, kItems = 30;
    using Array = UserDefaults::StringArray;
    inProcessesAtOnce(kChildren, [&paths](int c) {
        auto d = UserDefaults::atPath(paths(c));
        bool ok = true;
        for (int i = 0; i < kItems; ++i) {
            const std::string item = "c" + std::to_string(c) + "i" + std::to_string(i);
            for (const bool add : {true, i % 2 == 0}) {
                ok = d->update("list", [&](std::optional<UserDefaults::Value> value) {
                    Array list;
                    if (value && std::holds_alternative<Array>(*value)) list = std::get<Array>(*value);
                    list.erase(std::remove(list.begin(), list.end(), item), list.end());
                    if (add) list.push_back(item);
                    return std::optional<UserDefaults::Value>(list);
                }) && ok;
            }
        }
        return ok;
    });
    auto list = UserDefaults::atPath(path)->stringArrayForKey("list").value_or(Array{});
    std::sort(list.begin(), list.end());
    Array expected;
    for (int c = 0; c < kChildren; ++c)
        for (int i = 0; i < kItems; i += 2) expected.push_back("c" + std::to_string(c) + "i" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list, expected);
}

TEST(UserDefaultsTest, UpdatesOfOneKeyFromSeveralProcessesAllStand) {
    const std::string path = freshPath();
    expectUpdatesAtOnceAllStand(path, [&path](int) { return path; });

    struct stat before {
    }, after{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_TRUE(UserDefaults::atPath(path)->update("list", [](auto value) { return value; }));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged value was written again";
}

// A program writing through a symbolic link and one writing the file it
// leads to keep each other's changes: both take the file's own lock.
TEST(UserDefaultsTest, WritersThroughALinkAndToItsFileKeepEachOthersChanges) {
    const std::string path = freshPath();
    const std::string link = path + ".link.plist";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    expectUpdatesAtOnceAllStand(path, [&](int c) { return c % 2 ? link : path; });
    struct stat seen {};
    ASSERT_EQ(::lstat(link.c_str(), &seen), 0);
    EXPECT_TRUE(S_ISLNK(seen.st_mode)) << "the link was replaced";
}

// A damaged or oversized file gives an empty domain, is kept aside byte for
// byte, and is never overwritten by the next write.
TEST(UserDefaultsTest, DamagedFileIsKeptAsideAndGivesDefaults) {
    const struct {
        const char* name;
        std::string data;
    } cases[] = {
        {"zeroed", std::string(64, '\0')},
        {"zero bytes, then text", std::string("\0\0idid", 6)},
        {"truncated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><true/>"},
        {"wrong root", "<dict><key>a</key><true/></dict>"},
        {"dangling key", "<plist version=\"1.0\"><dict><key>a</key></dict></plist>"},
        {"key without text", "<plist><dict><key><b/></key><true/></dict></plist>"},
        {"two roots in plist", "<plist><dict/><dict/></plist>"},
        {"oversized", "<plist version=\"1.0\"><dict><key>a</key><string>" +
                          std::string(UserDefaults::kMaxFileSize, 'x') + "</string></dict></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = freshPath();
        writeFile(path, c.data);
        auto d = UserDefaults::atPath(path);
        EXPECT_TRUE(d->keys().empty());
        EXPECT_EQ(d->boolForKey("a"), std::nullopt);
        auto aside = asideFiles(path);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(readFile(aside[0]) == c.data);
        EXPECT_EQ(d->setAsidePath(), aside[0]);

        ASSERT_TRUE(d->setBool("b", true));
        EXPECT_TRUE(readFile(aside[0]) == c.data);
        EXPECT_EQ(UserDefaults::atPath(path)->boolForKey("b"), true);
        EXPECT_EQ(asideFiles(path).size(), 1u);
    }

    // Damage appearing later, written by someone else, is caught by synchronize.
    const std::string path = freshPath();
    auto d = UserDefaults::atPath(path);
    ASSERT_TRUE(d->setString("kept", "value"));
    writeFile(path, "<plist><dict><key>");
    EXPECT_TRUE(d->synchronize());
    EXPECT_FALSE(d->contains("kept"));
    EXPECT_EQ(asideFiles(path).size(), 1u);
}

// A settings file that is a symbolic link (kept in a dotfiles folder) stays
// one: writes go to the file it leads to, and a damaged one is set aside
// there while the link stays and leads to a fresh file.
TEST(UserDefaultsTest, ASymbolicLinkStaysALink) {
    const std::string dotfiles = testsupport::makeTempDir("dotfiles");
    const std::string target = dotfiles + "/com.example.Domain.plist";
    const std::string path = freshPath();
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    auto d = UserDefaults::atPath(path);
    ASSERT_TRUE(d->setString("kept", "value"));
    ASSERT_TRUE(d->setBool("flag", true));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(UserDefaults::atPath(target)->stringForKey("kept"), "value");

    writeFile(target, "<plist><dict><key>");
    auto damaged = UserDefaults::atPath(path);
    ASSERT_FALSE(damaged->setAsidePath().empty());
    EXPECT_EQ(fs::path(damaged->setAsidePath()).parent_path(), fs::path(dotfiles));
    EXPECT_EQ(readFile(damaged->setAsidePath()), "<plist><dict><key>");
    ASSERT_TRUE(damaged->setBool("fresh", true));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(UserDefaults::atPath(target)->boolForKey("fresh"), true);
}

// A file damaged again never takes the place of a copy set aside earlier:
// every name the copy may take in the coming minute is taken, and each
// earlier copy stays as it was.
TEST(UserDefaultsTest, ADamagedFileNeverReplacesAnEarlierCopy) {
    const std::string path = freshPath();
    std::vector<std::string> earlier;
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = now; second <= now + 60; ++second) {
        char stamp[32];
        std::tm tm{};
        localtime_r(&second, &tm);
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
        earlier.push_back(path + ".damaged-" + stamp);
        writeFile(earlier.back(), "earlier copy");
    }
    writeFile(path, "<plist><dict><key>");
    auto d = UserDefaults::atPath(path);
    const std::string aside = d->setAsidePath();
    ASSERT_FALSE(aside.empty());
    EXPECT_TRUE(std::find(earlier.begin(), earlier.end(), aside) == earlier.end()) << aside;
    EXPECT_EQ(readFile(aside), "<plist><dict><key>");
    for (const auto& copy : earlier) EXPECT_EQ(readFile(copy), "earlier copy") << copy;
}

// A path given by mistake (a folder, a FIFO, someone else's file) is no
// damaged property list: it is never moved nor written, and says so.
TEST(UserDefaultsTest, APathThatIsNoPropertyListIsLeftAlone) {
    const std::string dir = testsupport::makeTempDir("notsettings");
    const std::string folder = dir + "/Music";
    fs::create_directory(folder);
    writeFile(folder + "/song.mp3", "audio");
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string notes = dir + "/notes.txt";
    writeFile(notes, "\x01\x02 not xml at all");
    for (const std::string& path : {folder, fifo, notes}) {
        SCOPED_TRACE(path);
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        auto d = UserDefaults::atPath(path);
        ASSERT_TRUE(d->lastError().has_value());
        EXPECT_EQ(d->lastError()->code, UserDefaults::kNotSettings);
        EXPECT_NE(d->lastError()->message.find(path), std::string::npos);
        EXPECT_FALSE(d->setBool("a", true));
        EXPECT_TRUE(d->setAsidePath().empty());
        EXPECT_TRUE(asideFiles(path).empty());
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_FALSE(fs::exists(folder + ".lock"));
    EXPECT_FALSE(fs::exists(fifo + ".lock"));
    EXPECT_EQ(readFile(folder + "/song.mp3"), "audio");
    EXPECT_EQ(readFile(notes), "\x01\x02 not xml at all");
}

// The program's own settings file is ours whatever it holds: one that is no
// property list at all is set aside like any damage, and the settings go on
// in a fresh file, never refusing every write. A folder stays refused.
TEST(UserDefaultsTest, TheProgramsOwnFileIsSetAsideWhateverItHolds) {
    for (const std::string& bytes :
         {std::string("idid"), std::string("\x01\x02 not xml at all"), std::string("dear diary\n")}) {
        SCOPED_TRACE(bytes);
        const std::string path = freshPath();
        writeFile(path, bytes);
        auto d = UserDefaults::ownFileAtPath(path);
        EXPECT_FALSE(d->lastError().has_value());
        ASSERT_EQ(asideFiles(path).size(), 1u);
        EXPECT_EQ(d->setAsidePath(), asideFiles(path)[0]);
        EXPECT_EQ(readFile(d->setAsidePath()), bytes);
        ASSERT_TRUE(d->setBool("a", true));
        EXPECT_EQ(UserDefaults::ownFileAtPath(path)->boolForKey("a"), true);
    }
    const std::string folder = testsupport::makeTempDir("ownfolder") + "/com.example.Domain.plist";
    fs::create_directory(folder);
    auto d = UserDefaults::ownFileAtPath(folder);
    ASSERT_TRUE(d->lastError().has_value());
    EXPECT_EQ(d->lastError()->code, UserDefaults::kNotSettings);
    EXPECT_FALSE(d->setBool("a", true));
    EXPECT_TRUE(fs::is_directory(folder));
}

// An empty file is an empty domain, not damage.
TEST(UserDefaultsTest, EmptyFileIsAnEmptyDomain) {
    const std::string path = freshPath();
    writeFile(path, "");
    auto d = UserDefaults::atPath(path);
    EXPECT_TRUE(d->keys().empty());
    EXPECT_TRUE(asideFiles(path).empty());
}

// Text XML cannot carry is refused and the file keeps what it held.
TEST(UserDefaultsTest, RefusesTextXmlCannotCarry) {
    const std::string path = freshPath();
    auto d = UserDefaults::atPath(path);
    ASSERT_TRUE(d->setString("ok", "1"));
    const std::string before = readFile(path);
    EXPECT_FALSE(d->setString("bell\x07", "x"));
    EXPECT_FALSE(d->setString("k", std::string("nul\0", 4)));
    EXPECT_FALSE(d->setStringArray("k", {"fine", "\xC3"}));  // cut UTF-8
    EXPECT_FALSE(d->setString("k", "\xED\xA0\x80"));         // surrogate
    ASSERT_TRUE(d->lastError().has_value());
    EXPECT_EQ(d->lastError()->domain, UserDefaults::kErrorDomain);
    EXPECT_EQ(readFile(path), before);
}

// A change that would make the file too large to read back is refused: the
// next read would otherwise keep the whole domain aside as damaged.
TEST(UserDefaultsTest, RefusesGrowingPastWhatReadsAccept) {
    const std::string path = freshPath();
    auto d = UserDefaults::atPath(path);
    ASSERT_TRUE(d->setString("kept", "value"));
    const std::string before = readFile(path);
    EXPECT_FALSE(d->setString("big", std::string(UserDefaults::kMaxFileSize, 'x')));
    ASSERT_TRUE(d->lastError().has_value());
    EXPECT_EQ(d->lastError()->domain, UserDefaults::kErrorDomain);
    EXPECT_EQ(readFile(path), before);
    auto again = UserDefaults::atPath(path);
    EXPECT_EQ(again->stringForKey("kept"), "value");
    EXPECT_TRUE(asideFiles(path).empty());
    EXPECT_TRUE(again->setString("big", std::string(UserDefaults::kMaxFileSize / 2, 'x')));
}

// Both programs' domains live side by side and are written from one process.
TEST(UserDefaultsTest, BothProgramDomainsFromOneProcess) {
    auto client = UserDefaults::forDomain("com.korvex.VelmoraClient");
    auto menubar = UserDefaults::forDomain("com.korvex.VelmoraMenubar");
    EXPECT_EQ(client, UserDefaults::forDomain("com.korvex.VelmoraClient"));
    ASSERT_TRUE(client->setInteger("crashReportDialogChoice", 1));
    ASSERT_TRUE(menubar->setInteger("crashReportDialogChoice", 2));
    EXPECT_EQ(client->path(), platform::Paths::userDefaultsPath("com.korvex.VelmoraClient"));
    EXPECT_EQ(UserDefaults::atPath(client->path())->integerForKey("crashReportDialogChoice"), 1);
    EXPECT_EQ(UserDefaults::atPath(menubar->path())->integerForKey("crashReportDialogChoice"), 2);
}
