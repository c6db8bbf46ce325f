#pragma once
#include "platform/FindData.h"
#include "talvix/cardops/CardViewSink.h"

#include <functional>

namespace platform {
class UiInvoker;
}

namespace talvix::ui {

class CardTreeModel;
class CardListModel;

// Hands the card engine's view changes to the two models: every change runs
// on the UI thread (the worker waits for it), so the models' signals reach
// the views there.
class CardViewAdapter : public CardViewSink {
public:
    // `ownEntry` is true for an entry the window holds itself, not the
    // table (a folder being made).
    CardViewAdapter(CardTreeModel& tree, CardListModel& list, const platform::UiInvoker& invoker,
                    std::function<bool(const platform::FindData*)> ownEntry = {});

    TreeNode AddFolderNode(CardFolder& parent, CardFolder& record) override;
    void RemoveListItem(ListItem item) override;
    void RemoveTreeNode(TreeNode node) override;
    // Runs `change` on the UI thread; afterwards the list drops rows whose
    // entries the change took out of the shown folder without naming them.
    void Apply(const std::function<void()>& change) override;

private:
    CardTreeModel& tree_;
    CardListModel& list_;
    const platform::UiInvoker& invoker_;
    std::function<bool(const platform::FindData*)> ownEntry_;
};

}  // namespace talvix::ui
