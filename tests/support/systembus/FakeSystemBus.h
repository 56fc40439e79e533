#pragma once
// A fake of the two system-bus peers the service tool talks to, the service
// manager and polkit, served at the fixed test address that the tool's test
// build connects to. It answers on a thread of its own and records every
// call. Its one unit (CONTROL_TEST_UNIT) is "inactive" with no main process
// until a test sets another state. Also: running programs and private folders that another user can
// reach.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct PolkitQuery {
    uint32_t pid = 0;
    uint64_t startTime = 0;
    int32_t uid = -1;
    std::string action;
    uint32_t flags = 0;
};

class FakeSystemBus {
public:
    FakeSystemBus();
    ~FakeSystemBus();

    // Settings; safe from any thread.
    void setGrant(bool grant);
    void setFailingMethod(const std::string& method);
    // The end that the service manager reports for the job of METHOD
    // ("StartUnit", "StopUnit"): "done" (the default), "failed", "canceled"...
    void setJobResult(const std::string& method, const std::string& result);
    void setMainPID(uint32_t pid);
    // Sets the unit's ActiveState and MainPID and announces them to the
    // clients that subscribed, as the service manager does: one
    // PropertiesChanged per interface, with the values or, when
    // WITH_VALUES is false, with the names only.
    void setUnitState(const std::string& activeState, uint32_t mainPID, bool withValues = true);

    std::vector<std::string> calls();
    std::vector<PolkitQuery> polkitQueries();
    void clear();

    struct State;

private:
    std::unique_ptr<State> state_;
};

struct RunResult {
    int exitCode = -1;  // -1 when killed by a signal
    std::string output;
    std::map<std::string, std::string> fields;  // "key=value" lines of the output
};

// Runs ARGS with ENV (the current environment when empty) and waits.
RunResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

// A new folder below /tmp that every user can enter (the sandbox is private
// to root), removed by the returned guard.
class PublicTempDir {
public:
    PublicTempDir();
    ~PublicTempDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The environment of this process plus OVERRIDES ("KEY=VALUE").
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides);

// The one fake bus of this test program (the tool's test build connects to a
// single fixed address).
FakeSystemBus& fakeSystemBus();
