#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

namespace talvix::ui {

// How a second start of the program reaches the copy that runs: the running
// copy listens on a local socket beside its lock file, a second start
// knocks on it and ends. Each knock is told by called().
class WindowBeacon : public QObject {
    Q_OBJECT
public:
    explicit WindowBeacon(QObject* parent = nullptr);
    ~WindowBeacon() override;

    // Listens at `path` (a socket file), replacing one left by a copy that
    // ended; the caller holds the program's lock, so no copy listens there.
    // False when the socket cannot be made (the program then runs without).
    bool Listen(const QString& path);
    // Knocks on the copy listening at `path`; false when none answers.
    static bool Call(const QString& path);

signals:
    void called();

private:
    void Accept();

    QLocalServer* server_ = nullptr;
};

}  // namespace talvix::ui
