/*
 * Builds and runs a Qt file-open dialog that accepts one existing file, and supplies Japanese
 * texts for it. When Japanese is asked for, the constructor installs FileDialogJapanese, which
 * answers lookups from kTexts. Where the system has Qt's own qtbase Japanese file, it installs
 * that translator after ours, so Qt asks it first. The destructor destroys the dialog and then
 * removes both translators. Run blocks in exec and returns the first selected path. Each time the
 * file model finishes loading a folder, FitColumns widens the detail view's columns and the
 * dialog.
 */
#include "orvane/ui/OpenFileDialog.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTreeView>
#include <cstdlib>
#include <cstring>

#include "talvix/settings/MLang.h"

namespace orvane {

namespace {

// One translation entry: the context and source text that Qt passes to QTranslator::translate,
// both matched byte for byte, and the UTF-8 text returned for them.
struct Text {
    const char* context;
    const char* source;
    const char* japanese;
};

// What the file dialog of Qt asks to have translated, with our Japanese.
const Text kTexts[] = {
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Cancel", "キャンセル"},
    {"QPlatformTheme", "Open", "開く"},
    {"QPlatformTheme", "Save", "保存"},
    {"QFileDialog", "Look in:", "場所:"},
    {"QFileDialog", "Back", "戻る"},
    {"QFileDialog", "Go back", "前の場所に戻る"},
    {"QFileDialog", "Forward", "進む"},
    {"QFileDialog", "Go forward", "次の場所に進む"},
    {"QFileDialog", "Parent Directory", "上のフォルダー"},
    {"QFileDialog", "Go to the parent directory", "一つ上のフォルダーに移る"},
    {"QFileDialog", "Create New Folder", "新しいフォルダーの作成"},
    {"QFileDialog", "Create a New Folder", "新しいフォルダーを作る"},
    {"QFileDialog", "List View", "一覧"},
    {"QFileDialog", "Change to list view mode", "一覧表示にする"},
    {"QFileDialog", "Detail View", "詳細"},
    {"QFileDialog", "Change to detail view mode", "詳細表示にする"},
    {"QFileDialog", "Sidebar", "サイドバー"},
    {"QFileDialog", "List of places and bookmarks", "場所とブックマークの一覧"},
    {"QFileDialog", "Files", "ファイル"},
    {"QFileDialog", "Files of type:", "ファイルの種類:"},
    {"QFileDialog", "File &name:", "ファイル名(&N):"},
    {"QFileDialog", "&Open", "開く(&O)"},
    {"QFileDialog", "Open", "開く"},
    {"QFileDialog", "&Choose", "選択(&C)"},
    {"QFileDialog", "All Files (*)", "すべてのファイル (*)"},
    {"QFileDialog", "Show ", "表示: "},
    {"QFileDialog", "&Rename", "名前の変更(&R)"},
    {"QFileDialog", "&Delete", "削除(&D)"},
    {"QFileDialog", "Show &hidden files", "隠しファイルを表示(&H)"},
    {"QFileDialog", "&New Folder", "新しいフォルダー(&N)"},
    {"QFileDialog", "New Folder", "新しいフォルダー"},
    {"QFileDialog", "Recent Places", "最近の場所"},
    {"QFileDialog", "Directory:", "フォルダー:"},
    {"QFileDialog", "Find Directory", "フォルダーを探す"},
    {"QFileDialog", "Delete", "削除"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "「%1」を削除しますか?"},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
     "「%1」は書き込みが禁止されています。\nそれでも削除しますか?"},
    {"QFileDialog", "Could not delete directory.", "フォルダーを削除できませんでした。"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nファイルが見つかりません。\nファイル名を確かめてください。"},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nフォルダーが見つかりません。\nフォルダー名を確かめてください。"},
    {"QFileSystemModel", "Name", "名前"},
    {"QFileSystemModel", "Size", "サイズ"},
    {"QFileSystemModel", "Type", "種類"},
    {"QFileSystemModel", "Kind", "種類"},
    {"QFileSystemModel", "Date Modified", "更新日時"},
    {"QFileSystemModel", "Computer", "コンピューター"},
    {"QFileSystemModel", "My Computer", "コンピューター"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "Folder", "フォルダー"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "%1 File", "%1 ファイル"},
};

// Our own texts of the dialog.
const char* const kAllFilesEnglish = "All files (*)";
// Used for the second name filter, picked by the japanese flag rather than looked up through the
// translator.
const char* const kAllFilesJapanese = "すべてのファイル (*)";

}  // namespace

// Does a linear search over kTexts on context and source together, and ignores disambiguation and
// n. An empty QString tells Qt there is no translation here, so Qt falls back to the next
// translator or the English source. For example, "Back" under "QFileDialog" finds its entry, but
// "Back" under "QPlatformTheme" finds nothing.
QString FileDialogJapanese::translate(const char* context, const char* sourceText, const char*, int) const
{
    // strcmp on a null pointer is undefined, so a null context or source gets no translation.
    if (context == nullptr || sourceText == nullptr)
        return {};
    for (const Text& t : kTexts) {
        if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0)
            return QString::fromUtf8(t.japanese);
    }
    return {};
}

