/*
 * Works out the width a column needs from the size hints of its cells and its header, and widens
 * the header section to that width without ever narrowing it.
 */
#include "talvix/ui/common/ColumnFit.h"

#include <QAbstractItemView>
#include <QHeaderView>

#include <algorithm>

namespace talvix::ui {

int ColumnFit::Needed(const QAbstractItemView& view, const QHeaderView& header, int column)
{
    const int cells = view.sizeHintForColumn(column);
    // A hidden header takes no room, so then only the cells count.
    const int head = header.isHidden() ? 0 : header.sectionSizeHint(column);
    return std::max(cells, head);
}

int ColumnFit::Grow(QAbstractItemView& view, QHeaderView& header, int column, int minimum)
{
    // Because the current width is part of the maximum, the column never shrinks. For example,
    // needed 60, minimum 73 and current 90 leave it at 90.
    const int wanted = std::max({Needed(view, header, column), minimum, header.sectionSize(column)});
    if (wanted != header.sectionSize(column))
        header.resizeSection(column, wanted);
    return header.sectionSize(column);
}

}  // namespace talvix::ui
