/*
 * Opens OpenFileDialog once in Japanese and once not, over a temporary folder of three files.
 * Every visible label, button text, button tool tip and shown column header must contain a
 * non-ASCII character exactly when Japanese is chosen. Every shown column must be at least as wide
 * as its header and cells ask for. The widgets are found by type and by the object names treeView
 * and fileTypeCombo, so the test needs the QFileDialog to be built from Qt's own widgets.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTreeView>

#include "orvane/ui/OpenFileDialog.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestApp.h"

using orvane::OpenFileDialog;
using suite_test::TempDir;

namespace {

// Any UTF-16 unit above 127 counts. For example, "Open" gives false and any Japanese label gives
// true.
bool HasNonAscii(const QString& s)
{
    for (const QChar c : s) {
        if (c.unicode() > 127)
            return true;
    }
    return false;
}

// Every text the dialog shows: labels, buttons and their tool tips, column headers.
QStringList DialogTexts(QFileDialog& d, QTreeView* tree)
{
    QStringList texts;
    for (QLabel* l : d.findChildren<QLabel*>()) {
        if (l->isVisible() && !l->text().isEmpty())
            texts << l->text();
    }
    // Hidden buttons are skipped. For shown ones both the text and the tool tip are checked, so a
    // button that shows only an icon is still tested through its tool tip.
    for (QAbstractButton* b : d.findChildren<QAbstractButton*>()) {
        if (!b->isVisible())
            continue;
        for (const QString& t : {b->text(), b->toolTip()}) {
            if (!t.isEmpty())
                texts << t;
        }
    }
    // Header texts come from the model's headerData, and only for sections the header shows.
    for (int i = 0; i < tree->header()->count(); ++i) {
        if (!tree->header()->isSectionHidden(i))
            texts << tree->model()->headerData(i, Qt::Horizontal).toString();
    }
    return texts;
}

// A column fits when its width reaches the larger of the header's hint for its label and the
// view's hint for its widest cell. The cast calls sizeHintForColumn through QAbstractItemView,
// where it is public, while still dispatching to the tree view's version.
bool ColumnsFit(QTreeView* tree)
{
    QHeaderView* header = tree->header();
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const int needed =
            std::max(header->sectionSizeHint(i), static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(i));
        if (header->sectionSize(i) < needed)
            return false;
    }
    return true;
}

}  // namespace

// The dialog speaks the program's language in all its texts, and its
// columns are wide enough for what they show (a long type name is not cut).
TEST(OrvaneOpenDialog, TextsFollowTheLanguageAndColumnsFit)
{
    // The application object must exist before any widget is built.
    suite_test::App();
    TempDir dir;
    dir.Write("Gallo.exe", std::string("x"));
    dir.Write("a picture with a rather long name.jpg", std::string("x"));
    dir.Write("notes.txt", std::string("x"));
    for (const bool japanese : {true, false}) {
        // The loop builds a separate dialog for each language because the language is a
        // constructor argument.
        OpenFileDialog dialog(nullptr, {"Orvane", ".exe", "*.exe", "", QString::fromStdString(dir.path())}, japanese);
        QFileDialog& d = dialog.dialog();
        d.setViewMode(QFileDialog::Detail);
        // The last name filter is used so all three files are listed and the type column shows
        // several types, including the long JPEG one.
        d.selectNameFilter(d.nameFilters().last());  // all files, of several types
        d.show();
        auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        // The folder's entries are read on a thread of the model's own.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tree->model()->rowCount(tree->rootIndex()) == 3 && ColumnsFit(tree); }, 10000))
            << japanese;
        const QStringList texts = DialogTexts(d, tree);
        // At least 8 texts guard against the language check passing on an almost empty list.
        EXPECT_GE(texts.size(), 8);
        for (const QString& t : texts) {
            if (japanese)
                EXPECT_TRUE(HasNonAscii(t)) << t.toStdString();
            else
                EXPECT_FALSE(HasNonAscii(t)) << t.toStdString();
        }
        auto* types = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // The last file-type entry is checked apart from the other texts because the combo box's
        // items are not among the collected labels and buttons.
        EXPECT_EQ(HasNonAscii(types->itemText(types->count() - 1)), japanese);
        // Rejecting closes this dialog before the next language's dialog is built.
        d.reject();
    }
}
