#pragma once
// A small visual query builder and what the program hands it: the tables, virtual tables and
// views of a database from the schema model (never by querying the database), the identifier
// quotes of the generated SQL, and the remembered widths of the select-list grid's ten columns.
#include "Vmx.Events.h"
#include "Vmx.QueryBuilderQuery.h"
#include "Vmx.ValueTypes.h"

#include <QFont>
#include <QLine>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;

namespace vmx {

class IUxGuide;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;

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
    // The column names of an object as the schema model knows them; empty when it does not.
    QStringList GetColumnNames(const TQBMetadataObject &object) const;
    // The foreign keys of a table whose columns and parent columns are known; none for views.
    std::vector<TQBForeignKey> GetForeignKeys(const TQBMetadataObject &object) const;

private:
    QObject *findObject(const TQBMetadataObject &object) const;

    QPointer<QObject> m_connection; // cleared when the connection is destroyed
    TDLSQLiteMetadata *m_metadata = nullptr;
};

// The identifier quotes of the generated SQL: "[" and "]" until the view sets others.
class TVmxSQLiteSyntaxProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString QuoteBegin MEMBER m_quoteBegin NOTIFY QuotesChanged)
    Q_PROPERTY(QString QuoteEnd MEMBER m_quoteEnd NOTIFY QuotesChanged)
public:
    using QObject::QObject;
    QString QuoteBegin() const { return m_quoteBegin; }
    QString QuoteEnd() const { return m_quoteEnd; }
    void SetQuotes(const QString &begin, const QString &end);
    TQBQuotes Quotes() const { return {m_quoteBegin, m_quoteEnd}; }
    QString Quote(const QString &name) const { return Quotes().Quote(name); }

signals:
    void QuotesChanged();

private:
    QString m_quoteBegin = QStringLiteral("[");
    QString m_quoteEnd = QStringLiteral("]");
};

class TQueryDiagram;

