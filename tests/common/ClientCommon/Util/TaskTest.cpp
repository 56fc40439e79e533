/*
 * Runs single tasks and trees of tasks through execute() and checks the result, the stored state,
 * the progress reports and the callbacks. The leaves mostly come from reporting(), whose work
 * sends a scripted list of values through the callback it is handed. The tree tests put leaves
 * into a SubTasks list with a critical flag for each entry, then look at what reaches the outer
 * callback. RecordingCompound also logs the hooks by child index. A task does its work only once,
 * so every test case builds new tasks.
 */
#include "common/ClientCommon/Util/Task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using KX::CompoundTask;
using KX::Progress;
using KX::ProgressCallback;
using KX::SimpleTask;
using KX::SubTasks;
using KX::Task;

namespace {

// A task that reports REPORTS in turn, stops when told to and ends with RESULT.
std::shared_ptr<SimpleTask> reporting(uint64_t total, std::vector<uint64_t> reports,
                                      Task::ExecutionResult result = Task::RESULT_SUCCESS, int* runs = nullptr) {
    // The list is copied into the work, which runs after this function has returned. The runs
    // pointer is only borrowed, so the counter must live until the task has run.
    return SimpleTask::createTask(
        [reports, result, runs](const ProgressCallback& cb) {
            if (runs) ++*runs;
            // The total is sent as 0 because the task puts in its own: the progress test below
            // also sends 0 and sees 10. An empty list goes straight to the result.
            for (uint64_t r : reports)
                if (cb(Progress{0, r}) == KX::CANCEL) return Task::RESULT_CANCELLED;
            return result;
        },
        total);
}

// Records the hooks a compound calls, by the sub-task's index.
class RecordingCompound : public CompoundTask {
public:
    // The order list must hold the same task pointers as the sub-task list, because index() finds
    // a child by comparing pointers.
    RecordingCompound(const SubTasks<Task>& list, std::vector<std::shared_ptr<Task>> order)
        : CompoundTask(list), order_(std::move(order)) {}
    std::vector<std::string> log;

protected:
    // The four hooks only write to the log and do not call the base versions.
    void beforeSubTask(const std::shared_ptr<Task>& t) override { log.push_back("before" + index(t)); }
    void afterSubTask(const std::shared_ptr<Task>& t) override { log.push_back("after" + index(t)); }
    void onFail(const std::shared_ptr<Task>& t) override { log.push_back("fail" + index(t)); }
    void onFinish() override { log.push_back("finish"); }

private:
    // An unknown task gives "?", which shows up as a mismatch in the expected log.
    std::string index(const std::shared_ptr<Task>& t) const {
        for (size_t i = 0; i < order_.size(); ++i)
            if (order_[i] == t) return std::to_string(i);
        return "?";
    }
    std::vector<std::shared_ptr<Task>> order_;
};

}  // namespace

// Executes each task three times. Only the first call may run the work, the start and finish
// callbacks and the progress reports; the other two just answer from the stored state.
TEST(Task, LaterRunsAnswerTheStoredOutcomeWithoutRunningAgain) {
    struct Case {
        // The two differ only for a plain failure: the run itself returns RESULT_FAILURE, while
        // later calls answer RESULT_FATAL_FAILURE.
        Task::ExecutionResult first, later;
        Task::State state;
    } cases[] = {
        {Task::RESULT_SUCCESS, Task::RESULT_SUCCESS, Task::STATE_SUCCEEDED},
        {Task::RESULT_FAILURE, Task::RESULT_FATAL_FAILURE, Task::STATE_FAILED},
        {Task::RESULT_FATAL_FAILURE, Task::RESULT_FATAL_FAILURE, Task::STATE_FAILED},
        {Task::RESULT_CANCELLED, Task::RESULT_CANCELLED, Task::STATE_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        int runs = 0, starts = 0, finishes = 0, reports = 0;
        // The work sends no reports of its own, so whatever the callback counts comes from the
        // task itself.
        auto task = reporting(10, {}, c.first, &runs);
        task->setOnStartCallback([&] { ++starts; });
        task->setOnFinishCallback([&] { ++finishes; });
        ProgressCallback cb = [&](const Progress&) {
            ++reports;
            return KX::CONTINUE;
        };
        EXPECT_EQ(task->execute(cb), c.first);
        EXPECT_EQ(task->state(), c.state);
        // How many reports the first run makes is not the point here; the count is kept to show
        // that later calls add none.
        const int reportsAfterFirst = reports;
        EXPECT_EQ(task->execute(cb), c.later);
        EXPECT_EQ(task->execute(cb), c.later);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(reports, reportsAfterFirst);
    }
}

TEST(Task, ProgressIsCappedNeverLoweredAndEndsAtTotalBeforeSuccess) {
    std::vector<Progress> seen;
    std::vector<Task::State> states;
    // Keeps a copy of the task's callback beyond the run, to call it once the task has ended.
    ProgressCallback stored;
    std::shared_ptr<SimpleTask> task;
    task = SimpleTask::createTask(
        [&](const ProgressCallback& cb) {
            stored = cb;
            cb(Progress{0, 4});
            cb(Progress{0, 2});   // lower: not recorded, still forwarded
            cb(Progress{0, 50});  // above total: recorded as total
            return Task::RESULT_SUCCESS;
        },
        10);
    const auto result = task->execute([&](const Progress& p) {
        seen.push_back(p);
        // Reading the state inside the callback shows that even the closing report is sent before
        // the task turns to succeeded.
        states.push_back(task->state());
        return KX::CONTINUE;
    });
    ASSERT_EQ(result, Task::RESULT_SUCCESS);
    // The first 0 is the task's own start report. Then 4 passes as it is, 2 is shown as 4, 50 is
    // cut to 10, and the last 10 is the closing report.
    const std::vector<uint64_t> expected = {0, 4, 4, 10, 10};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].total, 10u);
        EXPECT_EQ(seen[i].completed, expected[i]) << i;
        EXPECT_EQ(states[i], Task::STATE_IN_PROGRESS) << i;
    }
    EXPECT_EQ(task->state(), Task::STATE_SUCCEEDED);

    // A report through the stored callback after the end is told to stop and reaches nobody.
    EXPECT_EQ(stored(Progress{0, 3}), KX::CANCEL);
    EXPECT_EQ(seen.size(), expected.size());
}

