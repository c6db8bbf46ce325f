#pragma once
#include <QSortFilterProxyModel>

namespace talvix::ui {

class CardListModel;

// The file list in the order the user chose: the sort state (column in the
// low bits, descending in bit 128, folders first either way) decides. The
// order is made when the list is filled and when the state is applied with
// Sort(); rows renamed or added in between keep their places. Rows that
// compare equal keep the order they were shown in.
class CardSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CardSortProxy(CardListModel& source, QObject* parent = nullptr);

    // Orders the rows by `sortState` (see listtexts::CompareItems).
    void Sort(int sortState);
    int sortState() const { return sortState_; }

    CardListModel& source() const { return source_; }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    CardListModel& source_;
    int sortState_ = 0;
};

}  // namespace talvix::ui
