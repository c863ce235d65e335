/*
 * Shows the objects delivered by a tree view adapter as a tree, and publishes the current item and
 * the selection to observers. An internal Qt model mirrors the adapter in nodes of its own;
 * adapter notices either rebuild it completely or change single branches. A rebuild saves the
 * expanded nodes as paths of names and restores them afterwards, since the nodes themselves are
 * replaced. Changes of current item and selection update the fields at once, but their notices are
 * queued and go out later, or earlier through AnnouncePendingChanges. The adapter has to be set
 * before a refresh has any effect.
 */
#include "Taviro.SchemaTree.h"

#include "Vmx.Async.h"
#include "Vmx.Events.h"
#include "Vmx.Binding.Properties.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Localizer.h"
#include "Vmx.Logging.h"
#include "Vmx.ObjectEditor.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.TreeViewAdapter.h"
#include "Vmx.UI.ImageTools.h"
#include "Vmx.UI.Scaling.h"
#include "Vmx.UI.Tools.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QIcon>
#include <QMimeData>
#include <QSet>

#include <vector>

#include <utility>

namespace taviro {

using vmx::TVmxCollectionNotification;

namespace {

// Names of switches published by both the adapter and the tree; bindAdapter uses the same name for
// both ends, so an entry here needs a property of that name on the tree.
const char *const kAdapterFlags[] = {"ShowObjectDetails", "GroupObjectsByType", "GroupObjectsByAttached",
                                     "ShowSystemTables", "ShowShadowTables"};

void progressText(const QString &text)
{
    vmx::GetProgress()->DoProgress(text, 0, 0);
}

} // namespace

// ---- the model --------------------------------------------------------------------------
//
// Mirrors the adapter node by node. A node keeps what the tree shows (text and image) and a
// guarded pointer to the adapter's object, so an object freed behind the tree's back reads
// as none instead of as freed memory. Row numbers are kept in the nodes, so a parent is found
// without searching its siblings.

class TSchemaTreeModel : public QAbstractItemModel
{
public:
    // A parent owns its children through unique pointers, so a node keeps its address when the
    // vector grows or shifts. Model indexes rely on this, as they carry the raw node pointer. Row
    // must equal the node's position in its parent's Children, and Image is -1 for a node without
    // a picture.
    struct TNode
    {
        TNode *Parent = nullptr;
        int Row = 0;
        QPointer<QObject> Data;
        QString Text;
        int Image = -1;
        std::vector<std::unique_ptr<TNode>> Children;
    };

    explicit TSchemaTreeModel(TTaviroSchemaTree &tree) : FTree(tree) {}

