#pragma once
#include "platform/FindData.h"

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSplitter>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QAbstractItemDelegate;
class QAbstractItemView;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QStatusBar;
class QTreeView;

namespace talvix {
class CardSession;
class MLang;
}  // namespace talvix

namespace talvix::ui {

class ShellTypes;
class CardTreeModel;
class CardListModel;
class CardSortProxy;
class CardDropTarget;
class ThumbnailDelegate;

// The card view of the main window: the folder tree and the file list (two
// views on one stack) side by side, the status panels (items, bytes, the
// card), the popups of the selected entries and of the tree, and the keys,
// clicks and drags of the views. The views are two models over the card
// session's folder table (the tree of folders, the list of the shown folder
// with its sort proxy). The view changes nothing on the card: what the user
// asks of it is emitted.
class CardView : public QSplitter {
    Q_OBJECT
public:
    // What the window's commands may do now.
    struct Commands {
        bool up = false;             // a folder above the shown one
        bool copy = false;           // the copy menu item: a folder below the root is shown
        bool copySelection = false;  // the copy button: that, or a selection on a read card
        bool copyNew = false;        // Copy New Files: the card is read
    };

    // `stateFolder`: where the list's type placeholders are made.
    CardView(const MLang& lang, const std::string& stateFolder, QWidget* parent = nullptr);
    ~CardView() override;

    // The card whose folder table is shown; set once, before the view is used.
    void SetSession(CardSession& session) { session_ = &session; }
    // Puts the status panels in `bar`; the bytes panel takes the width the
    // others leave.
    void AddStatusPanels(QStatusBar* bar);
    // The list's popup (view styles, sorting, refresh) with the items shown
    // only while the card can be written to.
    void SetListMenu(QMenu* menu, QAction* editSeparator, QAction* makeFolder);

    QTreeView* tree() const { return tree_; }
    QTreeView* detailsView() const { return details_; }
    QListView* iconView() const { return icons_; }
    QAbstractItemView* currentListView() const;
    QLabel* statusPanel(int i) const { return panels_[i]; }
    CardTreeModel* treeModel() const { return treeModel_; }
    CardListModel* listModel() const { return listModel_; }
    // The file list as the views show it (sorted).
    CardSortProxy* sortedList() const { return sorted_; }
    CardDropTarget& dropTarget() const { return *drop_; }

    // Whether local files dragged over the views are offered for writing.
    void AcceptDrops(bool accept);
    void SetWriteEnabled(bool enabled);
    bool writeEnabled() const { return writeEnabled_; }
    // Whether the card may be changed: write mode, and the card not locked
    // as far as its last status said.
    bool Editable() const;
    // Opens or closes the in-place editing of the tree and the list.
    void UpdateEditing();
    // The column headers and widths and the status texts, from the tables.
    void SetupColumns();
    // Shows the list in one of the five view styles: 0 large icons, 1 small
    // icons, 2 a list, 3 details, 4 thumbnails (the pictures' previews in a grid).
    void SetListStyle(int style);
    int listStyle() const { return listStyle_; }
    // The longer side of a preview in the Thumbnails style.
    static constexpr int kThumbnailSide = 160;

    Commands commands() const;
    // Whether the copy to the PC has something to copy: a folder below the
    // root with entries, or a selection.
    bool CopyAllowed() const;
    int sortState() const { return sortState_; }
    int itemCount() const { return itemCount_; }
    void SetItemCount(int count) { itemCount_ = count; }

    QModelIndex rootNode() const;
    QModelIndex currentNode() const;
    std::string NodePath(const QModelIndex& node) const;
    // Empties the tree, the list and the card panel.
    void Clear();
    // The root node named by the card's label, then the folders below
    // `node` from the folder table.
    void BuildRoot();
    void BuildTree(const QModelIndex& node);
    // Shows the folder `node` in the list and names it in the title.
    void FillList(const QModelIndex& node);
    void ClearList();
    // Rows of the sorted list and of the list model, and their entries.
    int SourceRow(const QModelIndex& index) const;
    QModelIndex ViewIndex(int sourceRow) const;
    const platform::FindData* EntryOf(const QModelIndex& index) const;
    // The selected entries in the order shown.
    std::vector<const platform::FindData*> SelectedEntries() const;

    // The row a context menu was opened on or an edit is about (a row of
    // the list model; invalid: none).
    void SetClicked(const QModelIndex& index);
    void SetClickedRow(int sourceRow);
    const QPersistentModelIndex& clicked() const { return clicked_; }
    bool HasClicked() const { return clicked_.isValid(); }

    // The popups of `view` (a list view) and of the tree at `pos` of their viewports.
    void ListContextMenu(QAbstractItemView* view, const QPoint& pos);
    void TreeContextMenu(const QPoint& pos);

public slots:
    void GoUp();
    void SortList();
    void ColumnClicked(int column);
    void SortBy(int column);
    void UpdateStatus();
    void SelectAll();
    void InvertSelection();
    void OpenListItem();
    // Starts the in-place edit of the tree's current folder.
    void EditCurrentNode();

signals:
    // What the window's commands may do has changed (see commands()).
    void commandsChanged();
    // The list shows the folder at card path `path`.
    void folderShown(const QString& path);
    // The list was emptied; edits of its rows are over.
    void listCleared();
    // The user asks to delete the selected entries, the tree's current
    // folder, or to rename the clicked entry.
    void deleteEntriesRequested();
    void deleteFolderRequested();
    void renameEntryRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeWidgets();
    void MakePopups();
    void Follow();
    QString Text(const char* key) const;

    const MLang& lang_;
    CardSession* session_ = nullptr;
    std::unique_ptr<ShellTypes> shell_;
    CardTreeModel* treeModel_ = nullptr;
    CardListModel* listModel_ = nullptr;
    CardSortProxy* sorted_ = nullptr;
    CardDropTarget* drop_ = nullptr;

    QTreeView* tree_ = nullptr;
    QStackedWidget* listStack_ = nullptr;  // the list view in use
    QTreeView* details_ = nullptr;
    QListView* icons_ = nullptr;
    QAbstractItemDelegate* iconDelegate_ = nullptr;  // the icons' own delegate
    ThumbnailDelegate* thumbDelegate_ = nullptr;     // theirs in the Thumbnails style
    QPointer<QStatusBar> bar_;
    bool panelsPlaced_ = false;  // the status bar owns the panels
    QLabel* panels_[2] = {};     // status: items, bytes
    QWidget* cardPanel_ = nullptr;
    QLabel* cardIcon_ = nullptr;
    QLabel* cardText_ = nullptr;
    QMenu* entryMenu_ = nullptr;
    QMenu* treeMenu_ = nullptr;
    QAction* deleteNode_ = nullptr;
    QAction* renameNode_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QAction* listEditSeparator_ = nullptr;
    QAction* makeFolder_ = nullptr;

    bool writeEnabled_ = false;
    int listStyle_ = 0;
    int sortState_ = 0;
    int itemCount_ = 0;
    QString objText_, selText_, byteText_;
    QPersistentModelIndex clicked_;
};

}  // namespace talvix::ui
