// The screenshot helper: shows the port dialogs with the two fake adapters
// mapped to COM 1 and COM 2, ends when its input ends, and leaves nothing
// behind.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

namespace {

// One run of the helper: the mode word passed as its only argument, and the exact text expected
// after "port 1 " and after "port 2 " in its output.
struct Case {
    const char* mode;
    const char* com1;
    const char* com2;
};

// Google Test calls this overload to name a Case in failure messages; only the mode is printed,
// not the long port texts.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.mode;
}

class PortsShotTest : public ::testing::TestWithParam<Case> {};

TEST_P(PortsShotTest, ShowsBothAdaptersAndEndsCleanlyWhenItsInputEnds)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the helper run with no display. LANG is fixed and LC_ALL and
    // LC_MESSAGES are removed so its texts come out in one locale whatever the machine has set.
    // The exact strings below depend on that.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(SUITE_BIN_DIR "/talvix_ports_shot"), {QString::fromLatin1(GetParam().mode)});
    ASSERT_TRUE(helper.waitForStarted(60000));

    // Everything up to the "ready" line.
    QStringList lines;
    // Holds the text after the last newline, a line not yet complete; only whole lines are moved
    // into lines.
    QString pending;
    auto ready = [&] {
        return std::any_of(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("ready 0x"); });
    };
    while (!ready()) {
        ASSERT_TRUE(helper.waitForReadyRead(60000)) << "no ready line; so far: " << lines.join('|').toStdString();
        pending += QString::fromUtf8(helper.readAllStandardOutput());
        // Example: pending "root /tmp/x\nport 1 A" gives end 11, so lines gains "root /tmp/x" and
        // pending keeps "port 1 A" until its newline arrives.
        const qsizetype end = pending.lastIndexOf('\n');
        if (end >= 0) {
            lines += pending.left(end).split('\n');
            pending = pending.mid(end + 1);
        }
    }
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_TRUE(lines.first().startsWith(QStringLiteral("root /")));
    // mid(5) drops "root " and keeps the leading slash, so "root /tmp/x" gives "/tmp/x".
    const std::string root = lines.first().mid(5).toStdString();
    EXPECT_TRUE(std::filesystem::exists(root + "/sys/class/tty/ttyUSB1"));
    EXPECT_TRUE(lines.contains(QStringLiteral("port 1 ") + QString::fromUtf8(GetParam().com1)))
        << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("port 2 ") + QString::fromUtf8(GetParam().com2)))
        << lines.join('|').toStdString();

    // Closing the helper's input is what makes it finish. The test then requires a normal exit
    // with code 0, and the root folder it reported must be gone.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(root));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PortsShotTest,
    ::testing::Values(Case{"ports", "FT232R USB UART, FTDI, serial A50285BI (/dev/ttyUSB0)",
                           "USB-Serial Controller D, Prolific Technology Inc. (/dev/ttyUSB1)"},
                      Case{"device-list", "COM 1 \u2014 FT232R USB UART, FTDI, serial A50285BI (/dev/ttyUSB0)",
                           "COM 2 \u2014 USB-Serial Controller D, Prolific Technology Inc. (/dev/ttyUSB1)"}),
    [](const ::testing::TestParamInfo<Case>& info) {
        // The suffix comes from the mode's first letter: "ports" gives Ports and "device-list"
        // gives DeviceList.
        return info.param.mode[0] == 'p' ? std::string("Ports") : std::string("DeviceList");
    });

}  // namespace
