/*
 * Filters drag and drop events on the card view's tree and list viewports and decides with HitTest
 * whether a drop of local files would be taken, and into which card folder. HitTest keeps the
 * target folder in folder_ and lights a folder row of the list. DropAt repeats that test at the
 * drop point, keeps the local file paths in names_ and queues filesDropped, so the write begins
 * only after the drop event has returned. TakeFiles hands those paths over once.
 */
#include "talvix/ui/main/CardDropTarget.h"

#include "platform/FindData.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardView.h"

#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

namespace talvix::ui {

CardDropTarget::CardDropTarget(CardView& view) : QObject(&view), view_(view) {}

bool CardDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object pass straight to QObject; for the three viewports, drag
    // enter, drag move and drop are consumed so the views' own drag handling never sees them.
    const bool listViewport = watched == view_.detailsView()->viewport() || watched == view_.iconView()->viewport();
    const bool treeViewport = watched == view_.tree()->viewport();
    if (!listViewport && !treeViewport)
        return QObject::eventFilter(watched, event);
    auto* viewport = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        // A drag is accepted only when it carries URLs and the hit test gives 1; an ignored drag
        // shows the no-drop cursor.
        if (drag->mimeData()->hasUrls() && HitTest(viewport, drag->position().toPoint()) == 1)
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::DragLeave:
        // Only a list row is ever lit, so leaving the tree has nothing to clear; the leave event
        // still goes on to QObject.
        if (listViewport)
            ClearHilite();
        break;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (DropAt(viewport, drop->position().toPoint(), drop->mimeData()))
            drop->acceptProposedAction();
        else
            drop->ignore();
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CardDropTarget::ClearHilite()
{
    view_.listModel()->SetHighlight(-1);
}

int CardDropTarget::HitTest(QWidget* viewport, const QPoint& pos)
{
    // No drop is taken without a listed card, while the window is disabled, or outside write mode.
    if (!view_.rootNode().isValid() || !view_.window()->isEnabled() || !view_.writeEnabled())
        return 0;
    QTreeView* tree = view_.tree();
    if (viewport == tree->viewport()) {
        const QModelIndex node = tree->indexAt(pos);
        if (!node.isValid())
            return 0;
        // The node under the pointer becomes current as the drag moves over the tree.
        if (tree->currentIndex() != node)
            tree->setCurrentIndex(node);
        folder_ = view_.NodePath(node);
        return 1;
    }
    auto* view = viewport == view_.detailsView()->viewport() ? static_cast<QAbstractItemView*>(view_.detailsView())
                                                             : static_cast<QAbstractItemView*>(view_.iconView());
    const QModelIndex index = view->indexAt(pos);
    // A drop on the list goes to the tree's current folder; with no current node nothing is taken.
    const QModelIndex node = tree->currentIndex();
    if (!node.isValid())
        return 0;
    if (!index.isValid()) {
        ClearHilite();
        folder_ = view_.NodePath(node);
        return 1;
    }
    CardListModel* list = view_.listModel();
    const int row = view_.SourceRow(index);
    // The pointer is still on the lit row, so folder_ already names that row's folder from an
    // earlier call.
    if (row == list->highlightRow())
        return 1;
    ClearHilite();
    folder_ = view_.NodePath(node);
    const platform::FindData* entry = list->Entry(row);
    // A folder row narrows the target to that subfolder: node path P and folder row "SAVE" give P
    // + "\SAVE"; a file row leaves the target at the shown folder.
    if (entry != nullptr && entry->IsDirectory()) {
        list->SetHighlight(row);
        folder_ += "\\" + list->Name(row);
    }
    return 1;
}

bool CardDropTarget::DropAt(QWidget* viewport, const QPoint& pos, const QMimeData* data)
{
    // The hit test runs again so folder_ names the folder at the drop point itself.
    if (data == nullptr || !data->hasUrls() || HitTest(viewport, pos) != 1)
        return false;
    std::vector<std::string> names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            names.push_back(url.toLocalFile().toStdString());
    ClearHilite();
    // Non-local URLs are skipped; a drop with no local file is refused and nothing is kept.
    if (names.empty())
        return false;
    // Replaces any earlier list that was never taken.
    names_ = std::move(names);
    // The write starts after the drop has returned.
    QMetaObject::invokeMethod(this, &CardDropTarget::filesDropped, Qt::QueuedConnection);
    return true;
}

std::vector<std::string> CardDropTarget::TakeFiles()
{
    std::vector<std::string> names = std::move(names_);
    // A moved-from vector is only valid, not surely empty; clearing it makes a second call return
    // nothing until the next drop.
    names_.clear();
    return names;
}

}  // namespace talvix::ui
