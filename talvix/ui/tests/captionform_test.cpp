/*
 * Checks that captioning a form sets each control's text, tooltip or font from the caption and
 * style tables, matched by the form's object name and the control's object name. Each test builds
 * a TestForm and parses the inline tables kStyles and kCaptions into an MLang for one language. It
 * then calls CaptionForm on a form with a resolution value and compares what the widgets show.
 * TableClassName is checked on its own for the table class each Qt object maps to. The last test
 * captions every form listed in forms.txt with the shipped tables, in both languages.
 */
#include "talvix/ui/CaptionForm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "talvix/settings/MLang.h"
#include "tests/support/TestApp.h"

namespace talvix::ui {
namespace {

using suite_test::App;

// Its only job is to make sure the application object exists before any widget is constructed,
// since Qt widgets cannot be created without one.
class CaptionFormTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

// Style lines hold a key, a font face, a point size and a bold flag, tab-separated, each ending in
// CR LF. A "$$" field leaves that property as it was, so KEEP changes nothing, which the rbOne
// check relies on.
const char kStyles[] = "HEAD\tHeading Face\t30\ttrue\r\n"
                       "BIG\tTalvix Test Face\t14\ttrue\r\n"
                       "SMALL\t$$\t9\tfalse\r\n"
                       "KEEP\t$$\t$$\t$$\r\n";

// Caption lines hold the form name, the component name, the English text and English style key,
// two columns left empty in every row, then the Japanese text and Japanese style key. HINT has no
// style line, and the tests expect it to send the text to the tooltip. The rows cover the cases
// checked below: a popup menu, a combo box, a static text, a host-form line, an inner form's
// control under the wrong owner, and a line after a blank line.
const char kCaptions[] = "frmTest\tlblA\tLabel A\tBIG\tEtiquette\t\tラベルA\tSMALL\r\n"
                         "frmTest\tbtnOk\tOK now\tSMALL\t\t\tOKです\tSMALL\r\n"
                         "frmTest\tbtnHelp\tShows help\tHINT\t\t\tヘルプ\tHINT\r\n"
                         "frmTest\ttbUp\tUp one folder\tHINT\t\t\t上へ\tHINT\r\n"
                         "frmTest\ttbGo\tGo\tBIG\t\t\t行く\tBIG\r\n"
                         "frmTest\tmnuFile\t&File\t\t\t\tファイル(&F)\t\r\n"
                         "frmTest\tmnuExit\tE&xit\t\t\t\t終了(&X)\t\r\n"
                         "frmTest\tpmList\tNot shown\t\t\t\t出ない\t\r\n"
                         "frmTest\tcbWrite\tWrite\tBIG\t\t\t書く\tBIG\r\n"
                         "frmTest\trbOne\tOne\tKEEP\t\t\t一\tKEEP\r\n"
                         "frmTest\tgbBox\tBox\tHEAD\t\t\t箱\tHEAD\r\n"
                         "frmTest\ttsFirst\tFirst page\t\t\t\t最初\t\r\n"
                         "frmTest\tcbCom\tIgnored text\tBIG\t\t\t無視\tBIG\r\n"
                         "frmTest\tstNote\tNot for static texts\t\t\t\t静的\t\r\n"
                         "frmHost\tlblHosted\tFrom the host\t\t\t\tホスト\t\r\n"
                         "frmInner\tlblInner\tInner label\t\t\t\t内側\t\r\n"
                         "frmTest\tlblInner\tWrong owner\t\t\t\t違う\t\r\n"
                         "PrgLevel\tTI_MAIN\tTalvix\t\t\t\tTalvix\t\r\n"
                         "\r\n"
                         "frmTest\tlblLate\tAfter the empty line\t\t\t\t後\t\r\n";

// Creates a T owned by `parent` and sets its object name, which is the component name that the
// caption table's second column is matched against.
template <typename T>
T* Named(QWidget* parent, const char* name)
{
    auto* widget = new T(parent);
    widget->setObjectName(name);
    return widget;
}

// A form named frmTest inside a host window named frmHost, with one control per case of kCaptions.
// Only `host` is held by value. Every pointer is owned through Qt's parent chain and is freed with
// `host`, so none may be used after the TestForm is gone.
struct TestForm {
    QMainWindow host;
    QDialog* form;
    QLabel* lblA;
    QPushButton* btnOk;
    QPushButton* btnHelp;
    QToolButton* tbUp;
    QToolButton* tbGo;
    QMenu* mnuFile;
    QAction* mnuExit;
    QMenu* pmList;
    QCheckBox* cbWrite;
    QRadioButton* rbOne;
    QGroupBox* gbBox;
    QTabWidget* pages;
    QWidget* tsFirst;
    QComboBox* cbCom;
    QLabel* stNote;
    QLabel* lblHosted;
    QLabel* lblLate;
    QDialog* inner;
    QLabel* innerLabel;

