// The main-thread check: silent on the main thread, an abort naming the
// object and the function on any other (the tests run with the checks on);
// and the tree's main-thread-only code checks at each public entry point.

#include "platform/base/MainThreadChecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "desktop/Utils/KXBlockTimer.h"
#include "desktop/VelmoraClient/ClientMenubarShared/CrashReporting/KXCrashReporting.h"
#include "platform/headless/HeadlessButton.h"
#include "platform/ui/ListRows.h"
#include "tests/platform/base/MainThreadEntryPoints.h"
#include "tests/support/TestEnvironment.h"

namespace {

// The abort message carries the name of the calling function, and the death test below matches it,
// so renaming this function means changing that pattern too.
void mainThreadOnly() { VELMORA_ASSERT_MAIN_THREAD("TheMusicThing"); }

// Guards the death tests: with the checks compiled out, nothing in them would abort.
TEST(MainThreadChecker, IsOnInTheTests) { EXPECT_TRUE(platform::mainThreadChecksEnabled()); }

TEST(MainThreadChecker, TheMainThreadPasses) {
    mainThreadOnly();
    SUCCEED();
}

TEST(MainThreadCheckerDeathTest, AnotherThreadAbortsNamingTheObjectAndTheCall) {
    // This style starts the test binary afresh for the death statement instead of only forking,
    // which suits a statement that creates threads. The child runs this test again from its start
    // up to that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The join keeps the child inside the statement until the worker has reached its abort;
    // without it the outcome would depend on timing.
    EXPECT_DEATH(
        {
            std::thread worker(mainThreadOnly);
            worker.join();
        },
        "TheMusicThing is main-thread only: mainThreadOnly was called on thread");
}

// Main-thread-only code of several layers, called from another thread: each
// call aborts naming its class and the function.
struct OffThreadCase {
    const char* layer;
    // Where a case needs an object, the closure holds it by shared_ptr: std::function requires a
    // copyable callable, and the copy handed to the thread then shares the object built on the
    // main thread.
    std::function<void()> call;  // made on the main thread, called on another
    // Matched as a pattern anywhere in the child's error output, so it need not cover the end of
    // the message.
    const char* message;
};

std::vector<OffThreadCase> offThreadCases() {
    return {
        {"platform/ui", [rows = std::make_shared<platform::ui::ListRows>()] { rows->reset(0, nullptr, nullptr); },
         "ListRows is main-thread only: reset was called on thread"},
        {"platform/headless",
         [button = std::make_shared<platform::ui::headless::HeadlessButton>()] { button->naturalSize(); },
         "HeadlessButton is main-thread only: naturalSize was called on thread"},
        {"desktop/Utils", [timer = std::make_shared<KXBlockTimer>()] { timer->stop(); },
         "KXBlockTimer is main-thread only: stop was called on thread"},
        {"desktop/VelmoraClient", [] { getMaxCountOfCrashDumpFiles(); },
         "KXCrashReporting is main-thread only: getMaxCountOfCrashDumpFiles was called on thread"},
    };
}

TEST(MainThreadCheckerDeathTest, EntryPointsOfEachLayerAbortOnAnotherThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& entry : offThreadCases()) {
        SCOPED_TRACE(entry.layer);
        // A call that aborts on whatever thread it runs fails here, in the test's own process, so
        // the death expected next can be put down to the thread.
        entry.call();  // the main thread passes
        EXPECT_DEATH(
            {
                std::thread worker(entry.call);
                worker.join();
            },
            entry.message);
    }
}

// The part of the tree this run reads: --only=PREFIX and --except=PREFIX
// (repeatable, relative to the tree), e.g. --except=desktop/Music/.
mainthread::TreeSubset subsetFromArguments() {
    mainthread::TreeSubset subset;
    for (const std::string& argument : ::testing::internal::GetArgvs()) {
        // rfind with position 0 matches only at the start of the argument, and 7 is the length of
        // the prefix cut off. An empty value is a prefix of every path: it restricts nothing here,
        // while an empty --except= leaves no header covered and fails the non-empty assertion in
        // the tree test.
        if (argument.rfind("--only=", 0) == 0) subset.only.push_back(argument.substr(7));
        if (argument.rfind("--except=", 0) == 0) subset.except.push_back(argument.substr(9));
    }
    return subset;
}

