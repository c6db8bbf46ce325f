/*
 * Builds the splitter that shows a card: the folder tree on the left and, on the right, a stacked
 * list that is either an icon/list QListView or a details QTreeView. Both list views show one
 * CardSortProxy and share one selection model. The session's folder table fills the tree through
 * BuildRoot and then BuildTree. Each change of the tree's current node refills the list through
 * FillList, and the status-bar panels follow the selection. In-place editing is allowed only while
 * Editable holds, and UpdateEditing pushes that into both models. Deletes, renames and
 * command-state changes go out as signals for the window to act on.
 */
#include "talvix/ui/main/CardView.h"

#include "platform/Cp932.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/common/ColumnFit.h"
#include "talvix/ui/main/CardDropTarget.h"
#include "talvix/ui/main/CardListHeader.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardTreeModel.h"
#include "talvix/ui/main/ListTexts.h"
#include "talvix/ui/main/ShellTypes.h"
#include "talvix/ui/main/ThumbnailDelegate.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace talvix::ui {

using platform::FindData;

namespace {

// Card names are CP932 bytes; Qt text needs UTF-8.
QString Utf8(const std::string& cp932)
{
    return QString::fromStdString(platform::ToUtf8(cp932));
}

QIcon CardIcon()
{
    return AppIcons::Icon(AppIcons::Card);
}

// Every column of the details view as wide as its widest text (a 12-character
// name with its icon, a date in the locale's long form), never narrower than
// it is.
void FitColumns(QTreeView& details)
{
    // ColumnFit::Grow runs over each of the list model's columns in turn.
    for (int column = 0; column < CardListModel::ColumnCount; ++column)
        ColumnFit::Grow(details, *details.header(), column);
}

// The large-icon grid as wide as the widest name (names on the card have no
// blanks to wrap at), and at least its designed 80 pixels.
void FitIconGrid(QListView& icons)
{
    // Only icon mode uses the text-wide grid; the list modes clear the grid size in SetListStyle.
    if (icons.viewMode() != QListView::IconMode)
        return;
    const QFontMetrics metrics(icons.font());
    int widest = 0;
    const QAbstractItemModel* model = icons.model();
    // The widest display text over all rows sets the cell width. With a widest name of 100 pixels
    // the grid is 116×64; with 50 pixels it stays 80×64.
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(model->index(row, 0).data().toString()));
    const QSize grid(std::max(80, widest + 16), 64);
    // The grid is set only when it differs, so an unchanged list triggers no relayout.
    if (icons.gridSize() != grid)
        icons.setGridSize(grid);
}

}  // namespace

CardView::CardView(const MLang& lang, const std::string& stateFolder, QWidget* parent)
    : QSplitter(parent), lang_(lang), shell_(std::make_unique<ShellTypes>(stateFolder))
{
    setObjectName(QStringLiteral("Splitter1"));
    treeModel_ = new CardTreeModel(this);
    listModel_ = new CardListModel(*shell_, this);
    sorted_ = new CardSortProxy(*listModel_, this);
    MakeWidgets();
    drop_ = new CardDropTarget(*this);
    MakePopups();
    Follow();
}

CardView::~CardView()
{
    // The views' events no longer reach the filters, and the item views go
    // before their models, while this view still answers their signals.
    delete drop_;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_),
                                 static_cast<QAbstractItemView*>(tree_)}) {
        v->viewport()->removeEventFilter(this);
        v->removeEventFilter(this);
    }
    if (bar_ != nullptr)
        bar_->removeEventFilter(this);
    // Deleting listStack_ also deletes details_ and icons_, its children, before the proxy and the
    // models they show.
    delete tree_;
    delete listStack_;
    delete sorted_;
    delete listModel_;
    delete treeModel_;
    // Panels never handed to a status bar have no parent and are deleted here; once added, the
    // status bar owns them.
    if (!panelsPlaced_) {
        delete panels_[0];
        delete panels_[1];
        delete cardPanel_;
    }
}