// With no callback to ask, the work must be told to go on, also by the report that reaches the
// total of 2.
TEST(Task, EmptyCallerCallbackAnswersContinue) {
    std::vector<KX::CancellationResult> answers;
    auto task = SimpleTask::createTask(
        [&](const ProgressCallback& cb) {
            answers.push_back(cb(Progress{0, 1}));
            answers.push_back(cb(Progress{0, 2}));
            return Task::RESULT_SUCCESS;
        },
        2);
    EXPECT_EQ(task->execute(nullptr), Task::RESULT_SUCCESS);
    EXPECT_EQ(answers, (std::vector<KX::CancellationResult>{KX::CONTINUE, KX::CONTINUE}));
    // Progress is recorded in the task even when nobody listens.
    EXPECT_EQ(task->progress().completed, 2u);
}

TEST(Task, EmptySimpleTaskSucceedsAtOnceWithFullProgress) {
    // There is no work to report anything, so the 7 seen below can only come from the task's own
    // closing report.
    auto task = SimpleTask::createTask(nullptr, 7);
    uint64_t last = 0;
    EXPECT_EQ(task->execute([&](const Progress& p) {
        last = p.completed;
        return KX::CONTINUE;
    }),
              Task::RESULT_SUCCESS);
    EXPECT_EQ(last, 7u);
}

TEST(Task, CallbacksAreTakenOnlyWhileAllowedAndReleasedAfterTheRun) {
    // Each stored callback that captures the token holds one more reference. A count of 1
    // therefore means that only this local pointer is left.
    auto token = std::make_shared<int>(0);
    int starts = 0, finishes = 0, lateStarts = 0;
    // Declared before it is created because the work uses it. The work captures it by reference; a
    // copy taken at that moment would still be null.
    std::shared_ptr<SimpleTask> task;
    task = SimpleTask::createTask(
        [&](const ProgressCallback&) {
            task->setOnStartCallback([&] { ++lateStarts; });        // during the run: ignored
            // This callback is set after the start but before the end, so it still runs once when
            // the task finishes.
            task->setOnFinishCallback([&, token] { ++finishes; });  // during the run: taken
            return Task::RESULT_SUCCESS;
        },
        1);
    task->setOnStartCallback([&, token] { ++starts; });
    ASSERT_EQ(task->execute(nullptr), Task::RESULT_SUCCESS);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(lateStarts, 0);
    // Both the start callback and the finish callback captured the token, so one of them kept
    // alive would give 2.
    EXPECT_EQ(token.use_count(), 1) << "the run's callbacks must be released";
    // If the ended task stored this callback, the count would go up to 2.
    task->setOnFinishCallback([token] {});  // after the end: ignored
    EXPECT_EQ(token.use_count(), 1);
}

