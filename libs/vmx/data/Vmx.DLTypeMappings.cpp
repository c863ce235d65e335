/*
 * Translates between the type names of SQL column declarations and dataset field types, by way of
 * a table of name and type pairs. Both lookups return the first match, so the order of the entries
 * decides the answer wherever several fit. Parsing a declaration first splits off size and scale,
 * then looks the name up, then falls back on fragments of the name. ColumnAffinity works from the
 * text alone and uses no table. The shared default table exists only between
 * InitializeDefaultTypeMappings and FinalizeDefaultTypeMappings.
 */
#include "Vmx.DLTypeMappings.h"

#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"

#include <algorithm>
#include <memory>

namespace vmx {

namespace {
std::unique_ptr<TDLTypeMappings> g_defaults;

bool IsIntegerType(TFieldType t)
{
    switch (t) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint: case ftLongWord:
    case ftShortint: case ftByte:
        return true;
    default:
        return false;
    }
}

// Spaces around the number are allowed, but it must fit an int: " 10 " passes, while "max", an
// empty text and "99999999999" do not.
bool IsNumberText(const QString &text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}
} // namespace

const TDLTypeMapping *TDLTypeMappings::FindDeclaredType(const QString &DeclaredType) const
{
    for (const TDLTypeMapping &m : FItems)
        if (SameTextAscii(m.DeclaredType, DeclaredType))
            return &m;
    return nullptr;
}

// Many names can share one field type, and the first in table order wins. In the sorted default
// table ftLargeint therefore finds BIGINT, ahead of INT and INTEGER.
const TDLTypeMapping *TDLTypeMappings::FindDataType(TFieldType DataType) const
{
    for (const TDLTypeMapping &m : FItems)
        if (m.DataType == DataType)
            return &m;
    return nullptr;
}

// Refuses a name already present in any letter case, and stores the name in upper case.
void TDLTypeMappings::AddTypeMapping(const QString &DeclaredType, TFieldType DataType)
{
    if (FindDeclaredType(DeclaredType))
        throw Exception(QStringLiteral("Assertion failure"));
    FItems.push_back({UpperCaseAscii(DeclaredType), DataType});
}

// Takes the name as it is, without the duplicate check or the upper-casing of AddTypeMapping. An
// appended duplicate stays hidden from FindDeclaredType while an earlier entry has the same name.
void TDLTypeMappings::AppendTypeMapping(const QString &DeclaredType, TFieldType DataType)
{
    FItems.push_back({DeclaredType, DataType});
}

void TDLTypeMappings::Sort()
{
    // The stable sort keeps entries with identical names in their order of insertion, so the same
    // one of them goes on being found first. The comparison is case-sensitive, unlike the lookup.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TDLTypeMapping &a, const TDLTypeMapping &b) { return a.DeclaredType < b.DeclaredType; });
}

void TDLTypeMappings::GetDeclaredTypes(QStringList &Values) const
{
    for (const TDLTypeMapping &m : FItems)
        Values.append(m.DeclaredType);
}

TFieldTypes TDLTypeMappings::GetDataTypes() const
{
    TFieldTypes types;
    for (const TDLTypeMapping &m : FItems)
        types.insert(m.DataType);
    return types;
}

// A memo type also counts as supported when the table has only the string type of the same width.
bool TDLTypeMappings::SupportsDataType(TFieldType DataType) const
{
    return FindDataType(DataType) || (DataType == ftMemo && FindDataType(ftString))
           || (DataType == ftWideMemo && FindDataType(ftWideString));
}

QString TDLTypeMappings::DefaultDataTypeToSQLStr(TFieldType DataType)
{
    if (IsIntegerType(DataType))
        return QStringLiteral("INTEGER");
    switch (DataType) {
    case ftBoolean: return QStringLiteral("BOOLEAN");
    case ftFloat: return QStringLiteral("FLOAT");
    case ftCurrency: return QStringLiteral("CURRENCY");
    case ftDate: return QStringLiteral("DATE");
    case ftTime: return QStringLiteral("TIME");
    case ftDateTime: return QStringLiteral("DATETIME");
    case ftBlob: return QStringLiteral("BLOB");
    case ftGraphic: return QStringLiteral("GRAPHIC");
    case ftGuid: return QStringLiteral("GUID");
    default: return QStringLiteral("CHAR");
    }
}

