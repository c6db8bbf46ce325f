#pragma once
#include "platform/FindData.h"
#include "talvix/ui/main/MainServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QModelIndex;

namespace talvix {
class MLang;
}

namespace talvix::ui {

class CardView;
class CardOperations;

// The in-place editing of the card view: a name typed for a list row or a
// tree node renames the entry on the card (checked first, a read-only entry
// asked about), and a new folder is shown as a row named FOLDER whose edit
// makes it on the card. The names reach the card through the models'
// setData, as the views' editors do.
class CardEditing : public QObject {
    Q_OBJECT
public:
    CardEditing(CardView& view, CardOperations& operations, const MLang& lang, MainServices::MessageFn message);
    ~CardEditing() override;

    // True for an entry the editing holds itself, not the folder table (a
    // folder being made).
    bool OwnsEntry(const platform::FindData* entry) const;
    // Lets go of the entries of folders being made (the table was emptied).
    void ForgetOwnEntries() { scratch_.clear(); }

    // Whether `cp932Name` may name an entry of the shown folder (other than
    // the list model's row `excludeRow`); tells the user why not.
    bool CheckCardName(const std::string& cp932Name, int excludeRow = -1);
    // A name typed for a row of the sorted list or a tree node; false when
    // the name was refused or the card did not rename.
    bool ListEdited(const QModelIndex& index, const QString& text);
    bool TreeEdited(const QModelIndex& node, const QString& text);

public slots:
    // Starts the edit of the row a popup was opened on.
    void RenameClicked();
    // Shows a new folder's row in the list and starts its edit.
    void NewFolder();
    // Takes a refused new folder's row away.
    void RemoveNewFolderItem();

private:
    QString Text(const char* key) const;
    void RenameListItem(const QModelIndex& index);
    // The models' rename functions (see CardListModel, CardTreeModel).
    bool RenameRow(int row, std::string& name);
    bool RenameNode(const QModelIndex& node, std::string& name);
    bool AskReadOnlyRename(const platform::FindData* entry);
    platform::FindData* FindEntryInParent(const std::string& name);
    bool CreateFolder(const std::string& name);
    void AddFolderToModel(const QModelIndex& node, const std::string& name, const platform::FileTime& time);
    // An in-place edit ended (perhaps without giving a name).
    void EditorClosed();

    CardView& view_;
    CardOperations& operations_;
    const MLang& lang_;
    MainServices::MessageFn message_;
    QPointer<QTimer> newFolderTimer_;  // takes a refused new folder's row away

    // The row being made is the view's clicked row.
    bool creatingFolder_ = false;
    platform::FileTime newFolderTime_;
    uint16_t newFolderTimes_[6] = {};
    std::vector<std::unique_ptr<platform::FindData>> scratch_;
};

}  // namespace talvix::ui
