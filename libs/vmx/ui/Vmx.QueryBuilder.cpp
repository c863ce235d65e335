/*
 * Turns a diagram of tables and joins and a grid of select-list rows into SQLite SELECT text, and
 * back. Objects live in m_added and joins in m_joins, where a join names its objects by their
 * position in m_added; rows are held as grid cells and read back through gridRow. Edits such as
 * AddObject, AddJoin and AddRow end in sqlMaybeChanged, which rebuilds the text and announces it
 * when it differs. Compound edits raise m_updating so that just their final state is announced. A
 * syntax provider must be set before rows are added or SQL is read; RefreshMetadata needs a
 * metadata provider too.
 */
#include "Vmx.QueryBuilder.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Assert.h"
#include "Vmx.Colors.h"
#include "Vmx.DbCommon.BaseMetadata.h"
#include "Vmx.EditorTheme.h"
#include "Vmx.Exceptions.h"
#include "Vmx.Json.h"
#include "Vmx.NotifyPropertyChanged.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Metadata.h"
#include "Vmx.ServiceFactory.h"
#include "Vmx.UxGuide.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QSet>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vmx {

namespace {

// The columns of the select-list grid.
enum TGridColumnIndex {
    // The values are the grid's column numbers and also index GridColumns(), so a column inserted
    // or moved here must be moved in that table too, or headers and stored widths attach to the
    // wrong cells.
    gcOutput,
    gcExpression,
    gcAggregate,
    gcAlias,
    gcSortType,
    gcSortOrder,
    gcGrouping,
    gcGroupBy,
    gcCriteriaFor,
    gcCriteria
};

// Cells that hold one of a few words are edited with a drop-down of those words, so that the
// SQL never meets a word it does not know.
class TChoiceDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lists start with an empty word, which stands for "not set" and which setEditorData relies on
    // as its fallback. The words come from the same functions that setGridRow writes with, so a
    // picked word reads back through gridRow. An empty list means the column is edited as ordinary
    // text.
    static QStringList choices(int column)
    {
        switch (column) {
        case gcAggregate:
            return QStringList{QString()} + QBAggregates();
        case gcSortType:
            return {QString(), QBSortTypeText(TQBSortType::Ascending), QBSortTypeText(TQBSortType::Descending)};
        case gcCriteriaFor:
            return {QString(), QBCriteriaForText(TQBCriteriaFor::Values), QBCriteriaForText(TQBCriteriaFor::Groups)};
        default:
            return {};
        }
    }