    TNode *node(const QModelIndex &index) const
    {
        // An invalid index stands for the hidden root, as usual in Qt models. The casts are needed
        // because the same lookup serves const methods and code that changes nodes.
        return index.isValid() ? static_cast<TNode *>(index.internalPointer()) : const_cast<TNode *>(&FRoot);
    }
    QModelIndex indexOf(const TNode *n) const
    {
        // Null and the root both give an invalid index, so a failed search can be passed on
        // without a check.
        return !n || n == &FRoot ? QModelIndex() : createIndex(n->Row, 0, const_cast<TNode *>(n));
    }
    TNode &root() { return FRoot; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        const TNode *p = node(parent);
        // Out-of-range requests must give an invalid index, since the child is fetched below
        // without a further check.
        if (column != 0 || row < 0 || row >= int(p->Children.size()))
            return QModelIndex();
        return createIndex(row, 0, p->Children[size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex &child) const override
    {
        // For a top-level node the parent is the root, which indexOf turns into the invalid index
        // that Qt expects there.
        return child.isValid() ? indexOf(node(child)->Parent) : QModelIndex();
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // Only column 0 has children. The invalid index has column -1 and so passes the test,
        // giving the count of top-level nodes.
        return parent.column() > 0 ? 0 : int(node(parent)->Children.size());
    }
    int columnCount(const QModelIndex & = QModelIndex()) const override { return 1; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const TNode *n = node(index);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return n->Text;
        case Qt::DecorationRole:
            // The icon is fetched only for an index of zero or more, which TTaviroSchemaTree::icon
            // requires.
            return n->Image >= 0 ? QVariant(FTree.icon(n->Image)) : QVariant();
        default:
            return QVariant();
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // There is no drop flag, so nodes can be dragged out but nothing can be dropped on them.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
    }

    // Dragged nodes carry their objects' names as text, in selection order, so that a drop on
    // an editor writes them; the tree itself never moves a node.
    QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }
    QMimeData *mimeData(const QModelIndexList &indexes) const override
    {
        // Empty and repeated names are left out: selected nodes named a, b and a give the text "a,
        // b".
        QStringList names;
        for (const QModelIndex &index : indexes) {
            const QString name = FTree.nodeName(index);
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        // With null data Qt starts no drag at all.
        if (names.isEmpty())
            return nullptr;
        auto *data = new QMimeData;
        data->setText(names.join(QStringLiteral(", ")));
        return data;
    }

    // Fills a node from its object: text, image and (recursively) its children.
    void fill(TNode &n, QObject *object)
    {
        // Expects a fresh node without children, because it only appends. The adapter is asked
        // again at each level, so the depth of the tree is the depth of the recursion. An
        // exception from the adapter or from loading a picture leaves the node partly filled,
        // which the callers have to allow for.
        vmx::TTreeViewAdapter *adapter = FTree.TreeViewAdapter();
        n.Data = object;
        n.Text = adapter->GetText(object);
        n.Image = FTree.imageIndex(adapter->GetIconName(object));
        const int count = adapter->GetItemCount(object);
        n.Children.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            fill(*appendChild(n), adapter->GetItem(object, i));
    }

    // Without notices: only inside a reset or on a node not yet in the model.
    TNode *appendChild(TNode &parent)
    {
        auto child = std::make_unique<TNode>();
        child->Parent = &parent;
        // The size before the insertion is the new node's row.
        child->Row = int(parent.Children.size());
        parent.Children.push_back(std::move(child));
        return parent.Children.back().get();
    }

    // A subtree for Object appended to Parent, announced as one inserted row.
    TNode *addSubtree(TNode &parent, QObject *object)
    {
        // The subtree is completed before the model is told about it. If filling throws, the model
        // is unchanged and no insertion has been left open; if it succeeds, the view meets the new
        // row with its children in place. The children's Parent pointers stay right, as moving the
        // unique pointer does not move the node.
        auto made = std::make_unique<TNode>();
        made->Parent = &parent;
        fill(*made, object);
        const int row = int(parent.Children.size());
        made->Row = row;
        beginInsertRows(indexOf(&parent), row, row);
        parent.Children.push_back(std::move(made));
        endInsertRows();
        return parent.Children.back().get();
    }

    void removeNode(TNode *n)
    {
        // Parent and row are copied first, because erasing the entry destroys N; the caller's
        // pointer is dead afterwards. The root must not be passed, since it has no parent.
        TNode *parent = n->Parent;
        const int row = n->Row;
        beginRemoveRows(indexOf(parent), row, row);
        parent->Children.erase(parent->Children.begin() + row);
        // The later siblings move up and are renumbered before endRemoveRows, when the view may
        // ask for indexes again. Removing row 1 of four turns rows 2 and 3 into 1 and 2.
        for (size_t i = size_t(row); i < parent->Children.size(); ++i)
            parent->Children[i]->Row = int(i);
        endRemoveRows();
    }

    void changed(TNode *n)
    {
        // Tells the view to redraw this node only; inserted and removed children need their own
        // notices.
        const QModelIndex index = indexOf(n);
        emit dataChanged(index, index);
    }

    // Node N comes to show Object, reusing its children where it can.
    void synchronise(TNode *n, QObject *object)
    {
        // Children are matched by position, not by object. With five child nodes and three items
        // now, three are reused and rows 3 to 4 removed; with two nodes and four items, two are
        // reused and rows 2 and 3 added. Reused nodes keep their address, so the view keeps their
        // expansion, even if they come to show another object.
        vmx::TTreeViewAdapter *adapter = FTree.TreeViewAdapter();
        n->Data = object;
        n->Text = adapter->GetText(object);
        n->Image = FTree.imageIndex(adapter->GetIconName(object));
        changed(n);
        const int count = adapter->GetItemCount(object);
        const int kept = std::min(int(n->Children.size()), count);
        for (int i = 0; i < kept; ++i)
            synchronise(n->Children[size_t(i)].get(), adapter->GetItem(object, i));
        if (int(n->Children.size()) > count) {
            // Only the tail is cut off, so the row numbers of the remaining nodes stay right.
            beginRemoveRows(indexOf(n), count, int(n->Children.size()) - 1);
            n->Children.resize(size_t(count));
            endRemoveRows();
        }
        for (int i = kept; i < count; ++i)
            addSubtree(*n, adapter->GetItem(object, i));
    }

    void beginReset()
    {
        // The view is told before the old nodes are destroyed. Until endReset nodes may be added
        // without notices, and endReset has to follow on every path, also after an exception.
        beginResetModel();
        FRoot.Children.clear();
    }
    void endReset() { endResetModel(); }

    // Depth first from the root, the node itself before its children.
    TNode *find(const QObject *object)
    {
        // A node whose object has been freed holds a null pointer, so a search for null would
        // match it if it were let through.
        if (!object)
            return nullptr;
        // An explicit stack takes the place of recursion. Children are pushed in reverse so that
        // the first one is popped first; if several nodes show the same object, the topmost in
        // tree order is returned.
        std::vector<TNode *> stack;
        for (auto it = FRoot.Children.rbegin(); it != FRoot.Children.rend(); ++it)
            stack.push_back(it->get());
        while (!stack.empty()) {
            TNode *n = stack.back();
            stack.pop_back();
            if (n->Data == object)
                return n;
            for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it)
                stack.push_back(it->get());
        }
        return nullptr;
    }

private:
    TTaviroSchemaTree &FTree;
    TNode FRoot;
};

// Holds the tree's painting and reports while the tree changes; ends them however the change
// ends, also when loading an icon fails half way.
class TTaviroSchemaTree::TUpdate
{
public:
    // The begin text is sent before the count is raised: if that throws, the destructor does not
    // run and the count is still right. Updates may be nested, and only the outermost one switches
    // painting off and on.
    TUpdate(TTaviroSchemaTree &tree, const QString &begin, QString end) : FTree(tree), FEnd(std::move(end))
    {
        progressText(begin);
        if (FTree.FUpdating++ == 0)
            FTree.setUpdatesEnabled(false);
    }
    ~TUpdate()
    {
        if (--FTree.FUpdating == 0)
            FTree.setUpdatesEnabled(true);
        // Guarded because an exception leaving a destructor would end the program.
        vmx::GuardedCall([this] { progressText(FEnd); });
    }

private:
    TTaviroSchemaTree &FTree;
    QString FEnd;
};

// ---- the control --------------------------------------------------------------------------

TVmxTreeList::TVmxTreeList(QWidget *parent) : QTreeView(parent)
{
    // The tree is a read-only source: several rows can be selected and dragged out as copies, but
    // nothing is edited, sorted or dropped here. Uniform row heights let Qt measure one row
    // instead of each, which requires that the rows really are equally high.
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    header()->setStretchLastSection(true);
}

// ---- the schema tree ------------------------------------------------------------------------

TTaviroSchemaTree::TTaviroSchemaTree(QWidget *parent, int IconSize)
    : TVmxTreeList(parent), FModel(std::make_unique<TSchemaTreeModel>(*this)), FAsync(vmx::CreateAsync())
{
    // A size of zero or less means the standard small icon size. The image list keeps the chosen
    // size and answers IconSize later.
    const int size = IconSize > 0 ? IconSize : vmx::GetSmallIconSize();
    FTreeImages = std::make_unique<vmx::TVmxImageList>(size, size);
    setIconSize(QSize(size, size));
    setModel(FModel.get());
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &node) { logExpansion(node, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &node) { logExpansion(node, false); });
}

TTaviroSchemaTree::~TTaviroSchemaTree()
{
    // Queued notices are cancelled first, so that none reaches a tree being destroyed; then
    // observers and bindings are withdrawn from the adapter, which may outlive the tree.
    FAsync->StopAllTasks();
    SetTreeViewAdapter(nullptr);
    // The view lets go of the model before the model goes.
    setModel(nullptr);
}

int TTaviroSchemaTree::IconSize() const
{
    return FTreeImages->Width();
}

QIcon TTaviroSchemaTree::icon(int index) const
{
    // Icons are made on demand and in order, so that an icon's position equals its picture's. With
    // three icons made and index 5 wanted, 3, 4 and 5 are added. Index must not be negative and
    // must have a picture in the list.
    while (int(FIcons.size()) <= index)
        FIcons.push_back(vmx::PaletteGlyphIcon(FTreeImages->Image(int(FIcons.size())), QImage()));
    return FIcons[size_t(index)];
}

int TTaviroSchemaTree::imageIndex(const QString &iconName)
{
    // -1 marks a node without a picture, for which the model returns no icon.
    if (iconName.isEmpty())
        return -1;
    // The key joins name and width, so "table" at width 16 becomes "table_16". Its position in the
    // name list is also the picture's index, which holds as long as pictures enter the list only
    // here.
    const QString key = iconName + u'_' + QString::number(FTreeImages->Width());
    const int known = int(FTreeImageNames.indexOf(key));
    if (known >= 0)
        return known;
    // The key is kept only once its picture is in the list, so keys and pictures stay paired
    // when a picture is missing.
    const int index = vmx::GetImageTools()->AddImageToImageList(*FTreeImages, iconName, vmx::itNormal);
    FTreeImageNames.append(key);
    return index;
}

void TTaviroSchemaTree::SetTreeViewAdapter(vmx::TTreeViewAdapter *value)
{
    // Setting the same adapter again must not add the observer and the bindings a second time.
    if (FTreeViewAdapter == value)
        return;
    // The old adapter is released while the field still points to it, because bindAdapter works on
    // the field. For the same reason the new one is stored before it is bound.
    if (FTreeViewAdapter) {
        FTreeViewAdapter->RemoveObserver(vmx::TVmxCollectionNotifyEvent(this, &TTaviroSchemaTree::TreeViewAdapterNotify));
        FTreeViewAdapter->SetOnTextChange(vmx::TTextChangeEvent());
        bindAdapter(false);
    }
    FTreeViewAdapter = value;
    if (!value)
        return;
    value->AddObserver(vmx::TVmxCollectionNotifyEvent(this, &TTaviroSchemaTree::TreeViewAdapterNotify));
    value->SetOnTextChange(vmx::TTextChangeEvent(this, "TreeViewAdapterTextChange"));
    bindAdapter(true);
}

void TTaviroSchemaTree::bindAdapter(bool bind)
{
    // Adding and removing walk the same list with the same test, so each binding made for an
    // adapter is removed again.
    vmx::TPropertyBinding *binding = vmx::PropertyBinding();
    for (const char *flag : kAdapterFlags) {
        const QString name = QString::fromLatin1(flag);
        // A source without the switch (a plain adapter) has nothing to follow there.
        if (vmx::FindPublishedProperty(FTreeViewAdapter->metaObject(), name) < 0)
            continue;
        if (bind)
            binding->Add(FTreeViewAdapter, name, this, name);
        else
            binding->Remove(FTreeViewAdapter, name, this, name);
    }
}

void TTaviroSchemaTree::setFlag(bool &field, bool value)
{
    // An unchanged value is dropped, since a rebuild asks the adapter for the whole tree again.
    if (field == value)
        return;
    // Stored before the rebuild, so that the new value is in place while the nodes are made. The
    // nodes themselves come from the adapter, whose switch of the same name is bound to this one.
    field = value;
    RefreshTree();
}

void TTaviroSchemaTree::SetShowObjectDetails(bool value)
{
    setFlag(FShowObjectDetails, value);
}

void TTaviroSchemaTree::SetShowSystemTables(bool value)
{
    setFlag(FShowSystemTables, value);
}

void TTaviroSchemaTree::SetShowShadowTables(bool value)
{
    setFlag(FShowShadowTables, value);
}

void TTaviroSchemaTree::SetGroupObjectsByType(bool value)
{
    setFlag(FGroupObjectsByType, value);
}

void TTaviroSchemaTree::SetGroupObjectsByAttached(bool value)
{
    setFlag(FGroupObjectsByAttached, value);
}

void TTaviroSchemaTree::expandTopLevel(const QModelIndex &node)
{
    // Deeper nodes and invalid indexes are ignored, so callers can pass the result of a lookup
    // directly.
    if (node.isValid() && !node.parent().isValid())
        expand(node);
}

void TTaviroSchemaTree::RefreshTree()
{
    if (!FTreeViewAdapter)
        return;
    QStringList expanded;
    {
        TUpdate update(*this, vmx::Localize(QStringLiteral("Rebuilding tree...")),
                       vmx::Localize(QStringLiteral("Finished rebuilding tree.")));
        // Must come before the reset, which discards the nodes together with their expansion. The
        // state is kept as name paths because these still fit when the adapter delivers new
        // objects.
        SaveExpanded(QModelIndex(), expanded);
        QObject *root = FTreeViewAdapter->GetRoot();
        FModel->beginReset();
        try {
            TSchemaTreeModel::TNode &top = FModel->root();
            const int count = FTreeViewAdapter->GetItemCount(root);
            for (int i = 0; i < count; ++i)
                FModel->fill(*FModel->appendChild(top), FTreeViewAdapter->GetItem(root, i));
        } catch (...) {
            // The reset is closed even with half the nodes missing, as the model would otherwise
            // stay unusable. Expansion and selection are brought in line with the nodes that exist
            // before the exception goes on to the caller.
            FModel->endReset();
            LoadExpanded(QModelIndex(), expanded);
            selectionMoved();
            throw;
        }
        FModel->endReset();
        // A reset empties the selection without a word: the published one must not keep
        // objects the rebuild may have replaced.
        selectionMoved();
        // Every database node opens, then the remembered expansion decides.
        for (int i = 0; i < FModel->rowCount(); ++i)
            expandTopLevel(FModel->index(i, 0));
        // Runs last, since it also collapses nodes whose path was not saved, including top-level
        // ones opened just above.
        LoadExpanded(QModelIndex(), expanded);
    }
}

void TTaviroSchemaTree::TreeViewAdapterNotify(QObject *, QObject *Item, TVmxCollectionNotification Action)
{
    // The marks around a group of changes carry no change of their own.
    if (Action == TVmxCollectionNotification::vnBeginUpdate || Action == TVmxCollectionNotification::vnEndUpdate)
        return;
    // The notice names no single branch to update, so the whole tree is rebuilt, with RefreshTree
    // doing its own saving and restoring.
    if (Action == TVmxCollectionNotification::vnListModified) {
        RefreshTree();
        return;
    }
    // Inserting and removing rows can make Qt move the current index. The item is therefore held
    // here in a guarded pointer, which becomes null if the object is freed meanwhile.
    QPointer<QObject> remembered = FCurrentItem;
    {
        TUpdate update(*this, vmx::Localize(QStringLiteral("Updating tree...")),
                       vmx::Localize(QStringLiteral("Finished updating tree.")));
        // Declared after the update, so it is destroyed before it: the current item is back in
        // place before painting resumes, also when a case below throws.
        struct TRestore
        {
            TTaviroSchemaTree &tree;
            QPointer<QObject> &remembered;
            ~TRestore()
            {
                vmx::GuardedCall([this] {
                    // Going through null is necessary: SetCurrentItem returns early for an
                    // unchanged value, and would then leave the view's index wherever the change
                    // had moved it.
                    tree.SetCurrentItem(nullptr);
                    // An item no node holds any more (a table of a removed database) is not
                    // brought back: the tree would keep an object its owner may free.
                    if (remembered && tree.FModel->find(remembered))
                        tree.SetCurrentItem(remembered);
                });
            }
        } restore{*this, remembered};
        switch (Action) {
        case TVmxCollectionNotification::vnAdded:
            // A new item becomes the last top-level node, whatever its place in the adapter, and
            // is opened at once.
            expandTopLevel(FModel->indexOf(FModel->addSubtree(FModel->root(), Item)));
            break;
        case TVmxCollectionNotification::vnRemoved:
        case TVmxCollectionNotification::vnExtracted:
            // The item is leaving, so it must not become current again afterwards.
            if (remembered == Item)
                remembered = nullptr;
            // The search covers all levels; an item shown nowhere needs no change.
            if (TSchemaTreeModel::TNode *n = FModel->find(Item))
                FModel->removeNode(n);
            break;
        case TVmxCollectionNotification::vnModified: {
            // Only top-level nodes are compared, starting from the last. The matching branch is
            // brought up to date as a whole and opened.
            auto &top = FModel->root().Children;
            for (auto it = top.rbegin(); it != top.rend(); ++it) {
                if ((*it)->Data == Item) {
                    FModel->synchronise(it->get(), Item);
                    expandTopLevel(FModel->indexOf(it->get()));
                    break;
                }
            }
            // Reused nodes may now show other objects, so a selection of several rows could mean
            // the wrong ones. Only the remembered current item is restored afterwards.
            selectionModel()->clearSelection();
            break;
        }
        default:
            break;
        }
    }
}

void TTaviroSchemaTree::TreeViewAdapterTextChange(QObject *, QObject *Item)
{
    if (!FTreeViewAdapter)
        return;
    // Only the caption is replaced; picture and children stay as they are. An item without a node
    // is ignored.
    if (TSchemaTreeModel::TNode *n = FModel->find(Item)) {
        n->Text = FTreeViewAdapter->GetText(Item);
        FModel->changed(n);
    }
}

QModelIndex TTaviroSchemaTree::FindNode(const QObject *Item) const
{
    // The result is invalid when no node shows the item.
    return FModel->indexOf(FModel->find(Item));
}

QObject *TTaviroSchemaTree::NodeData(const QModelIndex &Node) const
{
    // Also null for a valid node whose object has been freed, so callers have to check the result.
    return Node.isValid() ? FModel->node(Node)->Data.data() : nullptr;
}

void TTaviroSchemaTree::SetCurrentItem(QObject *value)
{
    // This test ends the loop with the view: setCurrentIndex leads to currentChanged, which calls
    // back here with the item just stored. The field must therefore be set before the index.
    if (FCurrentItem == value)
        return;
    FCurrentItem = value;
    const QModelIndex node = FindNode(value);
    if (node != currentIndex())
        setCurrentIndex(node);
    // An item without a node, or null, leaves nothing selected. Otherwise the node is scrolled
    // into view, except when the change came from the view itself, where scrolling would move the
    // rows under the user's mouse.
    if (!node.isValid())
        selectionModel()->clearSelection();
    else if (!FFollowingView)
        scrollTo(node);
    // Queued before the current item's notice, so that observers hear of the selection first.
    selectionMoved();
    FCurrentItemPending = true;
    FAsync->DoLater(this, &TTaviroSchemaTree::announceCurrentItem, vmx::toIfNotQueued);
}

// The notices go out after the event that caused them, once per kind however many steps the
// event took, the selection's before the focus's.
void TTaviroSchemaTree::selectionMoved()
{
    // The published list is right immediately; only the notice waits. Code that reads the
    // selection before the notice arrives already gets the new objects.
    rebuildSelection();
    FSelectionPending = true;
    FAsync->DoLater(this, &TTaviroSchemaTree::announceSelection, vmx::toIfNotQueued);
}

void TTaviroSchemaTree::announceSelection()
{
    // The queued call may come after AnnouncePendingChanges has sent the notice, and then has
    // nothing left to do.
    if (!FSelectionPending)
        return;
    // Cleared before the observers run, so that a change one of them makes is marked as pending
    // anew and not lost.
    FSelectionPending = false;
    FNotifier.NotifyPropertyChanged(this, QStringLiteral("Selection"));
}

void TTaviroSchemaTree::announceCurrentItem()
{
    // Works like announceSelection, with a flag of its own, so either notice can be due without
    // the other.
    if (!FCurrentItemPending)
        return;
    FCurrentItemPending = false;
    FNotifier.NotifyPropertyChanged(this, QStringLiteral("CurrentItem"));
}

void TTaviroSchemaTree::AnnouncePendingChanges()
{
    // For callers that cannot wait for the queue. The queued calls still arrive later, but find
    // their flags cleared.
    announceSelection();
    announceCurrentItem();
}

void TTaviroSchemaTree::rebuildSelection()
{
    // Wrapped in one update so that the list's observers need not see it empty or half filled. The
    // local struct ends the update also when adding an object throws.
    FSelection.BeginUpdate();
    struct TEnd
    {
        vmx::TVmxObjectList<QObject> &list;
        ~TEnd() { list.EndUpdate(); }
    } end{FSelection};
    FSelection.Clear();
    // Rows whose object has been freed are passed over, so the list can be shorter than the view's
    // selection.
    for (const QModelIndex &index : selectionModel()->selectedRows())
        if (QObject *data = NodeData(index))
            FSelection.Add(data);
}

void TTaviroSchemaTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    TVmxTreeList::currentChanged(current, previous);
    // The flag tells SetCurrentItem that the view has already moved. The former value is put back
    // instead of false, because calls can be nested and an inner one must not end the outer one's
    // state.
    const bool following = std::exchange(FFollowingView, true);
    // Guarded because Qt calls this from its event handling, which exceptions must not pass
    // through.
    vmx::GuardedCall([&] { SetCurrentItem(NodeData(current)); });
    FFollowingView = following;
}