void CardView::MakeWidgets()
{
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("TreeView1"));
    tree_->setHeaderHidden(true);
    tree_->setIndentation(19);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setIconSize(QSize(16, 16));
    tree_->setModel(treeModel_);

    listStack_ = new QStackedWidget(this);
    listStack_->setObjectName(QStringLiteral("ListView1"));
    listStack_->setProperty("talvixClass", "TListView");
    details_ = new QTreeView(listStack_);
    details_->setObjectName(QStringLiteral("ListView1Details"));
    details_->setRootIsDecorated(false);
    details_->setItemsExpandable(false);
    details_->setUniformRowHeights(true);
    details_->setHeader(new CardListHeader(details_));
    details_->setModel(sorted_);
    icons_ = new QListView(listStack_);
    icons_->setObjectName(QStringLiteral("ListView1Icons"));
    icons_->setModel(sorted_);
    // Sharing one selection model means SelectedEntries, UpdateStatus and the menus read the same
    // selection whichever view is on top.
    icons_->setSelectionModel(details_->selectionModel());
    // The default delegate is kept so SetListStyle can restore it after the thumbnail style.
    iconDelegate_ = icons_->itemDelegate();
    thumbDelegate_ = new ThumbnailDelegate(kThumbnailSide, icons_);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    // The stack holds the icon view at index 0 and the details view at index 1.
    listStack_->addWidget(icons_);
    listStack_->addWidget(details_);
    details_->header()->setSectionsClickable(true);
    // The columns take the width of their texts (see FitColumns) rather than
    // the last one stretching over what is left and cutting its dates short;
    // the focus frame spans the whole row.
    details_->header()->setStretchLastSection(false);
    details_->setAllColumnsShowFocus(true);
    addWidget(tree_);
    addWidget(listStack_);
    // Extra width from a resize goes to the list pane, not the tree.
    setStretchFactor(1, 1);
    setSizes({193, 369});

    // The status panels wait without a parent for the window's status bar
    // (a splitter takes every child widget as one of its panes).
    panels_[0] = new QLabel;
    panels_[0]->setFixedWidth(240);
    panels_[1] = new QLabel;
    panels_[1]->setFixedWidth(200);
    cardPanel_ = new QWidget;
    cardPanel_->setFixedWidth(100);
    auto* cardLayout = new QHBoxLayout(cardPanel_);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardIcon_ = new QLabel(cardPanel_);
    cardText_ = new QLabel(cardPanel_);
    cardLayout->addWidget(cardIcon_);
    cardLayout->addWidget(cardText_, 1);
}

void CardView::AddStatusPanels(QStatusBar* bar)
{
    bar_ = bar;
    panelsPlaced_ = true;
    bar->addWidget(panels_[0]);
    bar->addWidget(panels_[1]);
    bar->addWidget(cardPanel_);
    // The filter lets eventFilter resize the bytes panel with the bar.
    bar->installEventFilter(this);
}

void CardView::SetListMenu(QMenu* menu, QAction* editSeparator, QAction* makeFolder)
{
    listMenu_ = menu;
    listEditSeparator_ = editSeparator;
    makeFolder_ = makeFolder;
}

void CardView::MakePopups()
{
    // Creates an action owned by its menu, named so it can be found by object name.
    const auto add = [](QMenu* menu, const char* name, const QString& caption) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        return a;
    };
    entryMenu_ = new QMenu(this);
    entryMenu_->setObjectName(QStringLiteral("pmFile"));
    connect(add(entryMenu_, "pmDel", QStringLiteral("&Delete")), &QAction::triggered, this,
            &CardView::deleteEntriesRequested);
    connect(add(entryMenu_, "pmRename", QStringLiteral("Rena&me")), &QAction::triggered, this,
            &CardView::renameEntryRequested);

    treeMenu_ = new QMenu(this);
    treeMenu_->setObjectName(QStringLiteral("pmTV"));
    deleteNode_ = add(treeMenu_, "pmDelTV", QStringLiteral("&Delete"));
    connect(deleteNode_, &QAction::triggered, this, &CardView::deleteFolderRequested);
    renameNode_ = add(treeMenu_, "pmRenTV", QStringLiteral("Rena&me"));
    connect(renameNode_, &QAction::triggered, this, &CardView::EditCurrentNode);
}

