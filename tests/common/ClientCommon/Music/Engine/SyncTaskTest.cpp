// The engine's task framework: which outcomes stop a tree and how the WebDAV
// error of the failing leaf reaches the top.

#include "common/ClientCommon/Music/Engine/SyncTask.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/common/ClientCommon/Music/Engine/EngineTestData.h"

namespace {

using Music::CompoundSyncTask;
using Music::SyncTask;
using WebDav::Error;
using R = KX::Task::ExecutionResult;

// A leaf that answers a fixed result and records that it ran.
class FakeLeaf : public Music::BaseSyncTask<void> {
public:
    // The log is borrowed, not owned, so it must outlive the leaf. Leaves of one tree share it,
    // which makes its entries the order in which they ran.
    FakeLeaf(std::optional<Error> error, std::vector<std::string>* log, std::string name, uint64_t total = 0)
        : Music::BaseSyncTask<void>(total), error_(error), log_(log), name_(std::move(name)) {}

protected:
    // The name is logged before anything can stop the leaf, so a failing or cancelled leaf still
    // counts as run. Without a stored error the default-built result stands for success.
    ResultType doExecuteForResult(const KX::ProgressCallback& callback) override {
        log_->push_back(name_);
        // Half of the total is reported once: a total of 100 gives 50, the default total of 0
        // gives 0. An empty callback is skipped, since calling it would throw.
        if (callback && callback(KX::Progress{progress().total, progress().total / 2}) == KX::CANCEL)
            return Error(Error::CANCELLED);
        return error_ ? ResultType(*error_) : ResultType();
    }

private:
    std::optional<Error> error_;
    std::vector<std::string>* log_;
    std::string name_;
};

// Records the sub-tasks it sees.
class ObservedCompound : public CompoundSyncTask {
public:
    static std::shared_ptr<ObservedCompound> create(const KX::SubTasks<SyncTask>& tasks) {
        return std::shared_ptr<ObservedCompound>(new ObservedCompound(createInnerTask(tasks)));
    }
    // Both hooks count direct children only: the top sees the middle compound once, not the two
    // leaves below it.
    void beforeSubTask(const std::shared_ptr<KX::Task>&) override { ++before; }
    void afterSubTask(const std::shared_ptr<KX::Task>&) override { ++after; }
    int before = 0;
    int after = 0;

private:
    using CompoundSyncTask::CompoundSyncTask;
};

struct Case {
    const char* name;
    std::optional<Error::CODE> leafError;
    // Applies to the leaf inside the middle compound; the middle itself is always added to the top
    // as critical.
    bool critical;
    R outcome;                            // of the top and the middle compound
    // Stays empty for a cancelled run too: cancellation shows in the outcome, not as an error of
    // the compound.
    std::optional<Error::CODE> topError;  // what the top reports
    bool siblingRuns;
};

TEST(SyncTaskTest, OutcomesAndErrorsTravelUpTheTree) {
    // A non-critical leaf may fail with NOT_FOUND and its sibling still runs, but connection and
    // communication errors end the tree as fatal even when the leaf is non-critical.
    const Case cases[] = {
        {"success", std::nullopt, true, R::RESULT_SUCCESS, std::nullopt, true},
        {"non-critical not found", Error::NOT_FOUND, false, R::RESULT_SUCCESS, std::nullopt, true},
        {"critical status error", Error::HTTP_STATUS_ERROR, true, R::RESULT_FAILURE, Error::HTTP_STATUS_ERROR, false},
        {"non-critical connection error", Error::CONNECTION_ERROR, false, R::RESULT_FATAL_FAILURE,
         Error::CONNECTION_ERROR, false},
        {"non-critical communication error", Error::COMMUNICATION_ERROR, false, R::RESULT_FATAL_FAILURE,
         Error::COMMUNICATION_ERROR, false},
        {"cancelled", Error::CANCELLED, false, R::RESULT_CANCELLED, std::nullopt, false},
        {"non-critical out of space (plain leaf)", Error::OUT_OF_SPACE, false, R::RESULT_SUCCESS, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        std::optional<Error> error;
        if (c.leafError) error = Error(*c.leafError);
        auto leaf = std::make_shared<FakeLeaf>(error, &log, "leaf");
        KX::SubTasks<SyncTask> inner;
        inner.add(leaf, c.critical);
        // Added after the leaf and unable to fail, so its log entry shows only whether the middle
        // went on past the leaf.
        inner.add(std::make_shared<FakeLeaf>(std::nullopt, &log, "sibling"), false);
        auto middle = CompoundSyncTask::createTask(inner);
        KX::SubTasks<SyncTask> outer;
        // Critical, so that an ordinary failure of the middle is not swallowed here:
        // HTTP_STATUS_ERROR makes the leaf, the middle and then the top end in RESULT_FAILURE.
        outer.add(middle, true);
        auto top = ObservedCompound::create(outer);

        EXPECT_EQ(top->execute(nullptr), c.outcome);
        EXPECT_EQ(log.size() == 2, c.siblingRuns);
        // Asserted rather than expected, because the code below dereferences the top's optional
        // error.
        ASSERT_EQ(top->getError().has_value(), c.topError.has_value());
        if (c.topError) {
            EXPECT_EQ(top->getError()->code(), *c.topError);
            EXPECT_EQ(middle->getError()->code(), *c.topError);
        }
        // Holds even where the compounds report nothing: after a non-critical NOT_FOUND the top
        // has no error, yet the leaf still returns it.
        if (c.leafError) {
            EXPECT_EQ(leaf->getError()->code(), *c.leafError);  // the leaf keeps its own
        }
        // The counts stay at one for each outcome, so the after hook also runs when the sub-task
        // failed or was cancelled.
        EXPECT_EQ(top->before, 1);
        EXPECT_EQ(top->after, 1);
    }
}

TEST(SyncTaskTest, EmptyCompoundsErrorTasksAndNullTracks) {
    auto empty = CompoundSyncTask::createTask({});
    EXPECT_EQ(empty->progress().total, 0u);
    EXPECT_EQ(empty->execute(nullptr), R::RESULT_SUCCESS);
    EXPECT_FALSE(empty->getError());

    auto errorTask = Music::ErrorTask::createTask(Error::GENERAL_ERROR);
    EXPECT_FALSE(errorTask->getError());  // not run yet
    EXPECT_EQ(errorTask->execute(nullptr), R::RESULT_FAILURE);
    EXPECT_EQ(errorTask->getError()->code(), Error::GENERAL_ERROR);

    KX::SubTasks<SyncTask> list;
    // A null track must add nothing to the list, so a caller can pass the result of createTask
    // straight to add.
    list.add(Music::SyncTrackTask::createTask(nullptr, {}), false);
    EXPECT_TRUE(list.empty());
    auto track = Music::MergedTrack::create(Music::TrackIdentity("a", 0),
                                            enginetest::localTrack(enginetest::meta("A"), "H"), nullptr);
    // A track without sub-tasks still gets a real task, which succeeds and hands back the same
    // track object.
    auto trackTask = Music::SyncTrackTask::createTask(track, {});
    ASSERT_TRUE(trackTask);
    EXPECT_EQ(trackTask->getTrack(), track);
    EXPECT_EQ(trackTask->execute(nullptr), R::RESULT_SUCCESS);
}

TEST(SyncTaskTest, CancellationFromTheCallbackStopsEveryLevel) {
    std::vector<std::string> log;
    KX::SubTasks<SyncTask> inner;
    inner.add(std::make_shared<FakeLeaf>(std::nullopt, &log, "first", 100), false);
    inner.add(std::make_shared<FakeLeaf>(std::nullopt, &log, "second", 100), false);
    auto middle = CompoundSyncTask::createTask(inner);
    KX::SubTasks<SyncTask> outer;
    // Non-critical at both levels, unlike the tree above, to show that cancellation is not
    // swallowed the way a plain failure is.
    outer.add(middle, false);
    auto top = CompoundSyncTask::createTask(outer);
    // Totals add up through both levels: 100 + 100 from the leaves.
    EXPECT_EQ(top->progress().total, 200u);
    std::vector<uint64_t> seen;
    // The first leaf reports 50 of its 100, which reaches the limit of 50 here, so CANCEL goes
    // back down while that leaf is still running.
    const auto result = top->execute([&](const KX::Progress& p) {
        seen.push_back(p.completed);
        return p.completed >= 50 ? KX::CANCEL : KX::CONTINUE;
    });
    EXPECT_EQ(result, R::RESULT_CANCELLED);
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_FALSE(top->getError());
    EXPECT_FALSE(middle->getError());
}

}  // namespace
