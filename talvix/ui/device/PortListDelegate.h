#pragma once
#include <QStyledItemDelegate>

class QComboBox;

namespace talvix {
class MLang;
class PortDiscovery;
class SerialPortMap;
}  // namespace talvix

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
    // Names what each of COM 1..COM 4 (items 1..4 of `box`) stands for:
    // the port found present at its path, or the path with why it is of no
    // use; the open list is made wide enough for all.
    static void DescribePorts(QComboBox& box, const MLang& lang, const SerialPortMap& map,
                              const PortDiscovery& discovery);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace talvix::ui