    // The kind of editor made here decides the other two overrides: they test for a combo box
    // instead of looking at the column again.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList words = choices(index.column());
        if (words.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *combo = new QComboBox(parent);
        combo->addItems(words);
        return combo;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // MatchFixedString ignores case, so a cell typed in another case still finds its word. A
        // text that is not in the list gives -1, which becomes 0, the empty word; committing the
        // editor then replaces the unknown text with nothing.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentIndex(std::max(0, combo->findText(index.data().toString(), Qt::MatchFixedString)));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

// Orders names by what they are without their quotes. A plain string sort would put quoted names
// ahead of the rest, since the double quote character sorts before letters.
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

// The downcast holds because SetConnection accepts no other type, and a null pointer stays null
// through it.
TDLSQLiteDatabase *TVmxSQLiteMetadataProvider::Connection() const
{
    return static_cast<TDLSQLiteDatabase *>(m_connection.data());
}

// Objects the builder has already listed stay as they are until RefreshMetadata reads the new
// connection.
void TVmxSQLiteMetadataProvider::SetConnection(TDLSQLiteDatabase *connection)
{
    m_connection = connection;
}

bool TVmxSQLiteMetadataProvider::Connected() const
{
    return Connection() && Connection()->Connected();
}

// Tests that a connection is assigned, not that it is open; Connected() answers the second
// question.
void TVmxSQLiteMetadataProvider::CheckConnection() const
{
    if (!m_connection)
        throw Exception(QStringLiteral("Connection object is not specified (property %1 is not assigned)")
                            .arg(QStringLiteral("Connection")));
}

// Appends to the container without clearing it, in the order tables, virtual tables, views, each
// group sorted by name. Without metadata it adds nothing and does not fail.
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
    // The tables a full-text or R*Tree index keeps its data in are the index's own business:
    // a query reads the virtual table, never them.
    QSet<QString> shadows;
    // Shadow tables are matched by key and not by plain name, so the schema takes part: a table in
    // another database that shares a shadow table's name is still listed.
    for (int i = 0; i < m_metadata->ShadowTables().Count(); ++i)
        shadows.insert(MetadataNameKey(m_metadata->ShadowTables().Items(i)->Name()));
    // The schema lists names quoted where they need it; the builder quotes names itself, so
    // it takes each as stored (unquoting what the list quoted gives exactly the stored name).
    for (const QString &name : tables) {
        const QString stored = UnquoteIdentifier(name);
        if (!shadows.contains(MetadataRawNameKey(database, stored)))
            container.push_back({database, stored, TQBMetadataObject::okTable, false});
    }
    // Virtual tables get the kind okTable, so they stand under Tables in the tree; the flag is
    // what sets them apart from ordinary tables.
    for (const QString &name : virtualTables)
        container.push_back({database, UnquoteIdentifier(name), TQBMetadataObject::okTable, true});
    for (const QString &name : views)
        container.push_back({database, UnquoteIdentifier(name), TQBMetadataObject::okView, false});
}

// Returns null both when there is no metadata and when the name is unknown, and callers treat the
// two alike.
QObject *TVmxSQLiteMetadataProvider::findObject(const TQBMetadataObject &object) const
{
    if (!m_metadata)
        return nullptr;
    // An empty schema and "main" in any case mean the same database, so both are looked up by the
    // bare name; another schema is put in front with a dot. The stored name is unquoted and
    // FindObject takes SQL-like text, so the name is quoted again first.
    const bool main = object.Schema.isEmpty() || object.Schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0;
    QObject *found = nullptr;
    const QString name = QuoteNameIfNeeded(object.Name);
    if (!m_metadata->FindObject(main ? name : object.Schema + u'.' + name, found))
        return nullptr;
    return found;
}

// An object that cannot be found gives an empty list, not an error, so AddObject then shows a box
// with a title and no columns.
QStringList TVmxSQLiteMetadataProvider::GetColumnNames(const TQBMetadataObject &object) const
{
    QStringList names;
    if (QObject *found = findObject(object))
        AppendObjectColumnNames(found, names);
    return names;
}

// Views, unknown objects and objects that are not a TSQLiteTableInfo have no keys here. In the
// keys returned, the child and parent column lists have equal length, which AddObjectJoined relies
// on when it walks both with one index.
std::vector<TQBForeignKey> TVmxSQLiteMetadataProvider::GetForeignKeys(const TQBMetadataObject &object) const
{
    std::vector<TQBForeignKey> keys;
    auto *table = object.Kind == TQBMetadataObject::okTable ? qobject_cast<TSQLiteTableInfo *>(findObject(object)) : nullptr;
    if (!table)
        return keys;
    for (int i = 0; i < table->ForeignKeys().Count(); ++i) {
        const TSQLiteForeignKeyInfo *key = table->ForeignKeys().Items(i);
        // A key whose parent columns are not known (a parent without a primary key) joins nothing.
        if (key->ChildKey().isEmpty() || key->ChildKey().size() != key->ParentKey().size())
            continue;
        keys.push_back({key->ChildKey(), key->ParentTableName(), key->ParentKey()});
    }
    return keys;
}

// ---- TVmxSQLiteSyntaxProvider -----------------------------------------------------------------

void TVmxSQLiteSyntaxProvider::SetQuotes(const QString &begin, const QString &end)
{
    // Both quotes are stored before the signal goes out, because the builder connected to it
    // rebuilds its SQL at once and reads them. The signal is sent even for unchanged quotes; the
    // builder compares the resulting text and stays silent if nothing moved.
    m_quoteBegin = begin;
    m_quoteEnd = end;
    emit QuotesChanged();
}

// ---- TVmxQueryBuilder -------------------------------------------------------------------------

const std::array<TVmxQueryBuilder::TGridColumn, TVmxQueryBuilder::ColumnCount> &TVmxQueryBuilder::GridColumns()
{
    // Entries follow the order of TGridColumnIndex: settings key, header, and padding text that is
    // measured with the header to leave room around it. The keys name the saved widths, so
    // changing one makes the width stored under the old key go unread.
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

// ---- TQueryDiagram ------------------------------------------------------------------------------

// The added objects as boxes in a row, a title line and one line per column with its tick box,
// and the joins as lines between column lines. Ticking a column puts it into the select list
// (a double click adds it once more); a column dragged onto a column of another box joins the
// two.
class TQueryDiagram : public QWidget
{
public:
    explicit TQueryDiagram(TVmxQueryBuilder *builder) : QWidget(builder), q(builder)
    {
        setObjectName(QStringLiteral("Diagram"));
        setMouseTracking(true);
    }

    // The unit of the vertical layout. Painting and hit testing both derive from it, so they agree
    // after a font change. A font 16 pixels high gives lines of 20.
    int lineHeight() const { return fontMetrics().height() + 4; }

    // Boxes stand left to right in the order of m_added. With boxes 100 and 80 wide, the first
    // starts at 10 and the second at 10 + 100 + 60 = 170. An index outside the list gives a null
    // rectangle, which the callers below test for.
    QRect objectRect(int object) const
    {
        if (object < 0 || object >= int(q->m_added.size()))
            return {};
        int x = kMargin;
        for (int i = 0; i < object; ++i)
            x += boxWidth(i) + kGap;
        // One line for the title plus one for each column, so an object without columns still has
        // a box to click on.
        const int lines = 1 + int(q->m_added[size_t(object)].Columns.size());
        return QRect(x, kMargin, boxWidth(object), lines * lineHeight());
    }

    // -1 when the object has no such column (names compare ignoring case).
    static int columnIndex(const TQBMetadataObject &object, const QString &column)
    {
        for (int i = 0; i < object.Columns.size(); ++i)
            if (object.Columns[i].compare(column, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    QRect columnRect(int object, const QString &column) const
    {
        const QRect box = objectRect(object);
        const int index = box.isNull() ? -1 : columnIndex(q->m_added[size_t(object)], column);
        if (index < 0)
            return {};
        // The title takes the first line, hence the 1. With the box top at 10 and lines of 20, the
        // column at index 2 starts at 10 + 3 * 20 = 70.
        return QRect(box.left(), box.top() + (1 + index) * lineHeight(), box.width(), lineHeight());
    }

    // The tick box at the start of a column's line.
    QRect tickRect(int object, const QString &column) const
    {
        // An unknown object or column gives a null rectangle, which contains no point, so the
        // press handler can test it without a check of its own.
        const QRect line = columnRect(object, column);
        if (line.isNull())
            return {};
        const int side = tickSide();
        return QRect(line.left() + kPadding, line.center().y() - side / 2, side, side);
    }

    // A null line means that one of the two columns has no place on the diagram. Painting and
    // joinAt both skip such a join, while it stays in m_joins.
    QLine joinLine(const TQBJoin &join) const
    {
        const QRect from = columnRect(join.Left, join.LeftColumn);
        const QRect to = columnRect(join.Right, join.RightColumn);
        if (from.isNull() || to.isNull())
            return {};
        // From the facing sides, so the line never crosses either box.
        if (from.center().x() <= to.center().x())
            return QLine(from.right(), from.center().y(), to.left(), to.center().y());
        return QLine(from.left(), from.center().y(), to.right(), to.center().y());
    }

    // The object and column under a point; object -1 when none, column empty on a title.
    std::pair<int, QString> hit(const QPoint &pos) const
    {
        // The boxes do not overlap, so the first one that contains the point is the answer.
        for (int i = 0; i < int(q->m_added.size()); ++i) {
            const QRect box = objectRect(i);
            if (!box.contains(pos))
                continue;
            // The title gives -1 and the columns count from 0. With lines of 20, a point 45 pixels
            // below the box top gives 45 / 20 - 1 = 1, the second column.
            const int line = (pos.y() - box.top()) / lineHeight() - 1;
            const QStringList &columns = q->m_added[size_t(i)].Columns;
            return {i, line >= 0 && line < columns.size() ? columns[line] : QString()};
        }
        return {-1, QString()};
    }

    // The join whose line passes within a few pixels of the point; -1 when none.
    int joinAt(const QPoint &pos) const
    {
        for (int i = 0; i < int(q->m_joins.size()); ++i) {
            const QLine line = joinLine(q->m_joins[size_t(i)]);
            if (line.isNull())
                continue;
            // Finds the nearest point on the segment: t is how far along the line the pointer
            // projects, clamped so that it cannot pass an end. For a line from (100,50) to
            // (200,50), the point (150,53) gives t = 0.5 and a distance of 3, a hit; (206,50)
            // clamps to t = 1 and a distance of 6, a miss. A zero length would divide by zero, so
            // t is then 0.
            const QPointF a = line.p1(), b = line.p2(), p = pos;
            const QPointF ab = b - a;
            const double length2 = QPointF::dotProduct(ab, ab);
            const double t = length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
            const QPointF nearest = a + t * ab;
            if (QLineF(nearest, p).length() <= 4.0)
                return i;
        }
        return -1;
    }

    // The scroll area shows all boxes: it never makes the diagram smaller than they need.
    void relayout()
    {
        setMinimumSize(sizeHint());
        update();
    }

    QSize sizeHint() const override
    {
        int width = kMargin, height = 0;
        // Boxes run left to right, so the last one sets the width, while the height is the largest
        // seen. With no objects the lower limits apply and the result is 200 by 120.
        for (int i = 0; i < int(q->m_added.size()); ++i) {
            const QRect box = objectRect(i);
            width = box.right() + kGap;
            height = std::max(height, box.bottom());
        }
        return QSize(std::max(width, 200), std::max(height + kMargin, 120));
    }

protected:
    // Reads the builder's state afresh on each paint and keeps no copy, so a change to objects,
    // joins, rows or colours needs no more than an update() to show.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ToQColor(q->m_bkColor));
        const QColor border = ToQColor(q->m_borderColor);
        const QColor text = ToQColor(q->m_gridFontColor);
        for (int i = 0; i < int(q->m_added.size()); ++i) {
            const TQBMetadataObject &object = q->m_added[size_t(i)];
            const QRect box = objectRect(i);
            painter.fillRect(box, ToQColor(q->m_tableColor));
            const QRect title(box.left(), box.top(), box.width(), lineHeight());
            painter.fillRect(title, ToQColor(q->m_color));
            painter.setPen(border);
            // With a one-pixel pen drawRect draws its right and bottom edges one pixel outside the
            // rectangle, so the frame is shrunk by one to stay on the filled box.
            painter.drawRect(box.adjusted(0, 0, -1, -1));
            painter.drawLine(title.bottomLeft(), title.bottomRight());
            painter.setPen(text);
            QFont bold = font();
            bold.setBold(true);
            painter.setFont(bold);
            painter.drawText(title.adjusted(kPadding, 0, -kPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, object.Name);
            painter.setFont(font());
            for (const QString &column : object.Columns) {
                const QRect tick = tickRect(i, column);
                painter.setPen(border);
                painter.setBrush(ToQColor(q->m_tableColor));
                painter.drawRect(tick.adjusted(0, 0, -1, -1));
                painter.setPen(text);
                if (q->ColumnTicked(i, column)) {
                    // A check mark drawn, not a glyph: it stays sharp in any font and palette.
                    const QRectF r = QRectF(tick).adjusted(2.5, 2.5, -3.5, -3.5);
                    // Save and restore keep the antialiasing and the thick pen to the check mark;
                    // otherwise the frames drawn after it would lose their sharp edges.
                    painter.save();
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(QPen(text, 1.6));
                    painter.drawPolyline(QPolygonF{QPointF(r.left(), r.center().y()),
                                                   QPointF(r.left() + r.width() * 0.4, r.bottom()),
                                                   QPointF(r.right(), r.top())});
                    painter.restore();
                }
                painter.setBrush(Qt::NoBrush);
                // The text starts after the padding, the tick box and the padding again. boxWidth
                // reserves the same amounts, so a change here must be made there as well.
                painter.drawText(columnRect(i, column).adjusted(2 * kPadding + tickSide(), 0, -kPadding, 0),
                                 Qt::AlignVCenter | Qt::AlignLeft, column);
            }
        }
        // Joins are drawn after the boxes so that their end dots lie on top of the box edges. This
        // is also why a click on a line counts as the join before the box beneath it.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(text, 1.5));
        for (const TQBJoin &join : q->m_joins) {
            const QLine line = joinLine(join);
            if (line.isNull())
                continue;
            painter.drawLine(line);
            painter.setBrush(text);
            painter.drawEllipse(line.p1(), 3, 3);
            // A left join keeps every row of its left side: its far end stays open.
            painter.setBrush(join.Kind == TQBJoin::jkLeft ? QBrush(Qt::NoBrush) : QBrush(text));
            painter.drawEllipse(line.p2(), 3, 3);
        }
        if (m_dragging)
            painter.drawLine(m_dragLine);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // A press on a tick box toggles it and ends there; a press elsewhere on a column line
        // starts a drag; a title or empty space starts nothing.
        m_dragFrom = hit(event->position().toPoint());
        // The tick area is grown by 2 pixels on each side to make the small box easier to hit.
        if (m_dragFrom.first >= 0 && !m_dragFrom.second.isEmpty()
            && tickRect(m_dragFrom.first, m_dragFrom.second).adjusted(-2, -2, 2, 2).contains(event->position().toPoint())) {
            const auto [object, column] = m_dragFrom;
            GuardedCall([&] { q->SetColumnTicked(object, column, !q->ColumnTicked(object, column)); });
            m_dragFrom = {-1, QString()};
            return;
        }
        m_dragging = m_dragFrom.first >= 0 && !m_dragFrom.second.isEmpty();
        if (m_dragging)
            m_dragLine = QLine(event->position().toPoint(), event->position().toPoint());
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!m_dragging)
            return;
        m_dragLine.setP2(event->position().toPoint());
        update();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release without a drag is ignored, which covers the release that follows a toggled
        // tick box.
        if (!m_dragging)
            return;
        m_dragging = false;
        const auto to = hit(event->position().toPoint());
        // A drop on a title, on empty space or on the box the drag came from makes no join. The
        // object the drag started from becomes the left side, the one that a later switch to a
        // left join keeps whole.
        if (to.first >= 0 && to.first != m_dragFrom.first && !to.second.isEmpty())
            GuardedCall([&] { q->AddJoin({m_dragFrom.first, m_dragFrom.second, to.first, to.second, TQBJoin::jkInner}); });
        update();
    }

    // The base class would treat a double click as another press. Not calling it keeps a drag from
    // starting on the second click.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        const auto at = hit(event->position().toPoint());
        if (at.first >= 0 && !at.second.isEmpty())
            GuardedCall([&] { q->AddOutput(q->m_added[size_t(at.first)].Name, at.second); });
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        // The menu pointer stays null if building fails, so both uses below test it. The object
        // hit may also offer nothing, and an empty menu is not shown.
        QMenu *menu = nullptr;
        GuardedCall([&] { menu = q->BuildPopupMenu(event->pos()); });
        if (menu && !menu->isEmpty())
            menu->exec(event->globalPos());
        // The menu's parent is the builder, so without this each right click would leave one more
        // menu alive until the builder is destroyed.
        if (menu)
            menu->deleteLater();
    }

private:
    static constexpr int kMargin = 10;
    static constexpr int kGap = 60;
    static constexpr int kPadding = 6;

    // Four pixels shorter than the text height, as lineHeight adds 4 and this takes off 8: lines
    // of 20 give a box of 12. The minimum of 9 leaves room for the check mark in very small fonts.
    int tickSide() const { return std::max(9, lineHeight() - 8); }

    // The title is measured in bold because it is painted in bold. With a tick of 12 and a column
    // text of w pixels, the box is 12 + 6 + w + 14 = w + 32 wide; painting starts the text at 24
    // and ends it 6 before the edge, which leaves w + 2.
    int boxWidth(int object) const
    {
        const TQBMetadataObject &o = q->m_added[size_t(object)];
        QFont bold = font();
        bold.setBold(true);
        int width = QFontMetrics(bold).horizontalAdvance(o.Name);
        for (const QString &column : o.Columns)
            width = std::max(width, tickSide() + kPadding + fontMetrics().horizontalAdvance(column));
        return width + 2 * kPadding + 2;
    }

    TVmxQueryBuilder *q;
    // The object and column where the left button went down; an object of -1 means no drag can
    // start from there.
    std::pair<int, QString> m_dragFrom{-1, QString()};
    bool m_dragging = false;
    QLine m_dragLine;
};

// ---- TVmxQueryBuilder -------------------------------------------------------------------------

TVmxQueryBuilder::TVmxQueryBuilder(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->setHandleWidth(6);
    auto *horizontal = new QSplitter(Qt::Horizontal, vertical);
    horizontal->setHandleWidth(6);
    m_tree = new QTreeWidget(horizontal);
    m_tree->setObjectName(QStringLiteral("MetadataTree"));
    m_tree->setHeaderHidden(true);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // Object items carry their index into m_objects. The Tables and Views headings carry no
        // data, so a double click on them does nothing beyond the tree's own expanding.
        const QVariant index = item->data(0, Qt::UserRole);
        if (index.isValid())
            GuardedCall([&] { AddObjectJoined(m_objects.at(size_t(index.toInt()))); });
    });
    m_diagram = new TQueryDiagram(this);
    auto *scroll = new QScrollArea(horizontal);
    // The scroll area takes over as parent of the diagram, which is why the diagram keeps its own
    // pointer to the builder and does not ask for its parent.
    scroll->setWidget(m_diagram);
    scroll->setWidgetResizable(true);
    horizontal->setStretchFactor(1, 1);
    m_grid = new QTableWidget(0, ColumnCount, vertical);
    m_grid->setObjectName(QStringLiteral("SelectGrid"));
    QStringList headers;
    for (const TGridColumn &column : GridColumns())
        headers << QString::fromLatin1(column.header);
    m_grid->setHorizontalHeaderLabels(headers);
    m_grid->setItemDelegate(new TChoiceDelegate(m_grid));
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction *removeRow = new QAction(QStringLiteral("Remove Row"), m_grid);
    connect(removeRow, &QAction::triggered, this, [this] {
        GuardedCall([this] {
            if (m_grid->currentRow() >= 0)
                RemoveRow(m_grid->currentRow());
        });
    });
    m_grid->addAction(removeRow);
    connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        GuardedCall([&] { gridItemChanged(item); });
    });
    vertical->setStretchFactor(0, 1);
    layout->addWidget(vertical);
    // Saved widths come first, then ResizeColumns widens those too narrow for their header. In the
    // other order, a small saved width would cut the header off.
    LoadColumnWidths();
    ResizeColumns();
    m_guide = FindService<IUxGuide>();
    // The service may be absent or may not announce changes; the cast gives null in both cases.
    // The guide is kept in m_guide so that the destructor can take the observer off the same
    // object.
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(m_guide.get()))
        notify->AddObserver(TPropertyChangedEvent(this, &TVmxQueryBuilder::metricsChanged));
    AddSkinListener(TMethod<>(this, &TVmxQueryBuilder::skinChanged));
    // Needs the grid and the diagram to exist, so it comes at the end.
    ApplyColors();
}

