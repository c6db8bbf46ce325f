/*
 * Drives the card browser's main window: a folder tree, one list shown either as details or as
 * icons over a shared sort proxy, a status bar, and the menus and drops that start card work.
 * BuildViews must run first: it stores the Parts, makes the widgets and popups, and connects their
 * signals. Card operations go through Run, which checks the device, waits for the session's
 * earlier background job, builds a work list, shows a progress dialog, runs the job and closes the
 * dialog, then updates whether editing is allowed. The tree and list models show the session's
 * folder records, and in-place edits come back through the models' rename callbacks into RenameRow
 * and RenameNode. A new folder lives as a scratch entry in the list until the card accepts it.
 */
#include "talvix/ui/main/CardBrowser.h"

#include "platform/Cp932.h"
#include "platform/qt/UiInvoker.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardLister.h"
#include "talvix/cardops/CardNameCheck.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/cardops/CardSync.h"
#include "talvix/cardops/CardWriter.h"
#include "talvix/filexfer/FileOpe.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/common/AppIcons.h"
#include "talvix/ui/common/ColumnFit.h"
#include "talvix/ui/dialogs/TfrmBrowse.h"
#include "talvix/ui/dialogs/TfrmCopy.h"
#include "talvix/ui/dialogs/TfrmWait.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardTreeModel.h"
#include "talvix/ui/main/CardViewAdapter.h"
#include "talvix/ui/main/ListTexts.h"
#include "talvix/ui/main/ShellTypes.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace talvix::ui {

using platform::FindData;

namespace {

// Card names are held as CP932 bytes; they are converted to UTF-8 before they become QStrings for
// display.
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
    for (int column = 0; column < CardListModel::ColumnCount; ++column)
        ColumnFit::Grow(details, *details.header(), column);
}

// The large-icon grid as wide as the widest name (names on the card have no
// blanks to wrap at), and at least its designed 80 pixels.
void FitIconGrid(QListView& icons)
{
    // Only the large-icon mode uses a fixed grid; SetListStyle clears it for the list modes.
    if (icons.viewMode() != QListView::IconMode)
        return;
    const QFontMetrics metrics(icons.font());
    int widest = 0;
    const QAbstractItemModel* model = icons.model();
    // A null model counts as no rows: widest stays 0 and the grid falls back to 80 pixels wide.
    for (int row = 0; model != nullptr && row < model->rowCount(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(model->index(row, 0).data().toString()));
    // A widest name of 100 pixels gives a 116 x 64 grid; one of 50 pixels gives 66, which is
    // raised to 80 x 64.
    const QSize grid(std::max(80, widest + 16), 64);
    if (icons.gridSize() != grid)
        icons.setGridSize(grid);
}

// The PC folder that holds all of `paths` (native, "/" separated): their
// deepest common parent; "." for names without a folder.
std::string CommonFolder(const std::vector<std::string>& paths)
{
    // Worked example: /a/b/x.jpg and /a/c/y.jpg have the parents /a/b and /a/c. /a/b does not hold
    // /a/c, so common climbs to /a, which does, and the result is /a. An empty vector returns an
    // empty string.
    std::string common;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string path = paths[i];
        // Trailing slashes are dropped, so a folder given as /a/b/ counts as the entry b in /a; a
        // lone '/' is kept.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        // A path with no slash has the parent '.'; one directly under the root has the parent '/'.
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (i == 0) {
            common = parent;
            continue;
        }
        // True when inner equals folder or continues it after a '/', so /a holds /a/c but not /ab;
        // the root '/' holds every absolute path.
        const auto holds = [](const std::string& folder, const std::string& inner) {
            return inner == folder ||
                   (inner.compare(0, folder.size(), folder) == 0 &&
                    (folder == "/" || (inner.size() > folder.size() && inner[folder.size()] == '/')));
        };
        while (!holds(common, parent)) {
            const size_t up = common.rfind('/');
            // A common folder with no slash left, such as '.' or a relative name, cannot climb
            // further, so the paths share no folder and the result is '.'.
            if (up == std::string::npos)
                return ".";
            common = up == 0 ? "/" : common.substr(0, up);
        }
    }
    return common;
}

}  // namespace

CardBrowser::CardBrowser(Services services, const MLang& lang, const std::string& stateFolder,
                         const platform::UiInvoker& invoker, QObject* parent)
    : QObject(parent), services_(std::move(services)), lang_(lang), session_(std::make_unique<CardSession>(nullptr)),
      editor_(std::make_unique<CardEditor>(*session_)), shell_(std::make_unique<ShellTypes>(stateFolder))
{
    treeModel_ = new CardTreeModel(this);
    // The models call back here for in-place renames. The name is passed by reference so the
    // browser can hand the upper-cased name back to the model.
    treeModel_->rename = [this](const QModelIndex& node, std::string& name) { return RenameNode(node, name); };
    listModel_ = new CardListModel(*shell_, this);
    listModel_->rename = [this](int row, std::string& name) { return RenameRow(row, name); };
    // One sort proxy serves both the details view and the icon view.
    sorted_ = new CardSortProxy(*listModel_, this);
    // The engine's table changes reach the models on this thread; a folder
    // being made is the browser's own entry, not the table's.
    viewAdapter_ = std::make_unique<CardViewAdapter>(*treeModel_, *listModel_, invoker, [this](const FindData* e) {
        // Tells the adapter whether an entry is one of the scratch entries NewFolder made, by
        // comparing pointers.
        return std::any_of(scratch_.begin(), scratch_.end(), [e](const auto& own) { return own.get() == e; });
    });
    // From here on the session reports its table changes to the adapter; the destructor clears the
    // pointer again.
    session_->viewSink = viewAdapter_.get();
}

CardBrowser::~CardBrowser()
{
    // A delete may still run on the session and the editor.
    session_->thread.WaitDone();
    // Cleared only after the last job has ended, so no job is left to report into the adapter
    // while the members are destroyed.
    session_->viewSink = nullptr;
}

void CardBrowser::BuildViews(const Parts& parts)
{
    // The Parts are copied into view_ before MakeWidgets builds on view_.window. Follow connects
    // signals of the widgets and actions the two Make calls create, so it runs last.
    static_cast<Parts&>(view_) = parts;
    MakeWidgets();
    MakePopups();
    Follow();
}

void CardBrowser::MakePopups()
{
    // Each action is parented to its menu, so the menu deletes it.
    const auto add = [](QMenu* menu, const char* name, const QString& caption) {
        auto* a = new QAction(caption, menu);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        return a;
    };
    view_.entryMenu = new QMenu(view_.window);
    view_.entryMenu->setObjectName(QStringLiteral("pmFile"));
    connect(add(view_.entryMenu, "pmDel", QStringLiteral("&Delete")), &QAction::triggered, this,
            &CardBrowser::DeleteFromList);
    connect(add(view_.entryMenu, "pmRename", QStringLiteral("Rena&me")), &QAction::triggered, this,
            &CardBrowser::RenameClicked);

    view_.treeMenu = new QMenu(view_.window);
    view_.treeMenu->setObjectName(QStringLiteral("pmTV"));
    view_.deleteNode = add(view_.treeMenu, "pmDelTV", QStringLiteral("&Delete"));
    connect(view_.deleteNode, &QAction::triggered, this, &CardBrowser::DeleteFromTree);
    view_.renameNode = add(view_.treeMenu, "pmRenTV", QStringLiteral("Rena&me"));
    // edit() opens the tree's editor even though the view has no edit triggers; committing the
    // text reaches RenameNode through the tree model's rename callback.
    connect(view_.renameNode, &QAction::triggered, this, [this] {
        if (Editable() && view_.tree->currentIndex().isValid())
            view_.tree->edit(view_.tree->currentIndex());
    });
}

