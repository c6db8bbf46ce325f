/*
 * Renames list rows and tree nodes on the card and makes new folders there, with name checks and a
 * question before a read-only entry is renamed. The constructor installs RenameRow and RenameNode
 * as the models' rename hooks, so a name typed in a view's editor reaches them through setData.
 * They upper-case and check the name, call CardOperations to change the card, then patch the
 * models. A new folder starts as a scratch row named FOLDER that is opened for editing; a given
 * name makes it through CreateFolder, and a refused name or failed make starts a 100 ms
 * single-shot timer that removes the row. creatingFolder_ together with the view's clicked row
 * marks the row being made.
 */
#include "talvix/ui/main/CardEditing.h"

#include "platform/Cp932.h"
#include "talvix/cardops/CardNameCheck.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardOperations.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardTreeModel.h"
#include "talvix/ui/main/CardView.h"
#include "talvix/ui/main/ListTexts.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QListView>
#include <QLocale>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace talvix::ui {

using platform::FindData;

CardEditing::CardEditing(CardView& view, CardOperations& operations, const MLang& lang, MainServices::MessageFn message)
    : QObject(&operations), view_(view), operations_(operations), lang_(lang), message_(std::move(message))
{
    // The hooks capture this, which is why the destructor sets them back to null.
    view_.treeModel()->rename = [this](const QModelIndex& node, std::string& name) { return RenameNode(node, name); };
    view_.listModel()->rename = [this](int row, std::string& name) { return RenameRow(row, name); };
    // The timer is the window's part (it is listed with the window's components).
    newFolderTimer_ = new QTimer(&view_);
    newFolderTimer_->setObjectName(QStringLiteral("Timer2"));
    newFolderTimer_->setSingleShot(true);
    newFolderTimer_->setInterval(100);
    connect(newFolderTimer_, &QTimer::timeout, this, &CardEditing::RemoveNewFolderItem);
    // Only the two list views' delegates are followed; the tree's editor closing needs nothing
    // here.
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(view_.detailsView()), static_cast<QAbstractItemView*>(view_.iconView())})
        connect(v->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &CardEditing::EditorClosed);
    connect(&view_, &CardView::listCleared, this, [this] {
        // An emptied list holds no folder being made; stopping the timer keeps it from removing a
        // row of the new list.
        creatingFolder_ = false;
        newFolderTimer_->stop();
    });
    connect(&view_, &CardView::renameEntryRequested, this, &CardEditing::RenameClicked);
}

CardEditing::~CardEditing()
{
    view_.treeModel()->rename = nullptr;
    view_.listModel()->rename = nullptr;
    delete newFolderTimer_;
}

bool CardEditing::OwnsEntry(const FindData* entry) const
{
    // scratch_ owns the entries of folders being made; the list model holds only pointers to them.
    return std::any_of(scratch_.begin(), scratch_.end(), [entry](const auto& own) { return own.get() == entry; });
}

QString CardEditing::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

bool CardEditing::CheckCardName(const std::string& name, int excludeRow)
{
    const CardListModel* list = view_.listModel();
    std::vector<std::string> shown;
    // Every shown name except excludeRow's takes part in the duplicate test.
    for (int r = 0; r < list->rowCount(); ++r)
        if (r != excludeRow)
            shown.push_back(list->Name(r));
    QString message;
    switch (CardNameCheck::Check(name, shown)) {
    case CardNameCheck::Ok:
        return true;
    case CardNameCheck::BadLength:
        message = Text("MSG_WLEN");
        break;
    case CardNameCheck::BadChars:
        // The refused characters follow the message on a line of their own.
        message = Text("MSG_WCHAR") + "\n       " + QString::fromLatin1(CardNameCheck::kRefusedChars);
        break;
    case CardNameCheck::Duplicate:
        message = Text("MSG_OWN");
        break;
    }
    message_(QMessageBox::Critical, message, QMessageBox::Ok);
    return false;
}

