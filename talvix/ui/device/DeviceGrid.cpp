/*
 * A four-column device table whose grid rows run one past its table rows: grid row 1 is table row
 * 0, the "no device" row. ShowDevices empties the table through Reset, writes each answered entry
 * with SetCell from grid row 2 on, and then widens the columns with ColumnFit. Reset and
 * SetCurrentRowQuietly block the table's signals while they move the current cell.
 */
#include "DeviceGrid.h"

#include <QHeaderView>
#include <QSignalBlocker>

#include <algorithm>

#include "platform/Cp932.h"
#include "talvix/serial/DeviceEntry.h"
#include "talvix/ui/common/ColumnFit.h"

namespace talvix::ui {

namespace {
// The designed pixel widths of the list number, ID, category and name columns. They are the
// starting widths and the lower bound when fitting.
constexpr int kWidths[4] = {27, 25, 73, 105};
}  // namespace

DeviceGrid::DeviceGrid(QWidget* parent) : QTableWidget(1, 4, parent)
{
    setObjectName("SG1");
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The hidden vertical header still sets the row height, fixed at 18 pixels.
    verticalHeader()->setDefaultSectionSize(18);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    for (int c = 0; c < 4; ++c)
        setColumnWidth(c, kWidths[c]);
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    // The table emits customContextMenuRequested instead of showing its own menu.
    setContextMenuPolicy(Qt::CustomContextMenu);
}

QString DeviceGrid::TwoDigits(int id)
{
    // Pads to two decimal digits with zeros, so 5 gives "05", while 123 stays "123".
    return QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0'));
}

QString DeviceGrid::Cell(int row, int column) const
{
    // item returns null for a row outside the table or an empty cell; both give empty text.
    const QTableWidgetItem* it = item(row - 1, column);
    return it ? it->text() : QString();
}

void DeviceGrid::SetCell(int row, int column, const QString& text)
{
    // Writes to rows that are not shown are ignored instead of growing the table.
    if (!HasRow(row))
        return;
    QTableWidgetItem* it = item(row - 1, column);
    if (!it) {
        it = new QTableWidgetItem;
        // New items can be selected but not edited.
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(row - 1, column, it);
    }
    it->setText(text);
}

void DeviceGrid::SetCurrentRowQuietly(int row, int column)
{
    const QSignalBlocker block(this);
    setCurrentCell(row - 1, column);
}

void DeviceGrid::Reset(int gridRows, const QString& noDevice)
{
    const QSignalBlocker block(this);
    clearContents();
    // gridRows counts the heading row, which is the header and not a table row, so the table gets
    // gridRows-1 rows and never fewer than 1.
    setRowCount(std::max(1, gridRows - 1));
    // clearContents has removed all items, so SetCell makes new ones here.
    for (int c = 0; c < 3; ++c)
        SetCell(1, c, QString());
    SetCell(1, 3, noDevice);
    setCurrentCell(0, 0);
}

int DeviceGrid::ShowDevices(std::span<const DeviceEntry> entries, int currentId, const QString& noDevice,
                            const std::function<QString(int)>& category)
{
    const auto answered =
        std::count_if(entries.begin(), entries.end(), [](const DeviceEntry& e) { return e.answered; });
    // The heading row, the "no device" row and one row per answered entry: 3 answered entries give
    // 5 grid rows and 4 table rows.
    Reset(2 + static_cast<int>(answered), noDevice);
    int row = 2;
    int match = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const DeviceEntry& entry = entries[i];
        if (!entry.answered)
            continue;
        // The list number is the entry's place among all entries, unanswered ones included, so the
        // numbers can skip. With entries 1 and 3 answered, the grid shows 1 and 3.
        SetCell(row, 0, QString::number(i + 1));
        SetCell(row, 1, TwoDigits(entry.id()));
        SetCell(row, 2, category(entry.category()));
        SetCell(row, 3, QString::fromStdString(platform::ToUtf8(entry.name())));
        // The first answered entry with currentId wins. A currentId of 0 never matches, so the
        // result stays -1.
        if (match < 0 && currentId != 0 && entry.id() == currentId)
            match = row;
        ++row;
    }
    // The columns as wide as their texts (a category such as "ビデオカメラ"),
    // never below their designed widths.
    for (int c = 0; c < 4; ++c)
        ColumnFit::Grow(*this, *horizontalHeader(), c, kWidths[c]);
    return match;
}

}  // namespace talvix::ui