void CardBrowser::MakeWidgets()
{
    QMainWindow* window = view_.window;
    auto* split = new QSplitter(window);
    split->setObjectName(QStringLiteral("Splitter1"));
    QTreeView* tree = view_.tree = new QTreeView(split);
    tree->setObjectName(QStringLiteral("TreeView1"));
    tree->setHeaderHidden(true);
    tree->setIndentation(19);
    // No edit triggers to begin with; SetWriteEnabled sets them when writes are allowed.
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setIconSize(QSize(16, 16));
    tree->setModel(treeModel_);

    QStackedWidget* stack = view_.listStack = new QStackedWidget(split);
    stack->setObjectName(QStringLiteral("ListView1"));
    // The stack carries the list's name ListView1 and the class property TListView, while the two
    // views inside get their own names.
    stack->setProperty("talvixClass", "TListView");
    QTreeView* details = view_.details = new QTreeView(stack);
    details->setObjectName(QStringLiteral("ListView1Details"));
    details->setRootIsDecorated(false);
    details->setItemsExpandable(false);
    details->setUniformRowHeights(true);
    details->setModel(sorted_);
    QListView* icons = view_.icons = new QListView(stack);
    icons->setObjectName(QStringLiteral("ListView1Icons"));
    icons->setModel(sorted_);
    // The icon view shares the details view's selection model, so a selection made in either view
    // is the one that UpdateStatus and the commands read from view_.details.
    icons->setSelectionModel(details->selectionModel());
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(details), static_cast<QAbstractItemView*>(icons)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    // The icon view is added first and the details view second; SetListStyle switches between them
    // by widget, not by index.
    stack->addWidget(icons);
    stack->addWidget(details);
    details->header()->setSectionsClickable(true);
    // The columns take the width of their texts (see FitColumns) rather than
    // the last one stretching over what is left and cutting its dates short;
    // the focus frame spans the whole row.
    details->header()->setStretchLastSection(false);
    details->setAllColumnsShowFocus(true);
    split->addWidget(tree);
    split->addWidget(stack);
    split->setStretchFactor(1, 1);
    // The tree starts 193 pixels wide and the list 369; only the list takes any extra width.
    split->setSizes({193, 369});
    window->setCentralWidget(split);

    QStatusBar* bar = window->statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // Three panels: the count at 240 pixels, the byte total whose width eventFilter sets on each
    // resize, and a 100-pixel card panel with the card's icon and label.
    view_.panels[0] = new QLabel(bar);
    view_.panels[0]->setFixedWidth(240);
    view_.panels[1] = new QLabel(bar);
    view_.panels[1]->setFixedWidth(200);
    auto* cardPanel = new QWidget(bar);
    cardPanel->setFixedWidth(100);
    auto* cardLayout = new QHBoxLayout(cardPanel);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    view_.cardIcon = new QLabel(cardPanel);
    view_.cardText = new QLabel(cardPanel);
    cardLayout->addWidget(view_.cardIcon);
    cardLayout->addWidget(view_.cardText, 1);
    bar->addWidget(view_.panels[0]);
    bar->addWidget(view_.panels[1]);
    bar->addWidget(cardPanel);
    bar->installEventFilter(this);

    // A 100 ms single-shot timer that removes the pending new-folder row once its name was refused
    // or the card refused the folder; see RenameRow, CreateFolder and RemoveNewFolderItem.
    view_.newFolderTimer = new QTimer(window);
    view_.newFolderTimer->setObjectName(QStringLiteral("Timer2"));
    view_.newFolderTimer->setSingleShot(true);
    view_.newFolderTimer->setInterval(100);
}

void CardBrowser::Follow()
{
    treeModel_->SetIcons(CardIcon(), AppIcons::Icon(AppIcons::Folder));
    listModel_->SetHighlightBrush(view_.window->palette().highlight());
    // Moving the tree's current node refills the list with that folder.
    connect(view_.tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& node) { FillList(node); });
    // When the folder shown in the list goes, its parent is shown instead.
    connect(treeModel_, &CardTreeModel::nodeAboutToBeRemoved, this, [this](const QModelIndex& node) {
        if (CardTreeModel::Within(view_.tree->currentIndex(), node))
            view_.tree->setCurrentIndex(node.parent());
    });
    connect(view_.details->header(), &QHeaderView::sectionClicked, this, &CardBrowser::ColumnClicked);
    // The columns grow to the widest text once the list has changed.
    auto* fit = new QTimer(view_.details);
    fit->setSingleShot(true);
    fit->setInterval(0);
    connect(fit, &QTimer::timeout, this, [this] {
        FitColumns(*view_.details);
        FitIconGrid(*view_.icons);
    });
    const auto startFit = [fit] { fit->start(); };
    connect(sorted_, &QAbstractItemModel::rowsInserted, fit, startFit);
    connect(sorted_, &QAbstractItemModel::modelReset, fit, startFit);
    connect(sorted_, &QAbstractItemModel::layoutChanged, fit, startFit);
    connect(sorted_, &QAbstractItemModel::headerDataChanged, fit, startFit);
    connect(sorted_, &QAbstractItemModel::dataChanged, fit,
            [fit](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                // Changes that name only other roles start no fit, since they leave the measured
                // texts and icons as they were.
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::DecorationRole))
                    fit->start();
            });
    // This selection model is shared with the icon view, so selection changes in either view
    // update the status.
    connect(view_.details->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatus(); });
    // Rows the card engine deleted leave the shown folder's count.
    connect(listModel_, &CardListModel::entriesRemoved, this, [this](int count) {
        // Clamped at 0: with 3 items counted and 5 removed, the count becomes 0.
        itemCount_ = std::max(0, itemCount_ - count);
        UpdateStatus();
    });
    connect(view_.newFolderTimer, &QTimer::timeout, this, &CardBrowser::RemoveNewFolderItem);
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(view_.details), static_cast<QAbstractItemView*>(view_.icons)}) {
        connect(v, &QWidget::customContextMenuRequested, this,
                [this, v](const QPoint& pos) { ListContextMenu(v, pos); });
        connect(v, &QAbstractItemView::doubleClicked, this, [this] { OpenListItem(); });
        // Each view's delegate reports the end of an edit; EditorClosed uses this for a new folder
        // whose edit ended without a name being committed.
        connect(v->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &CardBrowser::EditorClosed);
    }
    connect(view_.tree, &QWidget::customContextMenuRequested, this, &CardBrowser::TreeContextMenu);
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(view_.details), static_cast<QAbstractItemView*>(view_.icons),
          static_cast<QAbstractItemView*>(view_.tree)}) {
        // Both the viewport and the view are filtered: mouse and drag events arrive at the
        // viewport, key events at the view itself.
        v->viewport()->installEventFilter(this);
        v->installEventFilter(this);
    }
}