void TTaviroSchemaTree::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // The base class goes first so that the view repaints the changed rows; the published list is
    // then rebuilt from the selection model.
    TVmxTreeList::selectionChanged(selected, deselected);
    vmx::GuardedCall([this] { selectionMoved(); });
}

QString TTaviroSchemaTree::nodeName(const QModelIndex &Node) const
{
    QObject *data = NodeData(Node);
    // Empty for a node without a living object, and for all nodes while no adapter is set.
    return data && FTreeViewAdapter ? FTreeViewAdapter->GetName(data) : QString();
}

QString TTaviroSchemaTree::NodePath(const QModelIndex &Node) const
{
    // Climbs from the node to the top and puts each name in front, giving for example main,
    // Tables, orders. An invalid index gives an empty string.
    QStringList names;
    for (QModelIndex n = Node; n.isValid(); n = n.parent())
        names.prepend(nodeName(n));
    return names.isEmpty() ? QString() : vmx::JoinCommaText(names);
}

// The walks carry the names of the ancestors, so a node's path costs its own name only.
void TTaviroSchemaTree::SaveExpanded(const QModelIndex &Node, QStringList &List) const
{
    // Collects the names down to the starting node, so that saved paths begin at the top even if
    // only a branch is walked. For an invalid index the list stays empty and the whole tree is
    // covered.
    QStringList names;
    for (QModelIndex n = Node; n.isValid(); n = n.parent())
        names.prepend(nodeName(n));
    saveExpanded(Node, names, List);
}

