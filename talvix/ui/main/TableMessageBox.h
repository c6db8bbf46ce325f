#pragma once
#include <QMessageBox>

class QPlainTextEdit;

namespace talvix {
class MLang;
}

namespace talvix::ui {

// The main window's message box: its buttons named from the text tables
// (so they speak the program's language), and a text too long for the
// screen shown as its first lines with the rest in a scrolling list below
// them, so that the box always fits on the screen.
class TableMessageBox : public QMessageBox {
    Q_OBJECT
public:
    // Texts of up to this many lines show whole.
    static constexpr int kWholeLines = 20;
    // A longer text shows this many lines above its list.
    static constexpr int kHeadLines = 8;

    TableMessageBox(const MLang& lang, Icon icon, const QString& title, const QString& text, StandardButtons buttons,
                    QWidget* parent = nullptr);

    // The lines after the first ones of a long text; null when the text
    // shows whole.
    QPlainTextEdit* rest() const { return rest_; }

private:
    void NameButtons(const MLang& lang);
    void AddRest(const QStringList& lines);

    QPlainTextEdit* rest_ = nullptr;
};

}  // namespace talvix::ui