TVmxQueryBuilder::~TVmxQueryBuilder()
{
    // Removes what the constructor registered, built from the same object and method. If a
    // registration were left behind, a later notification would call into a destroyed builder.
    if (auto *notify = dynamic_cast<INotifyPropertyChanged *>(m_guide.get()))
        notify->RemoveObserver(TPropertyChangedEvent(this, &TVmxQueryBuilder::metricsChanged));
    RemoveSkinListener(TMethod<>(this, &TVmxQueryBuilder::skinChanged));
    // The grid can still be read here: child widgets are deleted by the QWidget destructor, which
    // runs after this body.
    GuardedCall([this] { SaveColumnWidths(); });
}

void TVmxQueryBuilder::metricsChanged(QObject *, const QString &)
{
    GuardedCall([this] { ResizeColumns(); });
}

void TVmxQueryBuilder::skinChanged()
{
    GuardedCall([this] { ApplyColors(); });
}

void TVmxQueryBuilder::ApplyColors()
{
    const std::optional<QPalette> &skin = SkinPalette();
    // Reads through the optional, so it may be called just in the branch where a skin is present.
    auto fromSkin = [&skin](QPalette::ColorGroup group, QPalette::ColorRole role) {
        return TColor::FromRgb(skin->color(group, role).red(), skin->color(group, role).green(),
                               skin->color(group, role).blue());
    };
    if (skin) {
        const TColor disabledContent = fromSkin(QPalette::Disabled, QPalette::Base);
        m_borderColor = fromSkin(QPalette::Active, QPalette::Mid);
        m_color = disabledContent;
        m_tableColor = fromSkin(QPalette::Active, QPalette::Base);
        m_bkColor = disabledContent;
        m_subqueriesTabColor = disabledContent;
        m_gridColor = disabledContent;
        m_gridAlternateRowColor = fromSkin(QPalette::Active, QPalette::AlternateBase);
        m_gridFontColor = fromSkin(QPalette::Active, QPalette::Text);
        m_gridLineColor = fromSkin(QPalette::Active, QPalette::Mid);
    } else {
        m_borderColor = clSilver;
        m_color = clBtnFace;
        m_tableColor = clWindow;
        m_bkColor = clBtnFace;
        m_subqueriesTabColor = clBtnFace;
        m_gridColor = clBtnFace;
        m_gridAlternateRowColor = clNone;
        m_gridFontColor = clWindowText;
        m_gridLineColor = clSilver;
    }
    QPalette grid = m_grid->palette();
    grid.setColor(QPalette::Base, ToQColor(m_gridColor));
    grid.setColor(QPalette::Text, ToQColor(m_gridFontColor));
    // clNone stands for "no alternate colour". Without a skin it is set above, which turns the
    // striping off.
    const bool alternate = m_gridAlternateRowColor != TColor(clNone);
    if (alternate)
        grid.setColor(QPalette::AlternateBase, ToQColor(m_gridAlternateRowColor));
    m_grid->setAlternatingRowColors(alternate);
    m_grid->setPalette(grid);
    // The palette has no role for grid lines, so their colour is passed through a style sheet in
    // #rrggbb form.
    m_grid->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: %1; }").arg(ToQColor(m_gridLineColor).name()));
    QPalette own = palette();
    own.setColor(QPalette::Window, ToQColor(m_color));
    setPalette(own);
    update();
    // The diagram reads the colour members while painting, so repainting it is enough to apply
    // them.
    m_diagram->update();
}

