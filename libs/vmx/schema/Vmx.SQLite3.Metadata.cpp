/*
 * Models the tables, views, virtual tables, indexes, triggers and constraints of an SQLite schema
 * as editable objects that keep a generated SQL text in step with their state. Property setters
 * store a value and announce its name, and lists inside an object report to a handler that does
 * the same. In tables, views and virtual tables NotifyPropertyChanged then either counts the
 * change, while an update is open, or regenerates the text at once; EndUpdate regenerates once for
 * the whole batch. Renaming or deleting a column goes through the table, which carries the change
 * into its indexes, keys and triggers.
 */
#include "Vmx.SQLite3.Metadata.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.DbCommon.MetadataSetters.h"
#include "Vmx.Rtti.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.SQLGen.h"
#include "Vmx.Tokenizer.h"

namespace vmx {

using enum TVmxCollectionNotification;
using metadata::Assign;
using metadata::FollowOwner;

namespace {

const QString kGeneratedSQL = QStringLiteral("GeneratedSQL");
const QString kCrLf = QStringLiteral("\r\n");

// The generated text is written from the object's own state: the list that owns it and the
// objects that refer to it do not appear in it, and a schema being read sets both for
// thousands of objects.
bool changesGeneratedText(const QString &propertyName)
{
    // GeneratedSQL is shut out to end a loop: regenerate() announces that name through
    // NotifyPropertyChanged, which would otherwise call regenerate() again.
    return propertyName != kGeneratedSQL && propertyName != QLatin1String("Owner")
        && propertyName != QLatin1String("References");
}

QString joinNames(const QStringList &names)
{
    return JoinIdentifierList(names, false, QLatin1Char(','));
}

// Replaces (or, with an empty new name, removes) every entry naming oldName.
QStringList renamed(const QStringList &list, const QString &oldName, const QString &newName, bool remove)
{
    // The flag remove alone decides between dropping and replacing, and newName is not read when
    // dropping. The list gets shorter only if a match was removed, which DeleteField uses as its
    // test for whether a foreign key names the column.
    QStringList result = list;
    // Walks from the end because removeAt shifts the later entries down; going forward, the entry
    // after a removed one would be skipped. Repeated names are handled too: removing v from (v, w,
    // V) visits V, w, v and leaves (w).
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        if (!SameTextAscii(result[i], oldName))
            continue;
        if (remove)
            result.removeAt(i);
        else
            result[i] = newName;
    }
    return result;
}

// The generated text of an object whose writer may refuse it: the refusal is shown in place
// of the text, as an SQL comment, so a designer sees why nothing can be generated.
template <class F>
QString generateOrExplain(F &&write)
{
    // Exception and the types derived from it become text; anything else thrown passes through to
    // the caller. The refusal comes back as an ordinary string, so callers have no separate error
    // result to test.
    try {
        return write();
    } catch (const Exception &e) {
        return QStringLiteral("-- ") + e.message();
    }
}

} // namespace

// ---- TSQLiteFieldInfo ----------------------------------------------------------------------

TSQLiteFieldInfo::TSQLiteFieldInfo(QObject *parent) : TBaseFieldInfo(parent) {}

// The string handed to Assign has to be the property's own name, since names are what
// NotifyPropertyChanged filters on. A setter with a further effect, such as clearing a partner
// value, does that after the new value is stored.
void TSQLiteFieldInfo::SetCollateValue(const QString &value)
{
    Assign(*this, m_collateValue, value, QStringLiteral("CollateValue"));
}

void TSQLiteFieldInfo::SetUnique(bool value)
{
    Assign(*this, m_unique, value, QStringLiteral("Unique"));
}

// Kept apart from the NOT NULL clause because in SQLite each of the two column constraints takes
// its own ON CONFLICT part.
void TSQLiteFieldInfo::SetUniqueConflictClause(const QString &value)
{
    Assign(*this, m_uniqueConflictClause, value, QStringLiteral("UniqueConflictClause"));
}

void TSQLiteFieldInfo::SetNotNullConflictClause(const QString &value)
{
    Assign(*this, m_notNullConflictClause, value, QStringLiteral("NotNullConflictClause"));
}

// SQLite lets every column constraint carry its own CONSTRAINT name, so a name is stored per
// constraint and not once per column.
void TSQLiteFieldInfo::SetUniqueConstraintName(const QString &value)
{
    Assign(*this, m_uniqueConstraintName, value, QStringLiteral("UniqueConstraintName"));
}

void TSQLiteFieldInfo::SetCollateConstraintName(const QString &value)
{
    Assign(*this, m_collateConstraintName, value, QStringLiteral("CollateConstraintName"));
}

void TSQLiteFieldInfo::SetNotNullConstraintName(const QString &value)
{
    Assign(*this, m_notNullConstraintName, value, QStringLiteral("NotNullConstraintName"));
}

void TSQLiteFieldInfo::SetDefaultConstraintName(const QString &value)
{
    Assign(*this, m_defaultConstraintName, value, QStringLiteral("DefaultConstraintName"));
}

void TSQLiteFieldInfo::SetGeneratedConstraintName(const QString &value)
{
    Assign(*this, m_generatedConstraintName, value, QStringLiteral("GeneratedConstraintName"));
}

void TSQLiteFieldInfo::SetGeneratedExpr(const QString &value)
{
    Assign(*this, m_generatedExpr, value, QStringLiteral("GeneratedExpr"));
}

void TSQLiteFieldInfo::SetGeneratedStorage(const QString &value)
{
    Assign(*this, m_generatedStorage, value, QStringLiteral("GeneratedStorage"));
}

// ---- index and key columns -----------------------------------------------------------------

TSQLiteIndexFieldInfo::TSQLiteIndexFieldInfo(QObject *parent) : TBaseIndexFieldInfo(parent) {}