void CardView::Follow()
{
    treeModel_->SetIcons(CardIcon(), AppIcons::Icon(AppIcons::Folder));
    listModel_->SetHighlightBrush(palette().highlight());
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& node) { FillList(node); });
    // When the folder shown in the list goes, its parent is shown instead.
    connect(treeModel_, &CardTreeModel::nodeAboutToBeRemoved, this, [this](const QModelIndex& node) {
        // This fires when the current node or any of its ancestors is removed, and moves the tree
        // to the removed node's parent.
        if (CardTreeModel::Within(tree_->currentIndex(), node))
            tree_->setCurrentIndex(node.parent());
    });
    connect(details_->header(), &QHeaderView::sectionClicked, this, &CardView::ColumnClicked);
    // The columns grow to the widest text once the list has changed.
    auto* fit = new QTimer(details_);
    fit->setSingleShot(true);
    fit->setInterval(0);
    connect(fit, &QTimer::timeout, this, [this] {
        FitColumns(*details_);
        if (listStyle_ == 0)
            FitIconGrid(*icons_);
    });
    const auto startFit = [fit] { fit->start(); };
    connect(sorted_, &QAbstractItemModel::rowsInserted, fit, startFit);
    connect(sorted_, &QAbstractItemModel::modelReset, fit, startFit);
    connect(sorted_, &QAbstractItemModel::layoutChanged, fit, startFit);
    connect(sorted_, &QAbstractItemModel::headerDataChanged, fit, startFit);
    connect(sorted_, &QAbstractItemModel::dataChanged, fit,
            [fit](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // An empty roles list means every role changed, so it also refits.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::DecorationRole))
                    fit->start();
            });
    connect(details_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatus(); });
    // Rows the card engine deleted leave the shown folder's count.
    connect(listModel_, &CardListModel::entriesRemoved, this, [this](int count) {
        // The count is clamped at zero so more removals than counted never make it negative.
        itemCount_ = std::max(0, itemCount_ - count);
        UpdateStatus();
    });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_)}) {
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& pos) { ListContextMenu(v, pos); });
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { OpenListItem(); });
    }
    connect(tree_, &QWidget::customContextMenuRequested, this, &CardView::TreeContextMenu);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(details_), static_cast<QAbstractItemView*>(icons_),
                                 static_cast<QAbstractItemView*>(tree_)}) {
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
        // The drop target filters the same viewports. Because it is installed last, Qt calls it
        // before this view's filter.
        v->viewport()->installEventFilter(drop_);
    }
}

// The views' keys and clicks: Enter opens a folder of the list, Return opens
// or closes a tree node, and the status follows the selection. Drags are the
// drop target's.
bool CardView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == bar_) {
        // The bytes panel takes the width the others leave.
        const int w = bar_->width();
        // The name and card panels take a fixed 340 pixels, and 460 leaves some room. For a bar
        // 800 pixels wide the bytes panel gets 340; below 460 it shrinks to zero.
        panels_[1]->setFixedWidth(w < 460 ? 0 : w - 460);
        // Returns the base result so the resize still reaches the bar.
        return QSplitter::eventFilter(watched, event);
    }
    const bool listViewport = watched == details_->viewport() || watched == icons_->viewport();
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((watched == details_ || watched == icons_) && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            OpenListItem();
            return true;
        }
        // Delete asks to delete the list's selection or the tree's folder
        // (the question and the write-mode checks are the command's).
        if (key == Qt::Key_Delete && static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
            if (watched == details_ || watched == icons_) {
                // The selection is what goes, not an item right-clicked before.
                clicked_ = QPersistentModelIndex();
                if (Editable())
                    emit deleteEntriesRequested();
                // The key is consumed even when editing is off, so the views do nothing else with
                // it.
                return true;
            }
            if (watched == tree_) {
                if (Editable())
                    emit deleteFolderRequested();
                return true;
            }
        }
        // Return on the tree toggles the current node's expansion instead of starting an edit.
        if (watched == tree_ && key == Qt::Key_Return) {
            const QModelIndex n = tree_->currentIndex();
            if (n.isValid())
                tree_->setExpanded(n, !tree_->isExpanded(n));
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        // Keyboard moves change the selection without a mouse release, so the status is refreshed
        // on key release.
        if (watched == details_ || watched == icons_)
            UpdateStatus();
        break;
    case QEvent::MouseButtonRelease:
        if (listViewport)
            UpdateStatus();
        break;
    default:
        break;
    }
    return QSplitter::eventFilter(watched, event);
}

void CardView::SetWriteEnabled(bool enabled)
{
    writeEnabled_ = enabled;
    UpdateEditing();
    // With writing enabled, F2 or a click on a selected item opens the editor; the models'
    // editable flag still decides whether it opens.
    const QAbstractItemView::EditTriggers edit =
        enabled ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                : QAbstractItemView::NoEditTriggers;
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(details_),
                                 static_cast<QAbstractItemView*>(icons_)})
        v->setEditTriggers(edit);
}