void TTaviroSchemaTree::saveExpanded(const QModelIndex &Node, QStringList &Names, QStringList &List) const
{
    // Names holds the path of Node at this point, its own name last. The invisible root has no
    // path and is not saved.
    if (Node.isValid() && isExpanded(Node))
        List.append(vmx::JoinCommaText(Names));
    // Children of collapsed nodes are visited too, so an expanded node inside a closed branch is
    // also remembered.
    const int count = FModel->rowCount(Node);
    for (int i = 0; i < count; ++i) {
        const QModelIndex child = FModel->index(i, 0, Node);
        // Each name added for a child is removed after its branch, so that the list is again the
        // path of Node when the next child is taken.
        Names.append(nodeName(child));
        saveExpanded(child, Names, List);
        Names.removeLast();
    }
}

void TTaviroSchemaTree::LoadExpanded(const QModelIndex &Node, const QStringList &List)
{
    // A set, because the paths are looked up once for each node.
    const QSet<QString> paths(List.begin(), List.end());
    // The settings service is optional; without it no path is selected and only the expansion is
    // restored.
    auto settings = vmx::FindService<vmx::IKeyValueSettings>();
    const QString selected = settings ? settings->GetValues(QStringLiteral("SelectedNode")) : QString();
    QStringList names;
    for (QModelIndex n = Node; n.isValid(); n = n.parent())
        names.prepend(nodeName(n));
    loadExpanded(Node, names, paths, selected);
}

