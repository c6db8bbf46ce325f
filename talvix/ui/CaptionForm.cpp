/*
 * Applies the caption table to a Qt form. Each named control that belongs directly to the form is
 * looked up in MLang by its name, a table class name, the form's name and the name of the form
 * that owns this one. As MLang::UseFor decides, the control's tooltip, caption or font is then
 * set. The two-argument CaptionForm only works out the screen's dpi, which selects the large-font
 * adjustment.
 */
#include "talvix/ui/CaptionForm.h"

#include <QAction>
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
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "talvix/settings/MLang.h"

namespace talvix::ui {
namespace {

// Only main windows and dialogs count as forms; plain widgets do not.
bool IsForm(const QObject* object)
{
    return qobject_cast<const QMainWindow*>(object) != nullptr || qobject_cast<const QDialog*>(object) != nullptr;
}

// The nearest form above `object` (not `object` itself), or null.
QObject* OwningForm(const QObject* object)
{
    // The search starts at the parent, so when called on a form it returns the form that contains
    // it, which CaptionForm uses as the owner's owner.
    for (QObject* p = object->parent(); p != nullptr; p = p->parent()) {
        if (IsForm(p)) {
            return p;
        }
    }
    return nullptr;
}

// The tab widget and index when `widget` is one of its pages.
QTabWidget* TabOfPage(const QWidget* widget, int* index)
{
    // A tab page's parent is the tab widget's internal stacked widget, whose parent is the tab
    // widget itself.
    auto* stack = qobject_cast<QStackedWidget*>(widget->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    if (tabs == nullptr) {
        return nullptr;
    }
    *index = tabs->indexOf(const_cast<QWidget*>(widget));
    // indexOf gives -1 when the widget sits in the stack without being a tab page, and that counts
    // as no match.
    return *index >= 0 ? tabs : nullptr;
}

bool IsSubmenu(const QMenu* menu)
{
    // A menu hung under a menu bar or another menu has its menuAction attached there; a menu with
    // no such user is treated as a popup.
    for (const QObject* user : menu->menuAction()->associatedObjects()) {
        if (qobject_cast<const QMenuBar*>(user) || qobject_cast<const QMenu*>(user)) {
            return true;
        }
    }
    return false;
}

void SetCaption(QObject* object, const QString& text)
{
    // QAction and QMenu are checked first because neither is a button; QAbstractButton covers
    // push, tool, check and radio buttons.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setTextFormat(Qt::PlainText);  // table texts are never markup
        label->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        int index = -1;
        if (QTabWidget* tabs = TabOfPage(widget, &index)) {
            tabs->setTabText(index, text);
        }
    }
}

void SetHint(QObject* object, const QString& text)
{
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setToolTip(text);
    } else if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setToolTip(text);
    }
}

void ApplyFont(QObject* object, const FontChange& change)
{
    auto* widget = qobject_cast<QWidget*>(object);
    // Non-widgets and changes that set nothing return before the font is copied and set back.
    if (widget == nullptr || !(change.setFace || change.setSize || change.setBold)) {
        return;
    }
    QFont font = widget->font();
    if (change.setFace) {
        // Qt fonts are Unicode: the character set needs no setting of its own.
        font.setFamilies({QString::fromStdString(change.face)});
    }
    if (change.setSize && change.size > 0) {
        // A size of 0 or less is no font size; the control keeps its own.
        font.setPointSize(change.size);
    }
    if (change.setBold) {
        font.setBold(change.bold);
    }
    widget->setFont(font);
}

}  // namespace

