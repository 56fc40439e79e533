/*
 * Runs real exports through KXLogCollector and checks the file that the script leaves at the
 * destination, together with what the delegate is told. The fixture is the delegate and also owns
 * the collector, so a report ends with the collector being let go from inside its own call.
 * Reports arrive through the main event loop, which the tests must run to see them. The script
 * path and the time limit are static settings, and an environment variable picks how the script
 * behaves, so the fixture sets all three before each test. The last test drives the same export
 * through CrashDiagnosticLogsGenerator.
 */
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXLogCollector.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <memory>

#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/CrashDiagnosticLogsGenerator.h"
#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "platform/base/EventLoop.h"
#include "platform/base/Paths.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

using namespace std::chrono_literals;

namespace {

class LogExportTest : public ::testing::Test, public KXLogCollectorDelegate {
protected:
    void SetUp() override {
        dir = testsupport::makeTempDir("export");
        KXLogCollector::setScriptPathForTesting(testsupport::buildDir() + "/bin/create_diagnostic_file.sh");
        // A static limit outlives its test; without this line the 300 ms one set further down
        // could cut off a later export.
        KXLogCollector::setTimeLimitForTesting(std::chrono::minutes(10));
        // The script inherits the environment, so a leftover value would make an ordinary export
        // fail or hang.
        unsetenv("VELMORA_FAKE_DIAGNOSTIC");
    }
    void TearDown() override {
        unsetenv("VELMORA_FAKE_DIAGNOSTIC");
        KXLogCollector::setScriptPathForTesting("");
    }
    // As the application does: the collector is let go inside its report.
    void logCollectorSavedLogsToFileAtPath(KXLogCollector& c, const std::string& path) override {
        // Must come before the reset, which leaves the pointer null and would make the comparison
        // fail.
        EXPECT_EQ(&c, collector.get());
        saved = path;
        // Drops the fixture's reference while the collector's own method is still on the stack, so
        // the collector has to survive until that call returns. The path is copied first because
        // it is a reference that may belong to the collector.
        collector.reset();
    }
    void logCollectorFailedWithStatus(KXLogCollector&, int status) override {
        failed = status;
        collector.reset();
    }
    // Gives up after 60 seconds and then yields false, so a report that is never made fails the
    // test instead of blocking it.
    bool waitFor(const std::function<bool()>& done) { return platform::EventLoop::main().runUntil(done, 60s); }

    std::string dir;
    std::shared_ptr<KXLogCollector> collector;
    std::optional<std::string> saved;
    // Empty means no report yet, which keeps a status of 0 distinct from silence.
    std::optional<int> failed;
};

TEST_F(LogExportTest, TheScriptGetsItsSixArgumentsAndTheReportComesOnTheLoop) {
    collector = std::make_shared<KXLogCollector>(this);
    // The space in the name shows that the path reaches the script as one argument.
    const std::string destination = dir + "/Korvex Log.zip";
    ASSERT_TRUE(collector->startCollectingToFileAtPath(destination));
    EXPECT_TRUE(collector->isExporting());
    EXPECT_FALSE(saved);  // never inside the start
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, destination);
    EXPECT_EQ(collector, nullptr);
    const std::string script = testsupport::buildDir() + "/bin/create_diagnostic_file.sh";
    // The script writes its arguments one to a line, its own path first. No service is started
    // here, so both dongle facts are "unknown".
    const std::string expected =
        script + "\n" + destination + "\n" + KXPreferences::bundleVersion() + "\nunknown\nunknown\n";
    const std::string written = testsupport::readFile(destination);
    EXPECT_EQ(written.substr(0, expected.size()), expected);
    // The sixth argument depends on the machine: "disabled" where the system check finds Bluetooth
    // LE, "unsupported" where it does not.
    const std::string last = written.substr(expected.size());
    EXPECT_TRUE(last == "disabled\n" || last == "unsupported\n") << last;
}

// The facts come from the service: the stand-in reports a USB dongle 3.7.
// The collector listens for itself and waits for the first status.
TEST_F(LogExportTest, TheDongleFactsComeFromTheRunningService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    collector = std::make_shared<KXLogCollector>(this);
    ASSERT_NE(collector->daemonStatusListener(), nullptr);
    const std::string destination = dir + "/facts.zip";
    ASSERT_TRUE(collector->startCollectingToFileAtPath(destination));
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    const std::string written = testsupport::readFile(destination);
    // Only these two neighbouring lines matter here; the leading newline makes the match begin at
    // the start of an argument.
    EXPECT_NE(written.find("\nconnected\nv.3.7\n"), std::string::npos) << written;
}

// Without a test's script the programs find the one the build puts in their
// resource folder.
TEST_F(LogExportTest, TheScriptIsWhereTheProgramsLookForIt) {
    KXLogCollector::setScriptPathForTesting("");
    EXPECT_EQ(KXLogCollector::scriptPath(), platform::Paths::resourceDir() + "/create_diagnostic_file.sh");
    collector = std::make_shared<KXLogCollector>(this);
    const std::string destination = dir + "/found.zip";
    ASSERT_TRUE(collector->startCollectingToFileAtPath(destination));
    ASSERT_TRUE(waitFor([&] { return saved.has_value(); }));
    EXPECT_FALSE(testsupport::readFile(destination).empty());
}

struct ArgumentCase {
    const char* what;
    // No value stands for a missing status listener, which is not the same as a list without
    // dongles.
    std::optional<std::vector<KXDongleInfo>> dongles;
    bool btle;
    // The last three of the six arguments: connection, version and LE state.
    std::vector<std::string> tail;
};