QFont TVmxQueryBuilder::GridFont() const { return m_grid->font(); }
void TVmxQueryBuilder::SetGridFont(const QFont &font)
{
    m_grid->setFont(font);
    // A larger font can need wider headers. ResizeColumns does not narrow, so going back to a
    // smaller font keeps the wider columns.
    ResizeColumns();
}
QFont TVmxQueryBuilder::TreeFont() const { return m_tree->font(); }
void TVmxQueryBuilder::SetTreeFont(const QFont &font) { m_tree->setFont(font); }
QFont TVmxQueryBuilder::TableFont() const { return m_diagram->font(); }
void TVmxQueryBuilder::SetTableFont(const QFont &font)
{
    m_diagram->setFont(font);
    m_diagram->relayout();
}

QWidget *TVmxQueryBuilder::Diagram() const
{
    return m_diagram;
}

// Rebuilds the list of available objects and the tree from it. Objects already placed on the
// diagram keep the columns they were added with. Both providers are checked before the old list is
// cleared, so a missing one leaves the list intact.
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
    // Without an open connection or database names, one empty schema is still asked for, which the
    // metadata provider treats as main.
    if (databases.isEmpty())
        databases << QString();
    for (const QString &database : databases) {
        // One schema that cannot be read leaves only its own objects out.
        std::vector<TQBMetadataObject> objects;
        // Objects are collected in a local list first, so a failure halfway through a schema also
        // drops the ones it had already delivered.
        try {
            m_metadataProvider->LoadMetadataObjects(objects, database);
        } catch (const std::exception &) {
            continue;
        }
        for (const TQBMetadataObject &object : objects) {
            m_objects.push_back(object);
            if (m_onMetadataObjectAdded)
                m_onMetadataObjectAdded(object);
        }
    }
    fillTree();
}

