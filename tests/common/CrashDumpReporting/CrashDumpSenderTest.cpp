/*
 * Tests crash dump uploading at two levels: the multipart body that BaseCrashDumpSender builds,
 * and the runs in which BunchCrashDumpSender posts approved dumps from a folder. The runs use the
 * real store, file access and zip archiver over a temporary folder; only the network is replaced,
 * by ScriptedSender. Its scripted statuses become completion or failure callbacks, and these
 * decide whether a run goes on. The tests then compare the posts recorded with the states of the
 * dumps left in the folder.
 */
#include "common/CrashDumpReporting/CrashDumpSender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "common/Logging/Log.h"
#include "common/Logging/RecordingLogSink.h"
#include "common/CrashDumpReporting/CrashFileManager.h"
#include "desktop/CrashDumpReporting/CrashFileIOMac.h"
#include "desktop/CrashDumpReporting/FileArchiverZip.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace CrashDumpReporting;

namespace {

// Repeats one letter 32 times to fill the GUID field. It has to be an upper-case hex digit, since
// a name with lower-case ones does not parse as a dump.
std::string name(const std::string& seconds, char id, const char* suffix) {
    return seconds + "-client-" + std::string(32, id) + suffix;
}

// Records each post and answers with the next of its statuses (the last one repeats).
class ScriptedSender : public BaseCrashDumpSender {
public:
    struct Post {
        Bytes dump, logs, diagnostic;
        std::string tag, description;
    };
    // Reports the outcome through the callbacks before it returns, so whatever they trigger runs
    // inside this call.
    void SendCrashDump(const Bytes& dump, const Bytes& logs, const Bytes& diagnostic, const boost::posix_time::ptime&,
                       const std::string& tag, const std::string& description) override {
        unsigned status;
        {
            // Held only while recording. The callbacks fire after it is released, because this
            // mutex is not recursive and a callback that led back to count() or to another post on
            // the same thread would deadlock.
            std::lock_guard lock(mutex);
            posts.push_back({dump, logs, diagnostic, tag, description});
            // With {201, 500} the first post gets 201, the second and later ones 500. The list
            // must not be empty, or the index would wrap below zero.
            status = statuses[std::min(posts.size(), statuses.size()) - 1];
            // Runs with the mutex held, so a hook must not call count().
            if (onPost) onPost();
        }
        if (status == 200 || status == 201)
            fireSendCompletionCallback();
        else
            fireSendFailedCallback(status);
    }
    void CancelSendingCrashDump() override {}
    size_t count() {
        std::lock_guard lock(mutex);
        return posts.size();
    }
    std::mutex mutex;
    // Tests read this directly only after a run has ended; count() takes the lock.
    std::vector<Post> posts;
    std::vector<unsigned> statuses = {201};
    std::function<void()> onPost;
};

TEST(BaseCrashDumpSenderTest, TheBodyIsExactlyTheMultipartForm) {
    ScriptedSender sender;
    std::string body;
    std::map<std::string, std::string> headers;
    // The empty user name leaves out the userID part, while the empty logs still get their
    // attachment1 part with nothing in it.
    sender.FillHttpDataAndHeaders(body, headers, "pkg", "1.2", "OS 1", "2014-May-13 16:53:20", "client", "", {'Z'}, {},
                                  {'D', 'G'}, "desc");
    const std::string b = "------------------------7aced92cd8e2aa5e";
    const std::string t = "Content-Type: application/octet-stream\r\n\r\n";
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"log\"; filename=\"crash.log\"\r\n" + t +
        "Package: pkg\r\nVersion: 1.2\r\nOS: OS 1\r\nManufacturer: Korvex\r\nModel: client\r\n"
        "Date: 2014-May-13 16:53:20\r\n\r\ndesc\r\n\r\n" +
        "--" + b + "\r\nContent-Disposition: form-data; name=\"attachment0\"; filename=\"crash.zip\"\r\n" + t + "Z" +
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"attachment1\"; filename=\"logs.zip\"\r\n" + t +
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"attachment2\"; filename=\"diagnostic.zip\"\r\n" + t +
        "DG\r\n--" + b + "--\r\n";
    EXPECT_EQ(body, expected);
    EXPECT_EQ(headers["Content-Type"], "multipart/form-data; boundary=" + b);
    EXPECT_EQ(headers["Content-Length"], std::to_string(expected.size()));

    // Contact and description are kept in the sender and the user name is an argument; each adds a
    // part of its own once it is not empty.
    sender.setContactInfo("a@b.c");
    sender.setDescriptionInfo("it broke");
    body.clear();
    sender.FillHttpDataAndHeaders(body, headers, "pkg", "1.2", "OS 1", "d", "client", "Ann", {'Z'}, {}, {}, "desc");
    for (const char* part : {"name=\"userID\";\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nAnn\r\n",
                             "name=\"contact\";\r\n"
                             "Content-Type: application/octet-stream\r\n\r\na@b.c\r\n",
                             "filename=\"description.txt\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\nit broke\r\n"})
        EXPECT_NE(body.find(part), std::string::npos) << part;
    EXPECT_LT(body.find("userID"), body.find("contact"));
    EXPECT_LT(body.find("contact"), body.find("description.txt"));
    EXPECT_EQ(headers["Content-Length"], std::to_string(body.size()));
}

// The description comes from the dump's store and the name from the preferences
// file: neither may end a part early or add a part of its own.
TEST(BaseCrashDumpSenderTest, NoTextCanAddAPart) {
    const std::string b = "------------------------7aced92cd8e2aa5e";
    // If copied as it stands, this text would end the part it is in and open a second attachment0.
    const std::string forged = "x\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"attachment0\"\r\n";
    ScriptedSender sender;
    sender.setContactInfo(forged);
    sender.setDescriptionInfo(forged);
    std::string body;
    std::map<std::string, std::string> headers;
    sender.FillHttpDataAndHeaders(body, headers, forged, "1.2", "OS 1", "d", forged, forged, {'Z'}, {}, {}, forged);
    size_t parts = 0;
    for (size_t at = body.find(b); at != std::string::npos; at = body.find(b, at + 1)) ++parts;
    // log, userID, contact, description, three attachments, and the closing line.
    EXPECT_EQ(parts, 8u) << body;
    // The forged text is still there with only the boundary cut out, so its line is a bare "--"
    // that separates nothing.
    EXPECT_NE(body.find("x\r\n--\r\nContent-Disposition: form-data; name=\"attachment0\"\r\n"), std::string::npos);
    // The boundary is split around a whole copy of itself, so cutting out the inner one joins the
    // halves into a new one. A single pass would leave that behind; the result must be just "az".
    EXPECT_EQ(BaseCrashDumpSender::withoutBoundary("a" + b.substr(0, 5) + b + b.substr(5) + "z"), "az");
}

class BunchCrashDumpSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = testsupport::makeTempDir("Minidumps");
        store = std::make_shared<CrashFileManager>("client", folder, &io, &logs, &archiver);
        // With no sent dumps kept, a dump is deleted as soon as it is marked sent, which is why
        // the tests expect a count of 0 for Sended.
        store->setKeepSentCount(0);
        store->setMaxRemovePerCall(10);
        sender = std::make_shared<ScriptedSender>();
        batch = std::make_unique<BunchCrashDumpSender>(sender, store);
        batch->setPauseAfterSend(std::chrono::milliseconds(1));
    }
    void add(const std::string& file, const std::string& bytes = "MDMP") {
        testsupport::writeFile(folder + "/" + file, bytes);
    }
    // Waits before stopping, since a stop ends a run that is still under way and would cut the
    // posts short.
    void run() {
        batch->StartSendingApprovedCrashDumps();
        batch->waitUntilRunEnded();
        batch->StopSendingApprovedCrashDumps();
    }
    // The store holds pointers to these three, so they are declared before it and destroyed after
    // it.
    CrashFileIOMac io;
    CrashLogsGenerator logs{&io};
    FileArchiverZip archiver;
    std::string folder;
    std::shared_ptr<CrashFileManager> store;
    std::shared_ptr<ScriptedSender> sender;
    std::unique_ptr<BunchCrashDumpSender> batch;
};

