#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/EventLoop.h"
#include "platform/process/Process.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/standin/StandInService.h"

namespace {

struct ClientRun {
    std::optional<platform::Process> process;  // killed and reaped when the run goes
    std::string outputPath;
};

// A failed start is recorded with EXPECT_TRUE, which does not leave the function, so a run without
// a process can come back. sendSignal then answers false and waitExit -1, and the calling test
// fails there instead of touching an empty optional.
ClientRun startClient(const std::vector<std::string>& arguments) {
    ClientRun run;
    run.outputPath = testsupport::makeTempDir("client") + "/stdout.txt";
    platform::LaunchOptions options;
    options.arguments = {testsupport::tool("VelmoraClient")};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.standardOutput = platform::ChildStream::file(run.outputPath);
    options.standardError = platform::ChildStream::null();
    auto started = platform::Process::start(options);
    EXPECT_TRUE(started) << started.error().message;
    if (started) run.process.emplace(std::move(started).value());
    return run;
}

bool sendSignal(ClientRun& run, int signal) { return run.process && run.process->signal(signal); }

int waitExit(ClientRun& run) {
    // -1 stands for "never started" as well as "the wait failed", so it cannot be taken for one of
    // the statuses the tests expect, 0 and 2.
    if (!run.process) return -1;
    const auto status = run.process->wait();
    return status ? status->shellStatus() : -1;
}

std::string output(const ClientRun& run) { return testsupport::readFile(run.outputPath); }

// Looks at what has been recorded up to now and does not wait, so a caller first has to wait for
// something that shows the client has come far enough.
bool hasReceived(testsupport::StandInService& service, const std::string& session, const std::string& message) {
    for (const auto& record : service.received(session))
        if (record["message"].asString() == message) return true;
    return false;
}

}  // namespace

// The program's main job: it opens every session it holds, logs and sends
// analytics through the service, and ends in order on SIGTERM.
TEST(ClientProgram, OpensItsSessionsAndLogsThroughTheService) {
    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    ClientRun run = startClient({"--no-window"});

    // The three waits come before the hasReceived checks because those take a single look. Each
    // has its own limit of 10 seconds.
    ASSERT_TRUE(
        service.waitForRecord([](const Json::Value& r) { return r["session"] == "jsapi" && r["event"] == "sent"; },
                              std::chrono::seconds(10)));
    ASSERT_TRUE(service.waitForRecord(
        [](const Json::Value& r) { return r["session"] == "analytics" && r["message"] == "AnalyticsMessage"; },
        std::chrono::seconds(10)));
    ASSERT_TRUE(service.waitForRecord(
        [](const Json::Value& r) {
            return r["session"] == "logger" && r["text"].asString().find("worker thread") != std::string::npos;
        },
        std::chrono::seconds(10)));

    EXPECT_TRUE(hasReceived(service, "status", "ClientMessage"));
    EXPECT_TRUE(hasReceived(service, "log-settings", "LogSettingsMessage"));
    EXPECT_TRUE(hasReceived(service, "jsapi", "ClientMessage"));
    // A page request carries its type and text, nothing else.
    for (const auto& request : service.received("jsapi")) {
        EXPECT_EQ(request["messageType"].asInt(), 3);
        EXPECT_FALSE(request.isMember("locale")) << request.toStyledString();
    }
    EXPECT_TRUE(hasReceived(service, "logger", "LogMessage"));

    ASSERT_TRUE(sendSignal(run, SIGTERM));
    EXPECT_EQ(waitExit(run), 0);
    // Read after the exit: standard output that goes to a file is normally buffered, so lines can
    // still be missing while the client runs.
    const std::string text = output(run);
    EXPECT_NE(text.find("status session open"), std::string::npos) << text;
    EXPECT_NE(text.find("page answer: "), std::string::npos) << text;
    EXPECT_NE(text.find("the service keeps a log: yes"), std::string::npos) << text;
    EXPECT_NE(text.find("VelmoraClient: done"), std::string::npos) << text;
}

// Without the service it waits and connects once the service comes; when the
// service goes away it says so and keeps looking.
TEST(ClientProgram, FollowsTheServiceComingAndGoing) {
    ClientRun run = startClient({"--no-window", "--run-for", "30"});
    // The service is started only once the client has found it absent.
    ASSERT_TRUE(platform::EventLoop::current().runUntil(
        [&] { return output(run).find("does not run") != std::string::npos; }, std::chrono::seconds(10)));

    testsupport::StandInService service;
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(service.waitForConnections("status", 1, std::chrono::seconds(10)));
    service.stop();

    testsupport::StandInService again;
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitForConnections("status", 1, std::chrono::seconds(10)));

    ASSERT_TRUE(sendSignal(run, SIGINT));
    EXPECT_EQ(waitExit(run), 0);
    const std::string text = output(run);
    EXPECT_NE(text.find("does not run"), std::string::npos) << text;
    EXPECT_NE(text.find("status session closed by the service"), std::string::npos) << text;
}

// Covers an option without its value, a value that is no number, a negative number and an unknown
// option. No signal is sent, so status 2 has to come from the client ending by itself.
TEST(ClientProgram, RefusesABadCommandLine) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--run-for"}, {"--run-for", "x"}, {"--run-for", "-1"}, {"--bogus"}}) {
        ClientRun run = startClient(args);
        EXPECT_EQ(waitExit(run), 2) << args.back();
    }
}
