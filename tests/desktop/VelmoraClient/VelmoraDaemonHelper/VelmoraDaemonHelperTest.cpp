// The service tool's test build against the fake service manager and polkit.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "desktop/VelmoraClient/Sources/DaemonControl/KXHelperAuthorization.h"
#include "tests/support/OtherUser.h"
#include "tests/support/systembus/FakeSystemBus.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

namespace {

const std::string U = CONTROL_TEST_UNIT;
const Calls kLaunchCalls = {"EnableUnitFiles " + U, "Reload", "StartUnit " + U};
const Calls kHaltCalls = {"StopUnit " + U, "DisableUnitFiles " + U, "Reload"};
const std::vector<std::string> kAsNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
constexpr uid_t kNobody = 65534;

std::string caller() { return testsupport::tool("control-test-caller"); }
std::string helper() { return testsupport::tool("VelmoraDaemonHelper-test"); }

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A copy of the tool in a folder every user can reach, with OWNER and MODE.
std::string copyTool(const PublicTempDir& dir, uid_t owner, mode_t mode) {
    testsupport::OtherUserPrograms programs(dir.path());
    std::string copy = programs.copy(helper(), "", mode, owner);
    EXPECT_FALSE(programs.unavailable()) << programs.unavailable().value_or("");
    return copy;
}

bool reachableByOthers(const std::string& path, mode_t need) { return testsupport::reachableByOtherUser(path, need); }

// Why a tool run without root rights (as nobody, or set-user-id to nobody)
// cannot do its part, or "" when it can: it talks to the fake bus in the
// build folder and runs the fake pkexec of the source folder, and a clone or
// a build folder in a private place (under /root) keeps them out of reach.
std::string outOfNobodysReach() {
    if (!reachableByOthers(CONTROL_TEST_BUS, S_IWOTH))
        return "the fake bus is out of nobody's reach: " CONTROL_TEST_BUS;
    if (!reachableByOthers(CONTROL_TEST_PKEXEC, S_IROTH | S_IXOTH))
        return "the fake pkexec is out of nobody's reach: " CONTROL_TEST_PKEXEC;
    return {};
}

// The caller program, copied where the user nobody can run it.
std::string publicCaller(const PublicTempDir& dir) {
    testsupport::OtherUserPrograms programs(dir.path());
    std::string copy = programs.copy(caller());
    EXPECT_FALSE(programs.unavailable()) << programs.unavailable().value_or("");
    return copy;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Programs named like the service manager's and privilege tools' commands
// that leave a mark when run: the tool must never run them.
std::string makeTrapPath(const PublicTempDir& dir, const std::string& marker) {
    std::string bin = dir.path() + "/trap-bin";
    fs::create_directories(bin);
    ::chmod(bin.c_str(), 0755);
    for (const char* name : {"launchctl", "systemctl", "pkexec", "ps", "sh"}) {
        std::ofstream(bin + "/" + name) << "#!/bin/sh\necho " << name << " >> " << marker << "\n";
        ::chmod((bin + "/" + name).c_str(), 0755);
    }
    return bin;
}

class DaemonHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root (setpriv, unshare, chown)";
        bus().clear();
    }
    static FakeSystemBus& bus() { return fakeSystemBus(); }
};

