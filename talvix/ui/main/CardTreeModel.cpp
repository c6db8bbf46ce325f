/*
 * Keeps the card's folders as a tree of heap Nodes: root_ owns the root, each node owns its
 * children, and every QModelIndex carries its Node pointer as the internal pointer. The view
 * builds it with ResetRoot and InsertChild. The card engine adds and removes nodes through
 * AddFolderNode and RemoveTreeNode, using Node pointers as opaque handles that Find looks up
 * before any use, so a handle no longer in the tree is ignored. Attaching a record also sets the
 * record's node back-pointer. In-place renames run through setData, then the rename callback, then
 * SetName.
 */
#include "talvix/ui/main/CardTreeModel.h"

#include "platform/Cp932.h"
#include "talvix/cardops/CardFolders.h"

namespace talvix::ui {

// One tree node: parent is null only for the root, children are owned, and record may be null when
// the folder table holds nothing for the node.
struct CardTreeModel::Node {
    std::string name;  // CP932
    CardFolder* record = nullptr;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // Finds the node's position by a linear scan of its parent's children. The root is row 0, and
    // -1 means the parent does not list this node.
    int Row() const
    {
        if (parent == nullptr)
            return 0;
        for (size_t i = 0; i < parent->children.size(); ++i)
            if (parent->children[i].get() == this)
                return static_cast<int>(i);
        return -1;
    }
};

CardTreeModel::CardTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CardTreeModel::~CardTreeModel() = default;

void CardTreeModel::SetIcons(const QIcon& card, const QIcon& folder)
{
    cardIcon_ = card;
    folderIcon_ = folder;
}

void CardTreeModel::Clear()
{
    beginResetModel();
    // Destroys every node with the root, since the children are owned through unique_ptr.
    root_.reset();
    endResetModel();
}

QModelIndex CardTreeModel::ResetRoot(const std::string& label, CardFolder* record)
{
    beginResetModel();
    root_ = std::make_unique<Node>();
    root_->name = label;
    root_->record = record;
    // The back-pointer lets AddFolderNode find this root again from the record's node field.
    if (record != nullptr)
        record->node = root_.get();
    endResetModel();
    return Root();
}

QModelIndex CardTreeModel::Root() const
{
    // The root is the only top-level row, always at row 0, which matches rowCount and index.
    return root_ ? createIndex(0, 0, root_.get()) : QModelIndex();
}

CardTreeModel::Node* CardTreeModel::NodeOf(const QModelIndex& index) const
{
    // Indexes from other models are rejected, so only this model's internal pointers are cast to
    // Node.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<Node*>(index.internalPointer());
}

QModelIndex CardTreeModel::IndexOf(const Node* node) const
{
    if (node == nullptr)
        return {};
    const int row = node->Row();
    // A node its parent does not list gives an invalid index rather than a wrong row.
    return row < 0 ? QModelIndex() : createIndex(row, 0, node);
}

// A depth-first walk that compares addresses only. The handle is never dereferenced until it
// matches a live node, so a removed node's handle yields null. The walk costs one visit per node.
CardTreeModel::Node* CardTreeModel::Find(const void* handle) const
{
    if (handle == nullptr || !root_)
        return nullptr;
    std::vector<Node*> open{root_.get()};
    while (!open.empty()) {
        Node* n = open.back();
        open.pop_back();
        if (n == handle)
            return n;
        for (auto& c : n->children)
            open.push_back(c.get());
    }
    return nullptr;
}

QModelIndex CardTreeModel::InsertChild(const QModelIndex& parent, const std::string& name, CardFolder* record)
{
    Node* p = NodeOf(parent);
    if (p == nullptr)
        return {};
    // The node goes before the first child with a greater name, or at the end if there is none.
    // For children "A" and "C", inserting "B" gives at = 1. The scan still runs to the end, so a
    // duplicate lying after that point is caught too.
    size_t at = p->children.size();
    for (size_t i = 0; i < p->children.size(); ++i) {
        const std::string& t = p->children[i]->name;
        if (t == name)
            return {};  // no duplicate node
        if (at == p->children.size() && name < t)
            at = i;
    }
    auto node = std::make_unique<Node>();
    node->name = name;
    node->record = record;
    node->parent = p;
    Node* made = node.get();
    // The vector change is wrapped in begin/endInsertRows so attached views and proxies see the
    // new row.
    beginInsertRows(parent, static_cast<int>(at), static_cast<int>(at));
    p->children.insert(p->children.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    endInsertRows();
    // The record is pointed at its node only once the node is in the tree.
    if (record != nullptr)
        record->node = made;
    return createIndex(static_cast<int>(at), 0, made);
}

CardFolder* CardTreeModel::Record(const QModelIndex& index) const
{
    const Node* n = NodeOf(index);
    return n == nullptr ? nullptr : n->record;
}

void CardTreeModel::SetRecord(const QModelIndex& index, CardFolder* record)
{
    if (Node* n = NodeOf(index)) {
        n->record = record;
        if (record != nullptr)
            record->node = n;
    }
}

std::string CardTreeModel::Name(const QModelIndex& index) const
{
    const Node* n = NodeOf(index);
    return n == nullptr ? std::string() : n->name;
}

void CardTreeModel::SetName(const QModelIndex& index, const std::string& name)
{
    if (Node* n = NodeOf(index)) {
        n->name = name;
        emit dataChanged(index, index);
    }
}

std::string CardTreeModel::Path(const QModelIndex& index) const
{
    std::string path;
    // Walks up to the root but stops before it, so the card label never appears in the path. For
    // example, root → "DCIM" → "100" gives "\DCIM\100".
    for (const Node* n = NodeOf(index); n != nullptr && n->parent != nullptr; n = n->parent)
        path = "\\" + n->name + path;
    return path;
}

QModelIndex CardTreeModel::Child(const QModelIndex& parent, const std::string& name) const
{
    const Node* p = NodeOf(parent);
    if (p == nullptr)
        return {};
    for (size_t i = 0; i < p->children.size(); ++i)
        if (p->children[i]->name == name)
            return createIndex(static_cast<int>(i), 0, p->children[i].get());
    return {};
}

// Climbs through the parents of index. An invalid ancestor is never matched.
bool CardTreeModel::Within(QModelIndex index, const QModelIndex& ancestor)
{
    if (!ancestor.isValid())
        return false;
    for (; index.isValid(); index = index.parent())
        if (index == ancestor)
            return true;
    return false;
}

TreeNode CardTreeModel::AddFolderNode(CardFolder& parent, CardFolder& record)
{
    // The parent's handle may be null or stale. A level-0 parent, the card's root folder, falls
    // back to the tree root.
    Node* p = Find(parent.node);
    if (p == nullptr && parent.level == 0)
        p = root_.get();
    if (p == nullptr)
        return nullptr;
    // The node name is the last path component, so "\DCIM\100" gives "100", and a path without a
    // backslash is used whole.
    const size_t cut = record.path.rfind('\\');
    const std::string name = cut == std::string::npos ? record.path : record.path.substr(cut + 1);
    const QModelIndex made = InsertChild(IndexOf(p), name, &record);
    // Returns null when InsertChild refused a duplicate name.
    return made.isValid() ? NodeOf(made) : nullptr;
}

void CardTreeModel::RemoveTreeNode(TreeNode handle)
{
    Node* n = Find(handle);
    // The root is never removed here; only Clear and ResetRoot drop it.
    if (n == nullptr || n->parent == nullptr)
        return;  // unknown, or the root, which stays
    const QModelIndex index = IndexOf(n);
    // Receivers such as the card view may move the current index away before the rows go.
    emit nodeAboutToBeRemoved(index);
    // The signal's receivers may have changed the tree: look the node up again.
    n = Find(handle);
    if (n == nullptr || n->parent == nullptr)
        return;
    const int row = n->Row();
    Node* p = n->parent;
    beginRemoveRows(IndexOf(p), row, row);
    // Erasing the unique_ptr destroys the node and its whole subtree.
    p->children.erase(p->children.begin() + row);
    endRemoveRows();
}

QModelIndex CardTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 && root_ ? createIndex(0, 0, root_.get()) : QModelIndex();
    const Node* p = NodeOf(parent);
    if (p == nullptr || static_cast<size_t>(row) >= p->children.size())
        return {};
    return createIndex(row, 0, p->children[static_cast<size_t>(row)].get());
}

QModelIndex CardTreeModel::parent(const QModelIndex& child) const
{
    const Node* n = NodeOf(child);
    // The root's parent is null, which gives an invalid index, as Qt expects for top-level items.
    return n == nullptr ? QModelIndex() : IndexOf(n->parent);
}

int CardTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return root_ ? 1 : 0;
    if (parent.column() != 0)
        return 0;
    const Node* p = NodeOf(parent);
    return p == nullptr ? 0 : static_cast<int>(p->children.size());
}

int CardTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant CardTreeModel::data(const QModelIndex& index, int role) const
{
    const Node* n = NodeOf(index);
    if (n == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Names are stored in CP932 and converted to UTF-8 only for display and the editor.
        return QString::fromStdString(platform::ToUtf8(n->name));
    case Qt::DecorationRole:
        return n->parent == nullptr ? cardIcon_ : folderIcon_;
    default:
        return {};
    }
}

Qt::ItemFlags CardTreeModel::flags(const QModelIndex& index) const
{
    const Node* n = NodeOf(index);
    if (n == nullptr)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The root (the card itself) is never editable, and other nodes are editable only while
    // SetEditable allows it.
    if (n->parent != nullptr && editable_)
        f |= Qt::ItemIsEditable;
    return f;
}

bool CardTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Node* n = NodeOf(index);
    if (role != Qt::EditRole || n == nullptr || n->parent == nullptr || !rename)
        return false;
    // The rename callback may insert or remove nodes. The persistent index follows the node, or
    // goes invalid if the node is gone, and in that case nothing is shown.
    const QPersistentModelIndex keep(index);
    // The typed text is converted to CP932 before the callback. The callback may rewrite name
    // (upper case), and SetName then shows the rewritten name.
    std::string name = platform::ToCp932(value.toString().toStdString());
    if (!rename(index, name) || !keep.isValid())
        return false;
    SetName(keep, name);
    return true;
}

}  // namespace talvix::ui
