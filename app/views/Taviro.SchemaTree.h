#pragma once
// The schema tree of the main window. It draws nothing of its own: every node holds one object
// of a tree-view adapter and shows that object's text and icon, and the tree follows the
// adapter's notices node by node. The focused node's object is published as CurrentItem, the
// selected nodes' objects as Selection, so that the main view model can follow them.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"

#include <QIcon>
#include <QPointer>
#include <QSet>
#include <QTreeView>

#include <memory>
#include <vector>

namespace vmx {
class IAsync;
class TTreeViewAdapter;
class TVmxImageList;
} // namespace vmx

namespace taviro {

class TSchemaTreeModel;

// The tree control: one column without a header, several nodes selectable, no editing, no
// sorting; nodes are dragged out as text and never moved by dragging.
class TVmxTreeList : public QTreeView
{
    Q_OBJECT
public:
    explicit TVmxTreeList(QWidget *parent = nullptr);
};

class TTaviroSchemaTree : public TVmxTreeList, public vmx::INotifyPropertyChanged
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.TreeViewAdapter.h")
    Q_PROPERTY(vmx::TTreeViewAdapter *TreeViewAdapter READ TreeViewAdapter WRITE SetTreeViewAdapter)
    Q_PROPERTY(QObject *CurrentItem READ CurrentItem WRITE SetCurrentItem)
    Q_PROPERTY(vmx::TVmxObjectListBase *Selection READ SelectionList)
    Q_PROPERTY(bool ShowObjectDetails READ ShowObjectDetails WRITE SetShowObjectDetails)
    Q_PROPERTY(bool ShowSystemTables READ ShowSystemTables WRITE SetShowSystemTables)
    Q_PROPERTY(bool ShowShadowTables READ ShowShadowTables WRITE SetShowShadowTables)
    Q_PROPERTY(bool GroupObjectsByType READ GroupObjectsByType WRITE SetGroupObjectsByType)
    Q_PROPERTY(bool GroupObjectsByAttached READ GroupObjectsByAttached WRITE SetGroupObjectsByAttached)
public:
    // IconSize: the pixel size of the node icons (0: the small icon size of the screen).
    explicit TTaviroSchemaTree(QWidget *parent = nullptr, int IconSize = 0);
    ~TTaviroSchemaTree() override;

    vmx::TTreeViewAdapter *TreeViewAdapter() const { return FTreeViewAdapter; }
    // Follows the new source from now on; the tree is rebuilt by RefreshTree, not here.
    void SetTreeViewAdapter(vmx::TTreeViewAdapter *value);
    QObject *CurrentItem() const { return FCurrentItem; }
    // Focuses the first node holding Value (depth first); none clears the selection.
    void SetCurrentItem(QObject *value);
    vmx::TVmxObjectList<QObject> &Selection() { return FSelection; }
    vmx::TVmxObjectListBase *SelectionList() { return &FSelection; }

    bool ShowObjectDetails() const { return FShowObjectDetails; }
    void SetShowObjectDetails(bool value);
    bool ShowSystemTables() const { return FShowSystemTables; }
    void SetShowSystemTables(bool value);
    bool ShowShadowTables() const { return FShowShadowTables; }
    void SetShowShadowTables(bool value);
    bool GroupObjectsByType() const { return FGroupObjectsByType; }
    void SetGroupObjectsByType(bool value);
    bool GroupObjectsByAttached() const { return FGroupObjectsByAttached; }
    void SetGroupObjectsByAttached(bool value);

    // Rebuilds the whole tree from the source, keeping the expansion by node path.
    void RefreshTree();
    // The source's observer.
    void TreeViewAdapterNotify(QObject *Sender, QObject *Item, vmx::TVmxCollectionNotification Action);
    Q_INVOKABLE void TreeViewAdapterTextChange(QObject *Sender, QObject *Item);

    // The paths of the expanded nodes under Node (invalid: the whole tree), node before
    // children; and the reverse, which also focuses the node of the stored "SelectedNode".
    void SaveExpanded(const QModelIndex &Node, QStringList &List) const;
    void LoadExpanded(const QModelIndex &Node, const QStringList &List);
    // The names from the top-level node down to Node, as comma text; empty for the root.
    QString NodePath(const QModelIndex &Node) const;
    // The first node holding Item, depth first; invalid for none.
    QModelIndex FindNode(const QObject *Item) const;
    // The object a node holds.
    QObject *NodeData(const QModelIndex &Node) const;
    // Announces at once a selection or focus change still waiting for its deferred notice, so
    // that a popup opened by the very click that changed them reads the new ones.
    void AnnouncePendingChanges();
    // The key of each icon in the order of the image list.
    const QStringList &TreeImageNames() const { return FTreeImageNames; }
    int IconSize() const;

    void NotifyPropertyChanged(QObject *sender, const QString &propertyName) override;
    void AddObserver(const vmx::TPropertyChangedEvent &observer) override;
    void RemoveObserver(const vmx::TPropertyChangedEvent &observer) override;

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // A click moves the focus first and the selection after it; a Ctrl+click on the focused
    // node changes the selection alone. Either way the published selection follows here.
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    friend class TSchemaTreeModel;
    class TUpdate;

    int imageIndex(const QString &iconName);
    QIcon icon(int index) const;
    void setFlag(bool &field, bool value);
    void bindAdapter(bool bind);
    void rebuildSelection();
    void selectionMoved();
    void announceSelection();
    void announceCurrentItem();
    void expandTopLevel(const QModelIndex &node);
    void logExpansion(const QModelIndex &node, bool expanding);
    QString nodeName(const QModelIndex &Node) const;
    void saveExpanded(const QModelIndex &Node, QStringList &Names, QStringList &List) const;
    void loadExpanded(const QModelIndex &Node, QStringList &Names, const QSet<QString> &Paths, const QString &Selected);

    std::unique_ptr<TSchemaTreeModel> FModel;
    std::unique_ptr<vmx::TVmxImageList> FTreeImages;
    mutable std::vector<QIcon> FIcons;
    QStringList FTreeImageNames;
    QPointer<vmx::TTreeViewAdapter> FTreeViewAdapter;
    QPointer<QObject> FCurrentItem;
    vmx::TVmxObjectList<QObject> FSelection{false};
    bool FShowObjectDetails = false;
    bool FShowSystemTables = false;
    bool FShowShadowTables = false;
    bool FGroupObjectsByType = false;
    bool FGroupObjectsByAttached = false;
    vmx::TNotifyPropertyChanged FNotifier;
    std::shared_ptr<vmx::IAsync> FAsync;
    int FUpdating = 0;
    bool FSelectionPending = false;
    bool FCurrentItemPending = false;
    // The current node moved by the view itself (a click, a key): the view scrolls as it
    // needs; scrolling under a press would move the node away from the mouse before the press
    // selects it.
    bool FFollowingView = false;
};

} // namespace taviro