// Must run after each rebuild of m_objects, since the items store positions in that list and not
// copies of the objects.
void TVmxQueryBuilder::fillTree()
{
    m_tree->clear();
    auto *tables = new QTreeWidgetItem(m_tree, {QStringLiteral("Tables")});
    auto *views = new QTreeWidgetItem(m_tree, {QStringLiteral("Views")});
    for (size_t i = 0; i < m_objects.size(); ++i) {
        const TQBMetadataObject &object = m_objects[i];
        // Objects of main are shown by their bare name and those of other databases with the
        // schema in front, so two tables of the same name can be told apart.
        const QString schema = object.Schema.isEmpty() || object.Schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0
                                   ? QString()
                                   : object.Schema + u'.';
        auto *item = new QTreeWidgetItem(object.Kind == TQBMetadataObject::okView ? views : tables, {schema + object.Name});
        item->setData(0, Qt::UserRole, int(i));
        if (object.System)
            item->setForeground(0, palette().color(QPalette::Disabled, QPalette::Text));
    }
    tables->setExpanded(true);
    views->setExpanded(true);
}
// Widens columns and does not narrow them: a header that needs 60 pixels turns a width of 40 into
// 60 and leaves one of 100 alone, so widths set by the user survive.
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
        // A key that is missing or does not hold a number leaves that column at its present width.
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

// Appends, so the positions that existing joins refer to stay valid. Columns given by the caller
// win, as with a stored layout; the provider is asked only when there are none.
void TVmxQueryBuilder::AddObject(const TQBMetadataObject &object)
{
    TQBMetadataObject added = object;
    if (added.Columns.isEmpty() && m_metadataProvider)
        added.Columns = m_metadataProvider->GetColumnNames(object);
    m_added.push_back(added);
    m_diagram->relayout();
    sqlMaybeChanged();
}

// Adds the object and joins it to those already present along foreign keys, in either direction.
// The SQL is announced once at the end, however many joins result.
void TVmxQueryBuilder::AddObjectJoined(const TQBMetadataObject &object)
{
    ++m_updating;
    {
        // The guard lowers the counter even when an exception leaves the block. The block closes
        // before sqlMaybeChanged, because with the counter still raised that call would return
        // without doing anything.
        const auto done = qScopeGuard([this] { --m_updating; });
        AddObject(object);
        if (m_metadataProvider) {
            const int added = int(m_added.size()) - 1;
            // Handles the keys that one object declares towards another. Parents are matched by
            // table name alone, and a key of two columns gives two joins, one for each pair.
            const auto joinKeys = [&](int child, int parent) {
                for (const TQBForeignKey &key : m_metadataProvider->GetForeignKeys(m_added[size_t(child)])) {
                    if (!SameTextAscii(key.ParentTable, m_added[size_t(parent)].Name))
                        continue;
                    for (int i = 0; i < key.Columns.size(); ++i) {
                        // The object added earlier stays on the left, as a join the user draws.
                        TQBJoin join = parent < child ? TQBJoin{parent, key.ParentColumns[i], child, key.Columns[i]}
                                                      : TQBJoin{child, key.Columns[i], parent, key.ParentColumns[i]};
                        try {
                            AddJoin(join);
                        } catch (const Exception &) {
                            // A key column the object does not show (a stale schema) joins nothing.
                        }
                    }
                }
            };
            // The loop stops before the new object, so a table whose key refers to itself is not
            // joined to its own box.
            for (int other = 0; other < added; ++other) {
                joinKeys(added, other);
                joinKeys(other, added);
            }
        }
    }
    sqlMaybeChanged();
}

void TVmxQueryBuilder::RemoveObject(int object)
{
    if (object < 0 || object >= int(m_added.size()))
        return;
    ++m_updating;
    {
        const auto done = qScopeGuard([this] { --m_updating; });
        // Copied by value, because the object is erased from m_added before the grid rows are
        // compared with its name.
        const QString name = m_added[size_t(object)].Name;
        // The object's joins go with it; the others keep pointing at their objects.
        std::vector<TQBJoin> kept;
        for (TQBJoin join : m_joins) {
            if (join.Left == object || join.Right == object)
                continue;
            // Objects behind the removed one move down by one, and the join ends follow. Removing
            // object 1 drops a join 0-1, turns 0-2 into 0-1 and turns 2-3 into 1-2.
            join.Left -= join.Left > object ? 1 : 0;
            join.Right -= join.Right > object ? 1 : 0;
            kept.push_back(join);
        }
        m_joins = std::move(kept);
        m_added.erase(m_added.begin() + object);
        // Its columns leave the select list too, unless another object of that name remains.
        const bool nameRemains = std::any_of(m_added.begin(), m_added.end(),
                                             [&](const TQBMetadataObject &o) { return SameTextAscii(o.Name, name); });
        // Goes from the bottom up, since removing a row shifts those below it and would make a
        // downward loop skip one.
        for (int row = m_grid->rowCount() - 1; row >= 0 && !nameRemains; --row)
            if (SameTextAscii(gridRow(row).Table, name))
                RemoveRow(row);
        m_diagram->relayout();
    }
    sqlMaybeChanged();
}

void TVmxQueryBuilder::RemoveRow(int row)
{
    if (row < 0 || row >= m_grid->rowCount())
        return;
    {
        const QSignalBlocker blocker(m_grid);
        m_grid->removeRow(row);
    }
    // Which rows are grouped is worked out from the whole query, so taking one row out can change
    // the mark on those that remain.
    refreshGroupBy();
    m_diagram->update();
    sqlMaybeChanged();
}

// The grid is the one record of ticks. Rows are matched by table name, so if the same table stands
// on the diagram twice, both boxes show the tick. A row with an aggregate does not count, because
// it outputs the aggregate and not the column itself.
bool TVmxQueryBuilder::ColumnTicked(int object, const QString &column) const
{
    if (object < 0 || object >= int(m_added.size()))
        return false;
    const QString &name = m_added[size_t(object)].Name;
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const TQBRow r = gridRow(row);
        if (r.Output && r.Aggregate.isEmpty() && SameTextAscii(r.Table, name) && SameTextAscii(r.Column, column))
            return true;
    }
    return false;
}

void TVmxQueryBuilder::SetColumnTicked(int object, const QString &column, bool ticked)
{
    // Asking for the state the column already has changes nothing, so ticking twice does not add a
    // second row; AddOutput called directly does.
    if (object < 0 || object >= int(m_added.size()) || ColumnTicked(object, column) == ticked)
        return;
    const QString &name = m_added[size_t(object)].Name;
    if (ticked) {
        AddOutput(name, column);
        return;
    }
    ++m_updating;
    {
        const auto done = qScopeGuard([this] { --m_updating; });
        // Removes each row that matches, not just one: a column added again by double clicks would
        // otherwise still read as ticked. The test has to stay the same as the one in
        // ColumnTicked.
        for (int row = m_grid->rowCount() - 1; row >= 0; --row) {
            const TQBRow r = gridRow(row);
            if (r.Output && r.Aggregate.isEmpty() && SameTextAscii(r.Table, name) && SameTextAscii(r.Column, column))
                RemoveRow(row);
        }
    }
    sqlMaybeChanged();
}

QRect TVmxQueryBuilder::ColumnTickRect(int object, const QString &column) const
{
    return m_diagram->tickRect(object, column);
}

int TVmxQueryBuilder::JoinAt(const QPoint &diagramPos) const
{
    return m_diagram->joinAt(diagramPos);
}