// The views' keys, clicks and drags: Enter opens a folder of the list,
// Return opens or closes a tree node, the status follows the selection,
// and local files dragged over the tree or the list are offered for writing.
bool CardBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == view_.window->statusBar()) {
        // The bytes panel takes the width the others leave.
        const int w = view_.window->statusBar()->width();
        // A 700-pixel bar gives the byte panel 240 pixels; below 460 it gets 0.
        view_.panels[1]->setFixedWidth(w < 460 ? 0 : w - 460);
        // Returns false, so the bar still handles its own resize.
        return QObject::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool listViewport = watched == view_.details->viewport() || watched == view_.icons->viewport();
    const bool treeViewport = watched == view_.tree->viewport();
    switch (event->type()) {
    case QEvent::KeyPress:
        if ((watched == view_.details || watched == view_.icons) &&
            (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter)) {
            // Consumed, so the view does not also act on the key.
            OpenListItem();
            return true;
        }
        // In the tree only Return toggles the node; keypad Enter gets the tree's normal handling.
        if (watched == view_.tree && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return) {
            const QModelIndex n = view_.tree->currentIndex();
            if (n.isValid())
                view_.tree->setExpanded(n, !view_.tree->isExpanded(n));
            return true;
        }
        break;
    case QEvent::KeyRelease:
        if (watched == view_.details || watched == view_.icons)
            UpdateStatus();
        break;
    case QEvent::MouseButtonRelease:
        if (listViewport)
            UpdateStatus();
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (listViewport || treeViewport) {
            auto* drag = static_cast<QDropEvent*>(event);
            // Accepted only when the drag carries URLs and DropHitTest finds a target. That test
            // also makes the tree node under the pointer current, or highlights a folder row of
            // the list.
            if (drag->mimeData()->hasUrls() && DropHitTest(widget, drag->position().toPoint()) == 1)
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Consumed either way, so the views' own drag handling never runs.
            return true;
        }
        break;
    case QEvent::DragLeave:
        if (listViewport)
            ClearDropHilite();
        break;
    case QEvent::Drop:
        if (listViewport || treeViewport) {
            auto* drop = static_cast<QDropEvent*>(event);
            // DropAt refuses drops without local files; a refused drop is ignored, so the source
            // sees no transfer.
            if (DropAt(widget, drop->position().toPoint(), drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CardBrowser::SetWriteEnabled(bool enabled)
{
    // Reapplies the models' editable flag too. The views allow only the edit key and a click on a
    // selected item, and the models then decide whether the edit opens.
    writeEnabled_ = enabled;
    UpdateEditing();
    const QAbstractItemView::EditTriggers edit =
        enabled ? QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked
                : QAbstractItemView::NoEditTriggers;
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(view_.tree), static_cast<QAbstractItemView*>(view_.details),
          static_cast<QAbstractItemView*>(view_.icons)})
        v->setEditTriggers(edit);
}

void CardBrowser::AcceptDrops(bool accept)
{
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(view_.tree), static_cast<QAbstractItemView*>(view_.details),
          static_cast<QAbstractItemView*>(view_.icons)})
        v->viewport()->setAcceptDrops(accept);
    // Turning drops off also discards names still queued for WriteDroppedFiles, which then returns
    // at once.
    if (!accept)
        dropNames_.clear();
}

void CardBrowser::SetupColumns()
{
    listModel_->SetHeaders({Text("LV_NAME"), Text("LV_SIZE"), Text("LV_TYPE"), Text("LV_DATE")});
    // Starting widths that FitColumns widens to the texts; column 1 keeps the view's default.
    view_.details->setColumnWidth(0, 100);
    view_.details->setColumnWidth(2, 100);
    view_.details->setColumnWidth(3, 120);
    FitColumns(*view_.details);
    // The status texts are kept and appended to the numbers by UpdateStatus.
    objText_ = Text("STS_OBJ");
    selText_ = Text("STS_SEL");
    byteText_ = Text("STS_BYTE");
    itemCount_ = 0;
}

void CardBrowser::SetListStyle(int style)
{
    QListView* icons = view_.icons;
    // Style 3 shows the details view, 2 and 1 are small-icon lists flowing top to bottom or left
    // to right, and any other value shows large icons.
    switch (style) {
    case 3:
        view_.listStack->setCurrentWidget(view_.details);
        break;
    case 2:
    case 1:
        icons->setViewMode(QListView::ListMode);
        icons->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
        icons->setWrapping(true);
        icons->setIconSize(QSize(16, 16));
        view_.listStack->setCurrentWidget(icons);
        break;
    default:
        icons->setViewMode(QListView::IconMode);
        icons->setIconSize(QSize(32, 32));
        icons->setGridSize(QSize(80, 64));
        FitIconGrid(*icons);
        icons->setMovement(QListView::Static);
        view_.listStack->setCurrentWidget(icons);
        break;
    }
    // An empty QSize clears the fixed grid that icon mode set, so the list modes lay items out by
    // their own size.
    if (style >= 1 && style <= 3)
        icons->setGridSize(QSize());
    icons->setResizeMode(QListView::Adjust);
}

QString CardBrowser::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

// ---------------------------------------------------------------- operations

bool CardBrowser::Run(const Operation& op)
{
    const bool ok = RunSteps(op);
    // Every operation reads the card's status anew: a card locked meanwhile
    // closes the editing paths, one unlocked opens them again.
    UpdateEditing();
    return ok;
}

bool CardBrowser::RunSteps(const Operation& op)
{
    // The steps run in this order: device check, ready (questions to the user), the wait for the
    // session's earlier job, build, show, run and close. A failed device check or ready returns
    // false with no message from here.
    if (op.checkDevice && !services_.ensureDevice())
        return false;
    if (op.ready && !op.ready())
        return false;
    // The wait comes after ready and before build, so the work list is built, and the job run,
    // only once no earlier job still works on the same session.
    session_->thread.WaitDone();
    if (!op.build || op.build()) {
        if (op.show)
            op.show();
        // run is the one step called without a check, so every Operation must set it.
        op.run();
        if (op.close)
            op.close();
        // With waits false, as Delete sets it, success is reported without reading the status.
        // Otherwise any status but ST_OK falls through to the error message.
        if (!op.waits || session_->CardStatus == ST_OK)
            return true;
    } else if (session_->CardStatus != ST_TOOMANY && session_->CardStatus != ST_FOLDERLIMIT) {
        return false;  // the user's Cancel is no failure; a list refused is
    }
    // Reached by a failed run, or by a build refused with ST_TOOMANY or ST_FOLDERLIMIT; the status
    // picks the message.
    services_.showError(session_->CardStatus);
    return false;
}

void CardBrowser::UseWaitDialog(Operation& op)
{
    // The wait shows no progress bar and does show a Stop button; the abort flag is cleared before
    // it appears.
    op.show = [this] {
        session_->flags.waitAbort = false;
        dialogs_.wait->ShowWait(dialogs_.owner, QString(), false, true);
    };
    op.close = [this] { dialogs_.wait->CloseIfVisible(); };
}

void CardBrowser::ShowCopyDialog(int direction, const QString& from, const QString& to)
{
    dialogs_.copy->ShowFolders(from, to);
    services_.centre(dialogs_.copy);
    // Direction 0 copies from the card and 1 writes to it. It is set before show, which picks the
    // clip for it.
    dialogs_.copy->direction = direction;
    dialogs_.copy->show();
    session_->flags.copyCancel = false;
    // From here the session sends its progress to the dialog's sink; CloseCopyDialog removes the
    // sink again.
    session_->progressSink = dialogs_.progress;
}

void CardBrowser::CloseCopyDialog()
{
    dialogs_.copy->close();
    session_->progressSink = nullptr;
}

bool CardBrowser::Refresh(const std::function<void()>& clear)
{
    CardLister lister(*session_);
    lister.limits = listingLimits;
    Operation op;
    op.checkDevice = true;
    // clear runs as the build step, after the wait for an earlier job, so the views are emptied
    // only when no job still works on them.
    op.build = [&clear] {
        clear();
        return true;
    };
    op.show = [this] {
        session_->flags.listingAbort = false;
        services_.centre(dialogs_.browse);
        dialogs_.browse->show();
    };
    bool listed = false;
    // listed is set only once StartListing has returned, which tells a listing that ran apart from
    // one stopped before it started.
    op.run = [&lister, &listed] {
        lister.StartListing();
        listed = true;
    };
    op.close = [this] { dialogs_.browse->close(); };
    if (Run(op))
        return true;
    // A folder over the listing's limits still leaves a usable listing of
    // everything that was read: it is shown, after the message that names
    // the incomplete folder.
    return listed && session_->CardStatus == ST_FOLDERLIMIT;
}

bool CardBrowser::Rename(const std::string& parent, const std::string& oldName, const std::string& newName)
{
    Operation op;
    UseWaitDialog(op);
    op.run = [&] { editor_->StartRename(parent + oldName, parent + newName); };
    if (!Run(op))
        return false;
    // The folder records follow the rename only when the card accepted it.
    session_->folders.ApplyRename(parent, oldName, newName);
    return true;
}

bool CardBrowser::MakeFolder(const std::string& relative, const uint16_t times[6])
{
    Operation op;
    UseWaitDialog(op);
    // times holds six DOS date and time words, which NewFolder sets from one moment.
    op.run = [&] { editor_->StartMakeDir(relative, times); };
    return Run(op);
}

bool CardBrowser::Delete(const std::function<bool()>& build, const std::function<void()>& started)
{
    Operation op;
    // The list is cleared and built after the wait, so the entries it names come from the table as
    // the earlier job left it.
    op.build = [&] {
        editor_->ClearDelList();
        if (!build())
            return false;
        // started runs once the list is built and before the job starts; DeleteFromTree moves the
        // tree off the folder here.
        if (started)
            started();
        return true;
    };
    op.run = [this] { editor_->StartDelete(); };
    // The delete runs on in the background: Run returns without reading its status.
    op.waits = false;
    return Run(op);
}

// ---------------------------------------------------------------- the card view

QModelIndex CardBrowser::rootNode() const
{
    return treeModel_->Root();
}

std::string CardBrowser::NodePath(const QModelIndex& node) const
{
    return treeModel_->Path(node);
}

void CardBrowser::RefreshCard()
{
    // The views, the folder records and the scratch entries are cleared in the build step, before
    // the reading dialog shows.
    const bool read = Refresh([this] {
        itemCount_ = 0;
        ClearList();
        session().folders.Clear();
        treeModel_->Clear();
        scratch_.clear();
        view_.cardText->clear();
        view_.cardIcon->clear();
        UpdateStatus();
    });
    // A listing cut short at a folder limit still builds the tree from what was read.
    if (read) {
        BuildRoot();
        BuildTree(rootNode());
        view_.tree->setCurrentIndex(rootNode());
    }
}

void CardBrowser::BuildRoot()
{
    std::string label = session().volumeLabel;
    // A card with an empty volume label shows as CARD.
    if (label.empty())
        label = "CARD";
    treeModel_->ResetRoot(label, session().folders.FindFolder(""));
    itemCount_ = 0;
    view_.cardIcon->setPixmap(CardIcon().pixmap(16, 16));
    view_.cardText->setText(Utf8(label));
}

// Recursive: inserts the record's subfolders under node, then visits each child the node has. Only
// the root is left expanded.
void CardBrowser::BuildTree(const QModelIndex& node)
{
    if (!node.isValid())
        return;
    // With no folders read, both copy commands are disabled and no nodes are added.
    if (session().folders.CardFolderCount == 0) {
        EnableCopies(false, false);
        return;
    }
    EnableCopies(true, true);
    if (CardFolder* record = session().folders.FindFolder(NodePath(node)))
        for (const CardFolders::Child& child : session().folders.Children(*record))
            treeModel_->InsertChild(node, child.name, child.record);
    for (int i = 0; i < treeModel_->rowCount(node); ++i)
        BuildTree(treeModel_->index(i, 0, node));
    view_.tree->setExpanded(node, node == rootNode());
}

void CardBrowser::GoUp()
{
    const QModelIndex node = view_.tree->currentIndex();
    // The root has no valid parent, so nothing happens there.
    if (node.isValid() && node.parent().isValid())
        view_.tree->setCurrentIndex(node.parent());
}

int CardBrowser::SourceRow(const QModelIndex& index) const
{
    // Maps a row of either view through the proxy to the list model's row; an invalid index gives
    // -1.
    return index.isValid() ? sorted_->mapToSource(index).row() : -1;
}

QModelIndex CardBrowser::ViewIndex(int sourceRow) const
{
    return sorted_->mapFromSource(listModel_->index(sourceRow, 0));
}

QAbstractItemView* CardBrowser::CurrentListView() const
{
    return static_cast<QAbstractItemView*>(view_.listStack->currentWidget());
}

void CardBrowser::ClearList()
{
    // The clicked row, the pending new folder and its removal timer are dropped before the rows
    // go, so no later step refers to a row of the old folder.
    clicked_ = QPersistentModelIndex();
    creatingFolder_ = false;
    view_.newFolderTimer->stop();
    listModel_->Clear();
}

const FindData* CardBrowser::EntryOf(const QModelIndex& index) const
{
    return listModel_->Entry(SourceRow(index));
}

void CardBrowser::FillList(const QModelIndex& node)
{
    if (!rootNode().isValid() || !node.isValid())
        return;
    ClearList();
    if (session().folders.CardFolderCount == 0) {
        EnableCopies(false, false);
        return;
    }
    // Up is disabled at the root.
    view_.up->setEnabled(node != rootNode());
    CardFolder* record = treeModel_->Record(node);
    listModel_->Show(record);
    // A node without a record counts 0 items.
    itemCount_ = record != nullptr ? record->count() : 0;
    UpdateStatus();
    // Zero or one entry needs no sort.
    if (itemCount_ > 1)
        SortList();
    view_.window->setWindowTitle(Text("TI_MAIN") + "  [ " + Utf8(NodePath(node)) + " ]");
}

void CardBrowser::SortList()
{
    // Stable over the rows as shown; the selection follows its rows.
    sorted_->Sort(sortState_);
}

void CardBrowser::ColumnClicked(int column)
{
    sortState_ = listtexts::SortStateAfterColumnClick(sortState_, column);
    SortList();
}

void CardBrowser::SortBy(int column)
{
    // Keeps only the descending bit and replaces the column: with kSortDescending + 1, SortBy(3)
    // gives kSortDescending + 3.
    sortState_ = (sortState_ & listtexts::kSortDescending) + column;
    SortList();
}

// Counts the selected rows, or with none selected uses itemCount_, and sums the sizes of those
// rows. Two selected files of 1000 and 2500 bytes give 2 with the selection text and 3500 bytes
// formatted.
void CardBrowser::UpdateStatus()
{
    const QModelIndexList selected = view_.details->selectionModel()->selectedRows();
    uint32_t bytes = 0;
    // The copy commands depend on the selection, so they are updated together with the status.
    UpdateCopyEnabled();
    if (!selected.isEmpty()) {
        view_.panels[0]->setText(QString::number(selected.size()) + selText_);
        for (const QModelIndex& i : selected)
            bytes += static_cast<uint32_t>(listModel_->Size(SourceRow(i)));
    } else {
        view_.panels[0]->setText(QString::number(itemCount_) + objText_);
        for (int r = 0; r < listModel_->rowCount(); ++r)
            bytes += static_cast<uint32_t>(listModel_->Size(r));
    }
    view_.panels[1]->setText(QString::fromStdString(listtexts::FormatBytes(bytes)) + byteText_);
}

void CardBrowser::SelectAll()
{
    view_.listStack->currentWidget()->setFocus();
    // Selecting in the details view also selects in the icon view, as they share one selection
    // model.
    view_.details->selectAll();
    UpdateStatus();
}

void CardBrowser::InvertSelection()
{
    view_.listStack->currentWidget()->setFocus();
    QItemSelectionModel* sel = view_.details->selectionModel();
    // Toggles each row of the proxy, so selected rows become unselected and the others selected.
    for (int r = 0; r < sorted_->rowCount(); ++r)
        sel->select(sorted_->index(r, 0), QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    UpdateStatus();
}

void CardBrowser::OpenListItem()
{
    // Only the first selected row is opened, and only if it is a folder; the tree node of that
    // name below the current node becomes current, which refills the list.
    const QModelIndexList selected = view_.details->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = SourceRow(selected.front());
    const FindData* entry = listModel_->Entry(row);
    const QModelIndex node = view_.tree->currentIndex();
    if (entry == nullptr || !entry->IsDirectory() || !node.isValid())
        return;
    const QModelIndex child = treeModel_->Child(node, listModel_->Name(row));
    if (child.isValid())
        view_.tree->setCurrentIndex(child);
}

std::string CardBrowser::WithoutTrailingSlash(std::string folder)
{
    // A lone '/' stays as it is; '/home/me//' becomes '/home/me'.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void CardBrowser::OpenCopyFolder(const QString& folder)
{
    // A desktop without a file manager cannot show the folder: the user is
    // told where the copy went.
    if (!services_.openFolder(folder))
        services_.messageBox(QMessageBox::Warning, Text("MSG_NOOPEN") + "\n" + folder, QMessageBox::Ok);
}

void CardBrowser::CopyToPc()
{
    CardCopier copier(session());
    copier.Verify = verify_;
    // Held across the wait for an earlier delete, which may take it away.
    QPersistentModelIndex node;
    QString chosen;
    CardBrowser::Operation op;
    op.checkDevice = !debugMode_;
    // ready runs before the wait for an earlier job: it records the shown node and asks for the
    // destination folder.
    op.ready = [&] {
        node = view_.tree->currentIndex();
        if (!CopyAllowed())
            return false;
        chosen = services_.pickFolder(QString::fromStdString(saveFolder_), Text("LB_SELFLDR"));
        return !chosen.isEmpty();
    };
    op.build = [&] {
        copier.CopyDest = chosen.toStdString();
        // The destination is given a trailing '/' when it has none.
        if (copier.CopyDest.empty() || copier.CopyDest.back() != '/')
            copier.CopyDest += "/";
        copier.CopyTotal = 0;
        std::vector<const FindData*> selected;
        // Rows are taken in the view's sorted order, so the copy list follows what the user sees.
        for (int r = 0; r < sorted_->rowCount(); ++r)
            if (view_.details->selectionModel()->isRowSelected(r, QModelIndex()))
                if (const FindData* e = EntryOf(sorted_->index(r, 0)))
                    selected.push_back(e);
        // False when the folder went away during the wait, or when BuildCopyList refuses the
        // selection.
        return node.isValid() && copier.BuildCopyList(selected, NodePath(node));
    };
    op.show = [&] { ShowCopyDialog(0, node.data().toString(), chosen); };
    op.run = [&] { copier.StartCopy(); };
    op.close = [&] { CloseCopyDialog(); };
    if (Run(op)) {
        // saveFolder_ changes only after a successful copy; it is where the next folder dialog
        // starts.
        saveFolder_ = WithoutTrailingSlash(chosen.toStdString());
        if (!copier.Skipped.empty()) {
            // Card names that cannot be PC names were left out: say which.
            QString names;
            for (const std::string& s : copier.Skipped)
                names += "\nM:" + Utf8(s);
            services_.messageBox(QMessageBox::Warning, QStringLiteral("ERROR") + names, QMessageBox::Ok);
        }
        if (!copier.Renamed.empty()) {
            // Entries whose PC name another entry of the copy had taken are
            // all there, under the names shown here.
            QString names;
            for (const auto& [card, pc] : copier.Renamed)
                names += "\nM:" + Utf8(card) + "\n    -> " + QString::fromStdString(pc);
            services_.messageBox(QMessageBox::Information, Text("MSG_RENAMED") + names, QMessageBox::Ok);
        }
        OpenCopyFolder(chosen);
    }
    // The list is freed whatever the outcome: refused, cancelled, failed or done.
    copier.FreeCopyList();
}

void CardBrowser::CopyNewToPc()
{
    CardCopier copier(session());
    copier.Verify = verify_;
    CardSync sync(session().folders);
    QPersistentModelIndex node;
    QString chosen;
    CardBrowser::Operation op;
    op.checkDevice = !debugMode_;
    op.ready = [&] {
        node = view_.tree->currentIndex();
        // An empty folder or no shown node leaves nothing to bring over.
        if (itemCount_ == 0 || !node.isValid())
            return false;
        chosen = services_.pickFolder(QString::fromStdString(saveFolder_), Text("LB_SELFLDR"));
        return !chosen.isEmpty();
    };
    op.build = [&] {
        const std::string folder = WithoutTrailingSlash(chosen.toStdString());
        // Plan fills sync.Items for the card folder against the chosen PC folder; Fill then hands
        // the copier the items to copy.
        if (!node.isValid() || !sync.Plan(NodePath(node), folder))
            return false;
        sync.Fill(copier, false);
        copier.CopyDest = folder + "/";
        return true;
    };
    op.show = [&] { ShowCopyDialog(0, node.data().toString(), chosen); };
    op.run = [&] { copier.StartCopy(); };
    op.close = [&] { CloseCopyDialog(); };
    const auto start = std::chrono::steady_clock::now();
    const bool done = Run(op);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An empty choice means ready returned before a folder was chosen, or the user cancelled the
    // folder dialog: there is nothing to report.
    if (chosen.isEmpty()) {
        copier.FreeCopyList();
        return;
    }
    saveFolder_ = WithoutTrailingSlash(chosen.toStdString());

    // What was done, also after a failure (told before by Run): the files
    // that did arrive are whole.
    size_t same = 0;
    QString left;
    // Items that are the same on both sides are counted. Any other item that ToCopy does not take
    // is listed as left behind, with its PC name when it has one.
    for (const CardSync::Item& item : sync.Items) {
        if (item.state == CardSync::State::Same)
            ++same;
        else if (!CardSync::ToCopy(item, false))
            left += "\nM:" + Utf8(item.path) +
                    (item.dest.empty() ? QString() : "\n    -> " + QString::fromStdString(item.dest));
    }
    const uint64_t read = copier.BytesRead;
    QString text =
        Text("MSG_SYNCFILES") + " " + QString::number(copier.Copied.size()) + "\n" + Text("MSG_SYNCBYTES") + " " +
        QString::number(read) + "\n" + Text("MSG_SYNCTIME") + " " + QString::number(seconds, 'f', 1) + " s" +
        (seconds > 0 && read > 0 ? " (" + QString::number(read / seconds, 'f', 0) + " bytes/s)" : QString()) + "\n" +
        Text("MSG_SYNCSAME") + " " + QString::number(same);
    // Folders the sync could not list are also named as left behind.
    for (const std::string& folder : sync.Unlisted)
        left += "\nM:" + Utf8(folder);
    if (!left.isEmpty())
        text += "\n\n" + Text("MSG_SYNCLEFT") + left;
    // Information only when nothing was left behind and Run succeeded; a warning otherwise.
    services_.messageBox(left.isEmpty() && done ? QMessageBox::Information : QMessageBox::Warning, text,
                         QMessageBox::Ok);
    if (done && !copier.Copied.empty())
        OpenCopyFolder(chosen);
    copier.FreeCopyList();
}

void CardBrowser::ClearDropHilite()
{
    // Row -1 highlights no row.
    listModel_->SetHighlight(-1);
}

// Returns 1 for a usable drop point and 0 otherwise, and leaves the card folder to write into in
// dropFolder_.
int CardBrowser::DropHitTest(QWidget* viewport, const QPoint& pos)
{
    // No card read, the main window disabled while a dialog shows, or writes off: no drop.
    if (!rootNode().isValid() || !view_.window->isEnabled() || !writeEnabled_)
        return 0;
    if (viewport == view_.tree->viewport()) {
        const QModelIndex node = view_.tree->indexAt(pos);
        if (!node.isValid())
            return 0;
        // Dragging over the tree makes the node under the pointer current, which also refills the
        // list.
        if (view_.tree->currentIndex() != node)
            view_.tree->setCurrentIndex(node);
        dropFolder_ = NodePath(node);
        return 1;
    }
    auto* view = viewport == view_.details->viewport() ? static_cast<QAbstractItemView*>(view_.details)
                                                       : static_cast<QAbstractItemView*>(view_.icons);
    const QModelIndex index = view->indexAt(pos);
    const QModelIndex node = view_.tree->currentIndex();
    if (!node.isValid())
        return 0;
    // Empty space in the list drops into the shown folder.
    if (!index.isValid()) {
        ClearDropHilite();
        dropFolder_ = NodePath(node);
        return 1;
    }
    const int row = SourceRow(index);
    // Still over the highlighted row: dropFolder_ was already set for it on an earlier move.
    if (row == listModel_->highlightRow())
        return 1;
    ClearDropHilite();
    dropFolder_ = NodePath(node);
    const FindData* entry = listModel_->Entry(row);
    // For a shown folder P and a folder row named 100, the target is P\100 and that row is
    // highlighted; a file row drops into P itself.
    if (entry != nullptr && entry->IsDirectory()) {
        listModel_->SetHighlight(row);
        dropFolder_ += "\\" + listModel_->Name(row);
    }
    return 1;
}

bool CardBrowser::DropAt(QWidget* viewport, const QPoint& pos, const QMimeData* data)
{
    // The hit test runs again at the drop point, so dropFolder_ matches where the files were
    // dropped.
    if (data == nullptr || !data->hasUrls() || DropHitTest(viewport, pos) != 1)
        return false;
    std::vector<std::string> names;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            names.push_back(url.toLocalFile().toStdString());
    ClearDropHilite();
    if (names.empty())
        return false;
    dropNames_ = std::move(names);
    // The write starts after the drop has returned.
    QMetaObject::invokeMethod(this, &CardBrowser::WriteDroppedFiles, Qt::QueuedConnection);
    return true;
}

void CardBrowser::WriteDroppedFiles()
{
    if (dropNames_.empty())
        return;
    // Moved out and then cleared, because a moved-from vector is valid but unspecified; a second
    // queued call then finds nothing to write.
    const std::vector<std::string> names = std::move(dropNames_);
    dropNames_.clear();
    CardWriter writer(session());
    writer.Verify = verify_;
    CardBrowser::Operation op;
    op.checkDevice = !debugMode_;
    op.build = [&] { return writer.BuildWriteList(names, dropFolder_); };
    // The dialog names the PC folder the files come from and the card folder
    // they go to (the card's root by its label).
    const QString to = dropFolder_.empty() ? rootNode().data().toString() : Utf8(dropFolder_);
    op.show = [&] { ShowCopyDialog(1, QString::fromStdString(CommonFolder(names)), to); };
    bool ran = false;
    op.run = [&] {
        ran = true;
        writer.StartWrite();
    };
    op.close = [&] { CloseCopyDialog(); };
    Run(op);
    writer.FreeWriteList();
    // What was written before a stop or a failure is in the table: the
    // list shows it whatever the outcome.
    if (ran)
        FillList(view_.tree->currentIndex());
}

// Checks name against the names shown in the list, leaving out excludeRow (-1 leaves out none). A
// refusal is shown as a critical message and returns false.
bool CardBrowser::CheckCardName(const std::string& name, int excludeRow)
{
    std::vector<std::string> shown;
    for (int r = 0; r < listModel_->rowCount(); ++r)
        if (r != excludeRow)
            shown.push_back(listModel_->Name(r));
    QString message;
    switch (CardNameCheck::Check(name, shown)) {
    case CardNameCheck::Ok:
        return true;
    case CardNameCheck::BadLength:
        message = Text("MSG_WLEN");
        break;
    case CardNameCheck::BadChars:
        // The refused characters are listed on their own line under the message.
        message = Text("MSG_WCHAR") + "\n       " + QString::fromLatin1(CardNameCheck::kRefusedChars);
        break;
    case CardNameCheck::Duplicate:
        message = Text("MSG_OWN");
        break;
    }
    services_.messageBox(QMessageBox::Critical, message, QMessageBox::Ok);
    return false;
}

bool CardBrowser::AskReadOnlyRename(const FindData* entry)
{
    // No entry, or one without the read-only attribute, is renamed without asking.
    if (entry == nullptr || (entry->dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY) == 0)
        return true;
    const QString text = Text("MSG_RODEL1") + Utf8(entry->cFileName) + Text("MSG_ROREN2");
    return services_.messageBox(QMessageBox::Question, text, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CardBrowser::RenameListItem(const QModelIndex& index)
{
    if (!Editable() || !index.isValid())
        return;
    creatingFolder_ = false;
    // clicked_ holds a list-model row, not a proxy row, so a re-sort during the edit keeps it on
    // the same entry.
    clicked_ = listModel_->index(SourceRow(index), 0);
    view_.listStack->currentWidget()->setFocus();
    CurrentListView()->edit(index.siblingAtColumn(0));
}

bool CardBrowser::ListEdited(const QModelIndex& index, const QString& text)
{
    // The edit goes through the proxy to the list model, whose rename callback is RenameRow (set
    // in the constructor).
    return index.isValid() && sorted_->setData(index.siblingAtColumn(0), text, Qt::EditRole);
}

bool CardBrowser::TreeEdited(const QModelIndex& node, const QString& text)
{
    return node.isValid() && treeModel_->setData(node, text, Qt::EditRole);
}

bool CardBrowser::RenameRow(int row, std::string& name)
{
    const std::string oldName = listModel_->Name(row);
    // Only the row being made is a new folder; any other row is renamed.
    const bool creating = creatingFolder_ && clicked_.isValid() && clicked_.row() == row;
    // An unchanged name needs no rename, but a new folder is still made under the name it was
    // shown with.
    if (name == oldName && !creating)
        return true;
    // The upper-cased name is handed back to the model through the reference.
    name = CardNameCheck::Upper(name);
    // A new folder's own row is no duplicate of the name it gets.
    if (!CheckCardName(name, creating ? row : -1)) {
        // A refused name for a new folder starts the timer that removes its row.
        if (creating)
            view_.newFolderTimer->start();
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
    FindData* entry = listModel_->Entry(row);
    if (!AskReadOnlyRename(entry))
        return false;
    const QPersistentModelIndex node = view_.tree->currentIndex();
    if (!RenameOnCard(NodePath(node) + "\\", oldName, name))
        return false;
    // The entry (looked up again: the wait ran events) takes the new name;
    // a folder's node shows it too.
    if (entry != nullptr && listModel_->RowOf(entry) >= 0) {
        // RowOf finds the entry still in the list; if the list was refilled during the wait, the
        // stale entry is left alone.
        entry->cFileName = name;
        const QModelIndex child = entry->IsDirectory() ? treeModel_->Child(node, oldName) : QModelIndex();
        if (child.isValid())
            treeModel_->SetName(child, name);
    }
    return true;
}

bool CardBrowser::RenameNode(const QModelIndex& node, std::string& name)
{
    // The root node cannot be renamed.
    if (!node.isValid() || node == rootNode())
        return false;
    const std::string oldName = treeModel_->Name(node);
    if (name == oldName)
        return true;
    name = CardNameCheck::Upper(name);
    // The node is made current because FindEntryInParent looks in the current node's parent.
    if (view_.tree->currentIndex() != node)
        view_.tree->setCurrentIndex(node);
    if (!CheckCardName(name))
        return false;
    if (cardpath::IsUnsafeName(oldName)) {
        QApplication::beep();
        return false;
    }
    if (!AskReadOnlyRename(FindEntryInParent(oldName)))
        return false;
    return RenameOnCard(NodePath(node.parent()) + "\\", oldName, name);
}

bool CardBrowser::RenameOnCard(const std::string& parent, const std::string& oldName, const std::string& name)
{
    return Rename(parent, oldName, name);
}

// Entry names in a folder record are looked up with a leading backslash. The result is null at the
// root or when no entry has that name.
FindData* CardBrowser::FindEntryInParent(const std::string& name)
{
    const QModelIndex node = view_.tree->currentIndex();
    if (!node.isValid() || !node.parent().isValid())
        return nullptr;
    CardFolder* record = treeModel_->Record(node.parent());
    const int index = CardFolders::IndexInFolder(record, "\\" + name);
    return record != nullptr && index >= 0 ? record->entries[static_cast<size_t>(index)].get() : nullptr;
}

void CardBrowser::DeleteFromList()
{
    if (!Editable())
        return;
    // These are proxy rows, sorted ascending.
    QList<int> rows;
    for (const QModelIndex& i : view_.details->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    // With no selection, the row the context menu was opened on is used.
    if (rows.isEmpty() && clicked_.isValid())
        rows.push_back(ViewIndex(clicked_.row()).row());
    if (rows.isEmpty())
        return;
    QString question;
    if (rows.size() <= 1) {
        // One row names its entry in the question, while several give a count, such as 3.
        const QModelIndex item = clicked_.isValid() ? ViewIndex(clicked_.row()) : sorted_->index(rows.front(), 0);
        question = Text("MSG_DEL1") + item.data().toString() + Text("MSG_DEL2");
    } else {
        question = Text("MSG_DELOBJ1") + QString::number(rows.size()) + Text("MSG_DELOBJ2");
    }
    if (services_.messageBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The rows are looked up once an earlier delete has ended: it may take
    // some of them away meanwhile.
    std::vector<QPersistentModelIndex> chosen;
    for (int r : rows)
        chosen.emplace_back(listModel_->index(SourceRow(sorted_->index(r, 0)), 0));
    const QPersistentModelIndex node = view_.tree->currentIndex();
    Delete([&] {
        // Each row's entry is also its handle for the card engine.
        std::vector<CardEditor::ListSelection> selection;
        for (const QPersistentModelIndex& row : chosen)
            if (FindData* entry = row.isValid() ? listModel_->Entry(row.row()) : nullptr)
                selection.push_back({entry, entry});
        // A node gone during the wait returns false, and nothing is deleted.
        return node.isValid() && editor().BuildDelListFromList(selection, NodePath(node));
    });
}

void CardBrowser::DeleteFromTree()
{
    const QModelIndex node = view_.tree->currentIndex();
    // The root cannot be deleted.
    if (!Editable() || !node.isValid() || node == rootNode())
        return;
    const QString question = Text("MSG_DEL1") + node.data().toString() + Text("MSG_DEL2");
    if (services_.messageBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // An earlier delete may take the folder away before this one starts.
    const QPersistentModelIndex folder = node;
    Delete(
        [&] {
            // The folder was removed during the wait: nothing is deleted.
            if (!folder.isValid())
                return false;
            // The folder's entry in its parent is the list item that goes
            // with it: the parent's list is shown while the folder goes.
            FindData* entry = nullptr;
            if (CardFolder* parent = treeModel_->Record(folder.parent())) {
                const int index = CardFolders::IndexInFolder(parent, "\\" + treeModel_->Name(folder));
                if (index >= 0)
                    entry = parent->entries[static_cast<size_t>(index)].get();
            }
            return editor().BuildDelListFromTree(NodePath(folder), treeModel_->Handle(folder), entry);
        },
        [&] { view_.tree->setCurrentIndex(folder.parent()); });
}

void CardBrowser::NewFolder()
{
    if (!Editable() || !view_.tree->currentIndex().isValid())
        return;
    platform::SystemTime now;
    platform::GetLocalTime(now);
    platform::SystemTimeToFileTime(now, newFolderTime_);
    // The local time becomes one DOS date and time pair, which is then copied into all three pairs
    // of newFolderTimes_.
    platform::FileTimeToDosDateTime(newFolderTime_, newFolderTimes_[0], newFolderTimes_[1]);
    for (int i = 2; i < 6; i += 2) {
        newFolderTimes_[i] = newFolderTimes_[0];
        newFolderTimes_[i + 1] = newFolderTimes_[1];
    }
    auto entry = std::make_unique<FindData>();
    entry->dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
    // The row shows as FOLDER until the user names it.
    entry->cFileName = "FOLDER";
    entry->ftCreationTime = entry->ftLastAccessTime = entry->ftLastWriteTime = newFolderTime_;
    const int row = listModel_->Append(entry.get(), listtexts::FormatDate(newFolderTime_, QLocale::system()));
    // scratch_ owns the entry while the list points at it; the adapter's predicate recognises it
    // by this pointer.
    scratch_.push_back(std::move(entry));
    creatingFolder_ = true;
    // clicked_ marks this row as the one being made, which RenameRow and EditorClosed test.
    clicked_ = listModel_->index(row, 0);
    view_.listStack->currentWidget()->setFocus();
    QAbstractItemView* view = CurrentListView();
    view->scrollTo(ViewIndex(row));
    view->edit(ViewIndex(row));
}

bool CardBrowser::CreateFolder(const std::string& name)
{
    const QPersistentModelIndex node = view_.tree->currentIndex();
    if (!node.isValid())
        return false;
    // On failure the timer removes the row that was never made on the card.
    if (!MakeFolder(NodePath(node) + "\\" + name, newFolderTimes_)) {
        view_.newFolderTimer->start();
        return false;
    }
    // Checked again because the wait inside MakeFolder runs events that may remove the node.
    if (node.isValid())
        AddFolderToModel(node, name, newFolderTime_);
    return true;
}

void CardBrowser::AddFolderToModel(const QModelIndex& node, const std::string& name, const platform::FileTime& time)
{
    CardFolder* record = treeModel_->Record(node);
    // An empty card's root may have no record yet; one is made and given to the root node.
    if (record == nullptr && node == rootNode()) {
        record = session().folders.EnsureRoot();
        treeModel_->SetRecord(node, record);
    }
    const int row = clicked_.isValid() ? clicked_.row() : -1;
    // The shown row takes the name even when no record could be had.
    listModel_->SetName(row, name);
    if (record != nullptr) {
        const CardFolders::NewFolder made = session().folders.AddFolder(*record, name, time);
        if (made.entry != nullptr && row >= 0) {
            // The scratch row now points at the table's new entry, and the count follows the
            // record.
            listModel_->SetEntry(row, made.entry);
            itemCount_ = record->count();
        }
        // A new folder record also gets its own tree node.
        if (made.record != nullptr)
            treeModel_->InsertChild(node, name, made.record);
    }
    creatingFolder_ = false;
    UpdateStatus();
}

void CardBrowser::RemoveNewFolderItem()
{
    view_.newFolderTimer->stop();
    // The row is removed only while a folder is still being made; after a success creatingFolder_
    // is already false.
    if (clicked_.isValid() && creatingFolder_) {
        listModel_->Remove(clicked_.row());
        clicked_ = QPersistentModelIndex();
    }
    creatingFolder_ = false;
}

void CardBrowser::LoadDummyCard()
{
    // Waits for any running job before the table is replaced.
    session_->thread.WaitDone();
    ClearList();
    CardLister lister(*session_);
    lister.LoadDummyCard();
    // With the label cleared, the root shows as CARD.
    session_->volumeLabel.clear();
    BuildRoot();
    BuildTree(rootNode());
    view_.tree->setCurrentIndex(rootNode());
    FillList(rootNode());
    // Set last, once the views show the dummy table.
    session_->dummyMode = true;
}

bool CardBrowser::CardLocked() const
{
    // With no device reader the card is never locked; otherwise it is locked when bit 0x04 of
    // status byte 1 is set.
    return session_->ope != nullptr && (session_->ope->status()[1] & 0x04) != 0;
}

bool CardBrowser::Editable() const
{
    return writeEnabled_ && !CardLocked();
}

void CardBrowser::UpdateEditing()
{
    // The models' editable flag is the one gate of every in-place edit: F2,
    // a click on a selected item and the menus' rename all go through it.
    const bool editable = Editable();
    listModel_->SetEditable(editable);
    treeModel_->SetEditable(editable);
}

bool CardBrowser::CopyAllowed() const
{
    // A folder below the root is copied whole; at the root only what is
    // selected is copied.
    const QModelIndex node = view_.tree->currentIndex();
    // With no node, nothing read or an empty folder, there is nothing to copy.
    if (!node.isValid() || session_->folders.CardFolderCount == 0 || itemCount_ == 0)
        return false;
    return node != rootNode() || view_.details->selectionModel()->hasSelection();
}

void CardBrowser::EnableCopies(bool copy, bool copyNew)
{
    // copyEnabled is called without a check; copyNewEnabled is called only when it is set.
    view_.copyEnabled(copy);
    if (view_.copyNewEnabled)
        view_.copyNewEnabled(copyNew);
}

void CardBrowser::UpdateCopyEnabled()
{
    // The button and the menu item copy the shown folder below the root; the
    // button also copies a selection at the root. Nothing selected at the
    // root leaves nothing to copy. Copy New Files brings what the PC folder
    // lacks of the shown folder, the whole card at the root.
    const QModelIndex node = view_.tree->currentIndex();
    const bool cardRead = node.isValid() && session_->folders.CardFolderCount != 0;
    EnableCopies(cardRead && node != rootNode(), cardRead);
    // Runs after EnableCopies, which disabled the button at the root; this enables it again for a
    // selection.
    if (cardRead && view_.details->selectionModel()->hasSelection())
        view_.copyButton->setEnabled(true);
}

void CardBrowser::ListContextMenu(QAbstractItemView* view, const QPoint& pos)
{
    const QModelIndex index = view->indexAt(pos);
    SetClicked(index);
    const QPoint global = view->viewport()->mapToGlobal(pos);
    const bool editable = Editable();
    // A selected row clicked while editing is allowed gets the entry menu. Anything else gets the
    // list menu, with its edit items hidden when editing is off.
    if (HasClicked() && editable && view_.details->selectionModel()->isRowSelected(index.row(), QModelIndex())) {
        view_.entryMenu->popup(global);
        return;
    }
    view_.listEditSeparator->setVisible(editable);
    view_.makeFolder->setVisible(editable);
    view_.makeFolder->setEnabled(view_.tree->currentIndex().isValid());
    view_.listMenu->popup(global);
}

void CardBrowser::TreeContextMenu(const QPoint& pos)
{
    const QModelIndex node = view_.tree->indexAt(pos);
    if (!node.isValid())
        return;
    // A right-click makes the node current even when editing is off and no menu appears.
    view_.tree->setCurrentIndex(node);
    if (!Editable())
        return;
    // The root cannot be deleted or renamed from the menu.
    view_.deleteNode->setEnabled(node != rootNode());
    view_.renameNode->setEnabled(node != rootNode());
    view_.treeMenu->popup(view_.tree->viewport()->mapToGlobal(pos));
}

void CardBrowser::SetClicked(const QModelIndex& index)
{
    // Stored as a list-model row, so a re-sort keeps it on the same entry.
    clicked_ = index.isValid() ? listModel_->index(SourceRow(index), 0) : QModelIndex();
}

void CardBrowser::RenameClicked()
{
    RenameListItem(clicked_.isValid() ? ViewIndex(clicked_.row()) : QModelIndex());
}

void CardBrowser::EditorClosed()
{
    // An edit of a new folder that ended without giving a name (an edit
    // that gave one has made or refused the folder by now) creates the
    // folder under the name it was shown with.
    const auto pending = [this] { return creatingFolder_ && clicked_.isValid() && !view_.newFolderTimer->isActive(); };
    if (pending())
        QTimer::singleShot(0, this, [this, pending] {
            if (pending())
                ListEdited(ViewIndex(clicked_.row()), clicked_.data().toString());
        });
}

}  // namespace talvix::ui
