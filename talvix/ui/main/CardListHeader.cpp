/*
 * Lets Qt draw the header, then draws any strip right of the last section as one extra end
 * section, so the header fills the viewport.
 */
#include "talvix/ui/main/CardListHeader.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace talvix::ui {

CardListHeader::CardListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void CardListHeader::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    // The last section's right edge on screen: a length of 400, an offset of 0 and a width of 600
    // give a strip at 400 that is 200 wide.
    const int end = length() - offset();
    const int width = viewport()->width();
    if (count() == 0 || end >= width)
        return;
    QPainter painter(viewport());
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = QRect(end, 0, width - end, viewport()->height());
    option.section = count();
    option.position = QStyleOptionHeader::End;
    option.selectedPosition = QStyleOptionHeader::NotAdjacent;
    option.state |= QStyle::State_Raised;
    if (isEnabled())
        option.state |= QStyle::State_Enabled;
    style()->drawControl(QStyle::CE_Header, &option, &painter, this);
}

}  // namespace talvix::ui