std::string TableClassName(const QObject* object)
{
    if (object == nullptr) {
        return std::string();
    }
    // When the talvixClass property is set, its value is returned as is and overrides every type
    // check below.
    const QVariant own = object->property("talvixClass");
    if (own.isValid()) {
        return own.toString().toStdString();
    }
    if (qobject_cast<const QAction*>(object))
        return "TMenuItem";
    if (auto* menu = qobject_cast<const QMenu*>(object)) {
        return IsSubmenu(menu) ? "TMenuItem" : "TPopupMenu";
    }
    if (qobject_cast<const QMenuBar*>(object))
        return "TMainMenu";
    if (IsForm(object))
        return "TForm";
    if (qobject_cast<const QToolButton*>(object))
        return "TToolButton";
    if (qobject_cast<const QPushButton*>(object))
        return "TButton";
    if (qobject_cast<const QCheckBox*>(object))
        return "TCheckBox";
    if (qobject_cast<const QRadioButton*>(object))
        return "TRadioButton";
    if (qobject_cast<const QLabel*>(object))
        return "TLabel";
    if (qobject_cast<const QGroupBox*>(object))
        return "TGroupBox";
    if (qobject_cast<const QTabWidget*>(object))
        return "TPageControl";
    if (qobject_cast<const QComboBox*>(object))
        return "TComboBox";
    if (qobject_cast<const QLineEdit*>(object))
        return "TEdit";
    // QListWidget derives from QListView, so this check must stay above the QListView one, or list
    // widgets would be named TListView.
    if (qobject_cast<const QListWidget*>(object))
        return "TListBox";
    if (qobject_cast<const QTableView*>(object))
        return "TStringGrid";
    if (qobject_cast<const QTreeView*>(object))
        return "TTreeView";
    if (qobject_cast<const QListView*>(object))
        return "TListView";
    if (qobject_cast<const QPlainTextEdit*>(object) || qobject_cast<const QTextEdit*>(object)) {
        return "TMemo";
    }
    if (qobject_cast<const QSpinBox*>(object))
        return "TCSpinEdit";
    if (qobject_cast<const QStatusBar*>(object))
        return "TStatusBar";
    if (qobject_cast<const QToolBar*>(object))
        return "TToolBar";
    if (qobject_cast<const QSplitter*>(object))
        return "TSplitter";
    if (qobject_cast<const QProgressBar*>(object))
        return "TProgressBar";
    if (qobject_cast<const QTimer*>(object))
        return "TTimer";
    // A plain widget gets a name only as a tab page; any other unrecognised object gets an empty
    // class name.
    if (auto* widget = qobject_cast<const QWidget*>(object)) {
        int index = -1;
        if (TabOfPage(widget, &index))
            return "TTabSheet";
    }
    return std::string();
}

void CaptionForm(const MLang& lang, QWidget* form)
{
    // 96 dpi is used when there is no form or the form is not on a screen.
    int dpi = 96;
    if (form != nullptr && form->screen() != nullptr) {
        // The logical dpi is rounded to the nearest whole number, so 120.4 becomes 120.
        dpi = static_cast<int>(form->screen()->logicalDotsPerInchY() + 0.5);
    }
    CaptionForm(lang, form, dpi);
}

void CaptionForm(const MLang& lang, QWidget* form, int dpi)
{
    if (form == nullptr) {
        return;
    }
    // LargeFontsFor gives 1 above 108 dpi, which makes StyleFont take one point off the size.
    const int largeFonts = MLang::LargeFontsFor(dpi);
    const std::string formName = form->objectName().toStdString();
    const QObject* formOwner = OwningForm(form);
    // Empty when the form is not inside another form.
    const std::string ownerOwnerName = formOwner ? formOwner->objectName().toStdString() : "";

    // findChildren returns every descendant, so controls of nested forms come back too and must be
    // filtered out.
    for (QObject* object : form->findChildren<QObject*>()) {
        // Only objects whose nearest enclosing form is this one are captioned, and unnamed objects
        // cannot match a table line.
        if (object->objectName().isEmpty() || OwningForm(object) != form) {
            continue;  // Qt's own helpers, or another form's controls
        }
        const std::string name = object->objectName().toStdString();
        const std::string className = TableClassName(object);
        const int index = lang.FindCaption(ComponentRef{name, className, formName, ownerOwnerName});
        if (index < 0) {
            continue;
        }
        // FindCaption returned a non-negative index into Captions, so the cast is in range.
        const CaptionEntry& entry = lang.Captions()[static_cast<std::size_t>(index)];
        const CaptionUse use = MLang::UseFor(className, entry.styleKey);
        const QString text = QString::fromStdString(entry.text);
        if (use.setHint) {
            SetHint(object, text);
        }
        if (use.setCaption) {
            SetCaption(object, text);
        }
        if (use.applyStyle) {
            // An unknown style key gives index 0, the heading, whose font change sets nothing, so
            // ApplyFont returns without touching the widget.
            ApplyFont(object, lang.StyleFont(lang.FindStyle(entry.styleKey), largeFonts));
        }
    }
}

}  // namespace talvix::ui
