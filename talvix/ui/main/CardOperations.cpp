#include "talvix/ui/main/CardOperations.h"

#include "platform/Cp932.h"
#include "talvix/cardops/CardCopier.h"
#include "talvix/cardops/CardEditor.h"
#include "talvix/cardops/CardPath.h"
#include "talvix/cardops/CardSession.h"
#include "talvix/cardops/CardStatus.h"
#include "talvix/cardops/CardSync.h"
#include "talvix/cardops/CardWriter.h"
#include "talvix/settings/MLang.h"
#include "talvix/ui/main/CardDropTarget.h"
#include "talvix/ui/main/CardEditing.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardSortProxy.h"
#include "talvix/ui/main/CardTreeModel.h"
#include "talvix/ui/main/CardView.h"
#include "talvix/ui/main/CardViewAdapter.h"
#include "talvix/ui/main/CopyReports.h"
#include "talvix/ui/main/ErrorMessages.h"

#include <QListView>
#include <QPointer>
#include <QTreeView>

#include <algorithm>
#include <chrono>

namespace talvix::ui {

using platform::FindData;

namespace {

// The PC folder that holds all of `paths` (native, "/" separated): their
// deepest common parent; "." for names without a folder.
std::string CommonFolder(const std::vector<std::string>& paths)
{
    std::string common;
    for (size_t i = 0; i < paths.size(); ++i) {
        std::string path = paths[i];
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (i == 0) {
            common = parent;
            continue;
        }
        const auto holds = [](const std::string& folder, const std::string& inner) {
            return inner == folder ||
                   (inner.compare(0, folder.size(), folder) == 0 &&
                    (folder == "/" || (inner.size() > folder.size() && inner[folder.size()] == '/')));
        };
        while (!holds(common, parent)) {
            const size_t up = common.rfind('/');
            if (up == std::string::npos)
                return ".";
            common = up == 0 ? "/" : common.substr(0, up);
        }
    }
    return common;
}

// A folder path chosen in the picker without its trailing slashes.
std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

}  // namespace

CardOperations::CardOperations(CardOperationRunner::Host& host, MainServices services, const MLang& lang,
                               CardView& view, const platform::UiInvoker& invoker, QObject* parent)
    : QObject(parent), services_(std::move(services)), lang_(lang), view_(view),
      session_(std::make_unique<CardSession>(nullptr)), editor_(std::make_unique<CardEditor>(*session_)),
      runner_(*session_, host)
{
    view_.SetSession(*session_);
    editing_ = new CardEditing(view_, *this, lang_, services_.messageBox);
    // The engine's table changes reach the models on this thread; a folder
    // being made is the editing's own entry, not the table's.
    viewAdapter_ = std::make_unique<CardViewAdapter>(*view_.treeModel(), *view_.listModel(), invoker,
                                                     [this](const FindData* e) { return editing_->OwnsEntry(e); });
    session_->viewSink = viewAdapter_.get();
    connect(&view_, &CardView::deleteEntriesRequested, this, &CardOperations::DeleteFromList);
    connect(&view_, &CardView::deleteFolderRequested, this, &CardOperations::DeleteFromTree);
    connect(&view_.dropTarget(), &CardDropTarget::filesDropped, this, &CardOperations::WriteDroppedFiles);
}

CardOperations::~CardOperations()
{
    // A delete may still run on the session and the editor.
    session_->thread.WaitDone();
    session_->viewSink = nullptr;
    delete editing_;
    editing_ = nullptr;
}

QString CardOperations::Text(const char* key) const
{
    return QString::fromStdString(lang_.GetText(key));
}

void CardOperations::Tell(QMessageBox::Icon icon, const QString& text)
{
    services_.messageBox(icon, text, QMessageBox::Ok);
}

// ---------------------------------------------------------------- the operations

bool CardOperations::Run(const CardOperationRunner::Operation& op)
{
    // The operation's dialogs take the keys away; they come back to where
    // they were (the view of an in-place editor that the edit closes).
    QPointer<QWidget> focus = view_.window()->focusWidget();
    for (QWidget* w = focus; w != nullptr; w = w->parentWidget())
        if (w == view_.tree() || w == view_.detailsView() || w == view_.iconView()) {
            focus = w;
            break;
        }
    const bool ok = runner_.Run(op);
    if (focus != nullptr && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    // A card locked meanwhile closes the editing paths, one unlocked opens
    // them again.
    view_.UpdateEditing();
    return ok;
}

bool CardOperations::Refresh(const std::function<void()>& clear)
{
    CardLister lister(*session_);
    lister.limits = listingLimits;
    CardOperationRunner::Operation op;
    op.checkDevice = true;
    op.build = [&clear] {
        clear();
        return true;
    };
    runner_.UseBrowseDialog(op);
    bool listed = false;
    op.run = [&lister, &listed] {
        lister.StartListing();
        listed = true;
    };
    if (Run(op))
        return true;
    // A folder over the listing's limits still leaves a usable listing of
    // everything that was read: it is shown, after the message that names
    // the incomplete folder.
    return listed && session_->CardStatus == ST_FOLDERLIMIT;
}

bool CardOperations::Rename(const std::string& parent, const std::string& oldName, const std::string& newName)
{
    CardOperationRunner::Operation op;
    runner_.UseWaitDialog(op);
    op.run = [&] { editor_->StartRename(parent + oldName, parent + newName); };
    if (!Run(op))
        return false;
    session_->folders.ApplyRename(parent, oldName, newName);
    return true;
}

bool CardOperations::MakeFolder(const std::string& relative, const uint16_t times[6])
{
    CardOperationRunner::Operation op;
    runner_.UseWaitDialog(op);
    op.run = [&] { editor_->StartMakeDir(relative, times); };
    return Run(op);
}

bool CardOperations::Delete(const std::function<bool()>& build, const std::function<void()>& started)
{
    CardOperationRunner::Operation op;
    op.build = [&] {
        editor_->ClearDelList();
        if (!build())
            return false;
        if (started)
            started();
        return true;
    };
    runner_.UseWaitDialog(op);
    op.run = [this] { editor_->DeleteAndWait(); };
    // What stayed on the card is named after the cause; entries whose names
    // cannot be sent stay even when every DELETE sent was carried out.
    op.tell = [this] {
        const std::vector<CardEditor::Kept>& kept = editor_->NotDeleted;
        if (kept.empty())
            return false;
        ErrorMessages::Message m;
        if (session_->CardStatus != ST_OK)
            m = ErrorMessages(lang_).ForResult(session_->Result());
        QStringList names;
        for (const CardEditor::Kept& k : kept) {
            QString name = "M:" + QString::fromStdString(platform::ToUtf8(k.path));
            if ((k.status & 0xFF) == ST_REFUSED)
                name += " (" + Text("MSG_DEVERROR") + " " +
                        QStringLiteral("%1").arg((k.status >> 16) & 0xFF, 2, 16, QChar('0')).toUpper() + ")";
            else if (k.badName)
                name += " " + Text("MSG_KEPTNAME");
            else
                name += " " + Text("MSG_KEPTHOLDS");
            names << name;
        }
        m.text += (m.text.isEmpty() ? "" : "\n\n") + Text("MSG_DELKEPT") + CopyReports(lang_).Lines(names);
        services_.messageBox(m.icon, m.text, m.buttons);
        return true;
    };
    if (!Run(op))
        return false;
    if (session_->CardStatus == ST_OK && op.tell())
        return false;
    return true;
}

// ---------------------------------------------------------------- reading the card

void CardOperations::ClearCard()
{
    session_->thread.WaitDone();
    ForgetCard();
}

void CardOperations::ForgetCard()
{
    view_.ClearList();
    session_->folders.Clear();
    view_.Clear();
    editing_->ForgetOwnEntries();
}

void CardOperations::RefreshCard()
{
    if (runner_.Busy())
        return;
    const bool read = Refresh([this] { ForgetCard(); });
    if (read) {
        view_.BuildRoot();
        view_.BuildTree(view_.rootNode());
        view_.tree()->setCurrentIndex(view_.rootNode());
    }
}

void CardOperations::LoadDummyCard()
{
    // The folder table changes under the background work, which gives way
    // first as it does to every card operation.
    CardOperationRunner::Operation op;
    op.waits = false;
    op.run = [this] {
        view_.ClearList();
        CardLister lister(*session_);
        lister.LoadDummyCard();
        session_->volumeLabel.clear();
        session_->dummyMode = true;
        view_.BuildRoot();
        view_.BuildTree(view_.rootNode());
        view_.tree()->setCurrentIndex(view_.rootNode());
        view_.FillList(view_.rootNode());
    };
    runner_.Run(op);
}

// ---------------------------------------------------------------- copies

void CardOperations::OpenCopyFolder(const QString& folder)
{
    // A desktop without a file manager cannot show the folder: the user is
    // told where the copy went.
    if (!services_.openFolder(folder)) {
        const CopyReports::Report r = CopyReports(lang_).NotShown(folder);
        Tell(r.icon, r.text);
    }
}

void CardOperations::CopyToPc()
{
    if (runner_.Busy())
        return;
    CardCopier copier(*session_);
    copier.Verify = verify_;
    // Held across the wait for an earlier delete, which may take it away.
    QPersistentModelIndex node;
    QString chosen;
    CardOperationRunner::Operation op;
    op.checkDevice = !debugMode_;
    op.ready = [&] {
        node = view_.currentNode();
        if (!view_.CopyAllowed())
            return false;
        chosen = services_.pickFolder(QString::fromStdString(saveFolder_), Text("LB_SELFLDR"));
        return !chosen.isEmpty();
    };
    op.build = [&] {
        copier.CopyDest = chosen.toStdString();
        if (copier.CopyDest.empty() || copier.CopyDest.back() != '/')
            copier.CopyDest += "/";
        copier.CopyTotal = 0;
        return node.isValid() && copier.BuildCopyList(view_.SelectedEntries(), view_.NodePath(node));
    };
    op.show = [&] { runner_.ShowCopyDialog(0, node.data().toString(), chosen); };
    op.run = [&] { copier.StartCopy(); };
    op.close = [&] { runner_.CloseCopyDialog(); };
    if (Run(op)) {
        saveFolder_ = WithoutTrailingSlash(chosen.toStdString());
        const CopyReports reports(lang_);
        for (const CopyReports::Report& r : {reports.Skipped(copier.Skipped), reports.Renamed(copier.Renamed)})
            if (!r.text.isEmpty())
                Tell(r.icon, r.text);
        OpenCopyFolder(chosen);
    }
    copier.FreeCopyList();
}

void CardOperations::CopyNewToPc()
{
    if (runner_.Busy())
        return;
    CardCopier copier(*session_);
    copier.Verify = verify_;
    CardSync sync(session_->folders);
    QPersistentModelIndex node;
    QString chosen;
    CardOperationRunner::Operation op;
    op.checkDevice = !debugMode_;
    op.ready = [&] {
        node = view_.currentNode();
        if (view_.itemCount() == 0 || !node.isValid())
            return false;
        chosen = services_.pickFolder(QString::fromStdString(saveFolder_), Text("LB_SELFLDR"));
        return !chosen.isEmpty();
    };
    op.build = [&] {
        const std::string folder = WithoutTrailingSlash(chosen.toStdString());
        if (!node.isValid())
            return false;
        // The folder itself goes under the chosen folder, as a copy puts it
        // (the card's root: what it holds).
        const std::string cardFolder = view_.NodePath(node);
        std::string into = folder;
        if (!cardFolder.empty()) {
            std::string pcName;
            if (!cardpath::ToPcName(cardpath::LastComponent(cardFolder), pcName)) {
                const CopyReports::Report r = CopyReports(lang_).Skipped({cardFolder});
                Tell(r.icon, r.text);
                return false;
            }
            into = (folder == "/" ? std::string() : folder) + "/" + pcName;
        }
        if (!sync.Plan(cardFolder, into))
            return false;
        sync.Fill(copier, false);
        // The folder itself is made first when anything goes into it.
        if (into != folder && !copier.CopyList.empty()) {
            CopyItem top;
            top.find.dwFileAttributes = platform::FILE_ATTRIBUTE_DIRECTORY;
            top.find.cFileName = cardpath::LastComponent(cardFolder);
            top.path = cardFolder;
            top.dest = into;
            copier.CopyList.insert(copier.CopyList.begin(), std::move(top));
        }
        copier.CopyDest = folder + "/";
        return true;
    };
    op.show = [&] { runner_.ShowCopyDialog(0, node.data().toString(), chosen); };
    op.run = [&] { copier.StartCopy(); };
    op.close = [&] { runner_.CloseCopyDialog(); };
    const auto start = std::chrono::steady_clock::now();
    const bool done = Run(op);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (chosen.isEmpty()) {
        copier.FreeCopyList();
        return;
    }
    saveFolder_ = WithoutTrailingSlash(chosen.toStdString());
    // What was done, also after a failure (told before by Run): the files
    // that did arrive are whole.
    const CopyReports::Report r = CopyReports(lang_).Sync(sync, copier.Copied.size(), copier.BytesRead, seconds, done);
    Tell(r.icon, r.text);
    if (done && !copier.Copied.empty())
        OpenCopyFolder(chosen);
    copier.FreeCopyList();
}

// ---------------------------------------------------------------- writing dropped files

void CardOperations::WriteDroppedFiles()
{
    const std::vector<std::string> names = view_.dropTarget().TakeFiles();
    // A drop while another operation runs is not written.
    if (names.empty() || runner_.Busy())
        return;
    const std::string folder = view_.dropTarget().folder();
    CardWriter writer(*session_);
    writer.Verify = verify_;
    CardOperationRunner::Operation op;
    op.checkDevice = !debugMode_;
    op.build = [&] { return writer.BuildWriteList(names, folder); };
    // The dialog names the PC folder the files come from and the card folder
    // they go to (the card's root by its label).
    const QString to =
        folder.empty() ? view_.rootNode().data().toString() : QString::fromStdString(platform::ToUtf8(folder));
    op.show = [&] { runner_.ShowCopyDialog(1, QString::fromStdString(CommonFolder(names)), to); };
    bool ran = false;
    op.run = [&] {
        ran = true;
        writer.StartWrite();
    };
    op.close = [&] { runner_.CloseCopyDialog(); };
    Run(op);
    writer.FreeWriteList();
    // What was written before a stop or a failure is in the table: the
    // list shows it whatever the outcome.
    if (ran)
        view_.FillList(view_.currentNode());
}

// ---------------------------------------------------------------- deletes

void CardOperations::DeleteFromList()
{
    if (runner_.Busy())
        return;
    if (!view_.Editable())
        return;
    QList<int> rows;
    for (const QModelIndex& i : view_.detailsView()->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    const QPersistentModelIndex& clicked = view_.clicked();
    if (rows.isEmpty() && clicked.isValid())
        rows.push_back(view_.ViewIndex(clicked.row()).row());
    if (rows.isEmpty())
        return;
    CardSortProxy* sorted = view_.sortedList();
    QString question;
    if (rows.size() <= 1) {
        const QModelIndex item = clicked.isValid() ? view_.ViewIndex(clicked.row()) : sorted->index(rows.front(), 0);
        question = Text("MSG_DEL1") + item.data().toString() + Text("MSG_DEL2");
    } else {
        question = Text("MSG_DELOBJ1") + QString::number(rows.size()) + Text("MSG_DELOBJ2");
    }
    if (services_.messageBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // The rows are looked up once an earlier delete has ended: it may take
    // some of them away meanwhile.
    CardListModel* list = view_.listModel();
    std::vector<QPersistentModelIndex> chosen;
    for (int r : rows)
        chosen.emplace_back(list->index(view_.SourceRow(sorted->index(r, 0)), 0));
    const QPersistentModelIndex node = view_.currentNode();
    Delete([&] {
        // Each row's entry is also its handle for the card engine.
        std::vector<CardEditor::ListSelection> selection;
        for (const QPersistentModelIndex& row : chosen)
            if (FindData* entry = row.isValid() ? list->Entry(row.row()) : nullptr)
                selection.push_back({entry, entry});
        return node.isValid() && editor_->BuildDelListFromList(selection, view_.NodePath(node));
    });
}

void CardOperations::DeleteFromTree()
{
    if (runner_.Busy())
        return;
    const QModelIndex node = view_.currentNode();
    if (!view_.Editable() || !node.isValid() || node == view_.rootNode())
        return;
    const QString question = Text("MSG_DEL1") + node.data().toString() + Text("MSG_DEL2");
    if (services_.messageBox(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // An earlier delete may take the folder away before this one starts.
    const QPersistentModelIndex folder = node;
    CardTreeModel* tree = view_.treeModel();
    Delete(
        [&] {
            if (!folder.isValid())
                return false;
            // The folder's entry in its parent is the list item that goes
            // with it: the parent's list is shown while the folder goes.
            FindData* entry = nullptr;
            if (CardFolder* parent = tree->Record(folder.parent())) {
                const int index = CardFolders::IndexInFolder(parent, "\\" + tree->Name(folder));
                if (index >= 0)
                    entry = parent->entries[static_cast<size_t>(index)].get();
            }
            return editor_->BuildDelListFromTree(view_.NodePath(folder), tree->Handle(folder), entry);
        },
        [&] { view_.tree()->setCurrentIndex(folder.parent()); });
}

}  // namespace talvix::ui
