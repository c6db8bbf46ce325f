#include <QApplication>

#include "rolla/core/RollaCommandLine.h"
#include "rolla/ui/SlideShowWindow.h"

int main(int argc, char** argv) {
    rolla::SlideShowArgs args;
    if (!rolla::ReadRollaArguments(argc, argv, args)) return 0;
    QApplication app(argc, argv);
    rolla::SlideShowWindow window(args);
    window.Create();
    return app.exec();
}
