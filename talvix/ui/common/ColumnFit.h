#pragma once

class QAbstractItemView;
class QHeaderView;

namespace talvix::ui {

// Widens the columns of a list or grid so that neither the header's text
// nor any cell's text is cut short ("README...."): a column becomes as wide
// as the widest of its header, its cells and `minimum`. Columns are never
// made narrower, so a width the user dragged wider stays.
class ColumnFit {
public:
    // The width `column` needs for its header and every cell shown.
    static int Needed(const QAbstractItemView& view, const QHeaderView& header, int column);
    // Widens `column` to at least Needed and `minimum`; returns its width.
    static int Grow(QAbstractItemView& view, QHeaderView& header, int column, int minimum = 0);
};

}  // namespace talvix::ui
