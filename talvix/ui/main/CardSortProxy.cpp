#include "talvix/ui/main/CardSortProxy.h"

#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/ListTexts.h"

namespace talvix::ui {

CardSortProxy::CardSortProxy(CardListModel& source, QObject* parent) : QSortFilterProxyModel(parent), source_(source)
{
    // The order changes only when asked for, not on every edit.
    setDynamicSortFilter(false);
    setSourceModel(&source_);
    QSortFilterProxyModel::sort(0, Qt::AscendingOrder);
}

void CardSortProxy::Sort(int sortState)
{
    sortState_ = sortState;
    // The direction lies in the state: the proxy itself always sorts
    // "ascending" by lessThan, so folders stay in front both ways. The sort
    // is stable over the rows as shown.
    QSortFilterProxyModel::sort(0, Qt::AscendingOrder);
}

bool CardSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return listtexts::CompareItems(source_.Key(left.row()), source_.Key(right.row()), sortState_) < 0;
}

}  // namespace talvix::ui
