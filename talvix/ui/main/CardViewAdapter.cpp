/*
 * Passes folder and row changes from the card's folder table on to the tree and list models. Apply
 * runs a table change on the UI thread, directly when already there and through the invoker
 * otherwise, then prunes the list rows whose entries ownEntry_ rejects.
 */
#include "talvix/ui/main/CardViewAdapter.h"

#include "platform/qt/UiInvoker.h"
#include "talvix/ui/main/CardListModel.h"
#include "talvix/ui/main/CardTreeModel.h"

namespace talvix::ui {

CardViewAdapter::CardViewAdapter(CardTreeModel& tree, CardListModel& list, const platform::UiInvoker& invoker,
                                 std::function<bool(const platform::FindData*)> ownEntry)
    : tree_(tree), list_(list), invoker_(invoker), ownEntry_(std::move(ownEntry))
{}

TreeNode CardViewAdapter::AddFolderNode(CardFolder& parent, CardFolder& record)
{
    return tree_.AddFolderNode(parent, record);
}

void CardViewAdapter::RemoveListItem(ListItem item)
{
    list_.RemoveListItem(item);
}

void CardViewAdapter::RemoveTreeNode(TreeNode node)
{
    tree_.RemoveTreeNode(node);
}

void CardViewAdapter::Apply(const std::function<void()>& change)
{
    auto run = [this, &change] {
        change();
        // The list never keeps a row whose entry the table has let go of.
        list_.DropVanished(ownEntry_);
    };
    // The change and the pruning share one lambda, so they always run together on the same thread.
    if (invoker_.OnUiThread())
        run();
    else
        invoker_.Send(run);
}

}  // namespace talvix::ui