void TTaviroSchemaTree::loadExpanded(const QModelIndex &Node, QStringList &Names, const QSet<QString> &Paths,
                                     const QString &Selected)
{
    if (Node.isValid()) {
        const QString path = vmx::JoinCommaText(Names);
        // Works in both directions: a listed node is expanded, any other collapsed. Nodes are
        // recognised by their names, so a renamed object loses its expansion.
        setExpanded(Node, Paths.contains(path));
        // The stored path makes its node current on each load, not only the first. Through
        // currentChanged this also sets the published current item.
        if (!Selected.isEmpty() && path == Selected) {
            setCurrentIndex(Node);
            scrollTo(Node);
        }
    }
    const int count = FModel->rowCount(Node);
    for (int i = 0; i < count; ++i) {
        const QModelIndex child = FModel->index(i, 0, Node);
        Names.append(nodeName(child));
        // Descends into collapsed branches as well, matching the way saveExpanded collected the
        // paths.
        loadExpanded(child, Names, Paths, Selected);
        Names.removeLast();
    }
}

void TTaviroSchemaTree::logExpansion(const QModelIndex &node, bool expanding)
{
    // Tested first, so that the path is not put together for nothing on each expansion.
    if (!vmx::TLogging::IsEnabled())
        return;
    // The returned object is held in a variable so that it lives until the function ends.
    auto scope = vmx::TLogging::BeginProc(expanding ? QStringLiteral("TreeViewExpanding")
                                                    : QStringLiteral("TreeViewCollapsing"),
                                          NodePath(node));
}

void TTaviroSchemaTree::NotifyPropertyChanged(QObject *sender, const QString &propertyName)
{
    // Passes the notice on at once, without the queue that the tree's own two notices go through.
    FNotifier.NotifyPropertyChanged(sender, propertyName);
}

void TTaviroSchemaTree::AddObserver(const vmx::TPropertyChangedEvent &observer)
{
    // Observers registered here receive the Selection and CurrentItem notices as well as those
    // passed in from outside.
    FNotifier.AddObserver(observer);
}

void TTaviroSchemaTree::RemoveObserver(const vmx::TPropertyChangedEvent &observer)
{
    FNotifier.RemoveObserver(observer);
}

} // namespace taviro
