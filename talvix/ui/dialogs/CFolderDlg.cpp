/*
 * Lets the user pick a folder with a FolderBrowser, starting from the member path or the desktop,
 * and writes the choice back into path. Browse runs the browser once; when a new folder is made
 * there, the browser closes without a choice and Browse records that folder, so Choose opens the
 * browser again on it until a folder is chosen or the user cancels.
 */
#include "talvix/ui/dialogs/CFolderDlg.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#include "talvix/settings/MLang.h"
#include "talvix/ui/dialogs/FolderBrowser.h"
#include "talvix/ui/dialogs/TfrmNewFolder.h"

namespace talvix::ui {

CFolderDlg::CFolderDlg(const MLang& lang) : lang_(lang) {}

std::string CFolderDlg::DesktopFolder()
{
    // Falls back to the home folder when no desktop location is reported or it is not an existing
    // folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop.toStdString();
    return QDir::homePath().toStdString();
}

bool CFolderDlg::Browse(QWidget* owner)
{
    if (path.empty())
        path = DesktopFolder();
    newFolder_ = false;

    // A form made here is owned by ownForm and deleted when Browse returns, while a form set in
    // newFolderForm_ is used and kept.
    std::unique_ptr<TfrmNewFolder> ownForm;
    TfrmNewFolder* form = newFolderForm_;
    if (form == nullptr) {
        ownForm = std::make_unique<TfrmNewFolder>(lang_, owner);
        form = ownForm.get();
    }
    // The window is titled with the program's title; the instruction stands
    // above the tree.
    FolderBrowser browser(owner, QString::fromStdString(lang_.GetText("TI_MAIN")), QString::fromStdString(title),
                          QString::fromStdString(lang_.GetText("BTN_NEW")), form);
    browser.SelectFolder(QString::fromStdString(path));
    const int result = browser.exec();
    // Checked before the result, because the browser rejects itself after making a folder; path is
    // left unchanged.
    if (browser.NewFolderMade()) {
        newFolder_ = true;
        newFolderPath_ = browser.NewFolderPath().toStdString();
        return false;
    }
    const QString chosen = browser.SelectedFolder();
    // Cancel, or OK with nothing selected, leaves path as it was.
    if (result != QDialog::Accepted || chosen.isEmpty())
        return false;
    path = chosen.toStdString();
    return true;
}

bool CFolderDlg::Choose(QWidget* owner)
{
    while (true) {
        if (Browse(owner))
            return true;
        if (!newFolder_)
            return false;
        // Example: a folder X is made under path, Browse returns false with newFolder_ set, path
        // becomes X and the browser opens again with X selected.
        path = newFolderPath_;
    }
}

}  // namespace talvix::ui