// Expected outcome for three approved dumps: how many posts are tried and how many dumps remain
// approved.
struct RunCase {
    const char* what;
    std::vector<unsigned> statuses;
    size_t posts;
    unsigned approvedAfter;
};

// A failed post ends the run and leaves its dump approved. With {201, 500} A is sent and B
// refused, which makes two posts and leaves B and C.
TEST_F(BunchCrashDumpSenderTest, ARunGoesOnUntilTheFirstFailure) {
    const RunCase cases[] = {
        {"all accepted (201)", {201}, 3, 0},
        {"200 counts as sent", {200}, 3, 0},
        {"202 is a failure", {202}, 1, 3},
        {"500 after one", {201, 500}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        sender->posts.clear();
        sender->statuses = c.statuses;
        // Maps the letters A, B, C to the digits 1, 2, 3, giving timestamps 1400000001 to
        // 1400000003 and so a known order.
        for (char id : {'A', 'B', 'C'}) add(name("140000000" + std::string(1, id - 'A' + '1'), id, ".a"));
        run();
        EXPECT_EQ(sender->count(), c.posts);
        EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Approved), c.approvedAfter);
        EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Sended), 0u);
    }
    // The oldest goes first; the description falls back to "Unknown".
    EXPECT_EQ(sender->posts.size(), 2u);
    // These checks see the posts of the last case only, because the list is cleared for each one.
    // No description file was written for the dumps.
    EXPECT_EQ(sender->posts[0].description, "Unknown");
    EXPECT_EQ(sender->posts[0].tag, "client");
    // One batch object serves the whole table, so its counter has reached one run for each of the
    // four cases.
    EXPECT_EQ(batch->sendingRuns(), 4);
}

