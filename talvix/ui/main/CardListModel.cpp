/*
 * Keeps one Row per entry of the shown folder record: the entry pointer, plus name, icon, size,
 * type and date texts worked out once when the row is made, plus the thumbnail and highlight
 * state. Show rebuilds every row under a model reset, while Append, Remove and SetName change
 * single rows with the matching insert, remove and dataChanged notices. An edit of the name column
 * goes through the rename callback. The card engine's removals arrive through RemoveListItem and
 * DropVanished, which report how many rows went through entriesRemoved.
 */
#include "talvix/ui/main/CardListModel.h"

#include "platform/Cp932.h"
#include "talvix/cardops/CardFolders.h"
#include "talvix/ui/common/SizeText.h"
#include "talvix/ui/main/ShellTypes.h"

#include <QLocale>

#include <algorithm>

namespace talvix::ui {

using platform::FindData;

CardListModel::CardListModel(ShellTypes& shell, QObject* parent) : QAbstractTableModel(parent), shell_(shell) {}

void CardListModel::SetHeaders(const QStringList& headers)
{
    headers_ = headers;
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
}

// The texts are fixed when the row is made from the shell's info for the entry; a later change to
// the entry's size or date shows only once the row is made again.
CardListModel::Row CardListModel::MakeRow(FindData* entry, const std::string& dateText) const
{
    const ShellTypes::Info info = shell_.ShellInfo(*entry);
    Row row;
    row.entry = entry;
    row.name = entry->cFileName;
    row.icon = info.smallIcon;
    // Folders show an empty size text.
    row.size = entry->IsDirectory() ? QString()
                                    : QString::fromStdString(FileSizeText(entry->nFileSizeHigh, entry->nFileSizeLow));
    row.type = info.typeName;
    // An empty dateText falls back to the entry's write time, formatted for the system locale.
    row.date = QString::fromStdString(
        dateText.empty() ? listtexts::FormatDate(entry->ftLastWriteTime, QLocale::system()) : dateText);
    return row;
}

void CardListModel::Show(CardFolder* record)
{
    // Every row is replaced, so a reset is sent rather than row notices; each row holds a raw
    // pointer into record->entries, taken from its unique_ptr.
    beginResetModel();
    record_ = record;
    rows_.clear();
    if (record != nullptr) {
        rows_.reserve(record->entries.size());
        for (auto& entry : record->entries)
            rows_.push_back(MakeRow(entry.get(), {}));
    }
    endResetModel();
}

void CardListModel::Clear()
{
    Show(nullptr);
}

int CardListModel::Append(FindData* entry, const std::string& dateText)
{
    // The new row's number is the old count, so the row always lands last in the model's own
    // order.
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back(MakeRow(entry, dateText));
    endInsertRows();
    return row;
}

FindData* CardListModel::Entry(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)].entry : nullptr;
}

std::string CardListModel::Name(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)].name : std::string();
}

uint64_t CardListModel::Size(int row) const
{
    const FindData* e = Entry(row);
    return e == nullptr ? 0 : e->FileSize();
}

listtexts::SortKey CardListModel::Key(int row) const
{
    listtexts::SortKey key;
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return key;
    const Row& r = rows_[static_cast<size_t>(row)];
    // A row without an entry gives a non-folder key with size 0 and time 0; a row out of range
    // gives a default key.
    key.folder = r.entry != nullptr && r.entry->IsDirectory();
    key.name = r.name;
    key.size = Size(row);
    key.type = r.type.toStdString();
    key.date = r.date.toStdString();
    key.time = r.entry != nullptr ? r.entry->ftLastWriteTime.ticks : 0;
    return key;
}

int CardListModel::RowOf(const void* entry) const
{
    if (entry == nullptr)
        return -1;
    // A linear search by pointer identity: the first match wins, and the entry is never
    // dereferenced.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].entry == entry)
            return static_cast<int>(i);
    return -1;
}

void CardListModel::SetEntry(int row, FindData* entry)
{
    if (entry != nullptr && row >= 0 && static_cast<size_t>(row) < rows_.size())
        rows_[static_cast<size_t>(row)].entry = entry;
}

void CardListModel::SetName(int row, const std::string& name)
{
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return;
    rows_[static_cast<size_t>(row)].name = name;
    // Only the name cell is reported as changed, and nothing on the card is touched.
    emit dataChanged(index(row, NameColumn), index(row, NameColumn));
}

