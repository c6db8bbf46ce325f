#pragma once
#include <QApplication>

#include <functional>

namespace suite_test {

// The application object of a window test program, made on first use on the
// offscreen platform (unless another one is asked for). It is taken down
// after the program's last test, while the rest of Qt is still there, so
// that the font and window-system libraries shut down in order and leave
// nothing behind for the leak checker.
QApplication& App();

// Runs the application's events until `done` holds; false when it still does
// not after `ms` milliseconds. For waits on work another thread finishes.
bool WaitFor(const std::function<bool()>& done, int ms = 20000);

}  // namespace suite_test