// A term is either a named column or an expression, and setting one empties the other. The two
// setters do not chase each other, since only a non-empty value clears its partner:
// SetFieldName("a") calls SetExpression(""), whose test fails and ends the chain. Passing an empty
// name leaves an existing expression alone.
void TSQLiteIndexFieldInfo::SetFieldName(const QString &value)
{
    TBaseIndexFieldInfo::SetFieldName(value);
    if (!value.isEmpty())
        SetExpression(QString());
}

void TSQLiteIndexFieldInfo::SetCollate(const QString &value)
{
    Assign(*this, m_collate, value, QStringLiteral("Collate"));
}

// The counterpart of SetFieldName. When both are set in turn, the later non-empty value wins:
// SetFieldName("a") followed by SetExpression("lower(a)") leaves a term with an expression and no
// name.
void TSQLiteIndexFieldInfo::SetExpression(const QString &value)
{
    Assign(*this, m_expression, value, QStringLiteral("Expression"));
    if (!value.isEmpty())
        SetFieldName(QString());
}

TSQLitePrimaryKeyFieldInfo::TSQLitePrimaryKeyFieldInfo(QObject *parent) : TSQLiteIndexFieldInfo(parent) {}

// Lives on the key column and not on the general index term, because SQLite accepts AUTOINCREMENT
// only with a primary key.
void TSQLitePrimaryKeyFieldInfo::SetAutoincrement(bool value)
{
    Assign(*this, m_autoincrement, value, QStringLiteral("Autoincrement"));
}

// ---- constraints ---------------------------------------------------------------------------

TSQLiteUniqueConstraintInfo::TSQLiteUniqueConstraintInfo(QObject *parent) : TBaseConstraintInfo(parent)
{
    // Edits made directly to the list bypass the setters of this class; the observer is what turns
    // them into property notifications.
    m_fields.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TSQLiteUniqueConstraintInfo::fieldsChanged));
}

void TSQLiteUniqueConstraintInfo::SetFields(TVmxObjectListBase *source)
{
    if (source)
        m_fields.CopyFrom(*source);
}

// Built afresh from the list on each call, so nothing has to be kept in step, but each change of
// the list must be announced for this name as well. Two columns v and w give "v, w".
QString TSQLiteUniqueConstraintInfo::FieldsDisplay() const
{
    QStringList names;
    for (int i = 0; i < m_fields.Count(); ++i)
        names.append(QuoteIdentifierIfNeeded(m_fields.Items(i)->FieldName()));
    return names.join(QLatin1String(", "));
}

void TSQLiteUniqueConstraintInfo::SetConflictClause(const QString &value)
{
    Assign(*this, m_conflictClause, value, QStringLiteral("ConflictClause"));
}

void TSQLiteUniqueConstraintInfo::fieldsChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    // Runs for every action, before the filter below, so that ownership of the item is followed
    // even when no property change is announced.
    FollowOwner(this, item, action);
    // Relies on the order of the enumeration: values below vnBeginUpdate are taken as changes to
    // the content, and the rest, which mark update batches, announce nothing.
    if (action < vnBeginUpdate) {
        NotifyPropertyChanged(QStringLiteral("Fields"));
        NotifyPropertyChanged(QStringLiteral("FieldsDisplay"));
    }
}

TSQLiteCheckConstraintInfo::TSQLiteCheckConstraintInfo(QObject *parent) : TBaseConstraintInfo(parent) {}

void TSQLiteCheckConstraintInfo::SetExpression(const QString &value)
{
    Assign(*this, m_expression, value, QStringLiteral("Expression"));
}

TSQLiteForeignKeyInfo::TSQLiteForeignKeyInfo(QObject *parent) : TBaseConstraintInfo(parent) {}

// Announces two names because ChildKeyDisplay is computed from this list. The comparison is
// case-sensitive and respects order, so changing ID to id or (a, b) to (b, a) counts as a change.
void TSQLiteForeignKeyInfo::SetChildKey(const QStringList &value)
{
    if (value == m_childKey)
        return;
    m_childKey = value;
    NotifyPropertyChanged(QStringLiteral("ChildKey"));
    NotifyPropertyChanged(QStringLiteral("ChildKeyDisplay"));
}

// Shared by the explicit and the implicit setter, which differ only in the mark kept in
// m_parentKeyImplicit.
void TSQLiteForeignKeyInfo::storeParentKey(const QStringList &value, bool implicit)
{
    // The mark is updated before the equality test. Giving the same columns explicitly therefore
    // turns an implicit key into an explicit one, without a notification because the list itself
    // is unchanged. An empty list is not marked implicit even when the caller asks for it.
    m_parentKeyImplicit = implicit && !value.isEmpty();
    if (value == m_parentKey)
        return;
    m_parentKey = value;
    NotifyPropertyChanged(QStringLiteral("ParentKey"));
    NotifyPropertyChanged(QStringLiteral("ParentKeyDisplay"));
}

void TSQLiteForeignKeyInfo::SetParentKey(const QStringList &value)
{
    storeParentKey(value, false);
}

void TSQLiteForeignKeyInfo::SetImplicitParentKey(const QStringList &value)
{
    storeParentKey(value, true);
}

// The old key columns belong to the previous parent table, so they are emptied with it. Set the
// table name first and the parent key after it; in the other order the key is lost, unless the
// name was already the same and the early return is taken.
void TSQLiteForeignKeyInfo::SetParentTableName(const QString &value)
{
    if (value == m_parentTableName)
        return;
    m_parentTableName = value;
    NotifyPropertyChanged(QStringLiteral("ParentTableName"));
    SetParentKey(QStringList());
}

QString TSQLiteForeignKeyInfo::ChildKeyDisplay() const
{
    return joinNames(m_childKey);
}

QString TSQLiteForeignKeyInfo::ParentKeyDisplay() const
{
    return joinNames(m_parentKey);
}

void TSQLiteForeignKeyInfo::SetOnDeleteAction(const QString &value)
{
    Assign(*this, m_onDeleteAction, value, QStringLiteral("OnDeleteAction"));
}

