#include "TestApp.h"

#include <gtest/gtest.h>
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

}  // namespace suite_test
