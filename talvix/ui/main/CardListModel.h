#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardViewSink.h"
#include "talvix/ui/main/ListTexts.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QIcon>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace talvix::ui {

class ShellTypes;

// The entries of the folder shown in the file list, one row each in the
// card's order, with the four columns name, size, type and date. A row
// points at its entry in the folder table (or at a stand-in entry the
// window owns, for a folder being made); the entry is also the handle the
// card engine gets for the row.
class CardListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, TypeColumn, DateColumn, ColumnCount };

    // Renames (or, for a folder being made, creates) the entry of `row` on
    // the card. `name` is the typed name (CP932); the function may change it
    // (upper case). True when the row now stands for `name`.
    using RenameFn = std::function<bool(int row, std::string& name)>;

    explicit CardListModel(ShellTypes& shell, QObject* parent = nullptr);

    RenameFn rename;
    void SetEditable(bool editable) { editable_ = editable; }
    void SetHeaders(const QStringList& headers);
    void SetHighlightBrush(const QBrush& brush) { highlightBrush_ = brush; }

    // Shows the entries of `record` (none for null), in the card's order.
    void Show(CardFolder* record);
    void Clear();
    CardFolder* shownRecord() const { return record_; }

    // Appends a row for `entry`; `dateText` replaces the entry's own date
    // text when not empty. Returns the row.
    int Append(platform::FindData* entry, const std::string& dateText = {});

    platform::FindData* Entry(int row) const;
    std::string Name(int row) const;
    uint64_t Size(int row) const;
    listtexts::SortKey Key(int row) const;
    // The row of `entry`, or -1.
    int RowOf(const void* entry) const;
    // Points `row` at another entry (the table's, once a new folder is made).
    void SetEntry(int row, platform::FindData* entry);
    // Shows `name` for the row without renaming anything on the card.
    void SetName(int row, const std::string& name);
    void Remove(int row);
    // The preview shown for `row` in place of its icon while thumbnails are shown.
    void SetThumbnail(int row, const QIcon& thumbnail);
    QIcon Thumbnail(int row) const;
    // Whether rows with a preview show it (the Thumbnails view style).
    void SetThumbnailsShown(bool shown);
    bool thumbnailsShown() const { return thumbnailsShown_; }
    // Marks `row` as the drop target (-1: none).
    void SetHighlight(int row);
    int highlightRow() const;

    // The card engine's side (see CardViewSink): removes the row of `item`.
    void RemoveListItem(ListItem item);
    // Removes the rows whose entries are no longer in the shown record
    // (a change of the table that named no row). Rows whose entry `own`
    // holds for its own (a folder being made) stay.
    void DropVanished(const std::function<bool(const platform::FindData*)>& own);

    // QAbstractItemModel.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A rename of the name column: through `rename`; false (and the name
    // kept) when it fails.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // Rows of table entries went because the card engine removed them.
    void entriesRemoved(int count);

private:
    struct Row {
        platform::FindData* entry = nullptr;
        std::string name;  // CP932
        QIcon icon;
        QIcon thumbnail;  // null until a preview came
        QString size, type, date;
        bool highlighted = false;
    };
    Row MakeRow(platform::FindData* entry, const std::string& dateText) const;

    ShellTypes& shell_;
    CardFolder* record_ = nullptr;
    std::vector<Row> rows_;
    QStringList headers_;
    QBrush highlightBrush_;
    bool editable_ = false;
    bool thumbnailsShown_ = false;
};

}  // namespace talvix::ui
