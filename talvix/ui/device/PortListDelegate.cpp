/*
 * Lets a port combo box keep short item texts when closed while its open list, drawn through this
 * delegate, shows the longer description stored in each item's tool tip role. DescribePorts fills
 * those descriptions for items 1 to 4 from one port scan and widens the list to fit them.
 */
#include "PortListDelegate.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <sys/stat.h>

#include <algorithm>

#include "TfrmPorts.h"
#include "talvix/serial/PortDiscovery.h"
#include "talvix/serial/SerialPortMap.h"
#include "talvix/settings/MLang.h"

namespace talvix::ui {

QString PortListDelegate::ListText(const QModelIndex& index)
{
    // Items without a tool tip fall back to their display text.
    const QString whole = index.data(Qt::ToolTipRole).toString();
    return whole.isEmpty() ? index.data(Qt::DisplayRole).toString() : whole;
}

void PortListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ListText(index);
}

void PortListDelegate::DescribePorts(QComboBox& box, const MLang& lang, const SerialPortMap& map,
                                     const PortDiscovery& discovery)
{
    const std::vector<DiscoveredPort> present = discovery.Scan();
    int widest = box.width();
    for (int com = 1; com <= 4; ++com) {
        const std::string path = map.DevicePath(com);
        const int found = discovery.Find(present, path);
        QString what;
        if (found >= 0) {
            what = TfrmPorts::PortText(lang, present[static_cast<size_t>(found)]);
        } else {
            what = QString::fromStdString(path);
            struct stat st {};
            // A path that does not exist is reported missing before the UART check; an existing
            // path that passes that check gets no note.
            const char* note = ::stat(path.c_str(), &st) != 0 ? "LB_PORTMISSING"
                               : discovery.NoUart(path)       ? "LB_PORTNOUART"
                                                              : nullptr;
            if (note != nullptr)
                what += QStringLiteral(" (") + QString::fromStdString(lang.GetText(note)) + QLatin1Char(')');
        }
        const QString text = QStringLiteral("COM %1 \u2014 %2").arg(com).arg(what);
        box.setItemData(com, text, Qt::ToolTipRole);
        // The list never gets narrower than the closed box.
        widest = std::max(widest, box.fontMetrics().horizontalAdvance(text) + 32);
    }
    // The closed box shows "COM n", which fits; the open list shows each
    // port's whole description and is wide enough for all.
    box.view()->setMinimumWidth(widest);
    // Item 0 is not described above, so the box's own tip is emptied while it is chosen.
    box.setToolTip(box.currentIndex() > 0 ? box.itemData(box.currentIndex(), Qt::ToolTipRole).toString() : QString());
}

}  // namespace talvix::ui
