/*
 * A modal dialog that shows the file system's folders in a one-column tree and lets the user pick
 * one. SelectFolder selects a start folder and records it in target_. While the model loads
 * folders in the background, each load, insert or layout change queues ShowTarget, so that folder
 * stays expanded and centred until the user selects another folder or scrolls. SelectionChanged
 * keeps current_ and the OK button in step with the selection. The new-folder button runs the
 * TfrmNewFolder form with current_ as its base, and when a folder is made it records that folder
 * and rejects the dialog so the caller can reopen on it.
 */
#include "talvix/ui/dialogs/FolderBrowser.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include "talvix/ui/common/DialogWindow.h"
#include "talvix/ui/common/WidgetPlacement.h"
#include "talvix/ui/dialogs/TfrmNewFolder.h"

namespace talvix::ui {

FolderBrowser::FolderBrowser(QWidget* owner, const QString& caption, const QString& title, const QString& newButtonText,
                             TfrmNewFolder* newFolder)
    : QDialog(owner, DialogWindow::Flags()), newFolder_(newFolder)
{
    setObjectName(QStringLiteral("FolderBrowser"));
    setModal(true);
    setWindowTitle(caption);
    resize(380, 420);

    lblTitle_ = new QLabel(title, this);
    lblTitle_->setObjectName(QStringLiteral("lblTitle"));
    lblTitle_->setTextFormat(Qt::PlainText);
    lblTitle_->setWordWrap(true);

    model_ = new QFileSystemModel(this);
    // Only folders and drives are listed, without the . and .. entries.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setReadOnly(true);
    model_->setIconProvider(&icons_);
    // Setting the root path starts the model reading from the file system root.
    model_->setRootPath(QDir::rootPath());

    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("tvFolders"));
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    // Only the name column stays visible; the model's size, type and date columns are hidden.
    for (int column = 1; column < model_->columnCount(); ++column)
        tree_->hideColumn(column);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setUniformRowHeights(true);
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, &FolderBrowser::SelectionChanged);
    // The model reads the folders in the background and sorts what it finds,
    // which moves the chosen folder out of sight: it is shown again once the
    // view has taken each change in. A scroll of the user's ends that.
    const auto follow = [this] {
        if (target_.isValid())
            QMetaObject::invokeMethod(this, &FolderBrowser::ShowTarget, Qt::QueuedConnection);
    };
    connect(model_, &QFileSystemModel::directoryLoaded, this, follow);
    connect(model_, &QAbstractItemModel::rowsInserted, this, follow);
    connect(model_, &QAbstractItemModel::layoutChanged, this, follow);
    connect(tree_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { target_ = QPersistentModelIndex(); });

    btnNew_ = new QPushButton(newButtonText, this);
    btnNew_->setObjectName(QStringLiteral("btnNew"));
    // Only OK is the default button, so Enter presses OK rather than New or Cancel.
    btnNew_->setAutoDefault(false);
    btnOk_ = new QPushButton(tr("OK"), this);
    btnOk_->setObjectName(QStringLiteral("btnOk"));
    btnOk_->setDefault(true);
    // OK stays disabled until SelectionChanged sees a selected folder.
    btnOk_->setEnabled(false);
    btnCancel_ = new QPushButton(tr("Cancel"), this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    btnCancel_->setAutoDefault(false);
    if (newFolder_ != nullptr) {
        // OK and Cancel in the language of the tables, as the new-folder
        // dialog has them.
        for (QPushButton* own : {btnOk_, btnCancel_}) {
            // The buttons are matched by object name, and when the form has no such button or its
            // text is empty, the tr() text stays.
            const auto* twin = newFolder_->findChild<QPushButton*>(own->objectName());
            if (twin != nullptr && !twin->text().isEmpty())
                own->setText(twin->text());
        }
    }
    connect(btnNew_, &QPushButton::clicked, this, &FolderBrowser::NewFolder);
    connect(btnOk_, &QPushButton::clicked, this, [this] {
        // Accepts only while a folder is selected.
        if (!SelectedFolder().isEmpty())
            accept();
    });
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnNew_);
    buttons->addStretch(1);
    buttons->addWidget(btnOk_);
    buttons->addWidget(btnCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle_);
    layout->addWidget(tree_, 1);
    layout->addLayout(buttons);
}

FolderBrowser::~FolderBrowser()
{
    // The model's worker thread asks the icon provider, a member that goes
    // before the children do: the model goes first.
    tree_->setModel(nullptr);
    delete model_;
}

void FolderBrowser::SelectFolder(const QString& path)
{
    // A relative path is resolved against the root folder and cleaned. A missing /a/b/c walks up
    // to /a/b, then to /a, and stops at the root at the latest.
    QString folder = QDir::cleanPath(QDir(QDir::rootPath()).absoluteFilePath(path));
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    const QModelIndex index = model_->index(folder);
    // When the model gives no index, the selection is left unchanged.
    if (!index.isValid())
        return;
    tree_->setCurrentIndex(index);
    target_ = index;
    ShowTarget();
    // setCurrentIndex already signalled SelectionChanged before target_ was set; this call runs it
    // again with target_ equal to the current index, so target_ is kept and OK is updated.
    SelectionChanged();
}

void FolderBrowser::ShowTarget()
{
    if (!target_.isValid())
        return;
    // Every ancestor is expanded so the target row exists in the view before scrollTo centres it.
    for (QModelIndex up = target_.parent(); up.isValid(); up = up.parent())
        tree_->expand(up);
    tree_->scrollTo(target_, QAbstractItemView::PositionAtCenter);
}

QString FolderBrowser::SelectedFolder() const
{
    const QModelIndex index = tree_->currentIndex();
    if (!index.isValid())
        return QString();
    return model_->filePath(index);
}

void FolderBrowser::SelectionChanged()
{
    // Another folder chosen: the one SelectFolder gave is no longer followed.
    if (target_.isValid() && tree_->currentIndex() != target_)
        target_ = QPersistentModelIndex();
    current_ = SelectedFolder();
    // OK is enabled exactly when a folder is selected.
    btnOk_->setEnabled(!current_.isEmpty());
}

void FolderBrowser::NewFolder()
{
    if (newFolder_ == nullptr)
        return;
    CentreOver(newFolder_, this);
    newFolder_->basePath = current_.toStdString();
    newFolder_->exec();
    // The form leaves resultPath equal to basePath when no folder was made, and in that case the
    // browser stays open.
    if (newFolder_->resultPath != newFolder_->basePath) {
        // Closed for the new folder: the picker opens again with it selected.
        newFolderMade_ = true;
        newFolderPath_ = QString::fromStdString(newFolder_->resultPath);
        // Rejecting ends exec, and the caller checks NewFolderMade before looking at the result.
        reject();
    }
}

}  // namespace talvix::ui
