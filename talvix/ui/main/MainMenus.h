#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolButton;
class QWidget;

namespace talvix::ui {

// The main window's menu bar, the view button's drop-down and the list's
// popup. The menus only ask: every command goes to one of the hooks.
// Captions are the Japanese defaults; the caption tables replace them by
// object name once they are loaded.
class MainMenus : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> copyToPc;
        std::function<void()> copyNewToPc;
        std::function<void()> selectAll;
        std::function<void()> invertSelection;
        std::function<int()> itemCount;
        // The widgets the View menu shows and hides; asked when toggled,
        // since the card view is made after the menus.
        std::function<QWidget*()> toolBar;
        std::function<QWidget*()> statusBar;
        std::function<QWidget*()> tree;
        std::function<int()> viewStyle;
        std::function<void(int)> setViewStyle;
        std::function<void(int)> sortBy;
        std::function<void()> refresh;
        std::function<void()> deviceSettings;
        std::function<void(bool)> setVerify;
        std::function<void()> showLinkMonitor;
        std::function<void()> showTransferMonitor;
        std::function<void()> loadDummyFiles;
        std::function<void()> showHelp;
        std::function<void()> showAbout;
        std::function<void()> newFolder;
    };

    // Builds every menu on `window`; `viewButton` gets the style drop-down.
    MainMenus(QMainWindow& window, QToolButton& viewButton, Hooks hooks);

    // Checks `style` (0..3) in the three places the view styles are offered.
    void CheckViewStyle(int style);
    void ShowDebugMenu(bool show);

    QAction* copyAction() const { return copyAction_; }
    QAction* copyNewAction() const { return copyNewAction_; }
    QAction* dummyAction() const { return dummyAction_; }
    QAction* verifyAction() const { return verifyAction_; }
    QMenu* listMenu() const { return listMenu_; }
    QAction* listEditSeparator() const { return listEditSeparator_; }
    QAction* makeFolderAction() const { return makeFolderAction_; }

private:
    static QAction* AddAction(QMenu* menu, const char* name, const QString& caption);
    static QMenu* Submenu(QWidget* parent, const char* name, const QString& caption);
    void BuildFileMenu(QMenu* file, QMainWindow& window);
    void BuildEditMenu(QMenu* edit);
    void BuildViewMenu(QMenu* view);
    void BuildDebugMenu(QMenu* debug);
    void AddStyles(QMenu* menu, int group, const char* const names[4]);
    void AddSorts(QMenu* menu, const char* const names[4]);

    Hooks hooks_;
    QAction* copyAction_ = nullptr;         // mnuCopyExec
    QAction* copyNewAction_ = nullptr;      // mnuCopyNew
    QMenu* debugMenu_ = nullptr;            // mnuDebug
    QAction* dummyAction_ = nullptr;        // mnuDummy
    QAction* verifyAction_ = nullptr;       // mnuVerify
    QAction* selectAllAction_ = nullptr;    // mnuAll
    QAction* invertAction_ = nullptr;       // mnuInv
    QMenu* listMenu_ = nullptr;             // pmLV
    QAction* listEditSeparator_ = nullptr;  // N9
    QAction* makeFolderAction_ = nullptr;   // pmMakeDir
    QActionGroup* styleGroups_[3] = {};
};

}  // namespace talvix::ui