TEST_F(LogExportTest, DongleFactsAsArguments) {
    // Type 1 counts as a USB dongle, type 2 below as native LE.
    const auto usb = [](long major, long minor) {
        return KXDongleInfo::infoWithMajorVersionMinorVersionType(major, minor, 1);
    };
    const auto native = KXDongleInfo::infoWithMajorVersionMinorVersionType(0, 0, 2);
    // In the last row 1.0 is replaced by 3.1 because the later USB entry wins, and the native
    // entry between them turns "disabled" into "enabled". A native entry alone leaves the
    // connection "disconnected".
    const ArgumentCase cases[] = {
        {"no status listener", std::nullopt, true, {"unknown", "unknown", "disabled"}},
        {"no status listener, no LE", std::nullopt, false, {"unknown", "unknown", "unsupported"}},
        {"USB dongle 2.7", std::vector{usb(2, 7)}, false, {"connected", "v.2.7", "unsupported"}},
        {"native LE wins over the system check", std::vector{native}, false, {"disconnected", "unknown", "enabled"}},
        {"the last USB dongle's version",
         std::vector{usb(1, 0), native, usb(3, 1)},
         true,
         {"connected", "v.3.1", "enabled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto args = KXLogCollector::scriptArguments("/s.sh", "/d", "7.1", c.dongles, c.btle);
        // Stops the test on a wrong count, since the indexing and the begin() + 3 below need the
        // elements to exist.
        ASSERT_EQ(args.size(), 6u);
        EXPECT_EQ(args[0], "/s.sh");
        EXPECT_EQ(args[1], "/d");
        EXPECT_EQ(args[2], "7.1");
        EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()), c.tail);
    }
}

TEST_F(LogExportTest, AFailingHangingOrMissingScriptIsReported) {
    setenv("VELMORA_FAKE_DIAGNOSTIC", "fail:3", 1);
    collector = std::make_shared<KXLogCollector>(this);
    ASSERT_TRUE(collector->startCollectingToFileAtPath(dir + "/a.zip"));
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    // The script's exit status reaches the delegate unchanged.
    EXPECT_EQ(*failed, 3);

    // Otherwise the old 3 would satisfy the next wait at once.
    failed.reset();
    setenv("VELMORA_FAKE_DIAGNOSTIC", "hang", 1);
    KXLogCollector::setTimeLimitForTesting(300ms);
    collector = std::make_shared<KXLogCollector>(this);
    ASSERT_TRUE(collector->startCollectingToFileAtPath(dir + "/b.zip"));
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    // A script stopped by the time limit has no exit status to pass on, so -1 is reported.
    EXPECT_EQ(*failed, -1);

    KXLogCollector::setScriptPathForTesting(dir + "/missing.sh");
    collector = std::make_shared<KXLogCollector>(this);
    // A script that cannot be started is refused by the return value, with no wait on the loop.
    EXPECT_FALSE(collector->startCollectingToFileAtPath(dir + "/c.zip"));
}

TEST_F(LogExportTest, ACancelledExportReportsNothing) {
    collector = std::make_shared<KXLogCollector>(this);
    ASSERT_TRUE(collector->startCollectingToFileAtPath(dir + "/a.zip"));
    collector->cancel();
    EXPECT_FALSE(collector->isExporting());
    // The result is ignored on purpose: the wait only gives the script time to finish if it is
    // still running.
    platform::EventLoop::main().runUntil([&] { return !testsupport::readFile(dir + "/a.zip").empty(); }, 60s);
    // Leaves room for a late report to show up before the checks.
    platform::EventLoop::main().runFor(200ms);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(failed);
}

TEST_F(LogExportTest, TheDiagnosticGeneratorMakesOneFileAtATime) {
    CrashDiagnosticLogsGenerator generator;
    std::vector<std::string> done;
    int errors = 0;
    generator.setCompletionCallback([&](const std::string& path) {
        done.push_back(path);
        // A new start from inside the report works: the old collector is on its way out.
        EXPECT_FALSE(generator.isGenerating());
    });
    generator.setErrorCallback([&] { ++errors; });
    ASSERT_TRUE(generator.startGenerating(dir + "/1"));
    EXPECT_TRUE(generator.startGenerating(dir + "/2"));  // already running: nothing new
    ASSERT_TRUE(waitFor([&] { return !done.empty(); }));
    // A second export, had one been queued, would get time to report here.
    platform::EventLoop::main().runFor(100ms);
    EXPECT_EQ(done, std::vector<std::string>{dir + "/1"});
    EXPECT_FALSE(testsupport::readFile(dir + "/1").empty());
    // The second start returned true, yet its destination was never written.
    EXPECT_TRUE(testsupport::readFile(dir + "/2").empty());

    setenv("VELMORA_FAKE_DIAGNOSTIC", "fail:1", 1);
    ASSERT_TRUE(generator.startGenerating(dir + "/3"));
    ASSERT_TRUE(waitFor([&] { return errors == 1; }));

    KXLogCollector::setScriptPathForTesting(dir + "/missing.sh");
    EXPECT_FALSE(generator.startGenerating(dir + "/4"));
    KXLogCollector::setScriptPathForTesting(testsupport::buildDir() + "/bin/create_diagnostic_file.sh");
    // With "fail:1" still set, the next start would end in the error callback.
    unsetenv("VELMORA_FAKE_DIAGNOSTIC");
    EXPECT_TRUE(generator.startGenerating(dir + "/5"));  // a later start tries again
    // The two are /1 and /5: /2 was absorbed by the running export, /3 failed and /4 never
    // started.
    ASSERT_TRUE(waitFor([&] { return done.size() == 2; }));
}

}  // namespace
