#pragma once
#include <QTableWidget>

#include <functional>
#include <span>

namespace talvix {
struct DeviceEntry;
}

namespace talvix::ui {

// The device dialog's grid (SG1). Rows are counted as the dialog's users
// know them: row 0 is the heading row (the table's horizontal header), row 1
// stands for "no device" (table row 0), rows 2.. are the answered devices
// (table rows 1..).
class DeviceGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit DeviceGrid(QWidget* parent = nullptr);

    // The text of grid row `row`, column `column`; empty outside the grid.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // Whether grid row `row` is one of the rows shown (1..).
    bool HasRow(int row) const { return row >= 1 && row - 1 < rowCount(); }
    // Makes grid row `row` the current one without telling anyone.
    void SetCurrentRowQuietly(int row, int column = 0);

    // Empties the grid to `gridRows` rows (at least the heading and the
    // "no device" row, which shows `noDevice`); row 1 becomes current.
    void Reset(int gridRows, const QString& noDevice);
    // Shows the answered devices of `entries` from row 2 with their list
    // number, ID, category (`category` names it) and name, and fits the
    // columns to their texts. Returns the row of the device `currentId`, -1
    // when it is not shown.
    int ShowDevices(std::span<const DeviceEntry> entries, int currentId, const QString& noDevice,
                    const std::function<QString(int)>& category);

    static QString TwoDigits(int id);
};

}  // namespace talvix::ui