// getenv returns null for an unset variable, and each value is passed on as it is for MLang to
// choose from.
bool OpenFileDialog::ProgramIsJapanese()
{
    return talvix::MLang::LanguageFromLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")) ==
           talvix::MLang::kJapanese;
}

OpenFileDialog::OpenFileDialog(QWidget* parent, const Request& request, bool japanese)
{
    // The translators are in place before the dialog makes its texts. Qt's
    // own translation, where this system has it, is asked first.
    if (japanese) {
        // Owned by this object so it outlives the dialog; the destructor uninstalls it.
        ownTranslator_ = std::make_unique<FileDialogJapanese>();
        QCoreApplication::installTranslator(ownTranslator_.get());
        auto qt = std::make_unique<QTranslator>();
        // Looks for a qtbase file for the Japanese locale, such as qtbase_ja.qm, in Qt's
        // translations folder. If none loads, the translator is freed at the end of the block and
        // only our table serves.
        if (qt->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt.get());
            qtTranslator_ = std::move(qt);
        }
    }
    // The caption and starting folder come from the request; the filters are set below.
    dialog_ = std::make_unique<QFileDialog>(parent, request.caption, request.initialFolder);
    QFileDialog& d = *dialog_;
    // Only a single file that already exists can be accepted.
    d.setFileMode(QFileDialog::ExistingFile);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    // The pattern asked for first, then everything: programs on this
    // system rarely carry an extension, and names differ in letter case.
    QStringList patterns{request.filter};
    // Adds the upper-case form only when it differs. For example, "*.exe" becomes "*.exe *.EXE"
    // and "frame*.jpg" becomes "frame*.jpg FRAME*.JPG".
    if (request.filter != request.filter.toUpper())
        patterns << request.filter.toUpper();
    // Both patterns share one filter entry, separated by a space, which Qt treats as alternatives;
    // the all-files entry is the second choice.
    d.setNameFilters(
        {patterns.join(QLatin1Char(' ')), QString::fromUtf8(japanese ? kAllFilesJapanese : kAllFilesEnglish)});
    QString suffix = request.defaultExt;
    const int dot = suffix.lastIndexOf(QLatin1Char('.'));
    // Qt's default suffix carries no dot, so "*.exe" gives "exe" and "frame*.jpg" gives "jpg". A
    // value without a dot is used whole.
    d.setDefaultSuffix(dot >= 0 ? suffix.mid(dot + 1) : suffix);
    // Wildcard names, such as the pattern that title editing passes as its file name, are not
    // preselected.
    if (!request.fileName.isEmpty() && !request.fileName.contains(QLatin1Char('*')))
        d.selectFile(request.fileName);
    // Each folder's entries arrive after the dialog shows: the columns are
    // fitted once they are there.
    if (auto* model = d.findChild<QFileSystemModel*>())
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &d, [this] { FitColumns(); });
}

OpenFileDialog::~OpenFileDialog()
{
    // The dialog goes first, so it asks for no texts once its translators are gone. Each
    // translator is removed only if it was installed.
    dialog_.reset();
    if (qtTranslator_)
        QCoreApplication::removeTranslator(qtTranslator_.get());
    if (ownTranslator_)
        QCoreApplication::removeTranslator(ownTranslator_.get());
}

std::optional<QString> OpenFileDialog::Run()
{
    // A cancel and an accept with no selected file both give nullopt.
    if (dialog_->exec() != QDialog::Accepted || dialog_->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog_->selectedFiles().first();
}

void OpenFileDialog::FitColumns()
{
    // Finds the detail view by the object name Qt's dialog gives it; without one, nothing is
    // changed.
    auto* tree = dialog_->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (tree == nullptr)
        return;
    QHeaderView* header = tree->header();
    int wanted = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        // Neither the header's text nor an entry's is cut short.
        const int needed =
            std::max(header->sectionSizeHint(i), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(i));
        // Columns are only ever widened, so a width the user made larger is kept.
        if (header->sectionSize(i) < needed)
            header->resizeSection(i, needed);
        wanted += header->sectionSize(i);
    }
    // The dialog grows by what the columns need beyond the view's room.
    const int more = wanted - tree->viewport()->width();
    if (more <= 0)
        return;
    const QScreen* screen = dialog_->screen() != nullptr ? dialog_->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, room equals the target width, so the clamp below changes nothing.
    const int room = screen != nullptr ? screen->availableGeometry().width() : dialog_->width() + more;
    // For example, a 900-wide dialog that needs 120 more on a screen with 1000 available grows
    // only to 1000.
    dialog_->resize(std::min(room, dialog_->width() + more), dialog_->height());
}

}  // namespace orvane