void TSQLiteForeignKeyInfo::SetOnUpdateAction(const QString &value)
{
    Assign(*this, m_onUpdateAction, value, QStringLiteral("OnUpdateAction"));
}

void TSQLiteForeignKeyInfo::SetMatchIdentifier(const QString &value)
{
    Assign(*this, m_matchIdentifier, value, QStringLiteral("MatchIdentifier"));
}

void TSQLiteForeignKeyInfo::SetDeferrable(const QString &value)
{
    Assign(*this, m_deferrable, value, QStringLiteral("Deferrable"));
}

void TSQLiteForeignKeyInfo::SetInitially(const QString &value)
{
    Assign(*this, m_initially, value, QStringLiteral("Initially"));
}

// The base copy comes first. A parent key that arrives through SetParentKey is marked explicit, so
// the implicit mark is restored afterwards, and only if both keys hold the same columns; otherwise
// the mark would be attached to a list it was not made for.
void TSQLiteForeignKeyInfo::CopyProperties(const QObject *source)
{
    TBaseConstraintInfo::CopyProperties(source);
    if (const auto *key = qobject_cast<const TSQLiteForeignKeyInfo *>(source))
        m_parentKeyImplicit = key->m_parentKeyImplicit && m_parentKey == key->m_parentKey;
}

TSQLiteColumnForeignKeyInfo::TSQLiteColumnForeignKeyInfo(QObject *parent) : TBaseConstraintInfo(parent) {}

// A single name and not a list: a foreign key written on a column refers to one parent column at
// most.
void TSQLiteColumnForeignKeyInfo::SetParentColumn(const QString &value)
{
    Assign(*this, m_parentColumn, value, QStringLiteral("ParentColumn"));
}

void TSQLiteColumnForeignKeyInfo::SetDeferrable(const QString &value)
{
    Assign(*this, m_deferrable, value, QStringLiteral("Deferrable"));
}

void TSQLiteColumnForeignKeyInfo::SetMatchIdentifier(const QString &value)
{
    Assign(*this, m_matchIdentifier, value, QStringLiteral("MatchIdentifier"));
}

// Leaves ParentColumn as it is, unlike the table-level key, so the two can be set in either order.
void TSQLiteColumnForeignKeyInfo::SetParentTableName(const QString &value)
{
    Assign(*this, m_parentTableName, value, QStringLiteral("ParentTableName"));
}

void TSQLiteColumnForeignKeyInfo::SetInitially(const QString &value)
{
    Assign(*this, m_initially, value, QStringLiteral("Initially"));
}

void TSQLiteColumnForeignKeyInfo::SetOnUpdateAction(const QString &value)
{
    Assign(*this, m_onUpdateAction, value, QStringLiteral("OnUpdateAction"));
}

void TSQLiteColumnForeignKeyInfo::SetOnDeleteAction(const QString &value)
{
    Assign(*this, m_onDeleteAction, value, QStringLiteral("OnDeleteAction"));
}

// ---- TSQLiteIndexInfo ----------------------------------------------------------------------

TSQLiteIndexInfo::TSQLiteIndexInfo(QObject *parent) : TBaseIndexInfo(parent)
{
    // IndexFieldsDisplay, RenameField and IndexUsesColumn reach Expression by casting the items to
    // TSQLiteIndexFieldInfo, so the inherited list is set up for that class before it holds
    // anything.
    IndexFields().SetItemClass(&TSQLiteIndexFieldInfo::staticMetaObject);
}

void TSQLiteIndexInfo::SetWhere(const QString &value)
{
    Assign(*this, m_where, value, QStringLiteral("Where"));
}

namespace {

// Calls visit(token, unquoted name) for each token of the expression that names a column.
template <class Visit>
void forEachColumnReference(const QString &expression, Visit visit)
{
    TTokenizer tokens;
    tokens.SetText(expression);
    const int count = tokens.TokenCount();
    for (int i = 0; i < count; ++i) {
        const TToken *token = tokens.GetTokens(i);
        // Tokens that the tokenizer gives a type of their own, such as parentheses and dots,
        // cannot be names and are passed over.
        if (token->FTokenType != TTokenType::ttUnknown)
            continue;
        // Looks one token ahead: a name before "(" is a function and a name before "." is a
        // qualifier. In lower(t.name) this skips lower and t and leaves name. The last token has
        // no successor, so ttSemicolon stands in as a type that matches neither test.
        const TTokenType next = i + 1 < count ? tokens.GetTokens(i + 1)->FTokenType : TTokenType::ttSemicolon;
        if (next == TTokenType::ttOpenParen || next == TTokenType::ttDot)
            continue;
        // Looks one token back: what follows COLLATE is a collation and what follows AS in a CAST
        // is a type, so neither is a column. The keyword counts only when unquoted, because a
        // quoted "as" is an identifier in its own right.
        if (i > 0) {
            const TToken *previous = tokens.GetTokens(i - 1);
            if (!previous->FIsIdent
                && (SameTextAscii(previous->FValue, QLatin1String("COLLATE")) || SameTextAscii(previous->FValue, QLatin1String("AS"))))
                continue;
        }
        // The visitor gets the token for its position and the unquoted name for comparison, so
        // [v], "v" and v all match the column v.
        visit(*token, token->FIsIdent ? UnquoteIdentifier(token->FValue) : token->FValue);
    }
}

} // namespace

bool ExpressionUsesColumn(const QString &expression, const QString &column)
{
    // An empty name is refused at once, so a nameless column is not reported as used.
    if (expression.isEmpty() || column.isEmpty())
        return false;
    bool used = false;
    forEachColumnReference(expression, [&](const TToken &, const QString &name) { used = used || SameTextAscii(name, column); });
    return used;
}