TEST(CompoundTask, MapsEachChildIntoItsSlice) {
    auto a = reporting(10, {3, 10});
    // A total of 0 gives this child a slice without width, from 10 to 10, so its own start and end
    // reports both show as 10.
    auto b = reporting(0, {});
    auto c = reporting(5, {2, 8});  // 8 of 5 shows as the slice's end
    SubTasks<Task> list;
    list.add(a, true);
    list.add(b, true);
    list.add(c, true);
    auto compound = std::make_shared<CompoundTask>(list);
    EXPECT_EQ(compound->progress().total, 15u);
    // The slices are 0 to 10, 10 to 10 and 10 to 15. The compound's start gives 0; the first child
    // gives 0, 3, 10 and 10; the second 10 and 10; the third 10, 12, 15 and 15, its 8 being cut to
    // 5; the compound's end gives the last 15.
    std::vector<uint64_t> seen;
    ASSERT_EQ(compound->execute([&](const Progress& p) {
        EXPECT_EQ(p.total, 15u);
        seen.push_back(p.completed);
        return KX::CONTINUE;
    }),
              Task::RESULT_SUCCESS);
    // Each child's own start and success reports land in its slice too.
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 0, 3, 10, 10, 10, 10, 10, 12, 15, 15, 15}));
    EXPECT_EQ(compound->progress().completed, 15u);
}

