#pragma once
#include "talvix/cardops/CardViewSink.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvix::ui {

// The card's folders as a tree: one root node for the card and one node per
// folder, each with its card name (CP932) and the folder-table record it
// shows (null when the table holds none for it). Children stand in byte
// order of their names when they are added; a rename does not move them.
class CardTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    // Renames the folder of `index` on the card and in the folder table.
    // `name` is the typed name (CP932); the function may change it (upper
    // case). True when the folder now has `name`.
    using RenameFn = std::function<bool(const QModelIndex& index, std::string& name)>;

    explicit CardTreeModel(QObject* parent = nullptr);
    ~CardTreeModel() override;

    RenameFn rename;
    void SetIcons(const QIcon& card, const QIcon& folder);
    // Whether the views may open an editor on the nodes below the root.
    void SetEditable(bool editable) { editable_ = editable; }

    // Empties the tree.
    void Clear();
    // Replaces the tree by a root node labelled `label` for `record` (may be null).
    QModelIndex ResetRoot(const std::string& label, CardFolder* record);
    QModelIndex Root() const;

    // Adds a node for `record` named `name` under `parent`, before the first
    // child whose name is greater in byte order; invalid (nothing added)
    // when a child of that name exists.
    QModelIndex InsertChild(const QModelIndex& parent, const std::string& name, CardFolder* record);

    CardFolder* Record(const QModelIndex& index) const;
    // The handle the card engine gets for the node (see CardFolder::node).
    TreeNode Handle(const QModelIndex& index) const { return NodeOf(index); }
    void SetRecord(const QModelIndex& index, CardFolder* record);
    std::string Name(const QModelIndex& index) const;
    // Shows `name` for the node without renaming anything on the card.
    void SetName(const QModelIndex& index, const std::string& name);
    // The relative card path of the node: "" for the root, "\A\B" below it.
    std::string Path(const QModelIndex& index) const;
    // The child of `parent` named exactly `name`, or invalid.
    QModelIndex Child(const QModelIndex& parent, const std::string& name) const;
    // True when `index` is `ancestor` or lies below it.
    static bool Within(QModelIndex index, const QModelIndex& ancestor);

    // The card engine's side (see CardViewSink): the node handles given out
    // are the model's own nodes; a handle is looked up before it is used.
    TreeNode AddFolderNode(CardFolder& parent, CardFolder& record);
    void RemoveTreeNode(TreeNode handle);

    // QAbstractItemModel.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A rename: through `rename`; false (and the name kept) when it fails.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // Before the node of `index` goes with its subtree.
    void nodeAboutToBeRemoved(const QModelIndex& index);

private:
    struct Node;
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const Node* node) const;
    Node* Find(const void* handle) const;

    std::unique_ptr<Node> root_;
    QIcon cardIcon_, folderIcon_;
    bool editable_ = true;
};

}  // namespace talvix::ui