// Throws before anything is changed when an end is out of range, both ends are one object, or a
// column is unknown. Callers that take joins from keys or stored queries catch this and go on.
void TVmxQueryBuilder::AddJoin(const TQBJoin &join)
{
    const int count = int(m_added.size());
    // The order of the tests matters: both indexes are checked before they are used to look into
    // m_added.
    const bool valid = join.Left >= 0 && join.Left < count && join.Right >= 0 && join.Right < count
                       && join.Left != join.Right
                       && TQueryDiagram::columnIndex(m_added[size_t(join.Left)], join.LeftColumn) >= 0
                       && TQueryDiagram::columnIndex(m_added[size_t(join.Right)], join.RightColumn) >= 0;
    if (!valid)
        throw Exception(QStringLiteral("Invalid join"));
    m_joins.push_back(join);
    m_diagram->update();
    sqlMaybeChanged();
}

void TVmxQueryBuilder::RemoveJoin(int index)
{
    // An index out of range removes nothing. The SQL is then unchanged, so no update is announced
    // either.
    if (index >= 0 && index < int(m_joins.size()))
        m_joins.erase(m_joins.begin() + index);
    m_diagram->update();
    sqlMaybeChanged();
}

void TVmxQueryBuilder::Clear()
{
    m_added.clear();
    m_joins.clear();
    // The rows exist just as grid items, so dropping them empties the select list.
    m_grid->setRowCount(0);
    m_diagram->relayout();
    sqlMaybeChanged();
}

namespace {

QString jsonText(const TJsonObject &object, const char *name)
{
    const TJsonValue *value = object.Find(QString::fromLatin1(name));
    return value ? value->toString() : QString();
}

qint64 jsonInteger(const TJsonObject &object, const char *name)
{
    const TJsonValue *value = object.Find(QString::fromLatin1(name));
    return value ? value->toInteger() : 0;
}

const TJsonArray &jsonArray(const TJsonObject &object, const char *name)
{
    // A static empty array gives the returned reference something that outlives the call when the
    // key is missing.
    static const TJsonArray empty;
    const TJsonValue *value = object.Find(QString::fromLatin1(name));
    return value ? value->toArray() : empty;
}

} // namespace

// Stores what the SQL alone would not bring back, such as the column lists of the objects.
// SetLayout reads the same keys, so a key renamed here falls back to its default there. An empty
// builder gives an empty text, which SetLayout takes as a request to clear.
QString TVmxQueryBuilder::Layout() const
{
    const TQBQuery query = Query();
    if (query.Objects.empty() && query.Joins.empty() && query.Rows.empty())
        return QString();
    TJsonArray objects;
    for (const TQBMetadataObject &object : query.Objects) {
        TJsonObject json;
        json.Add(QStringLiteral("Schema"), object.Schema);
        json.Add(QStringLiteral("Name"), object.Name);
        json.Add(QStringLiteral("View"), object.Kind == TQBMetadataObject::okView);
        json.Add(QStringLiteral("System"), object.System);
        TJsonArray columns;
        for (const QString &column : object.Columns)
            columns.append(column);
        json.Add(QStringLiteral("Columns"), columns);
        objects.append(json);
    }
    TJsonArray joins;
    for (const TQBJoin &join : query.Joins) {
        TJsonObject json;
        json.Add(QStringLiteral("Left"), join.Left);
        json.Add(QStringLiteral("LeftColumn"), join.LeftColumn);
        json.Add(QStringLiteral("Right"), join.Right);
        json.Add(QStringLiteral("RightColumn"), join.RightColumn);
        json.Add(QStringLiteral("LeftJoin"), join.Kind == TQBJoin::jkLeft);
        joins.append(json);
    }
    TJsonArray outputs;
    for (const TQBRow &row : query.Rows) {
        TJsonObject json;
        json.Add(QStringLiteral("Output"), row.Output);
        json.Add(QStringLiteral("Table"), row.Table);
        json.Add(QStringLiteral("Column"), row.Column);
        json.Add(QStringLiteral("Expression"), row.Expression);
        json.Add(QStringLiteral("Aggregate"), row.Aggregate);
        json.Add(QStringLiteral("Alias"), row.Alias);
        // Sort type and criteria target are stored as their words and not as enum numbers, so the
        // enums can be reordered without changing the meaning of stored layouts.
        json.Add(QStringLiteral("SortType"), QBSortTypeText(row.SortType));
        json.Add(QStringLiteral("SortOrder"), row.SortOrder);
        json.Add(QStringLiteral("Grouping"), row.Grouping);
        json.Add(QStringLiteral("CriteriaFor"), QBCriteriaForText(row.CriteriaFor));
        json.Add(QStringLiteral("Criteria"), row.Criteria);
        outputs.append(json);
    }
    TJsonObject layout;
    layout.Add(QStringLiteral("Objects"), objects);
    layout.Add(QStringLiteral("Joins"), joins);
    layout.Add(QStringLiteral("Outputs"), outputs);
    return JSONToText(layout);
}

void TVmxQueryBuilder::SetLayout(const QString &text)
{
    // Blank text stands for an empty object: the lists below then come out empty and SetQuery
    // clears the builder. Text that does not parse, or is not an object, throws before the builder
    // is touched.
    const std::optional<TJsonValue> layout = text.trimmed().isEmpty() ? std::optional<TJsonValue>(TJsonObject())
                                                                      : ParseJSON(text);
    if (!layout || !layout->isObject())
        throw Exception(QStringLiteral("Invalid query builder layout"));
    const TJsonObject &root = layout->toObject();
    // Each flag names the value to use when the key is missing: a row without "Output" is put out,
    // while the other flags count as off.
    const auto flag = [](const TJsonObject &json, const char *name, bool otherwise) {
        const TJsonValue *value = json.Find(QString::fromLatin1(name));
        return value ? value->toBool() : otherwise;
    };
    TQBQuery query;
    for (const TJsonValue &value : jsonArray(root, "Objects")) {
        const TJsonObject &json = value.toObject();
        TQBMetadataObject object;
        object.Schema = jsonText(json, "Schema");
        object.Name = jsonText(json, "Name");
        object.Kind = flag(json, "View", false) ? TQBMetadataObject::okView : TQBMetadataObject::okTable;
        object.System = flag(json, "System", false);
        for (const TJsonValue &column : jsonArray(json, "Columns"))
            object.Columns << column.toString();
        query.Objects.push_back(object);
    }
    for (const TJsonValue &value : jsonArray(root, "Joins")) {
        const TJsonObject &json = value.toObject();
        // Join ends are positions in the "Objects" array. A join without "Left" and "Right" gets 0
        // for both; AddJoin rejects an object joined to itself, so setQuery leaves that join out.
        query.Joins.push_back({int(jsonInteger(json, "Left")), jsonText(json, "LeftColumn"), int(jsonInteger(json, "Right")),
                               jsonText(json, "RightColumn"), flag(json, "LeftJoin", false) ? TQBJoin::jkLeft : TQBJoin::jkInner});
    }
    for (const TJsonValue &value : jsonArray(root, "Outputs")) {
        const TJsonObject &json = value.toObject();
        TQBRow row;
        row.Output = flag(json, "Output", true);
        row.Table = jsonText(json, "Table");
        row.Column = jsonText(json, "Column");
        row.Expression = jsonText(json, "Expression");
        row.Aggregate = jsonText(json, "Aggregate");
        row.Alias = jsonText(json, "Alias");
        row.SortType = QBSortTypeFromText(jsonText(json, "SortType"));
        row.SortOrder = int(jsonInteger(json, "SortOrder"));
        row.Grouping = flag(json, "Grouping", false);
        row.CriteriaFor = QBCriteriaForFromText(jsonText(json, "CriteriaFor"));
        row.Criteria = jsonText(json, "Criteria");
        query.Rows.push_back(row);
    }
    // The whole query has been read by now, so the builder is changed in one go.
    SetQuery(query);
}