    TestForm()
    {
        // This name lets the frmHost line reach lblHosted, a control on the child form.
        host.setObjectName("frmHost");
        form = new QDialog(&host);
        form->setObjectName("frmTest");
        auto* layout = new QVBoxLayout(form);
        auto* bar = new QMenuBar(form);
        layout->setMenuBar(bar);
        mnuFile = Named<QMenu>(form, "mnuFile");
        mnuFile->setTitle("design");
        bar->addMenu(mnuFile);
        mnuExit = new QAction("design", mnuFile);
        mnuExit->setObjectName("mnuExit");
        mnuFile->addAction(mnuExit);
        // Unlike mnuFile, pmList is never added to the menu bar, so it counts as a popup menu.
        pmList = Named<QMenu>(form, "pmList");
        pmList->setTitle("popup");
        gbBox = Named<QGroupBox>(form, "gbBox");
        auto* boxLayout = new QVBoxLayout(gbBox);
        lblA = Named<QLabel>(gbBox, "lblA");  // nested: still owned by the form
        lblA->setText("design");
        boxLayout->addWidget(lblA);
        rbOne = Named<QRadioButton>(gbBox, "rbOne");
        boxLayout->addWidget(rbOne);
        layout->addWidget(gbBox);
        btnOk = Named<QPushButton>(form, "btnOk");
        btnHelp = Named<QPushButton>(form, "btnHelp");
        btnHelp->setText("Help");
        tbUp = Named<QToolButton>(form, "tbUp");
        tbUp->setText("Up");
        tbGo = Named<QToolButton>(form, "tbGo");
        cbWrite = Named<QCheckBox>(form, "cbWrite");
        pages = Named<QTabWidget>(form, "pages");
        // Made without a parent. addTab reparents it to the tab widget, and the tsFirst caption
        // becomes that tab's text.
        tsFirst = new QWidget;
        tsFirst->setObjectName("tsFirst");
        pages->addTab(tsFirst, "design tab");
        cbCom = Named<QComboBox>(form, "cbCom");
        // This item text must survive captioning, because for a combo box only the style is used.
        cbCom->addItem("Not Use");
        stNote = Named<QLabel>(form, "stNote");
        stNote->setText("static");
        // This dynamic property takes the place of the class derived from the Qt type. With
        // TStaticText the test expects no caption to be applied.
        stNote->setProperty("talvixClass", "TStaticText");
        lblHosted = Named<QLabel>(form, "lblHosted");
        lblLate = Named<QLabel>(form, "lblLate");
        lblLate->setText("late design");
        // A nested form. For lblInner the form name is frmInner, not frmTest, so the "frmTest
        // lblInner" line must not reach it.
        inner = Named<QDialog>(form, "frmInner");
        innerLabel = Named<QLabel>(inner, "lblInner");
        innerLabel->setText("inner design");
        // Puts the remaining controls, already children of the form, into the form's layout.
        for (QWidget* w : std::initializer_list<QWidget*>{btnOk, btnHelp, tbUp, tbGo, cbWrite, pages, cbCom, stNote,
                                                          lblHosted, lblLate}) {
            layout->addWidget(w);
        }
    }
};

// Builds a language object from the inline tables. `language` picks which text and style columns
// apply: English uses columns three and four, Japanese uses seven and eight.
MLang Tables(uint16_t language)
{
    MLang lang;
    lang.SetLanguage(language);
    lang.ParseStyleTable(kStyles);
    lang.ParseCaptionTable(kCaptions);
    return lang;
}

TEST_F(CaptionFormTest, CaptionsHintsAndStylesByClass)
{
    TestForm t;
    // Taken before captioning, so the tool button's untouched font can be compared against it.
    const QFont designFont = t.cbWrite->font();
    const MLang lang = Tables(MLang::kEnglish);
    // 96 is the base resolution, where table sizes are used as they are; BIG gives 14 pt below.
    CaptionForm(lang, t.form, 96);

    EXPECT_EQ(t.lblA->text(), "Label A");
    // lblA's English style key is BIG: face Talvix Test Face, 14 pt, bold.
    EXPECT_EQ(t.lblA->font().family(), "Talvix Test Face");
    EXPECT_EQ(t.lblA->font().pointSize(), 14);
    EXPECT_TRUE(t.lblA->font().bold());

    EXPECT_EQ(t.btnOk->text(), "OK now");
    // SMALL gives 9 pt and no bold. Its face is $$, so the face is left as it was.
    EXPECT_EQ(t.btnOk->font().pointSize(), 9);
    EXPECT_FALSE(t.btnOk->font().bold());

    EXPECT_EQ(t.btnHelp->text(), "Help");  // a hint leaves the caption alone
    EXPECT_EQ(t.btnHelp->toolTip(), "Shows help");
    // tbUp keeps its own "Up" and gets only a tooltip, because its key is HINT.
    EXPECT_EQ(t.tbUp->text(), "Up");
    EXPECT_EQ(t.tbUp->toolTip(), "Up one folder");
    // tbGo had no text of its own, so "Go" shows its caption text is set even though its BIG style
    // is not.
    EXPECT_EQ(t.tbGo->text(), "Go");
    EXPECT_EQ(t.tbGo->font().family(), designFont.family());  // tool buttons take no style

    // The ampersand is kept as Qt's mnemonic marker.
    EXPECT_EQ(t.mnuFile->title(), "&File");
    EXPECT_EQ(t.mnuExit->text(), "E&xit");
    EXPECT_EQ(t.pmList->title(), "popup");  // a popup menu takes no caption

    EXPECT_EQ(t.cbWrite->text(), "Write");
    EXPECT_TRUE(t.cbWrite->font().bold());
    EXPECT_EQ(t.rbOne->text(), "One");
    EXPECT_EQ(t.rbOne->font(), t.form->font());  // "$$" everywhere changes nothing

    EXPECT_EQ(t.gbBox->title(), "Box");
    EXPECT_NE(t.gbBox->font().family(), "Heading Face");  // the heading style is never applied
    EXPECT_EQ(t.pages->tabText(0), "First page");

    EXPECT_EQ(t.cbCom->itemText(0), "Not Use");  // style only
    // This is BIG's 14 pt.
    EXPECT_EQ(t.cbCom->font().pointSize(), 14);

    EXPECT_EQ(t.stNote->text(), "static");            // its own class name: nothing to do
    EXPECT_EQ(t.lblHosted->text(), "From the host");  // the owner's owner's line
    EXPECT_EQ(t.lblLate->text(), "late design");      // after the empty line
    EXPECT_EQ(t.innerLabel->text(), "inner design");  // belongs to the inner form
}

TEST_F(CaptionFormTest, InnerFormCaptionsItsOwnControls)
{
    TestForm t;
    const MLang lang = Tables(MLang::kEnglish);
    CaptionForm(lang, t.inner, 96);
    EXPECT_EQ(t.innerLabel->text(), "Inner label");
    EXPECT_EQ(t.lblA->text(), "design");
}

TEST_F(CaptionFormTest, LargeFontsTakeOnePointOff)
{
    TestForm t;
    const MLang lang = Tables(MLang::kEnglish);
    CaptionForm(lang, t.form, 120);
    // At 120 one point comes off each styled size: BIG goes from 14 to 13 and SMALL from 9 to 8.
    EXPECT_EQ(t.lblA->font().pointSize(), 13);
    EXPECT_EQ(t.btnOk->font().pointSize(), 8);
}

TEST_F(CaptionFormTest, JapaneseColumns)
{
    TestForm t;
    const MLang lang = Tables(MLang::kJapanese);
    CaptionForm(lang, t.form, 96);
    // Japanese selects the seventh and eighth columns.
    EXPECT_EQ(t.lblA->text(), QString::fromUtf8("ラベルA"));
    EXPECT_EQ(t.lblA->font().pointSize(), 9);  // the Japanese style key
    EXPECT_EQ(t.mnuFile->title(), QString::fromUtf8("ファイル(&F)"));
    EXPECT_EQ(t.tbUp->toolTip(), QString::fromUtf8("上へ"));
}

TEST_F(CaptionFormTest, EmptyTablesChangeNothing)
{
    TestForm t;
    MLang lang;
    CaptionForm(lang, t.form);
    EXPECT_EQ(t.lblA->text(), "design");
    EXPECT_EQ(t.mnuFile->title(), "design");
    // A null form must simply return; nothing is checked beyond not crashing.
    CaptionForm(lang, nullptr);
}

TEST_F(CaptionFormTest, TableClassNames)
{
    QMainWindow window;
    auto* bar = window.menuBar();
    auto* sub = new QMenu("sub", &window);
    bar->addMenu(sub);
    auto* popup = new QMenu(&window);
    auto* action = new QAction(&window);
    auto* toolAction = new QAction(&window);
    toolAction->setProperty("talvixClass", "TToolButton");
    auto* tabs = new QTabWidget(&window);
    auto* page = new QWidget;
    tabs->addTab(page, "p");
    // Non-widget objects map too: a QTimer gives TTimer.
    QTimer timer;
    // A menu inside a menu bar is a TMenuItem, a menu outside any bar is a TPopupMenu, and the bar
    // itself is a TMainMenu.
    const std::pair<QObject*, const char*> cases[] = {
        {&window, "TForm"},
        {sub, "TMenuItem"},
        {popup, "TPopupMenu"},
        {bar, "TMainMenu"},
        {action, "TMenuItem"},
        {toolAction, "TToolButton"},
        {new QToolButton(&window), "TToolButton"},
        {new QPushButton(&window), "TButton"},
        {new QCheckBox(&window), "TCheckBox"},
        {new QRadioButton(&window), "TRadioButton"},
        {new QLabel(&window), "TLabel"},
        {new QGroupBox(&window), "TGroupBox"},
        {tabs, "TPageControl"},
        {page, "TTabSheet"},
        {new QComboBox(&window), "TComboBox"},
        {new QLineEdit(&window), "TEdit"},
        {new QListWidget(&window), "TListBox"},
        {new QTableWidget(&window), "TStringGrid"},
        {new QTreeWidget(&window), "TTreeView"},
        {window.statusBar(), "TStatusBar"},
        {new QToolBar(&window), "TToolBar"},
        {&timer, "TTimer"},
        {new QWidget(&window), ""},
        {nullptr, ""},
    };
    for (const auto& [object, expected] : cases) {
        // The streamed class name tells which case failed.
        EXPECT_EQ(TableClassName(object), expected) << (object ? object->metaObject()->className() : "null");
    }
}

// Builds every form of forms.txt from widgets of the matching Qt classes and
// captions it with the shipped tables: each control gets its table text.
TEST_F(CaptionFormTest, ShippedTablesCaptionEveryFormOfTheList)
{
    // Each line of forms.txt holds a form, a component, a class and a note, separated by tabs.
    // Blank lines and lines starting with # are skipped.
    std::ifstream list(std::string(SUITE_SOURCE_DIR) + "/talvix/data/forms.txt");
    ASSERT_TRUE(list.good());
    struct Control {
        std::string component, className, note;
        QObject* object;
    };
    // `forms` keeps each form's controls in file order. `windows` owns one dialog per form, and
    // every control is a child of its dialog, so it is freed with it.
    std::map<std::string, std::vector<Control>> forms;
    std::map<std::string, std::unique_ptr<QDialog>> windows;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string form, component, cls, note;
        std::getline(in, form, '\t');
        std::getline(in, component, '\t');
        std::getline(in, cls, '\t');
        std::getline(in, note, '\t');
        // The first line of a form creates its dialog and names it after the form, so that form's
        // caption lines match.
        auto& window = windows[form];
        if (!window) {
            window = std::make_unique<QDialog>();
            window->setObjectName(QString::fromStdString(form));
        }
        QObject* object;
        // Listed classes get the Qt type that TableClassName maps to that name. Any other class
        // becomes a plain QWidget that carries the name in talvixClass.
        if (cls == "TMenuItem") {
            object = new QAction(window.get());
        } else if (cls == "TToolButton") {
            object = new QToolButton(window.get());
        } else if (cls == "TButton") {
            object = new QPushButton(window.get());
        } else if (cls == "TLabel") {
            object = new QLabel(window.get());
        } else if (cls == "TComboBox") {
            object = new QComboBox(window.get());
        } else if (cls == "TEdit") {
            object = new QLineEdit(window.get());
        } else if (cls == "TStringGrid") {
            object = new QTableWidget(window.get());
        } else {
            object = new QWidget(window.get());
            object->setProperty("talvixClass", QString::fromStdString(cls));
        }
        object->setObjectName(QString::fromStdString(component));
        object->setProperty("design", "design");
        forms[form].push_back({component, cls, note, object});
    }
    ASSERT_EQ(forms.size(), 9u);  // the eight forms of the tables and the port dialog

