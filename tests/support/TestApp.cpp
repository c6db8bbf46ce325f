#include "TestApp.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

namespace suite_test {

namespace {

class AppTeardown : public testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};

}  // namespace

QApplication& App()
{
    static int argc = 1;
    static char name[] = "suite_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        testing::AddGlobalTestEnvironment(new AppTeardown);
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        // Waits up to 20 ms for an event; the short sleep lets a card thread
        // that posts nothing move on.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    return true;
}

}  // namespace suite_test
