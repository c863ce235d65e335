/*
 * Keeps the text of the schema report for its tab. A new current database queues updateReport for
 * later, while a refreshed schema runs it at once; both end in SetSchema, which announces only a
 * text that differs.
 */
#include "Taviro.SchemaViewModel.h"

#include "Taviro.SchemaReport.h"
#include "Vmx.Async.h"
#include "Vmx.SQLite3.Metadata.h"

namespace taviro {

TTaviroSchemaViewModel::TTaviroSchemaViewModel(QObject *parent) : TViewModel(parent), m_async(vmx::CreateAsync())
{
    SetTitle(QStringLiteral("Schema"));
}

TTaviroSchemaViewModel::~TTaviroSchemaViewModel() = default;

vmx::TDLSQLiteMetadata *TTaviroSchemaViewModel::CurrentMetadata() const
{
    // The QPointer turns null when the object is destroyed, and the report is then empty. The cast
    // holds because SetCurrentMetadata is the only writer.
    return static_cast<vmx::TDLSQLiteMetadata *>(m_currentMetadata.data());
}

void TTaviroSchemaViewModel::SetCurrentMetadata(vmx::TDLSQLiteMetadata *value)
{
    if (m_currentMetadata == value)
        return;
    m_currentMetadata = value;
    NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
    m_async->DoLater(this, &TTaviroSchemaViewModel::updateReport, vmx::toIfNotQueued);
}

void TTaviroSchemaViewModel::SetSchema(const QString &value)
{
    if (m_schema == value)
        return;
    m_schema = value;
    NotifyPropertyChanged(QStringLiteral("Schema"));
}

void TTaviroSchemaViewModel::MetadataAfterRefresh(QObject *)
{
    updateReport();
}

void TTaviroSchemaViewModel::updateReport()
{
    SetSchema(BuildSchemaReport(CurrentMetadata()));
}

} // namespace taviro