void CardView::AcceptDrops(bool accept)
{
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(tree_), static_cast<QAbstractItemView*>(details_),
                                 static_cast<QAbstractItemView*>(icons_)})
        v->viewport()->setAcceptDrops(accept);
    // Turning drops off also discards what the drop target holds from the last drop.
    if (!accept)
        drop_->Forget();
}

bool CardView::Editable() const
{
    // Editing is refused when bit 0x04 of status byte 1 is set. Without a session or its ope, the
    // card counts as unlocked.
    const bool locked = session_ != nullptr && session_->ope != nullptr && (session_->ope->status()[1] & 0x04) != 0;
    return writeEnabled_ && !locked;
}

void CardView::UpdateEditing()
{
    // The models' editable flag is the one gate of every in-place edit: F2,
    // a click on a selected item and the menus' rename all go through it.
    const bool editable = Editable();
    listModel_->SetEditable(editable);
    treeModel_->SetEditable(editable);
}

void CardView::SetupColumns()
{
    // These are the starting widths; FitColumns then only widens them.
    listModel_->SetHeaders({Text("LV_NAME"), Text("LV_SIZE"), Text("LV_TYPE"), Text("LV_DATE")});
    details_->setColumnWidth(0, 100);
    details_->setColumnWidth(2, 100);
    details_->setColumnWidth(3, 120);
    FitColumns(*details_);
    objText_ = Text("STS_OBJ");
    selText_ = Text("STS_SEL");
    byteText_ = Text("STS_BYTE");
    itemCount_ = 0;
}

void CardView::SetListStyle(int style)
{
    listStyle_ = style;
    switch (style) {
    case 4:
        // A grid of equal cells from the left edge, as many columns as the
        // view is wide: each cell the size the delegate draws, whatever its
        // entry shows, so previews that come later move nothing.
        icons_->setItemDelegate(thumbDelegate_);
        // Style 4 is the thumbnail grid. The delegate's cell size fixes the grid, so previews
        // arriving later do not move items.
        icons_->setViewMode(QListView::IconMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(kThumbnailSide, kThumbnailSide));
        icons_->setGridSize(thumbDelegate_->CellSize(icons_->font()));
        icons_->setMovement(QListView::Static);
        listStack_->setCurrentWidget(icons_);
        break;
    case 3:
        listStack_->setCurrentWidget(details_);
        break;
    case 2:
    case 1:
        icons_->setViewMode(QListView::ListMode);
        // Style 2 fills columns top to bottom, and style 1 fills rows left to right.
        icons_->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(16, 16));
        listStack_->setCurrentWidget(icons_);
        break;
    default:
        // Any value other than 1 to 4 falls back to style 0, large icons, and is stored as 0.
        listStyle_ = 0;
        icons_->setViewMode(QListView::IconMode);
        // A flow set by an earlier style stays through the change of mode.
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        icons_->setIconSize(QSize(32, 32));
        icons_->setGridSize(QSize(80, 64));
        FitIconGrid(*icons_);
        icons_->setMovement(QListView::Static);
        listStack_->setCurrentWidget(icons_);
        break;
    }
    // The list styles (and details) clear the grid so each item takes its own size.
    if (style >= 1 && style <= 3)
        icons_->setGridSize(QSize());
    // Every style but 4 gets the default delegate back.
    if (listStyle_ != 4)
        icons_->setItemDelegate(iconDelegate_);
    icons_->setResizeMode(QListView::Adjust);
}

QString CardView::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

// ---------------------------------------------------------------- commands

CardView::Commands CardView::commands() const
{
    // The menu item copies the shown folder below the root; the button also
    // copies a selection at the root. Copy New Files brings what the PC
    // folder lacks of the shown folder, the whole card at the root.
    const QModelIndex node = tree_->currentIndex();
    // The card counts as read only when the folder table holds folders and a tree node is current.
    const bool cardRead = node.isValid() && session_ != nullptr && session_->folders.CardFolderCount != 0;
    Commands c;
    c.up = node.isValid() && node.parent().isValid();
    // Copying the shown folder is offered only below the root.
    c.copy = cardRead && node != rootNode();
    c.copySelection = c.copy || (cardRead && details_->selectionModel()->hasSelection());
    c.copyNew = cardRead;
    return c;
}

bool CardView::CopyAllowed() const
{
    // A folder below the root is copied whole; at the root only what is
    // selected is copied. Nothing selected at the root leaves nothing to copy.
    const QModelIndex node = tree_->currentIndex();
    // An empty shown folder (itemCount_ of zero) leaves nothing to copy.
    if (!node.isValid() || session_ == nullptr || session_->folders.CardFolderCount == 0 || itemCount_ == 0)
        return false;
    return node != rootNode() || details_->selectionModel()->hasSelection();
}