TEST_F(BunchCrashDumpSenderTest, ADumpWithoutAnArchiveIsNeverPosted) {
    // A FIFO and a link pass for dumps by name, but cannot be archived.
    ASSERT_EQ(mkfifo((folder + "/" + name("1400000001", 'A', ".a")).c_str(), 0600), 0);
    fs::create_symlink("/etc/hostname", folder + "/" + name("1400000002", 'B', ".a"));
    add(name("1400000003", 'C', ".a"));
    run();
    // Both odd entries sort before C, so the one post shows that a dump that cannot be archived is
    // passed over and, unlike a refused post, does not end the run.
    ASSERT_EQ(sender->count(), 1u);
    EXPECT_FALSE(sender->posts[0].dump.empty());
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Approved), 2u);  // kept for a later run
}

// An empty dump goes like any other; one over the read limit (a sparse
// 2 GB file) is refused with a word in the log, stays approved, and the run
// goes on with the next.
TEST_F(BunchCrashDumpSenderTest, ADumpOverTheReadLimitIsRefusedAndTheRunGoesOn) {
    auto recorder = std::make_shared<KX::Log::RecordingLogSink>();
    const KX::Log::ScopedSink installed(KX::Log::Channel::Service, recorder);
    const std::string huge = name("1400000001", 'A', ".a"), empty = name("1400000002", 'B', ".a");
    add(huge, "");
    // Growing the file with truncate leaves a hole, so the test does not need 2 GB of disk.
    ASSERT_EQ(truncate((folder + "/" + huge).c_str(), off_t{2} * 1024 * 1024 * 1024), 0);
    add(empty, "");
    add(name("1400000003", 'C', ".a"));
    run();
    ASSERT_EQ(sender->count(), 2u);
    // The first post is the empty dump, and "PK" opens a zip file: what is sent is an archive,
    // which has content even when the dump has none.
    EXPECT_EQ(std::string(sender->posts[0].dump.begin(), sender->posts[0].dump.begin() + 2), "PK");
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Approved), 1u);
    EXPECT_TRUE(fs::exists(folder + "/" + huge));
    // The refusal must come before the working copy for the archive is made, or 2 GB would be
    // copied for nothing.
    EXPECT_FALSE(fs::exists(folder + "/dumps/" + CrashDump(huge).getID() + ".dmp"));
    const auto said = recorder->records();
    // Exactly one record: the two dumps that were posted must add nothing to this channel.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].text.find(CrashDump(huge).getID()), std::string::npos) << said[0].text;
    EXPECT_NE(said[0].text.find("not uploaded"), std::string::npos) << said[0].text;
}

TEST_F(BunchCrashDumpSenderTest, WhenMarkingSentFailsTheRunEnds) {
    add(name("1400000001", 'A', ".a"));
    add(name("1400000002", 'B', ".a"));
    // While A is posted a folder takes its sent name: A cannot be marked sent
    // and stays approved. Posting it again would repeat for ever.
    sender->onPost = [this] { fs::create_directories(folder + "/" + name("1400000001", 'A', ".s") + "/x"); };
    run();
    // The run stops without trying B either, so A, which was posted but not marked, and B, which
    // was not reached, are both still approved.
    EXPECT_EQ(sender->count(), 1u);
    EXPECT_EQ(store->getCountOfDumpsWithState(CrashDump::Approved), 2u);
}

TEST_F(BunchCrashDumpSenderTest, ARunWaitsForTheDiagnosticFileAndStopEndsIt) {
    add(name("1400000001", 'A', ".a"));
    // A generator that never finishes holds the run at its gate until stopped.
    struct Never : ICrashDiagnosticLogsGenerator {
        // Claims to have started, while the setters below drop the callbacks, so neither
        // completion nor an error is ever reported.
        bool startGenerating(const std::string&) override { return true; }
        void cancelGenerating() override {}
        void setCompletionCallback(std::function<void(const std::string&)>) override {}
        void setErrorCallback(std::function<void()>) override {}
    } never;
    batch->SetCrashDiagnosticLogsGenerator(&never);
    // Has to come before the start, so that the run finds a diagnostic file still being made.
    batch->MaintenanceDiagnosticLogs();
    batch->StartSendingApprovedCrashDumps();
    EXPECT_TRUE(batch->IsSendingMinidumps());
    // Stops without waiting for the end first: this run cannot end by itself, so waitUntilRunEnded
    // would hang.
    batch->StopSendingApprovedCrashDumps();
    EXPECT_FALSE(batch->IsSendingMinidumps());
    EXPECT_EQ(sender->count(), 0u);
    // The generator is local to this test and dies before the fixture's batch, which must not be
    // left with a pointer to it.
    batch->SetCrashDiagnosticLogsGenerator(nullptr);
}

TEST_F(BunchCrashDumpSenderTest, AStartWithoutApprovedDumpsDoesNothing) {
    // Only pending, so the first start finds nothing to send; once it is approved below, the same
    // dump is posted.
    add(name("1400000001", 'A', ".p"));
    batch->StartSendingApprovedCrashDumps();
    EXPECT_FALSE(batch->IsSendingMinidumps());
    EXPECT_EQ(batch->GetCountOfPendingCrashDumps(), 1u);
    EXPECT_TRUE(batch->MarkAllPendingCrashDumpsAsApproved());
    run();
    EXPECT_EQ(sender->count(), 1u);
}

}  // namespace
