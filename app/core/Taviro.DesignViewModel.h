#pragma once
// The Design tab: hosts the table, view and virtual-table designers, shows the one whose class
// is the class of the object to design (none for any other object), and is modified while the
// visible designer is.
#include "Vmx.ViewModels.h"

#include <QPointer>

#include <memory>

namespace taviro {

class TTaviroBaseDesignViewModel;
class TTaviroTableDesignViewModel;
class TTaviroViewDesignViewModel;
class TTaviroVirtualTableDesignViewModel;

class TTaviroDesignViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Taviro.TableDesignViewModel.h")
    Q_MOC_INCLUDE("Taviro.ViewDesignViewModel.h")
    Q_MOC_INCLUDE("Taviro.VirtualTableDesignViewModel.h")
    Q_PROPERTY(taviro::TTaviroTableDesignViewModel *TableDesignViewModel READ TableDesignViewModel)
    Q_PROPERTY(taviro::TTaviroViewDesignViewModel *ViewDesignViewModel READ ViewDesignViewModel)
    Q_PROPERTY(taviro::TTaviroVirtualTableDesignViewModel *VirtualTableDesignViewModel READ VirtualTableDesignViewModel)
    Q_PROPERTY(const QMetaObject *SourceClass READ SourceClass WRITE SetSourceClass)
    Q_PROPERTY(QObject *SourceObject READ SourceObject WRITE SetSourceObject)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
public:
    Q_INVOKABLE explicit TTaviroDesignViewModel(QObject *parent = nullptr);
    ~TTaviroDesignViewModel() override;

    TTaviroTableDesignViewModel *TableDesignViewModel() const { return m_table.get(); }
    TTaviroViewDesignViewModel *ViewDesignViewModel() const { return m_view.get(); }
    TTaviroVirtualTableDesignViewModel *VirtualTableDesignViewModel() const { return m_virtualTable.get(); }

    // Shows the designer of exactly this class and hides the others; the new designer shows
    // before the old one hides.
    const QMetaObject *SourceClass() const { return m_sourceClass; }
    void SetSourceClass(const QMetaObject *value);
    // The object to design (not owned): every designer is told, the one of its class takes it.
    QObject *SourceObject() const { return m_sourceObject.data(); }
    void SetSourceObject(QObject *value);
    bool Modified() const { return m_modified; }
    void SetModified(bool value);

    // Resets the first visible designer's view.
    Q_INVOKABLE void ResetTab();

private:
    // The designers in the order in which they are asked.
    QList<TTaviroBaseDesignViewModel *> designers() const;
    void designerChanged(QObject *sender, const QString &propertyName);

    std::unique_ptr<TTaviroTableDesignViewModel> m_table;
    std::unique_ptr<TTaviroViewDesignViewModel> m_view;
    std::unique_ptr<TTaviroVirtualTableDesignViewModel> m_virtualTable;
    const QMetaObject *m_sourceClass = nullptr;
    QPointer<QObject> m_sourceObject;
    bool m_modified = false;
};

} // namespace taviro
