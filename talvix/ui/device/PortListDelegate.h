#pragma once
#include <QStyledItemDelegate>

namespace talvix::ui {

// Draws the open list of a port box with each item's whole description
// (kept in the item's tool tip) while the closed box shows the item's short
// text ("COM 1"), which fits in the box.
class PortListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text the list shows for an item.
    static QString ListText(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace talvix::ui