QString RenameColumnsInExpression(const QString &expression, const QList<std::pair<QString, QString>> &renames)
{
    // Returns the text unchanged, without tokenizing it, when there is nothing to look for.
    if (expression.isEmpty() || renames.isEmpty())
        return expression;
    QString result;
    qsizetype copied = 0;
    // Each token is tested against the pairs in order and replaced at most once, by the first
    // match. A swap therefore works in a single pass: with a to b and b to a, the text a < b
    // becomes b < a, where two successive passes would merge both names into one.
    forEachColumnReference(expression, [&](const TToken &token, const QString &name) {
        for (const auto &[from, to] : renames) {
            if (from.isEmpty() || !SameTextAscii(name, from))
                continue;
            // Token positions count from 1 and string offsets from 0. Renaming a in "a > 0 AND b <
            // a" finds starts 0 and 14: the first copies nothing and sets copied to 1, the second
            // copies the 13 characters from offset 1 up to 14 and sets copied to 15.
            const qsizetype start = token.FStartPos - 1;
            result += QStringView(expression).mid(copied, start - copied);
            result += QuoteName(to);
            copied = start + token.FSize;
            return;
        }
    });
    // Adds what follows the last replaced name. If no name matched, copied is still 0 and this is
    // the whole expression, with its spacing and comments intact.
    result += QStringView(expression).mid(copied);
    return result;
}

// Covers the three places where an index can mention a column: a term's name, a term's expression
// and the WHERE of a partial index. DeleteField uses it to find indexes that cannot outlive the
// column.
bool IndexUsesColumn(const TSQLiteIndexInfo &index, const QString &column)
{
    if (column.isEmpty())
        return false;
    for (int i = 0; i < index.IndexFields().Count(); ++i) {
        const TBaseIndexFieldInfo *term = index.IndexFields().Items(i);
        if (SameTextAscii(term->FieldName(), column))
            return true;
        if (const auto *sqlite = qobject_cast<const TSQLiteIndexFieldInfo *>(term);
            sqlite && ExpressionUsesColumn(sqlite->Expression(), column))
            return true;
    }
    return ExpressionUsesColumn(index.Where(), column);
}

void TSQLiteIndexInfo::SetUnique(bool value)
{
    // Uniqueness is one flag among the index options and has no member of its own. The options are
    // read, changed in that one bit and written back, which keeps the other flags.
    TIndexOptions options = Options();
    options.setFlag(ixUnique, value);
    SetOptions(options);
}

// Makes terms of the SQLite class, so that code working through the base type still gets items
// able to hold an expression. The caller receives ownership.
std::unique_ptr<TBaseIndexFieldInfo> TSQLiteIndexInfo::CreateIndexField()
{
    return std::make_unique<TSQLiteIndexFieldInfo>();
}

QString TSQLiteIndexInfo::GetIndexFieldsDisplay() const
{
    QStringList parts;
    for (int i = 0; i < IndexFields().Count(); ++i) {
        const TBaseIndexFieldInfo *column = IndexFields().Items(i);
        const auto *sqlite = qobject_cast<const TSQLiteIndexFieldInfo *>(column);
        // The name is preferred, and it is also used when the term is not an SQLite one, since
        // there is then no expression to show. An expression is shown as written, because quoting
        // it would turn it into one odd identifier.
        if (!column->FieldName().isEmpty() || !sqlite)
            parts.append(QuoteIdentifierIfNeeded(column->FieldName()));
        else
            parts.append(sqlite->Expression());
    }
    return parts.join(QLatin1String(", "));
}

// ---- TSQLiteTriggerInfo --------------------------------------------------------------------

TSQLiteTriggerInfo::TSQLiteTriggerInfo(QObject *parent) : TBaseTriggerInfo(parent) {}

void TSQLiteTriggerInfo::SetColumns(const QStringList &value)
{
    if (value == m_columns)
        return;
    m_columns = value;
    NotifyPropertyChanged(QStringLiteral("Columns"));
    NotifyPropertyChanged(QStringLiteral("ColumnsDisplay"));
}

QString TSQLiteTriggerInfo::ColumnsDisplay() const
{
    return joinNames(m_columns);
}

void TSQLiteTriggerInfo::SetTriggerBody(const QString &value)
{
    Assign(*this, m_triggerBody, value, QStringLiteral("TriggerBody"));
}

void TSQLiteTriggerInfo::SetWhenClause(const QString &value)
{
    Assign(*this, m_whenClause, value, QStringLiteral("WhenClause"));
}

// Columns belong to the UPDATE OF event alone, so any other event empties them. Set the event
// before the columns: going from UPDATE OF to INSERT drops the list, and a later return to UPDATE
// OF does not bring it back. Setting the value already held returns early and leaves the columns
// alone.
void TSQLiteTriggerInfo::SetDatabaseEvent(const QString &value)
{
    if (value == m_databaseEvent)
        return;
    m_databaseEvent = value;
    NotifyPropertyChanged(QStringLiteral("DatabaseEvent"));
    if (!SameTextAscii(value, QLatin1StringView("UPDATE OF")))
        SetColumns(QStringList());
}

void TSQLiteTriggerInfo::SetTriggerAction(const QString &value)
{
    Assign(*this, m_triggerAction, value, QStringLiteral("TriggerAction"));
}

void TSQLiteTriggerInfo::SetWhenExpression(const QString &value)
{
    Assign(*this, m_whenExpression, value, QStringLiteral("WhenExpression"));
}

void TSQLiteTriggerInfo::NotifyPropertyChanged(const QString &propertyName)
{
    // Only what the trigger's text is written from counts as an edit.
    static const QStringList notEdits{QStringLiteral("Owner"), QStringLiteral("SQL"), QStringLiteral("DDL"),
                                      QStringLiteral("References")};
    // Marks the edit before the base class announces it, so an observer that looks at the trigger
    // during the notification already sees it as modified. SQL is among the exceptions because
    // storing the original text is not an edit.
    if (!notEdits.contains(propertyName))
        m_modified = true;
    TBaseTriggerInfo::NotifyPropertyChanged(propertyName);
}

