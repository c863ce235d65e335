#pragma once
// The database file extensions the user can tick in the options so that the desktop opens
// such files with this program.
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.ObjectList.h"

#include <QStringList>

namespace vmx {

class TFileAssociation : public TNotifyPropertyChanged
{
    Q_OBJECT
    Q_PROPERTY(QString Extension READ Extension WRITE SetExtension)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)

public:
    Q_INVOKABLE explicit TFileAssociation(QObject *parent = nullptr);

    // With its leading dot.
    QString Extension() const { return m_extension; }
    void SetExtension(const QString &extension);
    // True after construction.
    bool Selected() const { return m_selected; }
    void SetSelected(bool selected);

private:
    QString m_extension;
    bool m_selected = true;
};

// By Extension without regard to letter case; on equal extensions a selected one first.
int CompareFileAssociations(const TFileAssociation *a, const TFileAssociation *b);

class TFileAssociationList : public TVmxObjectList<TFileAssociation>
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFileAssociationList(QObject *parent = nullptr);

    // One item per extension that opens with this program or that the settings list, sorted;
    // selected when it opens with this program.
    void Refresh();
    // Registers the selected extensions that do not yet open with this program, removes the
    // unselected ones that do, removes the file type when nothing is selected, then refreshes.
    void Apply();
    void Sort();
    // Same count and, once both are sorted, equal items.
    bool SameAs(TFileAssociationList &source);

    // The extensions that opened with this program at the last refresh.
    const QStringList &FileExtensions() const { return m_fileExtensions; }

private:
    QStringList m_fileExtensions;
};

namespace file_associations {
// Registers the association class by name, so that the settings file can recreate it.
void initialize();
} // namespace file_associations

} // namespace vmx