    for (uint16_t language : {MLang::kEnglish, MLang::kJapanese}) {
        MLang lang;
        lang.SetLanguage(language);
        ASSERT_TRUE(lang.LoadStyleTable(std::string(SUITE_BIN_DIR) + "/tv10.sty"));
        ASSERT_TRUE(lang.LoadCaptionTable(std::string(SUITE_BIN_DIR) + "/tv10.cpt"));
        // Indexes the loaded caption lines by form and component. emplace keeps the first line
        // when a pair repeats.
        std::map<std::pair<std::string, std::string>, const CaptionEntry*> lines;
        for (const CaptionEntry& e : lang.Captions())
            lines.emplace(std::pair{e.formName, e.componentName}, &e);

        for (auto& [form, controls] : forms) {
            // 96 keeps the table sizes unchanged; only texts are compared below.
            CaptionForm(lang, windows[form].get(), 96);
            for (const Control& c : controls) {
                const auto it = lines.find({form, c.component});
                QString shown;
                // For buttons a tooltip, when captioning set one, wins over the text, because HINT
                // lines go to the tooltip.
                if (auto* action = qobject_cast<QAction*>(c.object)) {
                    shown = action->text();
                } else if (auto* tool = qobject_cast<QToolButton*>(c.object)) {
                    shown = tool->toolTip().isEmpty() ? tool->text() : tool->toolTip();
                } else if (auto* button = qobject_cast<QPushButton*>(c.object)) {
                    shown = button->toolTip().isEmpty() ? button->text() : button->toolTip();
                } else if (auto* label = qobject_cast<QLabel*>(c.object)) {
                    shown = label->text();
                } else {
                    continue;  // style only, or nothing at all
                }
                // A non-empty note marks a control no caption should reach. Since none of these
                // controls had text before, it must still show nothing.
                if (!c.note.empty()) {
                    EXPECT_TRUE(shown.isEmpty()) << form << " " << c.component;
                    continue;
                }
                // ASSERT ends the whole test at the first control without a matching line.
                ASSERT_NE(it, lines.end()) << form << " " << c.component;
                EXPECT_EQ(shown.toStdString(), it->second->text) << form << " " << c.component;
                // This also rejects a line whose text is empty in the current language.
                EXPECT_FALSE(shown.isEmpty()) << form << " " << c.component << " in " << language;
            }
        }
    }
}

}  // namespace
}  // namespace talvix::ui