void TSQLiteTriggerInfo::CopyProperties(const QObject *source)
{
    TBaseTriggerInfo::CopyProperties(source);
    // The original text goes with the clone: it is what an unedited trigger is written as.
    if (const auto *trigger = qobject_cast<const TSQLiteTriggerInfo *>(source)) {
        SetSQL(trigger->SQL());
        // Has to come last: setters run during the base copy mark the clone as modified, and this
        // line makes the mark agree with the source whether it was set or clear.
        m_modified = trigger->m_modified;
    }
}

// ---- generated text upkeep -----------------------------------------------------------------

void TGeneratedSQLState::BeginUpdate()
{
    // Only the outermost call resets the counter; resetting it in a nested one would lose the
    // changes counted so far.
    if (m_lockCount == 0)
        m_updateCount = 0;
    ++m_lockCount;
}

// True tells the owner to regenerate now. For Begin, Begin, one counted change, End, End the depth
// runs 1, 2, 1, 0, so the first End returns false and the second true. Without a counted change
// both return false. An End with no matching Begin returns false and does not take the depth below
// zero.
bool TGeneratedSQLState::EndUpdate()
{
    if (m_lockCount <= 0)
        return false;
    if (--m_lockCount == 0 && m_updateCount > 0) {
        // Cleared before returning, so the same changes cannot ask for a second regeneration.
        m_updateCount = 0;
        return true;
    }
    return false;
}

// ---- TSQLiteViewInfo -----------------------------------------------------------------------

TSQLiteViewInfo::TSQLiteViewInfo(QObject *parent) : TBaseViewInfo(parent)
{
    m_triggers.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TSQLiteViewInfo::triggersChanged));
}

TSQLiteViewInfo::~TSQLiteViewInfo() = default;

void TSQLiteViewInfo::SetColumns(const QStringList &value)
{
    if (value == m_columns)
        return;
    m_columns = value;
    NotifyPropertyChanged(QStringLiteral("Columns"));
    NotifyPropertyChanged(QStringLiteral("ColumnsDisplay"));
}

QString TSQLiteViewInfo::ColumnsDisplay() const
{
    return joinNames(m_columns);
}

void TSQLiteViewInfo::SetAsClause(const QString &value)
{
    Assign(*this, m_asClause, value, QStringLiteral("AsClause"));
}

void TSQLiteViewInfo::SetTriggers(TVmxObjectListBase *source)
{
    if (source)
        m_triggers.CopyFrom(*source);
}

void TSQLiteViewInfo::SetChangeScript(const QString &value)
{
    Assign(*this, m_changeScript, value, QStringLiteral("ChangeScript"));
}

void TSQLiteViewInfo::EndUpdate()
{
    if (m_state.EndUpdate())
        regenerate();
}

void TSQLiteViewInfo::NotifyPropertyChanged(const QString &propertyName)
{
    // The base class goes first, so observers hear of the changed property before the GeneratedSQL
    // notification that may follow from it.
    TBaseViewInfo::NotifyPropertyChanged(propertyName);
    // While an update is open each name is counted, including those that changesGeneratedText
    // would turn away; that filter applies only to changes made outside an update.
    if (m_state.Locked())
        m_state.Count();
    else if (changesGeneratedText(propertyName))
        regenerate();
}

QString TSQLiteViewInfo::generate() const
{
    return generateOrExplain([this] { return ViewGeneratedSQL(*this); });
}

// The state is told whether anything observes the view and receives the writer as a callable.
// GeneratedSQL is announced only when Regenerate returns true.
void TSQLiteViewInfo::regenerate()
{
    if (m_state.Regenerate(ObserverCount() > 0, [this] { return generate(); }))
        NotifyPropertyChanged(kGeneratedSQL);
}

// Passes the writer and not a finished string, so no text is built before the state asks for it.
QString TSQLiteViewInfo::GeneratedSQL() const
{
    return m_state.Text([this] { return generate(); });
}

void TSQLiteViewInfo::Clear()
{
    TBaseViewInfo::Clear();
    SetAsClause(QString());
    m_triggers.Clear();
}

// Built from the stored SQL of the view and its triggers, not from GeneratedSQL, so unsaved
// property edits do not show here. Each statement ends with a semicolon and line break, and each
// trigger is preceded by an empty line.
QString TSQLiteViewInfo::GetDDLText() const
{
    QString text = SQL() + QLatin1Char(';') + kCrLf;
    for (int i = 0; i < m_triggers.Count(); ++i)
        text += kCrLf + m_triggers.Items(i)->SQL() + QLatin1Char(';') + kCrLf;
    return text;
}

void TSQLiteViewInfo::triggersChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    // A trigger's ownership is settled before Triggers is announced, so the regeneration that the
    // notification can cause works with items that already know their view.
    FollowOwner(this, item, action);
    if (action < vnBeginUpdate)
        NotifyPropertyChanged(QStringLiteral("Triggers"));
}

// ---- TSQLiteTableInfo ----------------------------------------------------------------------

TSQLiteTableInfo::TSQLiteTableInfo(QObject *parent) : TBaseTableInfo(parent)
{
    // Methods of this class reach columns, indexes and triggers by qobject_cast and pass over
    // items of another class, so the inherited lists are set to the SQLite classes before anything
    // is added.
    Fields().SetItemClass(&TSQLiteFieldInfo::staticMetaObject);
    Indexes().SetItemClass(&TSQLiteIndexInfo::staticMetaObject);
    Triggers().SetItemClass(&TSQLiteTriggerInfo::staticMetaObject);
    // One handler serves all four lists and tells them apart by the sender. A list added to the
    // class needs an observer here, a branch in constraintsChanged and an entry in HoldsList.
    const TVmxCollectionNotifyEvent observer(this, &TSQLiteTableInfo::constraintsChanged);
    m_primaryKeyColumns.AddHolderObserver(observer);
    m_uniqueConstraints.AddHolderObserver(observer);
    m_checkConstraints.AddHolderObserver(observer);
    m_foreignKeys.AddHolderObserver(observer);
}

