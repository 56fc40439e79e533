#include "desktop/CrashDumpReporting/CrashDumpSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "desktop/VelmoraClient/ClientMenubarShared/Preferences/KXPreferences.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/crash/SenderPeer.h"

namespace fs = std::filesystem;
using namespace CrashDumpReporting;

namespace {

using testsupport::crash::hostOf;
using StandIn = testsupport::crash::CrashReportServiceStandIn;

class CrashUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new std::string(testsupport::crash::certificatesFor(KXPreferences::crashUploadURL()));
        ASSERT_FALSE(dir->empty());
    }
    // Runs also when an ASSERT has left the test early, so the service does not outlive its test.
    void TearDown() override { testsupport::crash::stopForSender(service); }
    // Starts the service before building the sender. The callbacks capture the fixture, so the
    // sender must not outlive it.
    std::unique_ptr<CrashDumpSender> startSender(const std::vector<std::string>& extra, int timeoutSeconds = 30) {
        EXPECT_TRUE(testsupport::crash::startForSender(service, *dir, extra));
        auto sender = std::make_unique<CrashDumpSender>(
            CrashDumpSender::Configuration{KXPreferences::crashUploadURL(), "com.korvex.KorvexRudozed", "7.1.0",
                                           std::chrono::seconds(timeoutSeconds)});
        sender->setSendCompletionCallback([this] { ++completed; });
        sender->setSendFailedCallback([this](const std::optional<unsigned>& status) { failures.push_back(status); });
        return sender;
    }
    static std::string* dir;
    StandIn service;
    int completed = 0;
    // One entry per failed send: the HTTP status, or nullopt when no usable answer came.
    std::vector<std::optional<unsigned>> failures;
};
std::string* CrashUploadTest::dir = nullptr;

TEST_F(CrashUploadTest, TheServiceReceivesTheExactMultipartRequest) {
    auto sender = startSender({"--answer", "201"});
    sender->setUserId("Ann");
    sender->setContactInfo("ann@example.org");
    sender->setDescriptionInfo("It crashed when I synced.");
    // The NUL, CR LF and 0xff bytes would expose a body handled as text; the empty diagnostic
    // covers an absent attachment.
    const Bytes dump = {'P', 'K', 0, 1, '\r', '\n', 0xff}, logs = {'L', 'O', 'G'}, diagnostic;
    const auto when = boost::posix_time::ptime(boost::gregorian::date(2014, 5, 13), boost::posix_time::hours(16));
    sender->SendCrashDump(dump, logs, diagnostic, when, "client", "EXC_BAD_ACCESS");
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(failures.empty());

    std::string body;
    std::map<std::string, std::string> headers;
    // Builds the expected body from the same values, with the time spelled as the sender must
    // format it. Equality is possible because the multipart boundary is fixed.
    sender->FillHttpDataAndHeaders(body, headers, "com.korvex.KorvexRudozed", "7.1.0", CrashDumpSender::osVersion(),
                                   "2014-May-13 16:00:00", "client", "Ann", dump, logs, diagnostic, "EXC_BAD_ACCESS");
    const std::string received = service.request(1);
    const size_t headEnd = received.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(received.substr(headEnd + 4), body);  // byte for byte
    // Keeps the CR LF that ends the last header, so the search for a field between two line ends
    // finds that one too.
    const std::string head = received.substr(0, headEnd + 2);
    const std::string url = KXPreferences::crashUploadURL();
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST " + url.substr(url.find('/', 8)) + " HTTP/1.1");
    const std::vector<std::string> fields = {
        "Host: " + hostOf(url), "User-Agent: Korvex Agent 1.0 Mac", "Content-Length: " + std::to_string(body.size()),
        "Content-Type: multipart/form-data; boundary=------------------------7aced92cd8e2aa5e"};
    for (const auto& field : fields) EXPECT_NE(head.find("\r\n" + field + "\r\n"), std::string::npos) << field;
    EXPECT_EQ(head.find("Expect:"), std::string::npos);
    EXPECT_EQ(url, "https://" + hostOf(url) + "/api/2/apps/c0ffee00a1b2c3d4e5f60718293a4b5c/crashes/upload");
}

struct AnswerCase {
    std::vector<std::string> options;
    bool succeeds;
    std::optional<unsigned> status;
};

TEST_F(CrashUploadTest, OnlyTwoHundredAndTwoHundredOneCountAsSent) {
    const AnswerCase cases[] = {
        {{"--answer", "200"}, true, std::nullopt},    {{"--answer", "201"}, true, std::nullopt},
        {{"--answer", "202"}, false, 202u},           {{"--answer", "500"}, false, 500u},
        {{"--mode", "garbage"}, false, std::nullopt},
    };
    // All cases share one fixture, hence the tallies are reset first and the service is stopped
    // last.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        completed = 0;
        failures.clear();
        auto sender = startSender(c.options);
        sender->SendCrashDump({'Z'}, {}, {}, boost::posix_time::second_clock::universal_time(), "client", "d");
        EXPECT_EQ(completed, c.succeeds ? 1 : 0);
        ASSERT_EQ(failures.size(), c.succeeds ? 0u : 1u);
        if (!c.succeeds) {
            EXPECT_EQ(failures[0], c.status);
        }
        // The request did arrive, so a failure here comes from the answer and not from the
        // connection.
        EXPECT_FALSE(service.request(1).empty());
        service.stop();
    }
}

TEST_F(CrashUploadTest, AStallingServiceEndsInAFailureAndCancelEndsItSooner) {
    auto sender = startSender({"--mode", "stall"}, 2);
    sender->SendCrashDump({'Z'}, {}, {}, boost::posix_time::second_clock::universal_time(), "client", "d");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], std::nullopt);
    service.stop();
    // With a limit of 600 seconds, a prompt end can only come from the cancel.
    auto patient = startSender({"--mode", "stall"}, 600);
    // SendCrashDump blocks its caller, so the cancel needs another thread. It waits until the
    // service holds the request, so that it interrupts a send under way.
    std::thread canceller([&] {
        while (service.request(1).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        patient->CancelSendingCrashDump();
    });
    patient->SendCrashDump({'Z'}, {}, {}, boost::posix_time::second_clock::universal_time(), "client", "d");
    canceller.join();
    // The tally is not cleared in between: one failure from the timeout, one from the cancel.
    EXPECT_EQ(failures.size(), 2u);
    EXPECT_EQ(completed, 0);
}

TEST_F(CrashUploadTest, AnUntrustedServiceIsRefused) {
    auto sender = startSender({"--answer", "201"});
    // Comes after startSender because the port belongs to the running service. The system's
    // certificate bundle replaces the test's own, so the connection must fail before any request
    // is sent.
    CrashDumpSender::setConnectionOverrideForTesting(service.port, "/etc/ssl/certs/ca-certificates.crt");
    sender->SendCrashDump({'Z'}, {}, {}, boost::posix_time::second_clock::universal_time(), "client", "d");
    EXPECT_EQ(completed, 0);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(service.request(1).empty());
}

TEST(CrashDumpSenderTimeTest, DatesUseEnglishMonths) {
    using namespace boost::posix_time;
    EXPECT_EQ(
        CrashDumpSender::StringFromTime(ptime(boost::gregorian::date(2014, 12, 3), hours(9) + minutes(5) + seconds(7))),
        "2014-Dec-03 09:05:07");
}

}  // namespace