// ---------------------------------------------------------------- the card

QModelIndex CardView::rootNode() const
{
    return treeModel_->Root();
}

QModelIndex CardView::currentNode() const
{
    return tree_->currentIndex();
}

std::string CardView::NodePath(const QModelIndex& node) const
{
    return treeModel_->Path(node);
}

void CardView::Clear()
{
    itemCount_ = 0;
    ClearList();
    treeModel_->Clear();
    cardText_->clear();
    cardIcon_->clear();
    UpdateStatus();
}

void CardView::BuildRoot()
{
    std::string label = session_->volumeLabel;
    // An unlabelled card shows as "CARD".
    if (label.empty())
        label = "CARD";
    // The root's record is the folder table's entry for the empty path.
    treeModel_->ResetRoot(label, session_->folders.FindFolder(""));
    itemCount_ = 0;
    cardIcon_->setPixmap(CardIcon().pixmap(16, 16));
    cardText_->setText(Utf8(label));
}

void CardView::BuildTree(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // The signal is emitted once for each node visited.
    emit commandsChanged();
    if (session_->folders.CardFolderCount == 0)
        return;
    // InsertChild orders the children by name and skips names already present.
    if (CardFolder* record = session_->folders.FindFolder(NodePath(node)))
        for (const CardFolders::Child& child : session_->folders.Children(*record))
            treeModel_->InsertChild(node, child.name, child.record);
    // The recursion goes as deep as the card's folders nest.
    for (int i = 0; i < treeModel_->rowCount(node); ++i)
        BuildTree(treeModel_->index(i, 0, node));
    // Only the root ends up expanded; every deeper node is collapsed.
    tree_->setExpanded(node, node == rootNode());
}

void CardView::FillList(const QModelIndex& node)
{
    // Without a tree, or without a node, the list is left as it is.
    if (!rootNode().isValid() || !node.isValid())
        return;
    ClearList();
    emit commandsChanged();
    if (session_->folders.CardFolderCount == 0)
        return;
    CardFolder* record = treeModel_->Record(node);
    listModel_->Show(record);
    // The count shown comes from the folder record, not from the rows of the list model.
    itemCount_ = record != nullptr ? record->count() : 0;
    UpdateStatus();
    // A single row needs no sorting.
    if (itemCount_ > 1)
        SortList();
    emit folderShown(Utf8(NodePath(node)));
}

void CardView::ClearList()
{
    // The rows clicked_ pointed at are going away with the list.
    clicked_ = QPersistentModelIndex();
    emit listCleared();
    listModel_->Clear();
}

void CardView::GoUp()
{
    const QModelIndex node = tree_->currentIndex();
    if (node.isValid() && node.parent().isValid())
        tree_->setCurrentIndex(node.parent());
}

int CardView::SourceRow(const QModelIndex& index) const
{
    // This maps a proxy row to a list-model row; an invalid index gives -1.
    return index.isValid() ? sorted_->mapToSource(index).row() : -1;
}

QModelIndex CardView::ViewIndex(int sourceRow) const
{
    return sorted_->mapFromSource(listModel_->index(sourceRow, 0));
}

QAbstractItemView* CardView::currentListView() const
{
    return static_cast<QAbstractItemView*>(listStack_->currentWidget());
}

const FindData* CardView::EntryOf(const QModelIndex& index) const
{
    return listModel_->Entry(SourceRow(index));
}

std::vector<const FindData*> CardView::SelectedEntries() const
{
    std::vector<const FindData*> selected;
    // Walks the proxy rows, so the entries come in the order shown.
    for (int r = 0; r < sorted_->rowCount(); ++r)
        if (details_->selectionModel()->isRowSelected(r, QModelIndex()))
            if (const FindData* e = EntryOf(sorted_->index(r, 0)))
                selected.push_back(e);
    return selected;
}

// ---------------------------------------------------------------- the list

void CardView::SortList()
{
    // Stable over the rows as shown; the selection follows its rows.
    sorted_->Sort(sortState_);
}

void CardView::ColumnClicked(int column)
{
    sortState_ = listtexts::SortStateAfterColumnClick(sortState_, column);
    SortList();
}

