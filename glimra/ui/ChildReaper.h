#pragma once
#include <sys/types.h>

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace glimra {

// Starts programs that run on their own (the slide show, the edit tool) as
// children of this process and reaps each one as soon as it ends, so that
// none lingers as a zombie. A child is not waited for and not ended with
// us: it runs in a session of its own, and outlives the viewer if it must.
class ChildReaper : public QObject {
    Q_OBJECT
public:
    ChildReaper();
    ~ChildReaper() override;
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

    // Starts `program` (a path) with `args`, each one argument as it
    // stands; the child's pid, or -1 when it could not be started.
    pid_t Start(const std::string& program, const std::vector<std::string>& args);

    // Children started and not reaped yet.
    size_t Running() const;

private:
    struct Child;
    void Reap(Child* child);
    void ReapEnded();
    void DropReaped();

    std::vector<std::unique_ptr<Child>> children_;
};

}  // namespace glimra
