#pragma once
#include <QObject>

#include <string>
#include <vector>

class QMimeData;
class QPoint;
class QWidget;

namespace talvix::ui {

class CardView;

// Local files dragged over the card view's tree or list: where a drop would
// go (the folder under the pointer, a folder row of the list lit up) and the
// files of a drop taken, kept until they are written. Filters the drag
// events of the views' viewports.
class CardDropTarget : public QObject {
    Q_OBJECT
public:
    explicit CardDropTarget(CardView& view);

    // The hit test of a drag over `viewport` (the tree's or a list's): 1
    // when a drop there would be taken (and where it goes), else 0.
    int HitTest(QWidget* viewport, const QPoint& pos);
    void ClearHilite();
    // A drop at `pos` of `viewport`: true when it is taken; filesDropped()
    // follows once the drop has returned.
    bool DropAt(QWidget* viewport, const QPoint& pos, const QMimeData* data);
    // Takes the files of the last drop taken (empty: none, or forgotten).
    std::vector<std::string> TakeFiles();
    // The card folder the last drop went to (relative path).
    const std::string& folder() const { return folder_; }
    // Drops no longer taken forget the files waiting to be written.
    void Forget() { names_.clear(); }

signals:
    void filesDropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CardView& view_;
    std::vector<std::string> names_;
    std::string folder_;
};

}  // namespace talvix::ui
