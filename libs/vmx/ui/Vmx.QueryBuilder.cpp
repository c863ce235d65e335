#include "Vmx.QueryBuilder.h"

#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vmx {

namespace {

void sortUnquoted(QStringList &names)
{
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return CompareUnquotedNames(a, b) < 0; });
}

} // namespace

// ---- TVmxSQLiteMetadataProvider ---------------------------------------------------------------

TVmxSQLiteMetadataProvider::TVmxSQLiteMetadataProvider(QObject *parent) : QObject(parent)
{
}

TDLSQLiteDatabase *TVmxSQLiteMetadataProvider::Connection() const
{
    return static_cast<TDLSQLiteDatabase *>(m_connection.data());
}

void TVmxSQLiteMetadataProvider::SetConnection(TDLSQLiteDatabase *connection)
{
    m_connection = connection;
}

bool TVmxSQLiteMetadataProvider::Connected() const
{
    return Connection() && Connection()->Connected();
}

void TVmxSQLiteMetadataProvider::CheckConnection() const
{
    if (!m_connection)
        throw Exception(QStringLiteral("Connection object is not specified (property %1 is not assigned)")
                            .arg(QStringLiteral("Connection")));
}

void TVmxSQLiteMetadataProvider::LoadMetadataObjects(std::vector<TQBMetadataObject> &container,
                                                     const QString &database) const
{
    if (!m_metadata)
        return;
    QStringList tables, virtualTables, views;
    m_metadata->GetTableNames(database, tables, false);
    m_metadata->GetVirtualTableNames(database, virtualTables);
    m_metadata->GetViewNames(database, views);
    sortUnquoted(tables);
    sortUnquoted(virtualTables);
    sortUnquoted(views);
    for (const QString &name : tables)
        container.push_back({database, name, TQBMetadataObject::okTable, false});
    for (const QString &name : virtualTables)
        container.push_back({database, name, TQBMetadataObject::okTable, true});
    for (const QString &name : views)
        container.push_back({database, name, TQBMetadataObject::okView, false});
}

// ---- TVmxSQLiteSyntaxProvider -----------------------------------------------------------------

void TVmxSQLiteSyntaxProvider::SetQuotes(const QString &begin, const QString &end)
{
    m_quoteBegin = begin;
    m_quoteEnd = end;
}

QString TVmxSQLiteSyntaxProvider::Quote(const QString &name) const
{
    QString inner = name;
    if (!m_quoteEnd.isEmpty())
        inner.replace(m_quoteEnd, m_quoteEnd + m_quoteEnd);
    return m_quoteBegin + inner + m_quoteEnd;
}

// ---- TVmxQueryBuilder -------------------------------------------------------------------------

const std::array<TVmxQueryBuilder::TGridColumn, TVmxQueryBuilder::ColumnCount> &TVmxQueryBuilder::GridColumns()
{
    static const std::array<TGridColumn, ColumnCount> columns{{
        {"QueryBuilder.SelectColumnWidth", "Output", "ZZ"},
        {"QueryBuilder.ExpressionColumnWidth", "Expression", "ZZ"},
        {"QueryBuilder.AggregateColumnWidth", "Aggregate", "ZZ"},
        {"QueryBuilder.AliasColumnWidth", "Alias", "ZZ"},
        {"QueryBuilder.SortTypeColumnWidth", "Sort Type", "ZZ"},
        {"QueryBuilder.SortOrderColumnWidth", "Sort Order", "ZZ"},
        {"QueryBuilder.GroupingColumnWidth", "Grouping", "ZZZZZ"},
        {"QueryBuilder.GroupingTypeColumnWidth", "Group By", "ZZ"},
        {"QueryBuilder.ConditionsTypeColumnWidth", "Criteria for", "ZZ"},
        {"QueryBuilder.ConditionsColumnWidth", "Criteria", "ZZ"},
    }};
    return columns;
}

TVmxQueryBuilder::TVmxQueryBuilder(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTableWidget(0, ColumnCount, this);
    m_grid->setObjectName(QStringLiteral("SelectGrid"));
    QStringList headers;
    for (const TGridColumn &column : GridColumns())
        headers << QString::fromLatin1(column.header);
    m_grid->setHorizontalHeaderLabels(headers);
    layout->addWidget(m_grid);
    LoadColumnWidths();
    ResizeColumns();
}

TVmxQueryBuilder::~TVmxQueryBuilder()
{
    GuardedCall([this] { SaveColumnWidths(); });
}