TEST_F(DaemonHelperTest, ExitStatusAndServiceManagerCallsPerBehaviour) {
    struct Case {
        std::vector<std::string> args;
        std::string failing;  // a method the service manager refuses
        std::string job;      // "Method=result": how that method's job ends
        int exit;
        Calls calls;
        size_t polkitQueries = 1;
    } cases[] = {
        {{}, "", "", 64, {}},
        {{"--launch"}, "", "", 0, kLaunchCalls},
        {{"-l"}, "", "", 0, kLaunchCalls},
        {{"--halt"}, "", "", 0, kHaltCalls},
        {{"--halt", "--launch"}, "", "", 0, kLaunchCalls},
        {{"--relaunch"}, "", "", 0, join(kHaltCalls, kLaunchCalls)},
        {{"-r", "--bogus"}, "", "", 0, join(kHaltCalls, kLaunchCalls)},
        {{"--relaunch"}, "StopUnit", "", 1, {"StopUnit " + U}},
        {{"--launch"}, "StartUnit", "", 1, kLaunchCalls},
        {{"--launch"}, "EnableUnitFiles", "", 1, {"EnableUnitFiles " + U}},
        {{"--halt"}, "DisableUnitFiles", "", 1, {"StopUnit " + U, "DisableUnitFiles " + U}},
        // Queued is not done: the job's end decides.
        {{"--launch"}, "", "StartUnit=failed", 1, kLaunchCalls},
        {{"--halt"}, "", "StopUnit=timeout", 1, {"StopUnit " + U}},
        {{"--relaunch"}, "", "StopUnit=canceled", 1, {"StopUnit " + U}},
        {{"--signal"}, "", "", 68, {"GetUnit " + U}},
        {{"--signal"}, "GetUnit", "", 68, {"GetUnit " + U}},
        // The audit before the command line was parsed (test build only).
        {{"--kx-test-audit-first", "--launch"}, "", "", 70, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " failing " + c.failing + " job " + c.job);
        bus().clear();
        bus().setFailingMethod(c.failing);
        if (auto eq = c.job.find('='); eq != std::string::npos)
            bus().setJobResult(c.job.substr(0, eq), c.job.substr(eq + 1));
        auto r = runProgram(join({caller(), "good", "--", helper()}, c.args));
        EXPECT_EQ(c.exit, std::stoi(r.fields["exit"])) << r.output;
        EXPECT_EQ(c.calls, bus().calls());
        // The tool asked polkit itself, without interaction, for its caller.
        auto queries = bus().polkitQueries();
        ASSERT_EQ(c.polkitQueries, queries.size());
        for (const auto& q : queries) {
            EXPECT_EQ(kKXRecoveryRightName, q.action);
            EXPECT_EQ(0u, q.flags);
            EXPECT_EQ(0, q.uid);
        }
    }
}

