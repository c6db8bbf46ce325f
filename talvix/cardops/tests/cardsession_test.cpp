// The frame every copy and write runs in: when a stop counts.
#include "talvix/cardops/CardSession.h"

#include <gtest/gtest.h>

using namespace talvix;

namespace {

struct Case {
    const char* what;
    bool cancelBefore;   // the stop flag is up before the work starts
    bool cancelDuring;   // the work sees it between its steps and stops
    bool cancelAfter;    // it comes after the whole list was done
    uint32_t expected;
    bool workRuns;
};

}  // namespace

TEST(CardSessionRunInTransfer, AStopCountsOnlyWhenItStoppedSomething)
{
    const Case cases[] = {
        {"no stop", false, false, false, ST_OK, true},
        {"stop before the work", true, false, false, ST_ABORT, false},
        {"stop between steps", false, true, false, ST_ABORT, true},
        // Everything was copied or written: reporting "stopped" would call a
        // finished change not made.
        {"stop after the last step", false, false, true, ST_OK, true},
    };
    for (const Case& c : cases) {
        CardSession session;
        session.dummyMode = true;  // no device: only the frame's own rules
        std::atomic<bool> cancel{c.cancelBefore};
        bool ran = false;
        session.RunInTransfer(cancel, [&] {
            ran = true;
            if (c.cancelDuring) {
                cancel = true;
                session.CardStatus = ST_ABORT;
                return false;
            }
            if (c.cancelAfter)
                cancel = true;
            return true;
        });
        EXPECT_EQ(session.CardStatus.load(), c.expected) << c.what;
        EXPECT_EQ(ran, c.workRuns) << c.what;
    }
}
