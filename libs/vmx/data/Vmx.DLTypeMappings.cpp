#include "Vmx.DLTypeMappings.h"

#include "Vmx.AsciiCase.h"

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

bool IsNumberText(const QString &text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}
} // namespace

const TDLTypeMapping *TDLTypeMappings::Find(const QString &DeclaredType) const
{
    for (const TDLTypeMapping &m : FItems)
        if (SameTextAscii(m.DeclaredType, DeclaredType))
            return &m;
    return nullptr;
}

void TDLTypeMappings::AddTypeMapping(const QString &DeclaredType, TFieldType DataType)
{
    Q_ASSERT(!Find(DeclaredType));
    FItems.push_back({UpperCaseAscii(DeclaredType), DataType});
}

void TDLTypeMappings::Sort()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const TDLTypeMapping &a, const TDLTypeMapping &b) { return a.DeclaredType < b.DeclaredType; });
}

bool TDLTypeMappings::SupportsDataType(TFieldType DataType) const
{
    auto has = [&](TFieldType t) {
        return std::any_of(FItems.begin(), FItems.end(), [&](const TDLTypeMapping &m) { return m.DataType == t; });
    };
    return has(DataType) || (DataType == ftMemo && has(ftString)) || (DataType == ftWideMemo && has(ftWideString));
}

QString TDLTypeMappings::DataTypeToSQLStr(TFieldType DataType) const
{
    QString preferred = QStringLiteral("CHAR");
    if (IsIntegerType(DataType)) preferred = QStringLiteral("INTEGER");
    else if (DataType == ftBoolean) preferred = QStringLiteral("BOOLEAN");
    else if (DataType == ftFloat) preferred = QStringLiteral("FLOAT");
    else if (DataType == ftCurrency) preferred = QStringLiteral("CURRENCY");
    else if (DataType == ftDate) preferred = QStringLiteral("DATE");
    else if (DataType == ftTime) preferred = QStringLiteral("TIME");
    else if (DataType == ftDateTime) preferred = QStringLiteral("DATETIME");
    else if (DataType == ftBlob) preferred = QStringLiteral("BLOB");
    else if (DataType == ftGraphic) preferred = QStringLiteral("GRAPHIC");
    else if (DataType == ftGuid) preferred = QStringLiteral("GUID");
    if (const TDLTypeMapping *m = Find(preferred))
        return m->DeclaredType;
    auto first = [&](TFieldType t) -> const TDLTypeMapping * {
        for (const TDLTypeMapping &m : FItems)
            if (m.DataType == t)
                return &m;
        return nullptr;
    };
    if (const TDLTypeMapping *m = first(DataType))
        return m->DeclaredType;
    if (DataType == ftMemo || DataType == ftWideString || DataType == ftWideMemo)
        if (const TDLTypeMapping *m = first(ftString))
            return m->DeclaredType;
    if (IsIntegerType(DataType))
        if (const TDLTypeMapping *m = first(ftLargeint))
            return m->DeclaredType;
    return QStringLiteral("UNKNOWN");
}

QString TDLTypeMappings::DataTypeToSQLStr(TFieldType DataType, int Size, int Scale) const
{
    const QString name = DataTypeToSQLStr(DataType);
    if (Size > 0 && Scale > 0)
        return QStringLiteral("%1(%2,%3)").arg(name).arg(Size).arg(Scale);
    if (Size > 0)
        return QStringLiteral("%1(%2)").arg(name).arg(Size);
    return name;
}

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

void TDLTypeMappings::SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, QString &Size,
                                       QString &Scale) const
{
    QString name;
    SplitDeclaredType(DeclaredType, name, Size, Scale);
    const QString upper = UpperCaseAscii(name);
    const TDLTypeMapping *m = Find(upper);
    if (!m) {
        if (upper.contains(u"INT")) m = Find(QStringLiteral("INT"));
        else if (upper.contains(u"CHAR") || upper.contains(u"TEXT") || upper.contains(u"CLOB")) m = Find(QStringLiteral("TEXT"));
        else if (upper.contains(u"BLOB")) m = Find(QStringLiteral("BLOB"));
        else if (upper.contains(u"REAL") || upper.contains(u"FLOA") || upper.contains(u"DOUB")) m = Find(QStringLiteral("FLOAT"));
        else m = Find(QStringLiteral("TEXT"));
    }
    if (m)
        DataType = m->DataType;
    const int size = Size.toInt();
    if ((DataType == ftWideString || DataType == ftString) && size > 8000) {
        DataType = DataType == ftWideString ? ftWideMemo : ftMemo;
        Size.clear();
    }
    if (DataType == ftString)
        DataType = ftWideString;
    else if (DataType == ftMemo)
        DataType = ftWideMemo;
}

void TDLTypeMappings::SQLStrToDataType(const QString &DeclaredType, TFieldType &DataType, int &Size, int &Scale) const
{
    QString size, scale;
    SQLStrToDataType(DeclaredType, DataType, size, scale);
    Size = size.isEmpty() ? 0 : size.toInt();
    Scale = scale.isEmpty() ? -1 : scale.toInt();
}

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
    for (const auto &row : rows)
        for (const QString &name : QString::fromLatin1(row.names).split(u','))
            g_defaults->AddTypeMapping(name, row.type);
    g_defaults->Sort();
}

void FinalizeDefaultTypeMappings()
{
    g_defaults.reset();
}

} // namespace vmx
