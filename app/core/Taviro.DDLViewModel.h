#pragma once
// The DDL tab: the SQL that creates what is selected in the schema tree (the table, view or
// virtual table, or, for a database or a group, its whole schema), optionally reformatted.
#include "Vmx.ViewModels.h"

#include <QPointer>

namespace vmx {
class TDLSQLiteMetadata;
}

namespace taviro {

class TTaviroDDLViewModel : public vmx::TViewModel
{
    Q_OBJECT
    Q_MOC_INCLUDE("Vmx.SQLite3.Metadata.h")
    Q_PROPERTY(QString DDL READ DDL WRITE SetDDL)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(vmx::TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(bool ShowFormatted READ ShowFormatted WRITE SetShowFormatted)
    Q_PROPERTY(bool TextShown READ TextShown WRITE SetTextShown)
public:
    Q_INVOKABLE explicit TTaviroDDLViewModel(QObject *parent = nullptr);

    // Made now when a change left it unmade.
    QString DDL() const;
    void SetDDL(const QString &value);
    QObject *CurrentObject() const { return m_currentObject.data(); }
    void SetCurrentObject(QObject *value);
    vmx::TDLSQLiteMetadata *CurrentMetadata() const;
    void SetCurrentMetadata(vmx::TDLSQLiteMetadata *value);
    // Each statement written anew; text that does not parse is shown as it is stored.
    bool ShowFormatted() const { return m_showFormatted; }
    void SetShowFormatted(bool value);

    // Whether the text is on screen (true without a view). While it is not, a change only
    // marks the text as unmade: a database's whole text reads every one of its tables, and
    // each database reopened at start-up becomes current in turn. The text is made when it is
    // read or shown.
    bool TextShown() const { return m_textShown; }
    void SetTextShown(bool value);

    // Bound to the open-database list's AfterRefresh: a changed definition shows at once.
    Q_INVOKABLE void MetadataAfterRefresh(QObject *Sender);

private:
    void updateDDL();
    void makeDDL();

    QString m_ddl;
    bool m_textShown = true;
    bool m_unmade = false;
    QPointer<QObject> m_currentObject;
    QPointer<QObject> m_currentMetadata;
    bool m_showFormatted = false;
};

} // namespace taviro
