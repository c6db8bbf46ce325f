/*
 * Builds a QMessageBox whose standard buttons take their captions from the MLang tables, and whose
 * long text is split: the first lines stay in the box's label and the rest go into a read-only,
 * unwrapped list placed between the label and the buttons.
 */
#include "talvix/ui/main/TableMessageBox.h"

#include "talvix/settings/MLang.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace talvix::ui {

TableMessageBox::TableMessageBox(const MLang& lang, Icon icon, const QString& title, const QString& text,
                                 StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, QString(), buttons, parent)
{
    setObjectName(QStringLiteral("MessageBox"));
    // Plain text, so characters in the message are shown as written and never read as markup.
    setTextFormat(Qt::PlainText);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // For example, a text of 20 lines shows whole, while one of 25 lines puts 8 in the label and
    // the other 17 in the list.
    if (lines.size() <= kWholeLines) {
        setText(text);
    } else {
        setText(lines.mid(0, kHeadLines).join(QLatin1Char('\n')));
        AddRest(lines.mid(kHeadLines));
    }
    NameButtons(lang);
}

void TableMessageBox::NameButtons(const MLang& lang)
{
    const struct {
        StandardButton button;
        const char* key;
    } names[] = {{Ok, "BTN_OK"}, {Cancel, "BTN_CANCEL"}, {Yes, "BTN_YES"}, {No, "BTN_NO"}};
    for (const auto& n : names) {
        QAbstractButton* b = button(n.button);
        const std::string caption = lang.GetText(n.key);
        // Without the tables the box keeps Qt's own names.
        if (b != nullptr && !caption.empty())
            b->setText(QString::fromStdString(caption));
    }
}

void TableMessageBox::AddRest(const QStringList& lines)
{
    rest_ = new QPlainTextEdit(this);
    rest_->setObjectName(QStringLiteral("messageRest"));
    rest_->setReadOnly(true);
    rest_->setLineWrapMode(QPlainTextEdit::NoWrap);
    rest_->setPlainText(lines.join(QLatin1Char('\n')));
    // As wide as the widest line and about fifteen lines high, within a
    // share of the screen.
    const QFontMetrics metrics(rest_->font());
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    QRect screen(0, 0, 800, 600);
    // Takes the parent's screen, else the primary one; with neither, the 800×600 rectangle stands.
    if (QScreen* s = parentWidget() != nullptr ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        screen = s->availableGeometry();
    const int frame = 2 * rest_->frameWidth() + 8;
    const int shownLines = std::min(static_cast<int>(lines.size()), 15);
    // With 17 lines and a line spacing of 16, 15 lines count: 15 × 16 plus the frame, capped at a
    // third of the screen's height.
    rest_->setFixedHeight(std::min(shownLines * metrics.lineSpacing() + frame, screen.height() / 3));
    rest_->setMinimumWidth(std::min(widest + frame + 20, screen.width() * 2 / 3));
    // The list goes between the text and the buttons.
    auto* grid = qobject_cast<QGridLayout*>(layout());
    auto* buttons = findChild<QDialogButtonBox*>();
    if (grid == nullptr || buttons == nullptr) {
        // No room for it in this style's box: the lines join the text.
        setText(text() + QLatin1Char('\n') + rest_->toPlainText());
        // With the list gone, rest() returns null, as it does for a text that shows whole.
        delete rest_;
        rest_ = nullptr;
        return;
    }
    const int columns = grid->columnCount();
    // The button box is taken out and put back one row below the list, and both span every column.
    grid->removeWidget(buttons);
    const int row = grid->rowCount();
    grid->addWidget(rest_, row, 0, 1, columns);
    grid->addWidget(buttons, row + 1, 0, 1, columns);
}

}  // namespace talvix::ui
