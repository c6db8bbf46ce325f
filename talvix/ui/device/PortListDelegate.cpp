#include "PortListDelegate.h"

namespace talvix::ui {

QString PortListDelegate::ListText(const QModelIndex& index)
{
    const QString whole = index.data(Qt::ToolTipRole).toString();
    return whole.isEmpty() ? index.data(Qt::DisplayRole).toString() : whole;
}

void PortListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ListText(index);
}

}  // namespace talvix::ui