TEST_F(DaemonHelperTest, AuthorisationMustNameTheRealCallerAndBeGranted) {
    // A form made by this test process, replayed by another one.
    std::string replay = testsupport::makeTempDir("replay") + "/form";
    auto mine = KXHelperAuthorizationForm::forCurrentProcess();
    ASSERT_TRUE(mine);
    auto bytes = mine->externalForm();
    std::ofstream(replay, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    struct Case {
        std::string form;
        bool grant;
        int exit;
        size_t polkitQueries;
    } cases[] = {
        {"split", true, 0, 1},     // arriving in two writes is read whole
        {"short", true, 22, 0},    // 16 bytes then end of input
        {"none", true, 22, 0},     // end of input at once
        {"magic", true, 22, 0},    // 32 bytes, not a form
        {"forged", true, 155, 0},  // names the caller's parent
        {"stale", true, 155, 0},   // the caller's id, another process's start time
        {replay, true, 155, 0},    // names another (earlier) process
        {"good", false, 155, 1},   // polkit says no
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        bus().clear();
        bus().setGrant(c.grant);
        auto r = runProgram({caller(), c.form, "--", helper(), "--launch"});
        EXPECT_EQ(c.exit, std::stoi(r.fields["exit"])) << r.output;
        EXPECT_EQ("0", r.fields["stdin-nonblocking"]) << "the caller's standard input is left as it was";
        EXPECT_EQ(c.exit == 0 ? kLaunchCalls : Calls{}, bus().calls());
        EXPECT_EQ(c.polkitQueries, bus().polkitQueries().size());
    }
}

TEST_F(DaemonHelperTest, TheShippedToolHasNoTestHookAndRefusesAnEmptyFormBeforeAskingAnyone) {
    // The real build: with nothing on standard input it stops before it
    // reaches the system bus; and with no behaviour asked for it would do
    // nothing even past that, so this never acts on the machine.
    auto r = runProgram({caller(), "none", "--", testsupport::tool("VelmoraDaemonHelper"), "--kx-test-audit-first"});
    EXPECT_EQ("22", r.fields["exit"]) << r.output;
}

TEST_F(DaemonHelperTest, SetuidToolActsForAnotherUserOnlyOnPolkitsYesAndIgnoresTheirEnvironment) {
    PublicTempDir dir;
    struct statvfs vfs {};
    if (::statvfs(dir.path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID)) GTEST_SKIP() << "/tmp is nosuid";
    std::string tool = copyTool(dir, 0, 04755);
    const std::string caller = publicCaller(dir);
    std::string marker = dir.path() + "/trap-ran";
    std::string trap = makeTrapPath(dir, marker);
    auto env = environmentWith({"PATH=" + trap, "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir.path() + "/nothing",
                                "VELMORA_ROOT=" + dir.path(), "LD_LIBRARY_PATH=" + trap});

    auto r = runProgram(join(kAsNobody, {caller, "good", "--", tool, "--launch"}), env);
    EXPECT_EQ("0", r.fields["exit"]) << r.output;
    EXPECT_EQ(kLaunchCalls, bus().calls());
    auto queries = bus().polkitQueries();
    ASSERT_EQ(1u, queries.size());
    EXPECT_EQ(static_cast<int32_t>(kNobody), queries[0].uid);
    EXPECT_FALSE(fs::exists(marker)) << "a program was found on the caller's search path";

    bus().clear();
    bus().setGrant(false);
    r = runProgram(join(kAsNobody, {caller, "good", "--", tool, "--halt"}), env);
    EXPECT_EQ("155", r.fields["exit"]) << r.output;
    EXPECT_TRUE(bus().calls().empty());

    // A parent of another user (here root, whom polkit always answers yes)
    // does not lend its right to a tool started as nobody.
    bus().clear();
    r = runProgram(join({caller, "good", "--"}, join(kAsNobody, {tool, "--launch"})), env);
    EXPECT_EQ("155", r.fields["exit"]) << r.output;
    EXPECT_TRUE(bus().calls().empty());
    EXPECT_TRUE(bus().polkitQueries().empty());
}

TEST_F(DaemonHelperTest, WithoutRootRightsItRepairsThroughPkexecWhichMustRunItAsRoot) {
    if (auto why = outOfNobodysReach(); !why.empty()) GTEST_SKIP() << why;
    PublicTempDir dir;
    const std::string caller = publicCaller(dir);
    std::string marker = dir.path() + "/trap-ran";
    auto env = environmentWith({"PATH=" + makeTrapPath(dir, marker)});
    // Installed badly: owned by the user. The fake pkexec cannot make the
    // copy root, so the copy refuses "--repair" and its status comes back.
    std::string tool = copyTool(dir, kNobody, 04755);
    auto r = runProgram(join(kAsNobody, {caller, "good", "--", tool, "--launch"}), env);
    EXPECT_EQ(std::to_string(EACCES), r.fields["exit"]) << r.output;
    EXPECT_EQ(0u, statOf(tool).st_mode & S_ISUID) << "the set-user-id bit is cleared first";
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(bus().calls().empty());

    // The repairing copy ends without a status.
    r = runProgram(join(kAsNobody, {caller, "good", "--", tool, "--launch", "--kx-test-no-status"}), env);
    EXPECT_EQ("74", r.fields["exit"]) << r.output;

    // pkexec still asking when the status is due: ended, so that nothing
    // runs after the failure was reported (the test build waits 2 s).
    std::string out = dir.path() + "/out";
    fs::create_directories(out);
    ::chmod(out.c_str(), 0777);
    r = runProgram(join(kAsNobody, {caller, "good", "--", tool, "--launch", "--kx-test-hang=" + out + "/pkexec"}), env);
    EXPECT_EQ("74", r.fields["exit"]) << r.output;
    std::ifstream pidFile(out + "/pkexec");
    pid_t asking = 0;
    ASSERT_TRUE(pidFile >> asking);
    EXPECT_NE(0, ::kill(asking, 0)) << "pkexec's question was left open";
    EXPECT_TRUE(bus().calls().empty());

    // No descriptor of the caller reaches pkexec (the fake one gives no
    // status when it gets one).
    r = runProgram(join(kAsNobody, {caller, "good", "--keep-fd", "--", tool, "--launch", "--kx-test-fds"}), env);
    EXPECT_EQ(std::to_string(EACCES), r.fields["exit"]) << r.output;

    // A caller without the right gets nothing: no repair, no pkexec.
    ASSERT_EQ(0, ::chmod(tool.c_str(), 04755));
    bus().setGrant(false);
    r = runProgram(join(kAsNobody, {caller, "good", "--", tool, "--launch"}), env);
    EXPECT_EQ("155", r.fields["exit"]) << r.output;
    EXPECT_EQ(static_cast<mode_t>(04755), statOf(tool).st_mode & 07777);
    bus().setGrant(true);

    // "--repair" from a user other than root changes nothing.
    r = runProgram(join(kAsNobody, {tool, "--repair", "--launch"}));
    EXPECT_EQ(EACCES, r.exitCode);
    EXPECT_EQ(kNobody, statOf(tool).st_uid);
    EXPECT_TRUE(bus().calls().empty());
}

TEST_F(DaemonHelperTest, ARepairTheAdministratorAllowsMakesTheToolRootOwnedAndThenActs) {
    if (auto why = outOfNobodysReach(); !why.empty()) GTEST_SKIP() << why;
    PublicTempDir dir;
    struct statvfs vfs {};
    if (::statvfs(dir.path().c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID)) GTEST_SKIP() << "/tmp is nosuid";
    // Set-user-id, but to nobody: started by root it runs without root
    // rights, and the fake pkexec (whose real user is root) runs the
    // repairing copy as root.
    std::string tool = copyTool(dir, kNobody, 04755);
    auto r = runProgram({caller(), "good", "--", tool, "--relaunch"});
    EXPECT_EQ("0", r.fields["exit"]) << r.output;
    EXPECT_EQ(join(kHaltCalls, kLaunchCalls), bus().calls());
    EXPECT_EQ(1u, bus().polkitQueries().size()) << "asked once, by the copy without root rights";
    auto repaired = statOf(tool);
    EXPECT_EQ(0u, repaired.st_uid);
    EXPECT_EQ(static_cast<mode_t>(04755), repaired.st_mode & 07777);

    // The copy's failure comes back as the tool's status.
    bus().clear();
    ASSERT_EQ(0, ::chown(tool.c_str(), kNobody, kNobody));
    ASSERT_EQ(0, ::chmod(tool.c_str(), 04755));
    bus().setFailingMethod("StopUnit");
    r = runProgram({caller(), "good", "--", tool, "--halt"});
    EXPECT_EQ("1", r.fields["exit"]) << r.output;
    EXPECT_EQ(Calls{"StopUnit " + U}, bus().calls());
}

TEST_F(DaemonHelperTest, RepairChangesOnlyTheRunningExecutableNeverWhatArgv0Names) {
    PublicTempDir dir;
    std::string tool = copyTool(dir, kNobody, 0755);
    std::string victim = dir.path() + "/victim";
    fs::copy_file("/bin/true", victim);
    ASSERT_EQ(0, ::chown(victim.c_str(), kNobody, kNobody));
    ASSERT_EQ(0, ::chmod(victim.c_str(), 0755));
    std::string link = dir.path() + "/link";
    fs::create_symlink(victim, link);

    // Started as root (as pkexec does) with argv[0] naming the symbolic link.
    auto r = runProgram({"/bin/bash", "-c", "exec -a \"$0\" \"$1\" --repair --launch", link, tool});
    ASSERT_EQ(0, r.exitCode);
    ASSERT_EQ(4u, r.output.size()) << "four status bytes on standard output";
    int32_t status = -1;
    std::memcpy(&status, r.output.data(), 4);
    EXPECT_EQ(0, status);
    EXPECT_EQ(kLaunchCalls, bus().calls());

    auto repaired = statOf(tool);
    EXPECT_EQ(0u, repaired.st_uid);
    EXPECT_EQ(static_cast<mode_t>(04755), repaired.st_mode & 07777);
    auto untouched = statOf(victim);
    EXPECT_EQ(kNobody, untouched.st_uid);
    EXPECT_EQ(static_cast<mode_t>(0755), untouched.st_mode & 07777);
}

TEST_F(DaemonHelperTest, SignalGoesOnlyToTheUnitsMainProcessWhenItIsTheService) {
    PublicTempDir dir;
    std::string service = dir.path() + "/velmorad";
    std::string spoof = dir.path() + "/x velmorad 1";
    // Named exactly like the service, but run by another user than root.
    fs::create_directories(dir.path() + "/user");
    ::chmod((dir.path() + "/user").c_str(), 0755);
    std::string userService = dir.path() + "/user/velmorad";
    for (const auto& program : {service, spoof, userService}) {
        fs::copy_file("/bin/sleep", program);
        ::chmod(program.c_str(), 0755);
    }
    // In a fresh pid namespace the caller is 1, the service 2, the spoof 3.
    struct Case {
        uint32_t mainPID;
        int exit;
        std::string serviceEnd, spoofEnd;
        bool denySignals = false;
        bool spoofIsUsersService = false;
    } cases[] = {
        {2, 0, "signaled:1", "alive"},
        {3, 68, "alive", "alive"},               // a process merely named like the service
        {1, 68, "alive", "alive"},               // what parsing the spoof's name would give
        {0, 68, "alive", "alive"},               // not running
        {99, 68, "alive", "alive"},              // gone
        {2, 255, "alive", "alive", true},        // sending SIGHUP failed
        {3, 68, "alive", "alive", false, true},  // a "velmorad" of the user nobody
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mainPID);
        bus().clear();
        bus().setMainPID(c.mainPID);
        std::vector<std::string> args = {"/usr/bin/unshare", "--pid",
                                         "--fork",           "--mount-proc",
                                         caller(),           "good",
                                         "--service",        service,
                                         "--spoof",          c.spoofIsUsersService ? userService : spoof};
        if (c.denySignals) args.push_back("--deny-signals");
        if (c.spoofIsUsersService) args.push_back("--spoof-as-nobody");
        auto r = runProgram(join(args, {"--", helper(), "--signal"}));
        ASSERT_EQ("2", r.fields["service-pid"]) << r.output;
        ASSERT_EQ("3", r.fields["spoof-pid"]) << r.output;
        EXPECT_EQ(std::to_string(c.exit), r.fields["exit"]) << r.output;
        EXPECT_EQ(c.serviceEnd, r.fields["service"]);
        EXPECT_EQ(c.spoofEnd, r.fields["spoof"]);
        EXPECT_EQ("0", r.fields["hup"]);
    }
}

// The shipped polkit action is the right the code asks for, always needs an
// administrator, and is a file polkit accepts.
TEST(DaemonControlPolicy, ThePolicyDeclaresTheRightTheCodeAsksFor) {
    const std::string policy = CONTROL_POLICY_FILE;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(policy.c_str()));
    auto actions = doc.select_nodes("/policyconfig/action");
    ASSERT_EQ(1u, actions.size());
    pugi::xml_node action = actions.first().node();
    EXPECT_STREQ(kKXRecoveryRightName, action.attribute("id").value());
    for (const char* who : {"allow_any", "allow_inactive", "allow_active"}) {
        std::string answer = action.child("defaults").child_value(who);
        EXPECT_TRUE(answer == "auth_admin" || answer == "auth_admin_keep") << who << ": " << answer;
    }
    const std::string dtd = "/usr/share/polkit-1/policyconfig-1.dtd";
    if (!fs::exists(dtd) || !fs::exists("/usr/bin/xmllint"))
        GTEST_SKIP() << "no polkit DTD or xmllint to check against";
    auto r = runProgram({"/usr/bin/xmllint", "--noout", "--nonet", "--dtdvalid", dtd, policy});
    EXPECT_EQ(0, r.exitCode) << r.output;
}

}  // namespace
