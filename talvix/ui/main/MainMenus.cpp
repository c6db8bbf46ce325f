/*
 * Builds the main window's menu bar, the view button's drop-down and the list's popup, all owned
 * through Qt parents by the window. Each command's action is stored in actions_ for the window to
 * connect. Only Exit and Delete Debug Menu are connected here, along with the view style and sort
 * entries, which emit viewStyleChosen and sortChosen. The styles appear in three menus, each with
 * its own action group, indexed 0 to 2, which CheckViewStyle keeps in step. Every menu and action
 * gets an object name.
 */
#include "talvix/ui/main/MainMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolButton>

namespace talvix::ui {

MainMenus::MainMenus(QMainWindow& window, QToolButton& viewButton) : QObject(&window)
{
    auto* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Submenu appends to the bar in call order, so the order of these calls is the order of the
    // menus on the bar.
    BuildFileMenu(Submenu(bar, "mnuFile", QStringLiteral("ファイル(&F)")), window);
    editMenu_ = Submenu(bar, "mnuEdit", QStringLiteral("編集(&E)"));
    BuildEditMenu(editMenu_);
    BuildViewMenu(Submenu(bar, "mnuView", QStringLiteral("表示(&V)")));

    QMenu* set = Submenu(bar, "mnuSet", QStringLiteral("設定(&S)"));
    actions_.deviceSettings = AddAction(set, "mnuSelk", QStringLiteral("ＳＥＬＫ機器...(&S)"));
    actions_.verify = AddAction(set, "mnuVerify", QStringLiteral("コピーと書き込みを照合(&V)"));
    // Checkable, with no initial state set here.
    actions_.verify->setCheckable(true);

    debugMenu_ = Submenu(bar, "mnuDebug", QStringLiteral("&Debug"));
    BuildDebugMenu(debugMenu_);

    QMenu* helpMenu = Submenu(bar, "mnuHelp", QStringLiteral("ヘルプ(&H)"));
    actions_.help = AddAction(helpMenu, "mnuHelpTopic", QStringLiteral("トピックの検索(&H)"));
    actions_.about = AddAction(helpMenu, "mnuAbout", QStringLiteral("バージョン情報(&A)"));

    // tbView's drop-down.
    auto* menu2 = new QMenu(&window);
    menu2->setObjectName(QStringLiteral("MainMenu2"));
    menu2->setProperty("talvixClass", "TMainMenu");
    // The drop-down is an untitled submenu of MainMenu2, and that submenu goes to the button; its
    // styles use action group 1.
    QMenu* vwBtn = Submenu(menu2, "mnuVwBtn", QString());
    static const char* const vwNames[kStyles] = {"mnuVwLIcon", "mnuVwSIcon", "mnuVwList", "mnuVwDetail", "mnuVwThumb"};
    AddStyles(vwBtn, 1, vwNames);
    viewButton.setMenu(vwBtn);

    // The list's popup; the entries' and the tree's are the card view's.
    listMenu_ = new QMenu(&window);
    listMenu_->setObjectName(QStringLiteral("pmLV"));
    static const char* const pmViewNames[kStyles] = {"pmLIcon", "pmSIcon", "pmList", "pmDetail", "pmThumb"};
    // The popup's styles use action group 2.
    AddStyles(Submenu(listMenu_, "pmView", QStringLiteral("表示(&V)")), 2, pmViewNames);
    static const char* const pmSortNames[4] = {"pmSortByName", "pmSortBySize", "pmSortByType", "pmSortByDate"};
    AddSorts(Submenu(listMenu_, "pmSort", QStringLiteral("アイコンの整列(&I)")), pmSortNames);
    actions_.listRefresh = AddAction(listMenu_, "pmRefresh", QStringLiteral("最新の情報に更新(&R)"));
    actions_.listEditSeparator = listMenu_->addSeparator();
    actions_.listEditSeparator->setObjectName(QStringLiteral("N9"));
    actions_.makeFolder = AddAction(listMenu_, "pmMakeDir", QStringLiteral("フォルダの作成(&F)"));
}

QAction* MainMenus::AddAction(QMenu* menu, const char* name, const QString& caption)
{
    // The menu becomes the action's parent and so owns it.
    auto* a = new QAction(caption, menu);
    a->setObjectName(QString::fromLatin1(name));
    menu->addAction(a);
    return a;
}

QMenu* MainMenus::Submenu(QWidget* parent, const char* name, const QString& caption)
{
    auto* m = new QMenu(caption, parent);
    m->setObjectName(QString::fromLatin1(name));
    // Only a menu bar or menu gets the new menu added; any other parent only owns it.
    if (auto* mb = qobject_cast<QMenuBar*>(parent))
        mb->addMenu(m);
    else if (auto* pm = qobject_cast<QMenu*>(parent))
        pm->addMenu(m);
    return m;
}

void MainMenus::BuildFileMenu(QMenu* file, QMainWindow& window)
{
    actions_.copy = AddAction(file, "mnuCopyExec", QStringLiteral("コピー実行...(&C)"));
    // Copy and Copy New Files start disabled.
    actions_.copy->setEnabled(false);
    actions_.copyNew = AddAction(file, "mnuCopyNew", QStringLiteral("新しいファイルをコピー...(&W)"));
    actions_.copyNew->setEnabled(false);
    // Three hidden actions exist only by object name, with their names as captions and nothing
    // connected.
    for (const char* hidden : {"mnuNew", "mnuDel", "mnuRename"})
        AddAction(file, hidden, QString::fromLatin1(hidden))->setVisible(false);
    file->addSeparator();
    connect(AddAction(file, "mnuExit", QStringLiteral("終了(&X)")), &QAction::triggered, &window, &QWidget::close);
}

void MainMenus::BuildEditMenu(QMenu* edit)
{
    actions_.selectAll = AddAction(edit, "mnuAll", QStringLiteral("すべて選択(&A)"));
    actions_.selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    actions_.invert = AddAction(edit, "mnuInv", QStringLiteral("選択を反転(&I)"));
}

void MainMenus::BuildViewMenu(QMenu* view)
{
    // Each toggle writes its new action into actions_ through the stored pointer and starts
    // checked.
    const struct {
        const char* name;
        QString caption;
        QAction** action;
    } toggles[] = {
        {"mnuToolBar", QStringLiteral("ツール バー(&T)"), &actions_.toolBar},
        {"mnuStsbar", QStringLiteral("ステータス バー(&B)"), &actions_.statusBar},
        {"mnuTree", QStringLiteral("ツリービュー(&V)"), &actions_.tree},
    };
    for (const auto& t : toggles) {
        QAction* a = *t.action = AddAction(view, t.name, t.caption);
        a->setCheckable(true);
        a->setChecked(true);
    }
    view->addSeparator();
    static const char* const viewNames[kStyles] = {"mnuLIcon", "mnuSIcon", "mnuList", "mnuDetail", "mnuThumb"};
    AddStyles(view, 0, viewNames);
    view->addSeparator();
    static const char* const sortNames[4] = {"mnuSortByName", "mnuSortBySize", "mnuSortByType", "mnuSortByDate"};
    AddSorts(Submenu(view, "mnuSort", QStringLiteral("アイコンの整列(&I)")), sortNames);
    view->addSeparator();
    actions_.refresh = AddAction(view, "mnuRefresh", QStringLiteral("最新の情報に更新(&R)"));
    actions_.refresh->setShortcut(QKeySequence(Qt::Key_F5));
}

void MainMenus::BuildDebugMenu(QMenu* debug)
{
    actions_.linkMonitor = AddAction(debug, "mnuSELKMon", QStringLiteral("SELK Monitor"));
    actions_.transferMonitor = AddAction(debug, "mnuFTMon", QStringLiteral("File Transmisson"));
    actions_.dummy = AddAction(debug, "mnuDummy", QStringLiteral("Load dummy files"));
    actions_.dummy->setCheckable(true);
    // Delete Debug Menu only hides the menu; ShowDebugMenu(true) brings it back.
    connect(AddAction(debug, "mnuDelThis", QStringLiteral("Delete Debug Menu")), &QAction::triggered, this,
            [this] { ShowDebugMenu(false); });
    AddAction(debug, "Test1", QStringLiteral("Test"));
    // The debug menu starts hidden.
    ShowDebugMenu(false);
}

// The five view styles, offered in the View menu, the view button's
// drop-down and the list's popup.
void MainMenus::AddStyles(QMenu* menu, int group, const char* const names[kStyles])
{
    static const char* const captions[kStyles] = {"大きいアイコン(&G)", "小さいアイコン(&M)", "一覧(&L)", "詳細(&D)",
                                                  "縮小版(&H)"};
    // A QActionGroup is exclusive by default, so checking one style unchecks the others in this
    // menu; the constructor fills slots 0, 1 and 2 once each.
    styleGroups_[group] = new QActionGroup(menu);
    for (int tag = 0; tag < kStyles; ++tag) {
        QAction* a = AddAction(menu, names[tag], QString::fromUtf8(captions[tag]));
        a->setCheckable(true);
        // The tag is kept as data so that CheckViewStyle can match it.
        a->setData(tag);
        styleGroups_[group]->addAction(a);
        // Each action captures its own tag; e.g. the details entry emits viewStyleChosen(3).
        connect(a, &QAction::triggered, this, [this, tag] { emit viewStyleChosen(tag); });
    }
}

void MainMenus::AddSorts(QMenu* menu, const char* const names[4])
{
    static const char* const captions[4] = {"名前順(&N)", "サイズ順(&S)", "種類順(&T)", "日付順(&D)"};
    // The sort entries are not checkable; each emits sortChosen with its column, 0 to 3.
    for (int tag = 0; tag < 4; ++tag)
        connect(AddAction(menu, names[tag], QString::fromUtf8(captions[tag])), &QAction::triggered, this,
                [this, tag] { emit sortChosen(tag); });
}

void MainMenus::CheckViewStyle(int style)
{
    // setChecked emits no triggered signal, so checking here never loops back into
    // viewStyleChosen; null group slots are skipped.
    for (QActionGroup* group : styleGroups_)
        if (group != nullptr)
            for (QAction* a : group->actions())
                a->setChecked(a->data().toInt() == style);
}

void MainMenus::ShowDebugMenu(bool show)
{
    // Hiding the menu's own action removes the Debug title from the bar.
    debugMenu_->menuAction()->setVisible(show);
}

}  // namespace talvix::ui