QRect TVmxQueryBuilder::ObjectRect(int object) const
{
    return m_diagram->objectRect(object);
}

QRect TVmxQueryBuilder::ColumnRect(int object, const QString &column) const
{
    return m_diagram->columnRect(object, column);
}

QLine TVmxQueryBuilder::JoinLine(int join) const
{
    return join >= 0 && join < int(m_joins.size()) ? m_diagram->joinLine(m_joins[size_t(join)]) : QLine();
}

// Builds the menu for a point and returns it without showing it. The caller shows and deletes it;
// the builder is its parent as a fallback.
QMenu *TVmxQueryBuilder::BuildPopupMenu(const QPoint &diagramPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("QueryBuilderPopup"));
    const int join = m_diagram->joinAt(diagramPos);
    // A join under the pointer wins over a box. When neither is hit, the menu holds just what the
    // completion handler adds, possibly nothing.
    const int object = join < 0 ? m_diagram->hit(diagramPos).first : -1;
    if (join >= 0) {
        // A left join keeps every row of the object listed first, matched or not.
        QAction *left = menu->addAction(QStringLiteral("Left Join"));
        left->setCheckable(true);
        left->setChecked(m_joins[size_t(join)].Kind == TQBJoin::jkLeft);
        connect(left, &QAction::triggered, this, [this, join](bool checked) {
            GuardedCall([&] {
                // The join is remembered by index, so it is checked again in case joins were
                // removed between building the menu and choosing from it.
                if (join >= int(m_joins.size()))
                    return;
                m_joins[size_t(join)].Kind = checked ? TQBJoin::jkLeft : TQBJoin::jkInner;
                m_diagram->update();
                sqlMaybeChanged();
            });
        });
        QAction *remove = menu->addAction(QStringLiteral("Remove Join"));
        connect(remove, &QAction::triggered, this, [this, join] { GuardedCall([&] { RemoveJoin(join); }); });
    } else if (object >= 0) {
        QAction *remove = menu->addAction(QStringLiteral("Remove"));
        connect(remove, &QAction::triggered, this, [this, object] { GuardedCall([&] { RemoveObject(object); }); });
    }
    // Set for the duration of the handler, which is the time when PopupMenuAddItem can be called;
    // its assertion rests on this.
    m_popup = menu;
    if (m_onPopupMenuCompleted.Assigned())
        m_onPopupMenuCompleted.Invoke(this);
    m_popup = nullptr;
    return menu;
}

// Adds an item to the menu being completed, or below a parent item. The returned item can be
// passed as the parent of later calls, which is how submenus are nested.
QAction *TVmxQueryBuilder::PopupMenuAddItem(QAction *parent, const QString &caption, QObject *data, bool enabled,
                                            bool checked, bool isDefault, const TNotifyEvent &onClick)
{
    Assert(m_popup != nullptr, QStringLiteral("No popup menu is being completed"));
    QMenu *target = m_popup;
    if (parent) {
        // The first child turns its parent into a submenu, and later children of the same parent
        // join it there.
        if (!parent->menu()) {
            auto *sub = new QMenu(m_popup);
            parent->setMenu(sub);
        }
        target = parent->menu();
    }
    // A caption of "-" is a separator, as menus written as text have it.
    QAction *item = caption == QLatin1String("-") ? target->addSeparator() : target->addAction(caption);
    item->setEnabled(enabled);
    // An item that starts unchecked is not made checkable either, so it shows as a plain entry.
    item->setCheckable(checked);
    item->setChecked(checked);
    if (isDefault) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
        target->setDefaultAction(item);
    }
    // Just the pointer is stored and the menu does not own the object. Without data the item's
    // data stays invalid.
    if (data)
        item->setData(QVariant::fromValue(data));
    // The handler is captured by value because it runs long after this call has returned.
    if (onClick.Assigned())
        connect(item, &QAction::triggered, this, [onClick, item] { GuardedCall([&] { onClick.Invoke(item); }); });
    return item;
}

void TVmxQueryBuilder::syntaxRequired() const
{
    if (!m_syntaxProvider)
        throw Exception(QStringLiteral("Syntax provider is not specified"));
}

void TVmxQueryBuilder::AddOutput(const QString &tableName, const QString &columnName, const QString &alias)
{
    TQBRow row;
    row.Table = tableName;
    row.Column = columnName;
    row.Alias = alias;
    AddRow(row);
}

void TVmxQueryBuilder::AddRow(const TQBRow &row)
{
    // Checked before the row is inserted, because setGridRow reads the provider's quotes; failing
    // later would leave an empty row behind.
    syntaxRequired();
    const int index = m_grid->rowCount();
    {
        const QSignalBlocker blocker(m_grid);
        m_grid->insertRow(index);
    }
    setGridRow(index, row);
    refreshGroupBy();
    m_diagram->update();
    sqlMaybeChanged();
}

void TVmxQueryBuilder::setGridRow(int index, const TQBRow &row)
{
    // With signals on, placing the expression item would reach gridItemChanged, which would take
    // it for text typed by the user and wipe the table and column just stored with it.
    const QSignalBlocker blocker(m_grid);
    const auto checkItem = [](bool checked) {
        auto *item = new QTableWidgetItem;
        // Typing into the cell is switched off, while the tick box itself still reacts to clicks.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return item;
    };
    m_grid->setItem(index, gcOutput, checkItem(row.Output));
    // The names stay unquoted beside the text, so the SQL follows a later change of quotes.
    TQBRow base = row;
    // The aggregate has a cell of its own, so the expression cell shows the bare column; leaving
    // it in would show it twice.
    base.Aggregate.clear();
    auto *expression = new QTableWidgetItem(QBRowExpression(base, m_syntaxProvider->Quotes()));
    expression->setData(TableRole, row.Table);
    expression->setData(ColumnRole, row.Column);
    m_grid->setItem(index, gcExpression, expression);
    m_grid->setItem(index, gcAggregate, new QTableWidgetItem(row.Aggregate));
    m_grid->setItem(index, gcAlias, new QTableWidgetItem(row.Alias));
    m_grid->setItem(index, gcSortType, new QTableWidgetItem(QBSortTypeText(row.SortType)));
    // Zero or less means no position in the sort and shows as an empty cell, which gridRow reads
    // back as 0.
    m_grid->setItem(index, gcSortOrder, new QTableWidgetItem(row.SortOrder > 0 ? QString::number(row.SortOrder) : QString()));
    m_grid->setItem(index, gcGrouping, checkItem(row.Grouping));
    auto *groupBy = new QTableWidgetItem;
    groupBy->setFlags(groupBy->flags() & ~Qt::ItemIsEditable);
    m_grid->setItem(index, gcGroupBy, groupBy);
    m_grid->setItem(index, gcCriteriaFor, new QTableWidgetItem(QBCriteriaForText(row.CriteriaFor)));
    m_grid->setItem(index, gcCriteria, new QTableWidgetItem(row.Criteria));
}

