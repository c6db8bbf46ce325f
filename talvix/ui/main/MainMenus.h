#pragma once
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolButton;
class QWidget;

namespace talvix::ui {

// The main window's menu bar, the view button's drop-down and the list's
// popup. The menus only offer the commands: the window connects their
// actions to the slots that carry them out. The view styles and the sort
// orders, offered in several places, are told by a signal each. Captions
// are the Japanese defaults; the caption tables replace them by object name
// once they are loaded.
class MainMenus : public QObject {
    Q_OBJECT
public:
    // The commands' actions; the comments give their object names.
    struct Actions {
        QAction* copy = nullptr;               // mnuCopyExec
        QAction* copyNew = nullptr;            // mnuCopyNew
        QAction* selectAll = nullptr;          // mnuAll
        QAction* invert = nullptr;             // mnuInv
        QAction* toolBar = nullptr;            // mnuToolBar, checkable: shows the tool bar
        QAction* statusBar = nullptr;          // mnuStsbar, checkable: shows the status bar
        QAction* tree = nullptr;               // mnuTree, checkable: shows the folder tree
        QAction* refresh = nullptr;            // mnuRefresh
        QAction* listRefresh = nullptr;        // pmRefresh
        QAction* deviceSettings = nullptr;     // mnuSelk
        QAction* verify = nullptr;             // mnuVerify, checkable
        QAction* linkMonitor = nullptr;        // mnuSELKMon
        QAction* transferMonitor = nullptr;    // mnuFTMon
        QAction* dummy = nullptr;              // mnuDummy, checkable
        QAction* help = nullptr;               // mnuHelpTopic
        QAction* about = nullptr;              // mnuAbout
        QAction* listEditSeparator = nullptr;  // N9
        QAction* makeFolder = nullptr;         // pmMakeDir
    };

    // Builds every menu on `window`; `viewButton` gets the style drop-down.
    MainMenus(QMainWindow& window, QToolButton& viewButton);

    const Actions& actions() const { return actions_; }
    QMenu* editMenu() const { return editMenu_; }
    // The list's popup (view styles, sorting, refresh, new folder).
    QMenu* listMenu() const { return listMenu_; }

    // The view styles: 0 large icons, 1 small icons, 2 a list, 3 details, 4 thumbnails.
    static constexpr int kStyles = 5;

    // Checks `style` (0..4) in the three places the view styles are offered.
    void CheckViewStyle(int style);
    void ShowDebugMenu(bool show);

signals:
    // A view style (0 large icons, 1 small icons, 2 a list, 3 details, 4 thumbnails) or a
    // sort column (0 name, 1 size, 2 type, 3 date) was chosen.
    void viewStyleChosen(int style);
    void sortChosen(int column);

private:
    static QAction* AddAction(QMenu* menu, const char* name, const QString& caption);
    static QMenu* Submenu(QWidget* parent, const char* name, const QString& caption);
    void BuildFileMenu(QMenu* file, QMainWindow& window);
    void BuildEditMenu(QMenu* edit);
    void BuildViewMenu(QMenu* view);
    void BuildDebugMenu(QMenu* debug);
    void AddStyles(QMenu* menu, int group, const char* const names[kStyles]);
    void AddSorts(QMenu* menu, const char* const names[4]);

    Actions actions_;
    QMenu* editMenu_ = nullptr;   // mnuEdit
    QMenu* debugMenu_ = nullptr;  // mnuDebug
    QMenu* listMenu_ = nullptr;   // pmLV
    QActionGroup* styleGroups_[3] = {};
};

}  // namespace talvix::ui
