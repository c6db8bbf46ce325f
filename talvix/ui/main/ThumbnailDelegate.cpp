/*
 * Lays out and draws each entry of the Thumbnails style in a fixed cell. CellSize gives the cell
 * from the box side and the font's line height, and BoxRect and TextRect divide any cell into the
 * square preview box and the name line beneath it. paint and updateEditorGeometry both work from
 * these two rectangles, so the drawn name and the rename field sit on the same line. sizeHint
 * depends only on the font, so a row's icon never changes its size.
 */
#include "talvix/ui/main/ThumbnailDelegate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace talvix::ui {

namespace {

// Room around the box and between the box and the name.
constexpr int kMargin = 8;
constexpr int kGap = 4;

}  // namespace

ThumbnailDelegate::ThumbnailDelegate(int side, QObject* parent) : QStyledItemDelegate(parent), side_(side) {}

QSize ThumbnailDelegate::CellSize(const QFont& font) const
{
    // Width is the box plus a margin on each side; height stacks margin, box, gap, one text line
    // and margin. With side 100 and a 16-pixel line, the cell is 116 by 136.
    return {side_ + 2 * kMargin, kMargin + side_ + kGap + QFontMetrics(font).height() + kMargin};
}

QRect ThumbnailDelegate::BoxRect(const QRect& cell) const
{
    // Centred across the cell and kept a margin below its top. In a 116-wide cell at x 0 with side
    // 100, the box starts at x 8, y 8.
    return {cell.left() + (cell.width() - side_) / 2, cell.top() + kMargin, side_, side_};
}

QRect ThumbnailDelegate::TextRect(const QRect& cell, const QFont& font) const
{
    const QRect box = BoxRect(cell);
    // QRect::bottom() is top plus height minus one, hence the +1. With a 100 box at y 8, bottom is
    // 107 and the name starts at 112. A 2-pixel inset each side leaves a width of 112 in a 116
    // cell.
    return {cell.left() + 2, box.bottom() + 1 + kGap, cell.width() - 4, QFontMetrics(font).height()};
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return CellSize(option.font);
}

void ThumbnailDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();

    const bool enabled = (opt.state & QStyle::State_Enabled) != 0;
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group = !enabled                                  ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) != 0 ? QPalette::Active
                                                                                 : QPalette::Inactive;
    // The whole cell's background (hover, the drop highlight); a selected
    // entry's name is highlighted below.
    QStyleOptionViewItem panel = opt;
    // Selection is dropped from the panel's state so that the style paints hover and drop feedback
    // over the cell, not a selection fill over the preview.
    panel.state &= ~QStyle::State_Selected;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    const QIcon::Mode mode = !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal;
    // Centred in its box at its own size, never larger than the box.
    opt.icon.paint(painter, BoxRect(option.rect), Qt::AlignCenter, mode, QIcon::Off);

    const QRect text = TextRect(option.rect, opt.font);
    const QFontMetrics metrics(opt.font);
    // Four pixels are held back so the name, plus the 4-pixel pad of its highlight below, still
    // fits the line.
    const QString name = metrics.elidedText(opt.text, Qt::ElideMiddle, text.width() - 4);
    painter->save();
    if (selected) {
        const int width = metrics.horizontalAdvance(name) + 4;
        painter->fillRect(QRect(text.left() + (text.width() - width) / 2, text.top(), width, text.height()),
                          opt.palette.brush(group, QPalette::Highlight));
    }
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, name);
    painter->restore();

    if ((opt.state & QStyle::State_HasFocus) != 0) {
        QStyleOptionFocusRect focus;
        // Copies only the base QStyleOption part (state, palette, rect) into the focus option.
        focus.QStyleOption::operator=(opt);
        focus.rect = option.rect.adjusted(1, 1, -1, -1);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(group, selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
}

void ThumbnailDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                             const QModelIndex&) const
{
    // The rename field lies over the name's line.
    const QRect text = TextRect(option.rect, option.font);
    // Grown 2 pixels above and below so the field's frame does not clip the text.
    editor->setGeometry(text.adjusted(0, -2, 0, 2));
}

}  // namespace talvix::ui
