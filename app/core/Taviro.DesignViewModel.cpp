/*
 * Keeps three designers in step behind one tab. Every property change in a designer reaches
 * designerChanged, which works out the title and the modified flag again from all three, so
 * neither is tracked step by step. A new source object first sets the source class, which switches
 * the visible designer, and is then handed to all the designers.
 */
#include "Taviro.DesignViewModel.h"

#include "Taviro.TableDesignViewModel.h"
#include "Taviro.ViewDesignViewModel.h"
#include "Taviro.VirtualTableDesignViewModel.h"

namespace taviro {

TTaviroDesignViewModel::TTaviroDesignViewModel(QObject *parent) : TViewModel(parent)
{
    m_table = std::make_unique<TTaviroTableDesignViewModel>();
    m_virtualTable = std::make_unique<TTaviroVirtualTableDesignViewModel>();
    m_view = std::make_unique<TTaviroViewDesignViewModel>();
    for (TTaviroBaseDesignViewModel *designer : designers())
        designer->AddObserver(vmx::TPropertyChangedEvent(this, &TTaviroDesignViewModel::designerChanged));
    // Sets the title and the flag at once, without waiting for a designer's first notification.
    designerChanged(nullptr, QString());
}

TTaviroDesignViewModel::~TTaviroDesignViewModel()
{
    // This body runs before the members are destroyed, so the designers still exist here and
    // cannot call designerChanged while they are being torn down.
    for (TTaviroBaseDesignViewModel *designer : designers())
        designer->RemoveObserver(vmx::TPropertyChangedEvent(this, &TTaviroDesignViewModel::designerChanged));
}

QList<TTaviroBaseDesignViewModel *> TTaviroDesignViewModel::designers() const
{
    // The order matters to loops that stop at the first match, such as ResetTab.
    return {m_table.get(), m_view.get(), m_virtualTable.get()};
}

void TTaviroDesignViewModel::SetSourceClass(const QMetaObject *value)
{
    if (m_sourceClass == value)
        return;
    m_sourceClass = value;
    NotifyPropertyChanged(QStringLiteral("SourceClass"));
    // The tab never shows an empty page between two designers.
    for (TTaviroBaseDesignViewModel *designer : designers())
        if (value && designer->SourceClass() == value)
            designer->SetVisible(true);
    // Hiding is left to this second pass; a null class hides all three.
    for (TTaviroBaseDesignViewModel *designer : designers())
        designer->SetVisible(value && designer->SourceClass() == value);
}

void TTaviroDesignViewModel::SetSourceObject(QObject *value)
{
    if (m_sourceObject == value)
        return;
    m_sourceObject = value;
    // The class goes first, so the matching designer is already visible when it receives the
    // object. Another object of the same class changes no visibility, because SetSourceClass
    // returns early.
    SetSourceClass(value ? value->metaObject() : nullptr);
    for (TTaviroBaseDesignViewModel *designer : designers())
        designer->SetCurrentObject(value);
    NotifyPropertyChanged(QStringLiteral("SourceObject"));
}

void TTaviroDesignViewModel::SetModified(bool value)
{
    if (m_modified == value)
        return;
    m_modified = value;
    NotifyPropertyChanged(QStringLiteral("Modified"));
}

void TTaviroDesignViewModel::ResetTab()
{
    for (TTaviroBaseDesignViewModel *designer : designers())
        if (designer->Visible()) {
            designer->ResetTab();
            return;
        }
}

void TTaviroDesignViewModel::designerChanged(QObject *, const QString &)
{
    QString title = QStringLiteral("Design");
    bool modified = false;
    bool titled = false;
    for (TTaviroBaseDesignViewModel *designer : designers()) {
        if (!titled && designer->SourceObject()) {
            title = designer->Title();
            titled = true;
        }
        // A hidden designer may still hold an unapplied copy of an object no longer shown.
        modified = modified || (designer->Modified() && designer->Visible());
    }
    SetTitle(title);
    SetModified(modified);
}

} // namespace taviro
