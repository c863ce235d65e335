#pragma once
// What the program hands its visual query builder: the tables, virtual tables and views of a
// database from the schema model (never by querying the database), the identifier quotes of
// the generated SQL, and the remembered widths of the select-list grid's ten columns.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <vector>

class QTableWidget;

namespace vmx {

class TDLSQLiteDatabase;
class TDLSQLiteMetadata;

// One object the builder offers.
struct TQBMetadataObject
{
    enum TKind { okTable, okView };
    QString Schema;
    QString Name;
    TKind Kind = okTable;
    bool System = false; // virtual tables are listed among the system objects
};

class TVmxSQLiteMetadataProvider : public QObject
{
    Q_OBJECT
public:
    explicit TVmxSQLiteMetadataProvider(QObject *parent = nullptr);

    TDLSQLiteDatabase *Connection() const;
    void SetConnection(TDLSQLiteDatabase *connection);
    TDLSQLiteMetadata *Metadata() const { return m_metadata; }
    void SetMetadata(TDLSQLiteMetadata *metadata) { m_metadata = metadata; }

    bool Connected() const;
    // Without a connection: "Connection object is not specified (property Connection is not
    // assigned)".
    void CheckConnection() const;
    QString GetConnectionDescription() const { return QStringLiteral("SQLite Connection"); }

    // Tables (without system tables), then virtual tables, then views of one schema (empty:
    // the main one), each list sorted by its unquoted names ignoring case.
    void LoadMetadataObjects(std::vector<TQBMetadataObject> &container, const QString &database) const;

private:
    QPointer<QObject> m_connection; // cleared when the connection is destroyed
    TDLSQLiteMetadata *m_metadata = nullptr;
};

// The identifier quotes of the generated SQL: "[" and "]" until the view sets others.
class TVmxSQLiteSyntaxProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString QuoteBegin MEMBER m_quoteBegin)
    Q_PROPERTY(QString QuoteEnd MEMBER m_quoteEnd)
public:
    using QObject::QObject;
    QString QuoteBegin() const { return m_quoteBegin; }
    QString QuoteEnd() const { return m_quoteEnd; }
    void SetQuotes(const QString &begin, const QString &end);
    // The name between the quotes, a closing quote inside it doubled.
    QString Quote(const QString &name) const;

private:
    QString m_quoteBegin = QStringLiteral("[");
    QString m_quoteEnd = QStringLiteral("]");
};

// The builder: the objects offered, the objects added to the query, and the select-list grid.
class TVmxQueryBuilder : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ColumnCount = 10;
    struct TGridColumn
    {
        const char *key;
        const char *header;
        const char *padding;
    };
    static const std::array<TGridColumn, ColumnCount> &GridColumns();

    explicit TVmxQueryBuilder(QWidget *parent = nullptr);
    ~TVmxQueryBuilder() override;

    void SetMetadataProvider(TVmxSQLiteMetadataProvider *provider) { m_metadataProvider = provider; }
    void SetSyntaxProvider(TVmxSQLiteSyntaxProvider *provider) { m_syntaxProvider = provider; }
    // Reloads the offered objects of every database of the connection; "Syntax provider is not
    // specified" or "Metadata provider is not specified" without one.
    void RefreshMetadata();
    const std::vector<TQBMetadataObject> &Objects() const { return m_objects; }

    QTableWidget *SelectGrid() const { return m_grid; }
    // Each column at least as wide as its header and its padding.
    void ResizeColumns();
    void LoadColumnWidths();
    void SaveColumnWidths();

    // The query: the added objects, and one output row per expression (with an optional alias).
    void AddObject(const TQBMetadataObject &object);
    void AddOutput(const QString &tableName, const QString &columnName, const QString &alias = QString());
    QString SQL() const;

private:
    enum { TableRole = Qt::UserRole + 1, ColumnRole };
    QString qualifiedName(const QString &tableName, const QString &columnName) const;

    QPointer<TVmxSQLiteMetadataProvider> m_metadataProvider;
    QPointer<TVmxSQLiteSyntaxProvider> m_syntaxProvider;
    std::vector<TQBMetadataObject> m_objects;
    std::vector<TQBMetadataObject> m_added;
    QTableWidget *m_grid;
};

} // namespace vmx