TSQLiteTableInfo::~TSQLiteTableInfo() = default;

void TSQLiteTableInfo::SetIsShadow(bool value)
{
    Assign(*this, m_isShadow, value, QStringLiteral("IsShadow"));
}

void TSQLiteTableInfo::SetPrimaryKeyConflictClause(const QString &value)
{
    // EnsureRead comes before the comparison and the store, so that values it brings in are
    // replaced by the new one and not the other way round. The other setters of the table's
    // definition keep the same order.
    EnsureRead();
    Assign(*this, m_primaryKeyConflictClause, value, QStringLiteral("PrimaryKeyConflictClause"));
}

void TSQLiteTableInfo::SetPrimaryKeyConstraintName(const QString &value)
{
    EnsureRead();
    Assign(*this, m_primaryKeyConstraintName, value, QStringLiteral("PrimaryKeyConstraintName"));
}

void TSQLiteTableInfo::SetPrimaryKeyColumns(TVmxObjectListBase *source)
{
    // A null source is ignored and leaves the present key columns in place; to empty the key, pass
    // an empty list.
    if (source)
        PrimaryKeyColumns().CopyFrom(*source);
}

void TSQLiteTableInfo::SetUniqueConstraints(TVmxObjectListBase *source)
{
    if (source)
        UniqueConstraints().CopyFrom(*source);
}

void TSQLiteTableInfo::SetCheckConstraints(TVmxObjectListBase *source)
{
    if (source)
        CheckConstraints().CopyFrom(*source);
}

void TSQLiteTableInfo::SetForeignKeys(TVmxObjectListBase *source)
{
    if (source)
        ForeignKeys().CopyFrom(*source);
}

void TSQLiteTableInfo::SetChangeScript(const QString &value)
{
    Assign(*this, m_changeScript, value, QStringLiteral("ChangeScript"));
}

void TSQLiteTableInfo::SetWithoutRowID(bool value)
{
    EnsureRead();
    Assign(*this, m_withoutRowID, value, QStringLiteral("WithoutRowID"));
}

void TSQLiteTableInfo::SetStrict(bool value)
{
    EnsureRead();
    Assign(*this, m_strict, value, QStringLiteral("Strict"));
}

void TSQLiteTableInfo::SetPrimaryKeyAsTableConstraint(bool value)
{
    EnsureRead();
    if (value == m_primaryKeyAsTableConstraint)
        return;
    m_primaryKeyAsTableConstraint = value;
    // Not published, but the generated text depends on it.
    if (m_state.Locked())
        m_state.Count();
    else
        regenerate();
}

// Stored without a property name, so nothing is announced, counted or regenerated.
void TSQLiteTableInfo::SetIncomplete(bool value)
{
    EnsureRead();
    m_incomplete = value;
}

void TSQLiteTableInfo::EndUpdate()
{
    if (m_state.EndUpdate())
        regenerate();
}

void TSQLiteTableInfo::NotifyPropertyChanged(const QString &propertyName)
{
    TBaseTableInfo::NotifyPropertyChanged(propertyName);
    // Same rule as for views: inside an update the change is only counted, outside it the text
    // follows at once if the name can affect it.
    if (m_state.Locked())
        m_state.Count();
    else if (changesGeneratedText(propertyName))
        regenerate();
}

QString TSQLiteTableInfo::generate() const
{
    return generateOrExplain([this] { return TableGeneratedSQL(*this); });
}

void TSQLiteTableInfo::regenerate()
{
    if (m_state.Regenerate(ObserverCount() > 0, [this] { return generate(); }))
        NotifyPropertyChanged(kGeneratedSQL);
}

// Though const, this can set off the reading of the table, which must be done before the text is
// written from its fields.
QString TSQLiteTableInfo::GeneratedSQL() const
{
    EnsureRead();
    return m_state.Text([this] { return generate(); });
}

void TSQLiteTableInfo::CopyProperties(const QObject *source)
{
    TBaseTableInfo::CopyProperties(source);
    if (const auto *table = qobject_cast<const TSQLiteTableInfo *>(source)) {
        // Neither value has a property name of its own, so both are carried over by hand after the
        // base copy.
        SetPrimaryKeyAsTableConstraint(table->PrimaryKeyAsTableConstraint());
        SetIncomplete(table->Incomplete());
    }
}

// The setters and lists used here notify one by one. A caller that wants a single regeneration
// opens an update around the call.
void TSQLiteTableInfo::Clear()
{
    TBaseTableInfo::Clear();
    SetIsShadow(false);
    SetPrimaryKeyConflictClause(QString());
    SetPrimaryKeyConstraintName(QString());
    m_primaryKeyColumns.Clear();
    m_uniqueConstraints.Clear();
    m_checkConstraints.Clear();
    m_foreignKeys.Clear();
    m_incomplete = false;
}