void CardListModel::Remove(int row)
{
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void CardListModel::SetThumbnail(int row, const QIcon& thumbnail)
{
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
        return;
    rows_[static_cast<size_t>(row)].thumbnail = thumbnail;
    // The thumbnail is stored even while thumbnails are hidden, so a later
    // SetThumbnailsShown(true) shows it without a new preview.
    if (thumbnailsShown_)
        emit dataChanged(index(row, NameColumn), index(row, NameColumn), {Qt::DecorationRole});
}

QIcon CardListModel::Thumbnail(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)].thumbnail : QIcon();
}

void CardListModel::SetThumbnailsShown(bool shown)
{
    if (shown == thumbnailsShown_)
        return;
    thumbnailsShown_ = shown;
    // Every row's decoration switches between icon and thumbnail, so the whole name column is
    // reported.
    if (!rows_.empty())
        emit dataChanged(index(0, NameColumn), index(static_cast<int>(rows_.size()) - 1, NameColumn),
                         {Qt::DecorationRole});
}

void CardListModel::SetHighlight(int row)
{
    // Sets `row` and clears every other row; only rows whose state flips are reported, so a row of
    // -1 or one past the end just clears them all.
    for (size_t i = 0; i < rows_.size(); ++i) {
        const bool on = static_cast<int>(i) == row;
        if (rows_[i].highlighted != on) {
            rows_[i].highlighted = on;
            // The highlight colours the whole row, so all of its columns are reported.
            emit dataChanged(index(static_cast<int>(i), 0), index(static_cast<int>(i), ColumnCount - 1),
                             {Qt::BackgroundRole});
        }
    }
}

int CardListModel::highlightRow() const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].highlighted)
            return static_cast<int>(i);
    return -1;
}

void CardListModel::RemoveListItem(ListItem item)
{
    // The item is matched as a pointer against the rows' entries; an item with no row is ignored,
    // and no signal is sent.
    const int row = RowOf(item);
    if (row < 0)
        return;
    Remove(row);
    emit entriesRemoved(1);
}

void CardListModel::DropVanished(const std::function<bool(const FindData*)>& own)
{
    if (record_ == nullptr)
        return;
    int removed = 0;
    // Walks from the last row down, so the shift after each Remove does not skip the next row to
    // be checked.
    for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
        const FindData* e = rows_[static_cast<size_t>(row)].entry;
        // Rows the callback claims (a folder being made, not yet in the table) stay even though
        // the record does not hold them.
        if (own && own(e))
            continue;
        const bool held = std::any_of(record_->entries.begin(), record_->entries.end(),
                                      [e](const auto& own) { return own.get() == e; });
        if (!held) {
            Remove(row);
            ++removed;
        }
    }
    // One signal for the whole batch, and none when nothing was removed.
    if (removed > 0)
        emit entriesRemoved(removed);
}

int CardListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CardListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CardListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const Row& r = rows_[static_cast<size_t>(index.row())];
    // Background is answered before the column switch, so a highlighted row is tinted in every
    // column.
    if (role == Qt::BackgroundRole)
        return r.highlighted ? QVariant(highlightBrush_) : QVariant();
    switch (index.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(platform::ToUtf8(r.name));
        if (role == Qt::DecorationRole)
            return thumbnailsShown_ && !r.thumbnail.isNull() ? r.thumbnail : r.icon;
        break;
    case SizeColumn:
        if (role == Qt::DisplayRole)
            return r.size;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        break;
    case TypeColumn:
        if (role == Qt::DisplayRole)
            return r.type;
        break;
    case DateColumn:
        if (role == Qt::DisplayRole)
            return r.date;
        break;
    default:
        break;
    }
    return {};
}

QVariant CardListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return section < headers_.size() ? headers_[section] : QVariant();
    if (role == Qt::TextAlignmentRole && section == SizeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags CardListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the name column can be edited, and only after SetEditable(true).
    if (editable_ && index.column() == NameColumn)
        f |= Qt::ItemIsEditable;
    return f;
}

bool CardListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Refuses anything but an edit of an existing name cell, and refuses when no rename callback
    // is set.
    if (role != Qt::EditRole || !index.isValid() || index.column() != NameColumn ||
        index.row() >= static_cast<int>(rows_.size()) || !rename)
        return false;
    // The rows may change while the callback runs; if this row is gone, false is returned and the
    // model shows no new name, and otherwise the row is found again under its current number.
    const QPersistentModelIndex keep(index);
    std::string name = platform::ToCp932(value.toString().toStdString());
    if (!rename(index.row(), name) || !keep.isValid())
        return false;
    // The callback may rewrite `name`, and the row shows the rewritten form.
    SetName(keep.row(), name);
    return true;
}

}  // namespace talvix::ui