void CardView::SortBy(int column)
{
    // This keeps the descending bit and replaces the column. For example, a state of 129
    // (descending, column 1) with SortBy(3) becomes 131: still descending, now by column 3.
    sortState_ = (sortState_ & listtexts::kSortDescending) + column;
    SortList();
}

void CardView::UpdateStatus()
{
    const QModelIndexList selected = details_->selectionModel()->selectedRows();
    uint32_t bytes = 0;
    emit commandsChanged();
    if (!selected.isEmpty()) {
        // With a selection, the panel shows the selected count and the selected rows' sizes.
        panels_[0]->setText(QString::number(selected.size()) + selText_);
        for (const QModelIndex& i : selected)
            bytes += static_cast<uint32_t>(listModel_->Size(SourceRow(i)));
    } else {
        // With no selection, it shows the folder's count and the sum of every list row.
        panels_[0]->setText(QString::number(itemCount_) + objText_);
        for (int r = 0; r < listModel_->rowCount(); ++r)
            bytes += static_cast<uint32_t>(listModel_->Size(r));
    }
    panels_[1]->setText(QString::fromStdString(listtexts::FormatBytes(bytes)) + byteText_);
}

void CardView::SelectAll()
{
    // The shown view gets the focus so the new selection is drawn as active.
    listStack_->currentWidget()->setFocus();
    details_->selectAll();
    UpdateStatus();
}

void CardView::InvertSelection()
{
    listStack_->currentWidget()->setFocus();
    QItemSelectionModel* sel = details_->selectionModel();
    for (int r = 0; r < sorted_->rowCount(); ++r)
        sel->select(sorted_->index(r, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    UpdateStatus();
}

void CardView::OpenListItem()
{
    // The focused item (the one double-clicked, or the one the keys moved
    // to), else the first selected one.
    QModelIndex item = details_->selectionModel()->currentIndex();
    if (!item.isValid()) {
        const QModelIndexList selected = details_->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return;
        item = selected.front();
    }
    const int row = SourceRow(item);
    const FindData* entry = listModel_->Entry(row);
    const QModelIndex node = tree_->currentIndex();
    if (entry == nullptr || !entry->IsDirectory() || !node.isValid())
        return;
    // The folder row is matched to the tree child with the same card name, and the tree then moves
    // there, refilling the list.
    const QModelIndex child = treeModel_->Child(node, listModel_->Name(row));
    if (child.isValid())
        tree_->setCurrentIndex(child);
}

void CardView::EditCurrentNode()
{
    if (Editable() && tree_->currentIndex().isValid())
        tree_->edit(tree_->currentIndex());
}

// ---------------------------------------------------------------- popups

void CardView::SetClicked(const QModelIndex& index)
{
    // clicked_ holds a list-model index, not a proxy one, so re-sorting does not move it to
    // another entry.
    clicked_ = index.isValid() ? listModel_->index(SourceRow(index), 0) : QModelIndex();
}

void CardView::SetClickedRow(int sourceRow)
{
    clicked_ = sourceRow >= 0 ? listModel_->index(sourceRow, 0) : QModelIndex();
}

void CardView::ListContextMenu(QAbstractItemView* view, const QPoint& pos)
{
    const QModelIndex index = view->indexAt(pos);
    SetClicked(index);
    const QPoint global = view->viewport()->mapToGlobal(pos);
    const bool editable = Editable();
    // The entry menu (delete, rename) opens only when the right-clicked row is part of the
    // selection and editing is allowed; otherwise the list menu opens.
    if (HasClicked() && editable && details_->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        entryMenu_->popup(global);
        return;
    }
    if (listMenu_ == nullptr)
        return;
    // Without editing the edit items are hidden. Making a folder also needs a current tree node.
    listEditSeparator_->setVisible(editable);
    makeFolder_->setVisible(editable);
    makeFolder_->setEnabled(tree_->currentIndex().isValid());
    listMenu_->popup(global);
}

void CardView::TreeContextMenu(const QPoint& pos)
{
    const QModelIndex node = tree_->indexAt(pos);
    if (!node.isValid())
        return;
    // The right-click selects the node even when no menu follows, so the list shows that folder.
    tree_->setCurrentIndex(node);
    if (!Editable())
        return;
    // The card root can be neither deleted nor renamed.
    deleteNode_->setEnabled(node != rootNode());
    renameNode_->setEnabled(node != rootNode());
    treeMenu_->popup(tree_->viewport()->mapToGlobal(pos));
}

}  // namespace talvix::ui