void TSQLiteTableInfo::RenameField(QObject *sender, const QString &oldName, const QString &newName)
{
    TBaseTableInfo::RenameField(sender, oldName, newName);
    // A column that had no name yet was named by nothing: an expression term has no name
    // either, and is no reference to it.
    if (oldName.isEmpty())
        return;
    // The base call has dealt with the inherited parts; what follows brings the SQLite-specific
    // references in line. Expressions go through the tokenizer and plain name lists through a
    // case-insensitive comparison, so a rename of v does not touch a column called value.
    const QList<std::pair<QString, QString>> rename{{oldName, newName}};
    for (int i = 0; i < Indexes().Count(); ++i) {
        auto *index = qobject_cast<TSQLiteIndexInfo *>(Indexes().Items(i));
        if (!index)
            continue;
        // Terms without an expression are plain column names and are passed over here.
        for (int j = 0; j < index->IndexFields().Count(); ++j)
            if (auto *term = qobject_cast<TSQLiteIndexFieldInfo *>(index->IndexFields().Items(j)); term && !term->Expression().isEmpty())
                term->SetExpression(RenameColumnsInExpression(term->Expression(), rename));
        // An index without WHERE passes an empty string, which comes back empty.
        index->SetWhere(RenameColumnsInExpression(index->Where(), rename));
    }
    for (int i = 0; i < m_checkConstraints.Count(); ++i)
        m_checkConstraints.Items(i)->SetExpression(RenameColumnsInExpression(m_checkConstraints.Items(i)->Expression(), rename));
    for (int i = 0; i < Fields().Count(); ++i)
        if (auto *field = qobject_cast<TSQLiteFieldInfo *>(Fields().Items(i)); field && !field->GeneratedExpr().isEmpty())
            field->SetGeneratedExpr(RenameColumnsInExpression(field->GeneratedExpr(), rename));
    for (int i = 0; i < m_uniqueConstraints.Count(); ++i) {
        auto &columns = m_uniqueConstraints.Items(i)->Fields();
        for (int j = 0; j < columns.Count(); ++j)
            if (SameTextAscii(columns.Items(j)->FieldName(), oldName))
                columns.Items(j)->SetFieldName(newName);
    }
    for (int i = 0; i < m_foreignKeys.Count(); ++i) {
        TSQLiteForeignKeyInfo *key = m_foreignKeys.Items(i);
        // If the key does not name the column, renamed() returns an equal list and SetChildKey
        // returns early, so only affected keys announce a change.
        key->SetChildKey(renamed(key->ChildKey(), oldName, newName, false));
    }
    for (int i = 0; i < m_primaryKeyColumns.Count(); ++i)
        if (SameTextAscii(m_primaryKeyColumns.Items(i)->FieldName(), oldName))
            m_primaryKeyColumns.Items(i)->SetFieldName(newName);
    for (int i = 0; i < Triggers().Count(); ++i)
        if (auto *trigger = qobject_cast<TSQLiteTriggerInfo *>(Triggers().Items(i)))
            trigger->SetColumns(renamed(trigger->Columns(), oldName, newName, false));
}

void TSQLiteTableInfo::DeleteField(const QString &fieldName)
{
    TBaseTableInfo::DeleteField(fieldName);
    if (fieldName.isEmpty())
        return;
    // An index whose expression or WHERE uses the column goes with it like one on the column.
    for (int i = Indexes().Count() - 1; i >= 0; --i)
        if (const auto *index = qobject_cast<const TSQLiteIndexInfo *>(Indexes().Items(i)); index && IndexUsesColumn(*index, fieldName))
            Indexes().Delete(i);
    // A constraint that names the column goes with it, whole: what would be left of it is
    // either no valid constraint (UNIQUE ()) or another, stricter one (UNIQUE (v, w) without v
    // is UNIQUE (w), a key of (a, b) without a is a key of b). The table editor's change script
    // says which went.
    for (int i = m_uniqueConstraints.Count() - 1; i >= 0; --i) {
        // The outer loop runs backwards because Delete moves the later constraints down by one.
        const auto &columns = m_uniqueConstraints.Items(i)->Fields();
        for (int j = 0; j < columns.Count(); ++j)
            if (SameTextAscii(columns.Items(j)->FieldName(), fieldName)) {
                m_uniqueConstraints.Delete(i);
                // columns refers into the constraint just deleted, so the inner loop must end
                // before its condition reads columns again.
                break;
            }
    }
    for (int i = m_foreignKeys.Count() - 1; i >= 0; --i) {
        const QStringList childKey = m_foreignKeys.Items(i)->ChildKey();
        // A shorter list means that the column was part of the key. For the child key (a, b),
        // removing a gives one entry against two, so the key is deleted; for (b, c) both sizes are
        // two and it stays.
        if (renamed(childKey, fieldName, QString(), true).size() != childKey.size())
            m_foreignKeys.Delete(i);
    }
    for (int i = 0; i < m_primaryKeyColumns.Count(); ++i)
        if (SameTextAscii(m_primaryKeyColumns.Items(i)->FieldName(), fieldName)) {
            // The whole key goes, so the primary key mark is taken off each of its remaining
            // columns. This must happen while the list still names them, before the Clear below.
            // FieldByName finds nothing for a column that is already gone, and the test passes
            // over it.
            for (int k = 0; k < m_primaryKeyColumns.Count(); ++k)
                if (TBaseFieldInfo *field = FieldByName(m_primaryKeyColumns.Items(k)->FieldName()))
                    field->SetPKDisplay(false);
            m_primaryKeyColumns.Clear();
            break;
        }
    for (int i = 0; i < Triggers().Count(); ++i)
        if (auto *trigger = qobject_cast<TSQLiteTriggerInfo *>(Triggers().Items(i)))
            trigger->SetColumns(renamed(trigger->Columns(), fieldName, QString(), true));
}

// Compares addresses, not contents: the question is whether the list is one of this table's own.
bool TSQLiteTableInfo::HoldsList(const QObject *list) const
{
    return TBaseTableInfo::HoldsList(list) || list == &m_primaryKeyColumns || list == &m_uniqueConstraints
           || list == &m_checkConstraints || list == &m_foreignKeys;
}

// Creates the SQLite class, so that indexes added through the base interface are also found by the
// casts in RenameField and DeleteField. Ownership passes to the caller.
std::unique_ptr<TBaseIndexInfo> TSQLiteTableInfo::CreateIndex()
{
    return std::make_unique<TSQLiteIndexInfo>();
}

std::unique_ptr<TBaseFieldInfo> TSQLiteTableInfo::CreateField()
{
    return std::make_unique<TSQLiteFieldInfo>();
}

QString TSQLiteTableInfo::GetDDLText() const
{
    QString text = SQL() + QLatin1Char(';') + kCrLf;
    for (int i = 0; i < Indexes().Count(); ++i)
        text += kCrLf + Indexes().Items(i)->SQL() + QLatin1Char(';') + kCrLf;
    for (int i = 0; i < Triggers().Count(); ++i)
        text += kCrLf + Triggers().Items(i)->SQL() + QLatin1Char(';') + kCrLf;
    return text;
}

