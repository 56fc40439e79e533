// The file tasks against a sender in memory: what each sends, what a failed
// or cancelled upload leaves behind, and how progress is reported.

#include "common/ClientCommon/Music/Engine/FileTasks.h"

#include <gtest/gtest.h>

#include "tests/common/ClientCommon/Music/Engine/FakeSender.h"

namespace {

using enginetest::FakeSender;
using enginetest::PatternReader;
using R = KX::Task::ExecutionResult;
using WebDav::Error;

TEST(FileTasksTest, DeletionsAndFolders) {
    auto sender = std::make_shared<FakeSender>();
    // An empty path and the root would stand for the whole store, so the task has to refuse them
    // itself, before any request is made.
    for (const char* path : {"", "/"}) {
        auto task = Music::DeleteTask::createTask(sender, WebDav::Path(path), true);
        EXPECT_EQ(task->execute(nullptr), R::RESULT_FAILURE);
        EXPECT_EQ(task->getError()->code(), Error::GENERAL_ERROR);
    }
    EXPECT_TRUE(sender->log.empty());  // nothing reached the watch

    sender->files["/personal/a/x.sbc"] = {1};
    auto missing = Music::DeleteTask::createTask(sender, "/personal/a/y.sbc", false);
    // The sender answers NOT_FOUND for this path, yet the task counts as done: the file is gone
    // either way.
    EXPECT_EQ(missing->execute(nullptr), R::RESULT_SUCCESS);
    auto present = Music::DeleteTask::createTask(sender, "/personal/a/x.sbc", false);
    EXPECT_EQ(present->execute(nullptr), R::RESULT_SUCCESS);
    EXPECT_FALSE(sender->files.count("/personal/a/x.sbc"));

    auto folder = Music::CreateFolderTask::createTask(sender, "/personal/b");
    EXPECT_EQ(folder->execute(nullptr), R::RESULT_SUCCESS);
    // Looks at the last entry only, because the two deletions above are in the same log.
    EXPECT_EQ(sender->log.back(), "MKCOL /personal/b");
    // Creating a folder moves no audio bytes, so it must add nothing to a total.
    EXPECT_EQ(folder->progress().total, 0u);

    auto cancelled = Music::DeleteTask::createTask(sender, "/personal/c", false);
    // The callback refuses from its first call, so the sender's check() answers CANCELLED before
    // logging or deleting anything.
    EXPECT_EQ(cancelled->execute([](const KX::Progress&) { return KX::CANCEL; }), R::RESULT_CANCELLED);
    EXPECT_EQ(cancelled->getError()->code(), Error::CANCELLED);
}

TEST(FileTasksTest, UploadSendsTheWholeStreamAndReportsItsBytes) {
    auto sender = std::make_shared<FakeSender>();
    auto task =
        Music::UploadAudioDataTask::createTask(sender, "/personal/a/H.sbc", std::make_shared<PatternReader>("H", 5000));
    EXPECT_EQ(task->progress().total, 5000u);
    EXPECT_EQ(task->getHash(), "H");
    EXPECT_EQ(task->getUploadedBytes(), 0u);
    uint64_t last = 0;
    bool monotonic = true;
    EXPECT_EQ(task->execute([&](const KX::Progress& p) {
        // Equal values are allowed, so a repeated report passes; only a step back or a count above
        // 5000 clears the flag. The flag is checked once after the run.
        monotonic = monotonic && p.completed >= last && p.completed <= 5000;
        last = p.completed;
        return KX::CONTINUE;
    }),
              R::RESULT_SUCCESS);
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(last, 5000u);
    EXPECT_EQ(task->getUploadedBytes(), 5000u);
    EXPECT_EQ(sender->files["/personal/a/H.sbc"].size(), 5000u);
    // Comparing the whole log also proves that a successful upload sends no DELETE after its PUT.
    EXPECT_EQ(sender->log, std::vector<std::string>{"PUT /personal/a/H.sbc"});
}

TEST(FileTasksTest, FailedUploadsDropTheirPartialFileUnlessTheLinkIsGone) {
    struct Case {
        Error::CODE error;
        R outcome;
        bool deletes;
    };
    // Two separate decisions are covered. The outcome is fatal when space or the link is gone, and
    // plain failure otherwise; the partial file is deleted unless the link is gone. OUT_OF_SPACE
    // is the row where the two differ: fatal, but still cleaned up.
    const Case cases[] = {
        {Error::OUT_OF_SPACE, R::RESULT_FATAL_FAILURE, true},
        {Error::TRANSFER_ERROR, R::RESULT_FAILURE, true},
        {Error::HTTP_STATUS_ERROR, R::RESULT_FAILURE, true},
        {Error::COMMUNICATION_ERROR, R::RESULT_FATAL_FAILURE, false},
        {Error::CONNECTION_ERROR, R::RESULT_FATAL_FAILURE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        auto sender = std::make_shared<FakeSender>();
        sender->putError = Error(c.error);
        // The PUT breaks off after its second chunk and the sender keeps those 2000 of 5000 bytes,
        // so there is a partial file for the task to remove.
        sender->failAfter = 2000;
        auto task = Music::UploadAudioDataTask::createTask(sender, "/personal/a/H.sbc",
                                                           std::make_shared<PatternReader>("H", 5000));
        EXPECT_EQ(task->execute(nullptr), c.outcome);
        // The upload's own error must survive the clean-up; a successful DELETE may not replace
        // it.
        EXPECT_EQ(task->getError()->code(), c.error);
        EXPECT_EQ(task->getUploadedBytes(), 0u);  // even though bytes went out
        // Two entries are the PUT and the DELETE after it, one is the PUT alone.
        EXPECT_EQ(sender->log.size(), c.deletes ? 2u : 1u);
        EXPECT_EQ(sender->files.count("/personal/a/H.sbc"), c.deletes ? 0u : 1u);
    }
}

TEST(FileTasksTest, ReadersThatCannotBeSent) {
    auto sender = std::make_shared<FakeSender>();
    // With no reader the task can still be created and asked for its hash, which is then empty;
    // the failure appears only on execution.
    auto none = Music::UploadAudioDataTask::createTask(sender, "/personal/a/H.sbc", nullptr);
    EXPECT_EQ(none->execute(nullptr), R::RESULT_FAILURE);
    EXPECT_EQ(none->getError()->code(), Error::GENERAL_ERROR);
    EXPECT_EQ(none->getHash(), "");

    auto broken = Music::UploadAudioDataTask::createTask(
        sender, "/personal/a/H.sbc", std::make_shared<PatternReader>("H", 5000, Music::TrackReader::kCannotDecode));
    // The reader names 5000 bytes, but its error makes the announced total 0, so a track that
    // cannot be sent does not inflate the overall progress.
    EXPECT_EQ(broken->progress().total, 0u);
    EXPECT_EQ(broken->execute(nullptr), R::RESULT_FAILURE);
    EXPECT_EQ(broken->getError()->code(), Error::TRANSFER_ERROR);
    // Covers both tasks above: neither the missing nor the broken reader led to a request.
    EXPECT_TRUE(sender->log.empty());
}

TEST(FileTasksTest, CancelledHalfWayStaysCancelled) {
    auto sender = std::make_shared<FakeSender>();
    auto task =
        Music::UploadAudioDataTask::createTask(sender, "/personal/a/H.sbc", std::make_shared<PatternReader>("H", 5000));
    // The first chunk brings the count to 1000 and goes on; the second brings it to 2000 and
    // cancels. The answer depends only on the count, so it stays CANCEL if asked again with the
    // same progress.
    EXPECT_EQ(task->execute([](const KX::Progress& p) { return p.completed >= 2000 ? KX::CANCEL : KX::CONTINUE; }),
              R::RESULT_CANCELLED);
    EXPECT_EQ(task->getError()->code(), Error::CANCELLED);
    // The deletion asks the same callback, which still answers CANCEL.
    EXPECT_EQ(sender->log, std::vector<std::string>{"PUT /personal/a/H.sbc"});
    // Progress keeps the point where the upload stopped and is neither reset to 0 nor raised to
    // the total.
    EXPECT_EQ(task->progress().completed, 2000u);
}

TEST(FileTasksTest, ProgressNeverPassesTheTotal) {
    auto sender = std::make_shared<FakeSender>();
    // The reader announces less than its stream holds.
    class Liar : public PatternReader {
    public:
        // The stream's length comes from this 3000, while the override below changes only the
        // announced size to 1000.
        Liar() : PatternReader("H", 3000) {}
        uint64_t doGetExpectedSBCDataSize() const override { return 1000; }
    };
    auto task = Music::UploadAudioDataTask::createTask(sender, "/personal/a/H.sbc", std::make_shared<Liar>());
    uint64_t highest = 0;
    task->execute([&](const KX::Progress& p) {
        // The sender counts 1000, 2000 and 3000 bytes; the reports must stay at 1000 once that is
        // reached. Keeping the maximum catches a single report above the total, even if later ones
        // drop back.
        highest = std::max(highest, p.completed);
        return KX::CONTINUE;
    });
    EXPECT_EQ(highest, 1000u);
    EXPECT_EQ(task->progress().completed, 1000u);
    // The uploaded count is not capped: it gives the 3000 bytes that really went out, while
    // progress stops at the announced 1000.
    EXPECT_EQ(task->getUploadedBytes(), 3000u);
}

}  // namespace