// Three children run in order, and only the second one's result and critical flag change. A plain
// failure stops the rest only if the child is critical, while a fatal failure or a cancel stops
// them in the cases shown.
TEST(CompoundTask, ChildOutcomesDecideTheCompoundsOutcomeAndHooks) {
    struct Case {
        const char* name;
        Task::ExecutionResult second;
        bool critical;
        Task::ExecutionResult expected;
        // The after hook comes before the fail hook, and finish comes last in each case. A
        // tolerated failure and a cancelled child bring no fail hook.
        std::vector<std::string> log;
        bool thirdRuns;
    } cases[] = {
        {"non-critical failure",
         Task::RESULT_FAILURE,
         false,
         Task::RESULT_SUCCESS,
         {"before0", "after0", "before1", "after1", "before2", "after2", "finish"},
         true},
        {"critical failure",
         Task::RESULT_FAILURE,
         true,
         Task::RESULT_FAILURE,
         {"before0", "after0", "before1", "after1", "fail1", "finish"},
         false},
        {"fatal failure of a non-critical child",
         Task::RESULT_FATAL_FAILURE,
         false,
         Task::RESULT_FATAL_FAILURE,
         {"before0", "after0", "before1", "after1", "fail1", "finish"},
         false},
        {"cancelled child",
         Task::RESULT_CANCELLED,
         true,
         Task::RESULT_CANCELLED,
         {"before0", "after0", "before1", "after1", "finish"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same vector fills the list and serves as the order for the log, so the index in the
        // log is the position here.
        std::vector<std::shared_ptr<Task>> children = {reporting(1, {}), reporting(1, {}, c.second), reporting(1, {})};
        SubTasks<Task> list;
        list.add(children[0], true);
        list.add(children[1], c.critical);
        list.add(children[2], true);
        auto compound = std::make_shared<RecordingCompound>(list, children);
        EXPECT_EQ(compound->execute(nullptr), c.expected);
        EXPECT_EQ(compound->log, c.log);
        // A child behind the stopping one must be left untouched, not marked as failed or
        // cancelled.
        EXPECT_EQ(children[2]->state(), c.thirdRuns ? Task::STATE_SUCCEEDED : Task::STATE_NOT_STARTED);
    }
}

TEST(CompoundTask, CallersCancelReachesTheRunningChild) {
    auto first = reporting(10, {5, 10});
    // This child's slice runs from 10 to 20, so its reports 1 and 2 arrive as 11 and 12. The
    // caller cancels at the first value above 11, which is report 2, and the work then returns
    // before sending 3 and 4.
    auto second = reporting(10, {1, 2, 3, 4});
    SubTasks<Task> list;
    list.add(first, true);
    list.add(second, true);
    auto compound = std::make_shared<CompoundTask>(list);
    // Cancel once the second child has begun (completed beyond the first slice).
    EXPECT_EQ(compound->execute([](const Progress& p) { return p.completed > 11 ? KX::CANCEL : KX::CONTINUE; }),
              Task::RESULT_CANCELLED);
    EXPECT_EQ(first->state(), Task::STATE_SUCCEEDED);
    EXPECT_EQ(second->state(), Task::STATE_CANCELLED);
    // The report that was answered with a cancel still counts: it is recorded before the caller's
    // answer comes back.
    EXPECT_EQ(second->progress().completed, 2u);
    EXPECT_EQ(compound->state(), Task::STATE_CANCELLED);
    // A cancelled tree stays cancelled.
    EXPECT_EQ(compound->execute(nullptr), Task::RESULT_CANCELLED);
}

TEST(CompoundTask, EmptyListSucceedsAtOnceWithoutHooks) {
    auto compound = std::make_shared<RecordingCompound>(SubTasks<Task>{}, std::vector<std::shared_ptr<Task>>{});
    EXPECT_EQ(compound->progress().total, 0u);
    EXPECT_EQ(compound->execute(nullptr), Task::RESULT_SUCCESS);
    // Only the hooks for single children are missing; onFinish still runs once.
    EXPECT_EQ(compound->log, std::vector<std::string>{"finish"});
}

TEST(SubTasks, IgnoresNullAndAppendsListsOfDerivedTasksInOrder) {
    SubTasks<SimpleTask> simple;
    auto a = reporting(1, {}), b = reporting(2, {});
    simple.add(a, true);
    // The null entry is dropped, so the size below is 2 and not 3.
    simple.add(nullptr, true);
    simple.add(b, false);
    EXPECT_EQ(simple.size(), 2u);
    SubTasks<Task> all;
    all.add(reporting(3, {}), false);
    // Appending a whole list takes over the critical flag of each entry and puts them behind the
    // task already there.
    all.add(simple);
    ASSERT_EQ(all.size(), 3u);
    auto it = all.begin();
    // Steps over the task added first, so the checks begin with the appended entries.
    ++it;
    EXPECT_EQ(it->task, a);
    EXPECT_TRUE(it->critical);
    ++it;
    EXPECT_EQ(it->task, b);
    EXPECT_FALSE(it->critical);
}

TEST(Task, WorkThatThrowsEndsAsAFatalFailureAndReleasesItsCallbacks) {
    int finished = 0;
    auto token = std::make_shared<int>(0);
    auto throwing = SimpleTask::createTask(
        [](const ProgressCallback& cb) -> Task::ExecutionResult {
            cb(Progress{0, 1});
            throw std::runtime_error("library failure");
        },
        2);
    throwing->setOnFinishCallback([&finished, token] { ++finished; });
    // The exception must not leave execute(); it becomes the task's result.
    EXPECT_EQ(throwing->execute(nullptr), Task::RESULT_FATAL_FAILURE);
    EXPECT_EQ(throwing->state(), Task::STATE_FAILED);
    // The finish callback runs once even though the work never returned, and the token shows that
    // it is released afterwards.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(throwing->execute(nullptr), Task::RESULT_FATAL_FAILURE);

    // In a tree it fails the rest regardless of the critical flag, as a fatal failure does.
    auto after = reporting(1, {});
    SubTasks<Task> list;
    // Throws an int, so handling only std::exception would not be enough. The entry is not
    // critical, yet the child behind it must not start.
    list.add(SimpleTask::createTask([](const ProgressCallback&) -> Task::ExecutionResult { throw 1; }, 1), false);
    list.add(after, true);
    auto compound = std::make_shared<CompoundTask>(list);
    EXPECT_EQ(compound->execute(nullptr), Task::RESULT_FATAL_FAILURE);
    EXPECT_EQ(after->state(), Task::STATE_NOT_STARTED);

    // A caller's callback that throws is treated the same way.
    auto reporter = reporting(5, {1, 2});
    EXPECT_EQ(reporter->execute([](const Progress& p) -> KX::CancellationResult {
        // The exception passes through the work, which is in the middle of its second report,
        // before the task turns it into a fatal failure.
        if (p.completed == 2) throw std::logic_error("caller");
        return KX::CONTINUE;
    }),
              Task::RESULT_FATAL_FAILURE);
}

TEST(CompoundTask, TotalsTooBigForSixtyFourBitsSaturate) {
    // The two totals add up to 94 more than 2^64, so a plain 64-bit sum would wrap to 94.
    auto huge = reporting(UINT64_MAX - 5, {UINT64_MAX - 5});
    auto more = reporting(100, {50, 100});
    SubTasks<Task> list;
    list.add(huge, true);
    list.add(more, true);
    auto compound = std::make_shared<CompoundTask>(list);
    EXPECT_EQ(compound->progress().total, UINT64_MAX) << "a wrapped sum would be 94";
    std::vector<uint64_t> seen;
    ASSERT_EQ(compound->execute([&](const Progress& p) {
        seen.push_back(p.completed);
        return KX::CONTINUE;
    }),
              Task::RESULT_SUCCESS);
    // The second child's slice starts near the top and ends at the top.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), UINT64_MAX);
    // The second child's slice begins at UINT64_MAX - 5 and has room for only 5. Adding its report
    // of 50 without a limit would wrap to 44, and the reports would run backwards.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Only the compound's view is squeezed; the child still counts up to its own total of 100.
    EXPECT_EQ(more->progress().completed, 100u);
}