void TSQLiteTableInfo::constraintsChanged(QObject *sender, QObject *item, TVmxCollectionNotification action)
{
    FollowOwner(this, item, action);
    if (action >= vnBeginUpdate)
        return;
    // The address of the list decides which property is announced. A sender that is none of the
    // four announces nothing.
    if (sender == &m_primaryKeyColumns)
        NotifyPropertyChanged(QStringLiteral("PrimaryKeyColumns"));
    else if (sender == &m_uniqueConstraints)
        NotifyPropertyChanged(QStringLiteral("UniqueConstraints"));
    else if (sender == &m_checkConstraints)
        NotifyPropertyChanged(QStringLiteral("CheckConstraints"));
    else if (sender == &m_foreignKeys)
        NotifyPropertyChanged(QStringLiteral("ForeignKeys"));
}

// ---- TSQLiteVirtualTableInfo ---------------------------------------------------------------

TSQLiteVirtualTableInfo::TSQLiteVirtualTableInfo(QObject *parent) : TMetadataBaseItem(parent)
{
    // Without this observer, columns added to or removed from the list would leave the Fields
    // property unannounced.
    m_fields.AddHolderObserver(TVmxCollectionNotifyEvent(this, &TSQLiteVirtualTableInfo::fieldsChanged));
}

TSQLiteVirtualTableInfo::~TSQLiteVirtualTableInfo() = default;

void TSQLiteVirtualTableInfo::SetSQL(const QString &value)
{
    Assign(*this, m_sql, value, QStringLiteral("SQL"));
}

void TSQLiteVirtualTableInfo::SetTableName(const QString &value)
{
    Assign(*this, m_tableName, value, QStringLiteral("TableName"));
}

void TSQLiteVirtualTableInfo::SetModuleArguments(const QString &value)
{
    Assign(*this, m_moduleArguments, value, QStringLiteral("ModuleArguments"));
}

void TSQLiteVirtualTableInfo::SetModuleName(const QString &value)
{
    Assign(*this, m_moduleName, value, QStringLiteral("ModuleName"));
}

void TSQLiteVirtualTableInfo::SetChangeScript(const QString &value)
{
    Assign(*this, m_changeScript, value, QStringLiteral("ChangeScript"));
}

void TSQLiteVirtualTableInfo::SetOldTableName(const QString &value)
{
    Assign(*this, m_oldTableName, value, QStringLiteral("OldTableName"));
}

void TSQLiteVirtualTableInfo::SetChangeScript1(const QString &value)
{
    Assign(*this, m_changeScript1, value, QStringLiteral("ChangeScript1"));
}

void TSQLiteVirtualTableInfo::SetChangeScript2(const QString &value)
{
    Assign(*this, m_changeScript2, value, QStringLiteral("ChangeScript2"));
}

void TSQLiteVirtualTableInfo::EndUpdate()
{
    if (m_state.EndUpdate())
        regenerate();
}

void TSQLiteVirtualTableInfo::NotifyPropertyChanged(const QString &propertyName)
{
    // Outside an update this can regenerate on each setter call, so loading several properties is
    // cheaper between the start and the end of an update.
    TMetadataBaseItem::NotifyPropertyChanged(propertyName);
    if (m_state.Locked())
        m_state.Count();
    else if (changesGeneratedText(propertyName))
        regenerate();
}

QString TSQLiteVirtualTableInfo::generate() const
{
    return generateOrExplain([this] { return VirtualTableCreateSQL(*this); });
}

void TSQLiteVirtualTableInfo::regenerate()
{
    if (m_state.Regenerate(ObserverCount() > 0, [this] { return generate(); }))
        NotifyPropertyChanged(kGeneratedSQL);
}

QString TSQLiteVirtualTableInfo::GeneratedSQL() const
{
    return m_state.Text([this] { return generate(); });
}

// The column list is emptied along with the text properties. Scripts and the old table name are
// not part of what is reset.
void TSQLiteVirtualTableInfo::Clear()
{
    TMetadataBaseItem::Clear();
    SetSQL(QString());
    SetTableName(QString());
    m_fields.Clear();
    SetModuleArguments(QString());
    SetModuleName(QString());
}

QString TSQLiteVirtualTableInfo::GetDDLText() const
{
    return m_sql + QLatin1Char(';') + kCrLf;
}

// Item ownership is followed for every action, while Fields is announced only for changes to the
// list's content.
void TSQLiteVirtualTableInfo::fieldsChanged(QObject *, QObject *item, TVmxCollectionNotification action)
{
    FollowOwner(this, item, action);
    if (action < vnBeginUpdate)
        NotifyPropertyChanged(QStringLiteral("Fields"));
}

void RegisterSQLiteMetadataClasses()
{
    RegisterClass<TSQLiteIndexFieldInfo>();
}

// Adds the columns of a table, view or virtual table to the end of names and returns true; a table
// without columns also returns true and adds nothing.
bool AppendObjectColumnNames(const QObject *object, QStringList &names)
{
    if (auto *table = qobject_cast<const TBaseTableInfo *>(object)) {
        // Names are collected in a list of their own and then appended, so entries the caller
        // already has in names are kept whatever GetFieldNames does with the list it is given.
        QStringList columns;
        table->GetFieldNames(columns);
        names << columns;
    } else if (auto *view = qobject_cast<const TBaseViewInfo *>(object)) {
        QStringList columns;
        view->GetFieldNames(columns);
        names << columns;
    } else if (auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(object)) {
        // A virtual table derives from neither base class tested above, so its columns are read
        // from its own list.
        for (int i = 0; i < virtualTable->Fields().Count(); ++i)
            names << virtualTable->Fields().Items(i)->FieldName();
    } else {
        // Reached for any other class and for a null object, since qobject_cast gives null for
        // both. names is then unchanged, and false tells the caller that the object has no columns
        // to offer, as distinct from an empty column list.
        return false;
    }
    return true;
}

} // namespace vmx