// The builder: the offered objects in a tree, the objects added to the query drawn as boxes
// with their columns and the joins as lines between those columns, the select-list grid, and
// the SQL made of them. Its colours follow the skin.
class TVmxQueryBuilder : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(vmx::TColor BorderColor READ BorderColor)
    Q_PROPERTY(vmx::TColor Color READ Color)
    Q_PROPERTY(vmx::TColor TableColor READ TableColor)
    Q_PROPERTY(vmx::TColor BkColor READ BkColor)
    Q_PROPERTY(vmx::TColor SubqueriesTabColor READ SubqueriesTabColor)
    Q_PROPERTY(vmx::TColor GridColor READ GridColor)
    Q_PROPERTY(vmx::TColor GridAlternateRowColor READ GridAlternateRowColor)
    Q_PROPERTY(vmx::TColor GridFontColor READ GridFontColor)
    Q_PROPERTY(vmx::TColor GridLineColor READ GridLineColor)
    Q_PROPERTY(QFont GridFont READ GridFont WRITE SetGridFont)
    Q_PROPERTY(QFont TreeFont READ TreeFont WRITE SetTreeFont)
    Q_PROPERTY(QFont TableFont READ TableFont WRITE SetTableFont)
    // Fired once the context menu has its own items, so that the owner adds its entries
    // through PopupMenuAddItem.
    Q_PROPERTY(vmx::TNotifyEvent OnPopupMenuCompleted MEMBER m_onPopupMenuCompleted)
    // Fired whenever the SQL the query stands for has changed (Sender = the builder).
    Q_PROPERTY(vmx::TNotifyEvent OnSQLUpdated MEMBER m_onSQLUpdated)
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
    void SetSyntaxProvider(TVmxSQLiteSyntaxProvider *provider);
    // Letter case of the keywords the SQL is written with.
    TQBKeywordCase KeywordCase() const { return m_keywordCase; }
    void SetKeywordCase(TQBKeywordCase value);
    // Reloads the offered objects of every database of the connection; "Syntax provider is not
    // specified" or "Metadata provider is not specified" without one.
    void RefreshMetadata();
    // Told of each object a reload adds, so that the owner can report its progress.
    void SetOnMetadataObjectAdded(std::function<void(const TQBMetadataObject &)> handler)
    {
        m_onMetadataObjectAdded = std::move(handler);
    }
    const std::vector<TQBMetadataObject> &Objects() const { return m_objects; }
    QTreeWidget *MetadataTree() const { return m_tree; }

    QTableWidget *SelectGrid() const { return m_grid; }
    // Each column at least as wide as its header and its padding.
    void ResizeColumns();
    void LoadColumnWidths();
    void SaveColumnWidths();

    // The query: the added objects, the joins between them, and the rows of the select-list
    // grid. An object added without columns takes them from the schema.
    void AddObject(const TQBMetadataObject &object);
    // Adds an object as the user does: joined to each object already added by every foreign
    // key between the two, one join per pair of key columns.
    void AddObjectJoined(const TQBMetadataObject &object);
    // Takes the object, its joins and its rows of the select list out of the query.
    void RemoveObject(int object);
    const std::vector<TQBMetadataObject> &AddedObjects() const { return m_added; }
    // Joins a column of one added object to a column of another; "Invalid join" when either
    // is not there or both are the same object.
    void AddJoin(const TQBJoin &join);
    void RemoveJoin(int index);
    const std::vector<TQBJoin> &Joins() const { return m_joins; }
    // "Syntax provider is not specified" without one: the grid shows the quoted names.
    void AddRow(const TQBRow &row);
    void AddOutput(const QString &tableName, const QString &columnName, const QString &alias = QString());
    void RemoveRow(int gridRow);
    // Whether the select list outputs that column of the object (the diagram's tick); ticking
    // adds an output row, unticking removes the rows that output it.
    bool ColumnTicked(int object, const QString &column) const;
    void SetColumnTicked(int object, const QString &column, bool ticked);
    // The tick box of a column in the diagram.
    QRect ColumnTickRect(int object, const QString &column) const;
    // The join whose line passes within a few pixels of the point; -1 when none.
    int JoinAt(const QPoint &diagramPos) const;
    // The query as the grid holds it now; a row whose expression the user retyped holds that
    // text instead of its column.
    TQBQuery Query() const;
    // Replaces the query; joins the objects do not carry are left out.
    void SetQuery(const TQBQuery &query);
    // Forgets the objects, joins and rows.
    void Clear();
    // The query as text (the objects with their columns, the joins and the grid's rows), for
    // the owner to keep and give back; "Invalid query builder layout" for text that is not one,
    // which leaves the query as it was. Empty text clears it, and an empty query gives it.
    QString Layout() const;
    void SetLayout(const QString &text);
    QString SQL() const;
    // Reads a SELECT into the diagram and the grid, its tables found among the offered
    // objects. A text that does not parse, or a statement the builder cannot hold, raises and
    // leaves the query as it was; empty text clears it.
    void SetSQL(const QString &sql);

    // Where the diagram draws an added object, and the line of a join: from the side of the
    // left object's box at its column's row to the facing side of the right one's.
    QRect ObjectRect(int object) const;
    QRect ColumnRect(int object, const QString &column) const;
    QLine JoinLine(int join) const;
    QWidget *Diagram() const;

    // The context menu for a point of the diagram: the builder's own items, then the owner's
    // (OnPopupMenuCompleted). Built without being shown; showing it is the caller's.
    QMenu *BuildPopupMenu(const QPoint &diagramPos);
    // The menu being completed, for the owner's handler.
    QMenu *PopupMenu() const { return m_popup; }
    // An item under Parent (or at the top of the menu) with that caption, the data object kept
    // in it, and the click handler.
    QAction *PopupMenuAddItem(QAction *parent, const QString &caption, QObject *data, bool enabled, bool checked,
                              bool isDefault, const TNotifyEvent &onClick);

    // Colours: from the skin when one is in use, else the fixed ones.
    void ApplyColors();
    TColor BorderColor() const { return m_borderColor; }
    TColor Color() const { return m_color; }
    TColor TableColor() const { return m_tableColor; }
    TColor BkColor() const { return m_bkColor; }
    TColor SubqueriesTabColor() const { return m_subqueriesTabColor; }
    TColor GridColor() const { return m_gridColor; }
    TColor GridAlternateRowColor() const { return m_gridAlternateRowColor; }
    TColor GridFontColor() const { return m_gridFontColor; }
    TColor GridLineColor() const { return m_gridLineColor; }
    QFont GridFont() const;
    void SetGridFont(const QFont &font);
    QFont TreeFont() const;
    void SetTreeFont(const QFont &font);
    QFont TableFont() const;
    void SetTableFont(const QFont &font);

private:
    enum { TableRole = Qt::UserRole + 1, ColumnRole };
    friend class TQueryDiagram;
    void setGridRow(int gridRow, const TQBRow &row);
    TQBRow gridRow(int gridRow) const;
    void gridItemChanged(QTableWidgetItem *item);
    void refreshGroupBy();
    void syntaxRequired() const;
    void sqlMaybeChanged();
    void setQuery(const TQBQuery &query);
    void fillTree();
    void metricsChanged(QObject *sender, const QString &propertyName);
    void skinChanged();

    QPointer<TVmxSQLiteMetadataProvider> m_metadataProvider;
    QPointer<TVmxSQLiteSyntaxProvider> m_syntaxProvider;
    std::vector<TQBMetadataObject> m_objects;
    std::vector<TQBMetadataObject> m_added;
    std::vector<TQBJoin> m_joins;
    QTreeWidget *m_tree;
    TQueryDiagram *m_diagram;
    QTableWidget *m_grid;
    QMenu *m_popup = nullptr; // only while the owner completes it
    std::shared_ptr<IUxGuide> m_guide;
    TNotifyEvent m_onPopupMenuCompleted;
    TNotifyEvent m_onSQLUpdated;
    std::function<void(const TQBMetadataObject &)> m_onMetadataObjectAdded;
    TQBKeywordCase m_keywordCase = TQBKeywordCase::Upper;
    QString m_lastSQL;  // the SQL OnSQLUpdated last announced
    int m_updating = 0; // inside a change made of several, announced once at its end
    TColor m_borderColor, m_color, m_tableColor, m_bkColor, m_subqueriesTabColor, m_gridColor,
        m_gridAlternateRowColor, m_gridFontColor, m_gridLineColor;
};

} // namespace vmx