void TVmxQueryBuilder::RefreshMetadata()
{
    if (!m_syntaxProvider)
        throw Exception(QStringLiteral("Syntax provider is not specified"));
    if (!m_metadataProvider)
        throw Exception(QStringLiteral("Metadata provider is not specified"));
    m_objects.clear();
    QStringList databases;
    if (TDLSQLiteDatabase *connection = m_metadataProvider->Connection(); connection && connection->Connected())
        connection->GetDatabaseNames(databases);
    if (databases.isEmpty())
        databases << QString();
    for (const QString &database : databases) {
        // One schema that cannot be read leaves only its own objects out.
        std::vector<TQBMetadataObject> objects;
        try {
            m_metadataProvider->LoadMetadataObjects(objects, database);
        } catch (const std::exception &) {
            continue;
        }
        m_objects.insert(m_objects.end(), objects.begin(), objects.end());
    }
}

void TVmxQueryBuilder::ResizeColumns()
{
    const QFontMetrics fm(m_grid->horizontalHeader()->font());
    for (int i = 0; i < ColumnCount; ++i) {
        const TGridColumn &column = GridColumns()[size_t(i)];
        const int needed = fm.horizontalAdvance(QString::fromLatin1(column.header) + QString::fromLatin1(column.padding));
        m_grid->setColumnWidth(i, std::max(m_grid->columnWidth(i), needed));
    }
}

void TVmxQueryBuilder::LoadColumnWidths()
{
    const auto settings = FindService<IKeyValueSettings>();
    if (!settings)
        return;
    for (int i = 0; i < ColumnCount; ++i) {
        bool ok = false;
        const int width = settings->GetValues(QString::fromLatin1(GridColumns()[size_t(i)].key)).toInt(&ok);
        if (ok)
            m_grid->setColumnWidth(i, width);
    }
}

void TVmxQueryBuilder::SaveColumnWidths()
{
    const auto settings = FindService<IKeyValueSettings>();
    if (!settings)
        return;
    for (int i = 0; i < ColumnCount; ++i)
        settings->SetValues(QString::fromLatin1(GridColumns()[size_t(i)].key), QString::number(m_grid->columnWidth(i)));
}

void TVmxQueryBuilder::AddObject(const TQBMetadataObject &object)
{
    m_added.push_back(object);
}

void TVmxQueryBuilder::AddOutput(const QString &tableName, const QString &columnName, const QString &alias)
{
    const int row = m_grid->rowCount();
    m_grid->insertRow(row);
    auto *output = new QTableWidgetItem;
    output->setCheckState(Qt::Checked);
    m_grid->setItem(row, 0, output);
    // The names stay unquoted beside the text, so the SQL follows a later change of quotes.
    auto *expression = new QTableWidgetItem(qualifiedName(tableName, columnName));
    expression->setData(TableRole, tableName);
    expression->setData(ColumnRole, columnName);
    m_grid->setItem(row, 1, expression);
    m_grid->setItem(row, 3, new QTableWidgetItem(alias));
}

QString TVmxQueryBuilder::qualifiedName(const QString &tableName, const QString &columnName) const
{
    const QString table = tableName.isEmpty() ? QString() : m_syntaxProvider->Quote(tableName) + u'.';
    return table + m_syntaxProvider->Quote(columnName);
}

QString TVmxQueryBuilder::SQL() const
{
    QStringList outputs;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QTableWidgetItem *output = m_grid->item(row, 0);
        const QTableWidgetItem *expression = m_grid->item(row, 1);
        if (!output || output->checkState() != Qt::Checked || !expression || expression->text().isEmpty())
            continue;
        const QString column = expression->data(ColumnRole).toString();
        const QString text = column.isEmpty() ? expression->text()
                                              : qualifiedName(expression->data(TableRole).toString(), column);
        const QTableWidgetItem *alias = m_grid->item(row, 3);
        outputs << (alias && !alias->text().isEmpty() ? text + QStringLiteral(" AS ") + m_syntaxProvider->Quote(alias->text())
                                                      : text);
    }
    QStringList from;
    for (const TQBMetadataObject &object : m_added) {
        const bool qualified = !object.Schema.isEmpty() && object.Schema.compare(QLatin1String("main"), Qt::CaseInsensitive) != 0;
        from << (qualified ? m_syntaxProvider->Quote(object.Schema) + u'.' : QString()) + m_syntaxProvider->Quote(object.Name);
    }
    QString sql = QStringLiteral("SELECT ") + (outputs.isEmpty() ? QStringLiteral("*") : outputs.join(QStringLiteral(", ")));
    if (!from.isEmpty())
        sql += QStringLiteral("\nFROM ") + from.join(QStringLiteral(", "));
    return sql;
}

} // namespace vmx