// The reverse of setGridRow. A missing item reads as empty or unchecked, so a row that is not
// filled in yet can be read too.
TQBRow TVmxQueryBuilder::gridRow(int index) const
{
    const auto text = [&](int column) {
        const QTableWidgetItem *item = m_grid->item(index, column);
        return item ? item->text().trimmed() : QString();
    };
    const auto checked = [&](int column) {
        const QTableWidgetItem *item = m_grid->item(index, column);
        return item && item->checkState() == Qt::Checked;
    };
    TQBRow row;
    row.Output = checked(gcOutput);
    if (const QTableWidgetItem *expression = m_grid->item(index, gcExpression)) {
        row.Table = expression->data(TableRole).toString();
        row.Column = expression->data(ColumnRole).toString();
    }
    // A row is either a column or free text. While it still has its column, the visible text is
    // ignored, since it is just a quoted rendering of that column.
    if (row.Column.isEmpty())
        row.Expression = text(gcExpression);
    row.Aggregate = text(gcAggregate);
    // A known aggregate takes the spelling of the list, whatever case it was typed in; an unknown
    // word is passed on as it stands.
    for (const QString &aggregate : QBAggregates())
        if (SameTextAscii(aggregate, row.Aggregate))
            row.Aggregate = aggregate;
    row.Alias = text(gcAlias);
    row.SortType = QBSortTypeFromText(text(gcSortType));
    // Text that is not a number converts to 0, and a negative one such as -3 is raised to 0, so
    // both mean no position.
    row.SortOrder = std::max(0, text(gcSortOrder).toInt());
    row.Grouping = checked(gcGrouping);
    row.CriteriaFor = QBCriteriaForFromText(text(gcCriteriaFor));
    row.Criteria = text(gcCriteria);
    return row;
}

void TVmxQueryBuilder::gridItemChanged(QTableWidgetItem *item)
{
    // A retyped expression is the user's own text, no longer the column it was.
    if (item->column() == gcExpression && !item->data(ColumnRole).toString().isEmpty()) {
        // Clearing the two values changes the item again, and without the blocker that would call
        // this handler from within itself.
        const QSignalBlocker blocker(m_grid);
        item->setData(TableRole, QVariant());
        item->setData(ColumnRole, QVariant());
    }
    refreshGroupBy();
    // The Output tick, the aggregate and the expression all decide whether a column counts as
    // ticked, so the diagram is repainted after an edit.
    m_diagram->update();
    sqlMaybeChanged();
}

// The Group By column shows which rows the SQL groups by, the implied ones included.
void TVmxQueryBuilder::refreshGroupBy()
{
    const std::vector<bool> grouped = QBGroupedRows(Query());
    // Writing the marks would otherwise count as an edit, and gridItemChanged would come straight
    // back here.
    const QSignalBlocker blocker(m_grid);
    for (int row = 0; row < m_grid->rowCount(); ++row)
        if (QTableWidgetItem *item = m_grid->item(row, gcGroupBy))
            item->setText(grouped[size_t(row)] ? QStringLiteral("Group By") : QString());
}

// A snapshot: objects and joins are copied, and the rows are read from the grid at this moment.
TQBQuery TVmxQueryBuilder::Query() const
{
    TQBQuery query{m_added, m_joins, {}};
    for (int row = 0; row < m_grid->rowCount(); ++row)
        query.Rows.push_back(gridRow(row));
    return query;
}

void TVmxQueryBuilder::SetQuery(const TQBQuery &query)
{
    syntaxRequired();
    {
        // One announcement for the whole query, not one per object, join and row.
        ++m_updating;
        const auto done = qScopeGuard([this] { --m_updating; });
        setQuery(query);
    }
    sqlMaybeChanged();
}

// Objects come first, because AddJoin checks a join against them. Clearing beforehand makes each
// object land at the position it has in the query, so the join indexes fit without conversion.
void TVmxQueryBuilder::setQuery(const TQBQuery &query)
{
    Clear();
    for (const TQBMetadataObject &object : query.Objects)
        AddObject(object);
    // A join the objects no longer carry is left out rather than failing the whole query.
    for (const TQBJoin &join : query.Joins) {
        try {
            AddJoin(join);
        } catch (const Exception &) {
        }
    }
    for (const TQBRow &row : query.Rows)
        AddRow(row);
}

QString TVmxQueryBuilder::SQL() const
{
    syntaxRequired();
    return QBQuerySQL(Query(), m_syntaxProvider->Quotes(), m_keywordCase);
}

void TVmxQueryBuilder::SetSyntaxProvider(TVmxSQLiteSyntaxProvider *provider)
{
    // Unhooks the old provider; otherwise its quote changes would go on triggering a rebuild here.
    if (m_syntaxProvider)
        disconnect(m_syntaxProvider, nullptr, this, nullptr);
    m_syntaxProvider = provider;
    if (provider)
        connect(provider, &TVmxSQLiteSyntaxProvider::QuotesChanged, this, [this] { GuardedCall([this] { sqlMaybeChanged(); }); });
    sqlMaybeChanged();
}

void TVmxQueryBuilder::SetKeywordCase(TQBKeywordCase value)
{
    m_keywordCase = value;
    sqlMaybeChanged();
}

// The common end of an edit. It does nothing while a compound edit is running, and m_updating is a
// counter and not a flag so that nested edits, such as RemoveRow within RemoveObject, stay silent
// until the outermost one is done.
void TVmxQueryBuilder::sqlMaybeChanged()
{
    if (m_updating > 0 || !m_syntaxProvider)
        return;
    const QString sql = SQL();
    if (sql == m_lastSQL)
        return;
    // Remembered before the handler runs, so if the handler edits the builder, the nested call
    // compares against the current text and does not announce the same SQL again.
    m_lastSQL = sql;
    if (m_onSQLUpdated.Assigned())
        m_onSQLUpdated.Invoke(this);
}

// Parses the text into a query and loads it as SetQuery does. Parsing comes first, so an exception
// from it leaves the present query in place. Blank text clears the builder.
void TVmxQueryBuilder::SetSQL(const QString &sql)
{
    syntaxRequired();
    if (sql.trimmed().isEmpty()) {
        Clear();
        return;
    }
    SetQuery(QBParseQuery(sql, [this](const QString &schema, const QString &name) {
        // An empty schema equals "main": "" and "main" match, "temp" matches neither, and two
        // other schemas are compared by name.
        const auto sameSchema = [](const QString &a, const QString &b) {
            const auto main = [](const QString &s) { return s.isEmpty() || SameTextAscii(s, QLatin1String("main")); };
            return main(a) ? main(b) : SameTextAscii(a, b);
        };
        TQBMetadataObject found;
        // Starts from the names as written in the SQL, so a table missing from m_objects still
        // gets a box. A match replaces them with the stored spelling and kind.
        found.Schema = schema;
        found.Name = name;
        for (const TQBMetadataObject &object : m_objects)
            if (SameTextAscii(object.Name, name) && sameSchema(object.Schema, schema))
                found = object;
        // Columns are needed before SetQuery runs, because AddJoin refuses a join whose columns
        // the object does not list.
        if (found.Columns.isEmpty() && m_metadataProvider)
            found.Columns = m_metadataProvider->GetColumnNames(found);
        return found;
    }));
}

} // namespace vmx
