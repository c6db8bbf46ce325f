// The one run of the main window's card operations: which steps run, in
// which order, and when the user is told of a failure.
#include "platform/qt/QtPump.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/ui/main/CardOperationRunner.h"
#include "tests/support/TestApp.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using talvix::ui::CardOperationRunner;

namespace {

// The fixture serves as the runner's own Host, so the runner's device check and its failure
// reports land in `steps` and `shown`, where each test compares them.
class OperationRunnerTest : public ::testing::Test, protected CardOperationRunner::Host {
protected:
    static void SetUpTestSuite()
    {
        suite_test::App();
        // A static local is made once, at the first test's setup, and lasts for the whole suite.
        static platform::QtPump pump;
    }

    bool EnsureDevice() override
    {
        steps.push_back("device");
        // Returning false gives the "no device" case, where the expected steps stop at "device".
        return deviceReady;
    }
    void ShowStatus(uint32_t status) override { shown.push_back(status); }
    void Centre(QWidget*) override {}

    talvix::CardSession session;
    // Declared after `session` because members initialise in declaration order, so the session
    // exists before the runner is built on it.
    CardOperationRunner runner{session, *this};

    // An operation that logs its steps; `runStatus` is what its thread leaves.
    CardOperationRunner::Operation Logged(bool ready, bool built, uint32_t buildStatus, uint32_t runStatus)
    {
        CardOperationRunner::Operation op;
        op.checkDevice = true;
        op.ready = [this, ready] {
            steps.push_back("ready");
            return ready;
        };
        op.build = [this, built, buildStatus] {
            steps.push_back("build");
            // Build and run write the session's status, and the cases read the outcome from it:
            // build false with ST_TOOMANY or ST_FOLDERLIMIT expects that status shown, while build
            // false with ST_OK, a cancel, expects nothing shown.
            session.CardStatus = buildStatus;
            return built;
        };
        op.show = [this] { steps.push_back("show"); };
        op.run = [this, runStatus] {
            steps.push_back("run");
            session.CardStatus = runStatus;
        };
        op.close = [this] { steps.push_back("close"); };
        return op;
    }

    bool deviceReady = true;
    std::vector<std::string> steps;
    std::vector<uint32_t> shown;
};

TEST_F(OperationRunnerTest, EachOutcomeRunsItsStepsAndTellsOnlyFailures)
{
    using Steps = std::vector<std::string>;
    // The full order when every step succeeds; each failing case expects a prefix of it.
    const Steps all{"device", "ready", "build", "show", "run", "close"};
    struct Case {
        const char* what;
        bool device, ready, built;
        uint32_t buildStatus, runStatus;
        bool result;
        Steps steps;
        std::vector<uint32_t> shown;
    } cases[] = {
        {"no device", false, true, true, talvix::ST_OK, talvix::ST_OK, false, {"device"}, {}},
        {"user gave up", true, false, true, talvix::ST_OK, talvix::ST_OK, false, {"device", "ready"}, {}},
        {"list too long",
         true,
         true,
         false,
         talvix::ST_TOOMANY,
         talvix::ST_OK,
         false,
         {"device", "ready", "build"},
         {talvix::ST_TOOMANY}},
        {"list into a folder not listed whole",
         true,
         true,
         false,
         talvix::ST_FOLDERLIMIT,
         talvix::ST_OK,
         false,
         {"device", "ready", "build"},
         {talvix::ST_FOLDERLIMIT}},
        {"cancel in the list",
         true,
         true,
         false,
         talvix::ST_OK,
         talvix::ST_OK,
         false,
         {"device", "ready", "build"},
         {}},
        {"card failed", true, true, true, talvix::ST_OK, talvix::ST_NOCARD, false, all, {talvix::ST_NOCARD}},
        {"success", true, true, true, talvix::ST_OK, talvix::ST_OK, true, all, {}},
    };
    // One fixture is reused for every case, so the logs are emptied and the device flag is set
    // anew before each run.
    for (const Case& c : cases) {
        steps.clear();
        shown.clear();
        deviceReady = c.device;
        // `c.what` names the failing case in the test output.
        EXPECT_EQ(runner.Run(Logged(c.ready, c.built, c.buildStatus, c.runStatus)), c.result) << c.what;
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_EQ(shown, c.shown) << c.what;
    }
}

TEST_F(OperationRunnerTest, AnOperationThatRunsOnAloneIsNotJudged)
{
    // Run leaves ST_NOCARD, which in the table's "card failed" case is shown and makes Run return
    // false.
    CardOperationRunner::Operation op = Logged(true, true, talvix::ST_OK, talvix::ST_NOCARD);
    op.checkDevice = false;
    op.waits = false;
    // With checkDevice off no "device" step is logged, and with waits off the run's status is not
    // judged, so Run returns true and nothing is shown.
    EXPECT_TRUE(runner.Run(op));
    EXPECT_EQ(steps, (std::vector<std::string>{"ready", "build", "show", "run", "close"}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(OperationRunnerTest, TheListIsBuiltOnceTheEarlierThreadHasEnded)
{
    // An earlier card thread (a delete) still runs until the event loop lets it go.
    std::atomic<bool> go{false};
    // Keeps session.thread busy until `go` is set.
    ASSERT_TRUE(session.thread.Start([&go] {
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }));
    // The thread can end only once this 50 ms timer fires on the Qt event loop, so the test
    // expects Run to let events through while it waits, before the build step.
    QTimer::singleShot(50, [&go] { go = true; });
    bool runningAtBuild = true;
    CardOperationRunner::Operation op = Logged(true, true, talvix::ST_OK, talvix::ST_OK);
    // Replaces the logging build with one that records whether the earlier thread was still
    // running.
    op.build = [&] {
        runningAtBuild = session.thread.Running();
        return true;
    };
    EXPECT_TRUE(runner.Run(op));
    EXPECT_FALSE(runningAtBuild);
}

}  // namespace