bool CardEditing::AskReadOnlyRename(const FindData* entry)
{
    // A missing entry and one without the read-only attribute are renamed without asking;
    // otherwise only OK lets the rename go on.
    if (entry == nullptr || (entry->dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY) == 0)
        return true;
    const QString text =
        Text("MSG_RODEL1") + QString::fromStdString(platform::ToUtf8(entry->cFileName)) + Text("MSG_ROREN2");
    return message_(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CardEditing::RenameClicked()
{
    const QPersistentModelIndex& clicked = view_.clicked();
    // With no clicked row, RenameListItem gets an invalid index and does nothing.
    RenameListItem(clicked.isValid() ? view_.ViewIndex(clicked.row()) : QModelIndex());
}

void CardEditing::RenameListItem(const QModelIndex& index)
{
    if (operations_.Busy() || !view_.Editable() || !index.isValid())
        return;
    // Any pending new-folder mark ends, so this edit renames an existing row.
    creatingFolder_ = false;
    view_.SetClicked(index);
    view_.currentListView()->setFocus();
    // The edit always opens on column 0, the name, whichever column was clicked.
    view_.currentListView()->edit(index.siblingAtColumn(0));
}

bool CardEditing::ListEdited(const QModelIndex& index, const QString& text)
{
    // The edit goes through the sort proxy, so it reaches the list model's setData and the rename
    // hook the same way a view editor does.
    return index.isValid() && view_.sortedList()->setData(index.siblingAtColumn(0), text, Qt::EditRole);
}

bool CardEditing::TreeEdited(const QModelIndex& node, const QString& text)
{
    return node.isValid() && view_.treeModel()->setData(node, text, Qt::EditRole);
}

bool CardEditing::RenameRow(int row, std::string& name)
{
    CardListModel* list = view_.listModel();
    CardTreeModel* tree = view_.treeModel();
    const std::string oldName = list->Name(row);
    // Only the row being made is a new folder; any other row is renamed.
    const QPersistentModelIndex& clicked = view_.clicked();
    const bool creating = creatingFolder_ && clicked.isValid() && clicked.row() == row;
    // An unchanged name is taken without touching the card, except for a new folder, which must
    // still be made even as "FOLDER".
    if (name == oldName && !creating)
        return true;
    // name is a reference, so the caller ends up with the upper-cased form.
    name = CardNameCheck::Upper(name);
    // A new folder's own row is no duplicate of the name it gets.
    if (!CheckCardName(name, creating ? row : -1)) {
        if (creating)
            newFolderTimer_->start();
        return false;
    }
    if (creating)
        return CreateFolder(name);
    // A name that is not one card path component ("A\B" on a damaged card)
    // would make the rename reach another entry: such an entry keeps its name.
    if (cardpath::IsUnsafeName(oldName)) {
        QApplication::beep();
        return false;
    }
    FindData* entry = list->Entry(row);
    if (!AskReadOnlyRename(entry))
        return false;
    // A persistent index stays usable while the card operation runs.
    const QPersistentModelIndex node = view_.currentNode();
    // The parent gets a trailing backslash: node path P, "A.TXT" and "B.TXT" rename P\A.TXT to
    // P\B.TXT.
    if (!operations_.Rename(view_.NodePath(node) + "\\", oldName, name))
        return false;
    // The entry (looked up again: the wait ran events) takes the new name;
    // a folder's node shows it too.
    if (entry != nullptr && list->RowOf(entry) >= 0) {
        entry->cFileName = name;
        const QModelIndex child = entry->IsDirectory() ? tree->Child(node, oldName) : QModelIndex();
        if (child.isValid())
            tree->SetName(child, name);
    }
    return true;
}

bool CardEditing::RenameNode(const QModelIndex& node, std::string& name)
{
    // The root node cannot be renamed.
    if (!node.isValid() || node == view_.rootNode())
        return false;
    const std::string oldName = view_.treeModel()->Name(node);
    if (name == oldName)
        return true;
    name = CardNameCheck::Upper(name);
    if (view_.currentNode() != node)
        view_.tree()->setCurrentIndex(node);
    if (!CheckCardName(name))
        return false;
    if (cardpath::IsUnsafeName(oldName)) {
        QApplication::beep();
        return false;
    }
    if (!AskReadOnlyRename(FindEntryInParent(oldName)))
        return false;
    return operations_.Rename(view_.NodePath(node.parent()) + "\\", oldName, name);
}

FindData* CardEditing::FindEntryInParent(const std::string& name)
{
    const QModelIndex node = view_.currentNode();
    // The root, or no node at all, gives null, so no read-only question is asked.
    if (!node.isValid() || !node.parent().isValid())
        return nullptr;
    CardFolder* record = view_.treeModel()->Record(node.parent());
    const int index = CardFolders::IndexInFolder(record, "\\" + name);
    // A null record or an index of -1 gives null.
    return record != nullptr && index >= 0 ? record->entries[static_cast<size_t>(index)].get() : nullptr;
}

void CardEditing::NewFolder()
{
    if (operations_.Busy() || !view_.Editable() || !view_.currentNode().isValid())
        return;
    platform::SystemTime now;
    platform::GetLocalTime(now);
    platform::SystemTimeToFileTime(now, newFolderTime_);
    platform::FileTimeToDosDateTime(newFolderTime_, newFolderTimes_[0], newFolderTimes_[1]);
    // The local time's DOS date/time pair is copied into the other two slots, so the three pairs
    // are equal.
    for (int i = 2; i < 6; i += 2) {
        newFolderTimes_[i] = newFolderTimes_[0];
        newFolderTimes_[i + 1] = newFolderTimes_[1];
    }
    auto entry = std::make_unique<FindData>();
    entry->dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
    // The shown placeholder name, which is also used when the editor closes without a name.
    entry->cFileName = "FOLDER";
    entry->ftCreationTime = entry->ftLastAccessTime = entry->ftLastWriteTime = newFolderTime_;
    const int row = view_.listModel()->Append(entry.get(), listtexts::FormatDate(newFolderTime_, QLocale::system()));
    scratch_.push_back(std::move(entry));
    creatingFolder_ = true;
    // Marks the appended row as the one being made, for RenameRow, RemoveNewFolderItem and
    // EditorClosed.
    view_.SetClickedRow(row);
    QAbstractItemView* list = view_.currentListView();
    list->setFocus();
    list->scrollTo(view_.ViewIndex(row));
    list->edit(view_.ViewIndex(row));
}

bool CardEditing::CreateFolder(const std::string& name)
{
    const QPersistentModelIndex node = view_.currentNode();
    if (!node.isValid())
        return false;
    if (!operations_.MakeFolder(view_.NodePath(node) + "\\" + name, newFolderTimes_)) {
        // A failed make takes the row away in the same way as a refused name.
        newFolderTimer_->start();
        return false;
    }
    if (node.isValid())
        AddFolderToModel(node, name, newFolderTime_);
    return true;
}

void CardEditing::AddFolderToModel(const QModelIndex& node, const std::string& name, const platform::FileTime& time)
{
    CardTreeModel* tree = view_.treeModel();
    CardListModel* list = view_.listModel();
    CardFolders& folders = operations_.session().folders;
    CardFolder* record = tree->Record(node);
    // A root node without a record gets one made and attached before the folder is added to it.
    if (record == nullptr && node == view_.rootNode()) {
        record = folders.EnsureRoot();
        tree->SetRecord(node, record);
    }
    const int row = view_.clicked().isValid() ? view_.clicked().row() : -1;
    // The row shows the new name even when no record takes the folder.
    list->SetName(row, name);
    if (record != nullptr) {
        const CardFolders::NewFolder made = folders.AddFolder(*record, name, time);
        if (made.entry != nullptr && row >= 0) {
            // The row's scratch entry is replaced by the folder table's entry, and the item count
            // follows the record.
            list->SetEntry(row, made.entry);
            view_.SetItemCount(record->count());
        }
        if (made.record != nullptr)
            tree->InsertChild(node, name, made.record);
    }
    creatingFolder_ = false;
    // The new folder goes to its place in the list's order.
    view_.SortList();
    view_.UpdateStatus();
}

void CardEditing::RemoveNewFolderItem()
{
    // Stopped in case this was called directly rather than by the timer.
    newFolderTimer_->stop();
    // The row is removed only while a folder is still being made; a folder already made keeps its
    // row.
    if (view_.clicked().isValid() && creatingFolder_) {
        view_.listModel()->Remove(view_.clicked().row());
        view_.SetClickedRow(-1);
    }
    creatingFolder_ = false;
}

void CardEditing::EditorClosed()
{
    // An edit of a new folder that ended without giving a name (an edit
    // that gave one has made or refused the folder by now) creates the
    // folder under the name it was shown with.
    const auto pending = [this] {
        // An active timer means the name was refused or the make failed, so the row is already
        // going away.
        return creatingFolder_ && view_.clicked().isValid() && !newFolderTimer_->isActive();
    };
    if (pending())
        QTimer::singleShot(0, this, [this, pending] {
            if (pending())
                ListEdited(view_.ViewIndex(view_.clicked().row()), view_.clicked().data().toString());
        });
}

}  // namespace talvix::ui