TEST(MainThreadCheckerInTree, EveryEntryPointOfMainThreadCodeChecksFirst) {
    // The subset chooses whose entry points are judged, not where their definitions are sought: a
    // class in a covered header is followed into files outside the subset.
    const auto report = mainthread::readMainThreadEntryPoints(testsupport::sourceDir(), subsetFromArguments());
    // An empty report has no faults either, so a wrong source folder or a subset that covers
    // nothing must fail here instead of passing unnoticed.
    ASSERT_FALSE(report.mainThreadHeaders.empty())
        << "no header says \"Main thread only\" under " << testsupport::sourceDir();
    EXPECT_GT(report.checkedEntryPoints, 0u);
    std::string faults;
    for (const auto& fault : report.faults) faults += mainthread::describe(fault) + "\n";
    EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " unchecked entry points ("
                                       << report.checkedEntryPoints << " check):\n"
                                       << faults;
}

// The reader on a tree of its own: a class that says it, its back end, and
// code that does not say it.
TEST(MainThreadCheckerInTree, TheReaderNamesEachUncheckedEntryPointAndNothingElse) {
    // The sources below stay inside string literals, which the reader blanks, so the sweep over
    // the real tree does not take them for classes when it reads this file. Expected line numbers
    // count from the text right after each opening R"(, so adding a line to a sample shifts them.
    const std::string root = testsupport::makeTempDir("tree");
    testsupport::writeFile(root + "/platform/ui/Lamp.h", R"(#pragma once
// A lamp. Main thread only.
namespace platform::ui {
class Lamp {
public:
    Lamp();
    ~Lamp();
    virtual void light(bool on);
    bool isLit() const { return lit_; }
    static Lamp* shared();
    virtual void dim(int level);
private:
    void wire();
    bool lit_ = false;
};
void turnAllOff();
}  // namespace platform::ui
)");
    testsupport::writeFile(root + "/platform/ui/Lamp.cpp", R"(#include "platform/ui/Lamp.h"
namespace platform::ui {
namespace {
void helper() {}
}  // namespace
Lamp::Lamp() { wire(); }
Lamp::~Lamp() {}
void Lamp::light(bool on) {
    VELMORA_ASSERT_MAIN_THREAD("Lamp");  // "{ comment }"
    lit_ = on;
}
Lamp* Lamp::shared() {
    static Lamp lamp;
    return &lamp;
}
void Lamp::wire() { helper(); }
void Lamp::dim(int) {
    VELMORA_ASSERT_MAIN_THREAD("Lamp");
}
void turnAllOff() { Lamp::shared()->light(false); }
}  // namespace platform::ui
)");
    // This header says nothing about threads. It is judged because it lies in a back-end folder
    // and GtkLamp derives from a class of a header that does.
    testsupport::writeFile(root + "/platform/gtk/GtkLamp.h", R"(#pragma once
namespace platform::ui::gtk {
class GtkLamp : public Lamp {
public:
    void light(bool on) override;
    void dim(int level) override;
    void flash() { light(true); }
};
}  // namespace platform::ui::gtk
)");
    // In light the check is present but comes second, which counts as a fault: it must be the
    // first statement. The brace in the literal would unbalance the scopes if literals were not
    // blanked.
    testsupport::writeFile(root + "/platform/gtk/GtkLamp.cpp", R"(namespace platform::ui::gtk {
void GtkLamp::light(bool on) {
    const char* brace = "{";
    VELMORA_ASSERT_MAIN_THREAD("GtkLamp");
}
void GtkLamp::dim(int level) { VELMORA_ASSERT_MAIN_THREAD("GtkLamp"); }
}  // namespace platform::ui::gtk
)");
    // Said in lower case: one member defined in another folder, one made by
    // a macro, one checking in another's name; one its comment lets run on any
    // thread. In the class body: those that do more than return a field.
    testsupport::writeFile(root + "/platform/ui/Bell.h", R"(#pragma once
// A bell; main-thread only.
class Bell {
public:
    void ring();
    void chime();
    void toll();
    // Any thread: reads the one atomic word.
    bool ringing() const;
    bool loud() const { return loud_; }
    virtual void hush() = 0;
    bool quiet() const { return !loud_ && peals_.empty(); }
    void setLoud(bool loud) { loud_ = loud; }
    int count() const { return peals_.count(kDeep); }
    void hushNow() {
        VELMORA_ASSERT_MAIN_THREAD("Bell");
        hush();
    }
    template <typename T>
    T as() const { return T(loud_); }
public:
    // Any thread: one atomic store.
    void wake() { awake_ = true; }
private:
    bool loud_ = false;
};
)");
    testsupport::writeFile(root + "/platform/ui/Bell.cpp", R"(#define BELL_SOUND(name) \
    void Bell::name() {}
BELL_SOUND(chime)
void Bell::toll() { VELMORA_ASSERT_MAIN_THREAD("Lamp"); }
bool Bell::ringing() const { return false; }
)");
    // Members of a class are sought in every folder outside tests/, so ring is found here although
    // its header is in platform/ui. Free functions are sought only in their header's own folder.
    testsupport::writeFile(root + "/desktop/Utils/BellRinging.cpp", "void Bell::ring() {}\n");
    // A header that names such objects without being one.
    testsupport::writeFile(root + "/common/Pool.h",
                           "// Hands a main-thread-only object back.\nclass Pool {\npublic:\n    void put();\n};\n");
    testsupport::writeFile(root + "/common/Pool.cpp", "void Pool::put() {}\n");
    // Clock never mentions threads, so its unchecked tick must not appear.
    testsupport::writeFile(root + "/common/Clock.h", "class Clock {\npublic:\n    void tick();\n};\n");
    testsupport::writeFile(root + "/common/Clock.cpp", "void Clock::tick() {}\n");

    const auto report = mainthread::readMainThreadEntryPoints(root, {});
    std::vector<std::string> faults;
    for (const auto& fault : report.faults) faults.push_back(mainthread::describe(fault));
    // The whole list is compared, so an extra, a missing or a reordered fault fails the test; the
    // reader sorts by file, then by line.
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "desktop/Utils/BellRinging.cpp:1: Bell::ring does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/gtk/GtkLamp.cpp:2: GtkLamp::light does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/gtk/GtkLamp.h:7: GtkLamp::flash does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/ui/Bell.cpp:4: Bell::toll begins with VELMORA_ASSERT_MAIN_THREAD naming another",
                          "platform/ui/Bell.h:6: Bell::chime is defined where no reader sees it (a macro's expansion?)",
                          "platform/ui/Bell.h:13: Bell::setLoud does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/ui/Bell.h:14: Bell::count does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/ui/Bell.h:20: Bell::as does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/ui/Lamp.cpp:12: Lamp::shared does not begin with VELMORA_ASSERT_MAIN_THREAD",
                          "platform/ui/Lamp.cpp:20: platform/ui/Lamp.h::turnAllOff does not begin with "
                          "VELMORA_ASSERT_MAIN_THREAD",
                      }));
    // These are Lamp::light, Lamp::dim, GtkLamp::dim and Bell::hushNow.
    EXPECT_EQ(report.checkedEntryPoints, 4u);
    EXPECT_EQ(report.mainThreadHeaders, (std::vector<std::string>{"platform/ui/Bell.h", "platform/ui/Lamp.h"}));

    const auto subset = mainthread::readMainThreadEntryPoints(root, {{}, {"platform/gtk/"}});
    // Ten faults less GtkLamp::light and GtkLamp::flash, whose owner is in the excluded folder.
    EXPECT_EQ(subset.faults.size(), 8u);
}

}  // namespace