// Tries the usual name for the type first, provided the table knows it, then the first entry with
// exactly this type, then a related type: ftString for wide and memo text, ftLargeint for
// integers. With a table holding only BIGINT as ftLargeint, ftInteger misses INTEGER, finds no
// entry of its own and ends as BIGINT.
QString TDLTypeMappings::DataTypeToSQLStr(TFieldType DataType) const
{
    const QString preferred = DefaultDataTypeToSQLStr(DataType);
    if (FindDeclaredType(preferred))
        return preferred;
    if (const TDLTypeMapping *m = FindDataType(DataType))
        return m->DeclaredType;
    if (DataType == ftMemo || DataType == ftWideString || DataType == ftWideMemo)
        if (const TDLTypeMapping *m = FindDataType(ftString))
            return m->DeclaredType;
    if (IsIntegerType(DataType))
        if (const TDLTypeMapping *m = FindDataType(ftLargeint))
            return m->DeclaredType;
    return QStringLiteral("UNKNOWN");
}

QString TDLTypeMappings::DataTypeToSQLStr(TFieldType DataType, int Size, int Scale) const
{
    const QString name = DataTypeToSQLStr(DataType);
    // A scale is written only together with a size: 10 and 2 give "(10,2)", 10 and 0 or -1 give
    // "(10)", and 0 and 2 give the bare name.
    if (Size > 0 && Scale > 0)
        return QStringLiteral("%1(%2,%3)").arg(name).arg(Size).arg(Scale);
    if (Size > 0)
        return QStringLiteral("%1(%2)").arg(name).arg(Size);
    return name;
}

// The strict split, which never throws: size and scale are filled only when the parentheses end
// the text and hold one or two integers. "DECIMAL(10, 2)" gives DECIMAL, 10 and 2; "VARCHAR(max)"
// gives VARCHAR with both left empty.
void TDLTypeMappings::SplitDeclaredType(const QString &DeclaredType, QString &TypeName, QString &Size, QString &Scale)
{
    Size.clear();
    Scale.clear();
    const QString text = DeclaredType.trimmed();
    const qsizetype open = text.indexOf(u'(');
    if (open < 0) {
        TypeName = text;
        return;
    }
    TypeName = text.left(open).trimmed();
    const qsizetype close = text.indexOf(u')', open);
    // Also covers a missing closing parenthesis, where close is -1.
    if (close != text.size() - 1)
        return;
    const QString inner = text.mid(open + 1, close - open - 1);
    const qsizetype comma = inner.indexOf(u',');
    const QString size = comma < 0 ? inner : inner.left(comma);
    const QString scale = comma < 0 ? QString() : inner.mid(comma + 1);
    if (!IsNumberText(size) || (comma >= 0 && !IsNumberText(scale)))
        return;
    Size = size.trimmed();
    Scale = scale.trimmed();
}

// The lenient split: whatever stands between the parentheses is passed on without a number check,
// so "VARCHAR(max)" yields the size "max". Only an unclosed parenthesis throws. The scale can keep
// a leading space, as in "DECIMAL(10, 2)", which is why callers trim before converting.
void TDLTypeMappings::SQLStrToDataType(const QString &DeclaredType, QString &DataType, QString &Size, QString &Scale)
{
    const QString text = DeclaredType.trimmed();
    DataType = text;
    Size.clear();
    Scale.clear();
    const qsizetype open = text.indexOf(u'(');
    if (open < 0)
        return;
    const qsizetype close = text.indexOf(u')', open);
    if (close < 0)
        throw Exception(QStringLiteral("Error reading field size"));
    const QString inner = text.mid(open + 1, close - open - 1).trimmed();
    const qsizetype comma = inner.indexOf(u',');
    Size = comma < 0 ? inner : inner.left(comma);
    if (comma >= 0)
        Scale = inner.mid(comma + 1);
    // Words after the size belong to the type's name: INT(11) UNSIGNED is an INT UNSIGNED.
    const QString suffix = text.mid(close + 1).trimmed();
    DataType = text.left(open).trimmed();
    if (!suffix.isEmpty())
        DataType += QLatin1Char(' ') + suffix;
}

void TDLTypeMappings::SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, QString &Size,
                                       QString &Scale) const
{
    QString name;
    SQLStrToDataType(DeclaredType, name, Size, Scale);
    const QString upper = UpperCaseAscii(name);
    const TDLTypeMapping *m = FindDeclaredType(upper);
    // An unknown name is judged by the fragments it contains, and INT is tested first. With the
    // default table "UNSIGNED BIG INT" becomes INT and so ftLargeint; a name with no known
    // fragment is treated as TEXT.
    if (!m) {
        QString fallback = QStringLiteral("TEXT");
        if (upper.contains(u"INT"))
            fallback = QStringLiteral("INT");
        else if (upper.contains(u"CHAR") || upper.contains(u"TEXT") || upper.contains(u"CLOB"))
            fallback = QStringLiteral("TEXT");
        else if (upper.contains(u"BLOB"))
            fallback = QStringLiteral("BLOB");
        else if (upper.contains(u"REAL") || upper.contains(u"FLOA") || upper.contains(u"DOUB"))
            fallback = QStringLiteral("FLOAT");
        m = FindDeclaredType(fallback);
    }
    // When the table lacks the fallback name too, DataType keeps the value the caller passed in,
    // so callers should set it beforehand.
    if (m)
        DataType = m->DataType;
    const int size = Size.trimmed().toInt();
    // Long strings become memos and lose their size: VARCHAR(9000) turns into ftWideMemo with an
    // empty Size, while VARCHAR(8000) stays a string. A size that is no number converts to 0 and
    // changes nothing.
    if ((DataType == ftWideString || DataType == ftString) && size > 8000) {
        DataType = DataType == ftWideString ? ftWideMemo : ftMemo;
        Size.clear();
    }
    // Text leaves here only in its wide form. This follows the length check, so a long ftString
    // passes through ftMemo to ftWideMemo.
    if (DataType == ftString)
        DataType = ftWideString;
    else if (DataType == ftMemo)
        DataType = ftWideMemo;
}

// A missing or non-numeric size becomes 0 and such a scale -1, which keeps "no scale" apart from a
// scale of zero: DECIMAL(10) gives 10 and -1, DECIMAL(10,0) gives 10 and 0.
void TDLTypeMappings::SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, int &Size, int &Scale) const
{
    QString size, scale;
    SQLStrToDataType(DeclaredType, DataType, size, scale);
    bool ok = false;
    Size = size.trimmed().toInt(&ok);
    if (!ok)
        Size = 0;
    Scale = scale.trimmed().toInt(&ok);
    if (!ok)
        Scale = -1;
}

// The order of the tests is the rule, since a name may match several: "FLOATING POINT" is Integer,
// because "point" contains "int" and that test precedes "floa". A blank declaration is Blob, and
// DECIMAL(10,2), matching nothing, is Numeric.
TColumnAffinity ColumnAffinity(const QString &declaredType)
{
    const QString type = LowerCaseAscii(declaredType);
    if (type.contains(QLatin1String("int")))
        return TColumnAffinity::Integer;
    if (type.contains(QLatin1String("char")) || type.contains(QLatin1String("clob")) || type.contains(QLatin1String("text")))
        return TColumnAffinity::Text;
    if (type.contains(QLatin1String("blob")) || type.trimmed().isEmpty())
        return TColumnAffinity::Blob;
    if (type.contains(QLatin1String("real")) || type.contains(QLatin1String("floa")) || type.contains(QLatin1String("doub")))
        return TColumnAffinity::Real;
    return TColumnAffinity::Numeric;
}

// The reference is valid only until the table is finalized or initialized again, as both destroy
// the object behind it.
const TDLTypeMappings &DefaultTypeMappings()
{
    Q_ASSERT(g_defaults);
    return *g_defaults;
}

void InitializeDefaultTypeMappings()
{
    g_defaults = std::make_unique<TDLTypeMappings>();
    const struct
    {
        const char *names;
        TFieldType type;
    } rows[] = {
        {"INTEGER,INT,SMALLINT,TINYINT,WORD", ftLargeint},
        {"DEC,DECIMAL,DOUBLE,DOUBLE PRECISION,FLOAT,NUMERIC,NUMBER,REAL", ftFloat},
        {"BIGINT,LARGEINT,INT64", ftLargeint},
        {"GUID,UNIQUEIDENTIFIER", ftGuid},
        {"CHAR,VARCHAR,VARCHAR2,TEXT,DATETEXT,NCHAR,NVARCHAR,NVARCHAR2,NTEXT,BLOB_TEXT", ftWideString},
        {"CLOB,MEMO", ftWideMemo},
        {"CURRENCY,MONEY,SMALLMONEY", ftCurrency},
        {"BLOB,RAW,BINARY,VARBINARY", ftBlob},
        {"DATE", ftDate},
        {"TIME", ftTime},
        {"DATETIME,TIMESTAMP", ftDateTime},
        {"BOOLEAN,BOOL", ftBoolean},
        {"GRAPHIC,IMAGE,PICTURE,PHOTO", ftGraphic},
        {"ANY", ftWideString},
    };
    // AddTypeMapping throws on a repeated name, so each name may stand in one row only.
    for (const auto &row : rows)
        for (const QString &name : QString::fromLatin1(row.names).split(u','))
            g_defaults->AddTypeMapping(name, row.type);
    // After sorting, the order of the rows above no longer matters to the lookups by field type;
    // the alphabetically first name of a type is the one they find.
    g_defaults->Sort();
}

void FinalizeDefaultTypeMappings()
{
    g_defaults.reset();
}

} // namespace vmx
