// Collations a database names but the library does not know (made by another program):
// installed on request with the user's locale, so that such a database can still be read and
// sorted instead of failing with "no such collation sequence".
#include "Vmx.SQLite3.Database.h"

#include "Vmx.SQLite3.Database.Internal.h"
#include "Vmx.AsciiCase.h"

#include <QCollator>
#include <QLocale>

namespace vmx {

namespace {

QStringView TextOf(int Bytes, const void *Data)
{
    return QStringView(static_cast<const QChar *>(Data), Bytes / 2);
}

// One collator per thread: a collator must not be shared between threads, and a statement
// may run on a background connection.
const QCollator &LocaleCollator(bool CaseSensitive)
{
    thread_local QCollator sensitive = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    thread_local QCollator insensitive = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return CaseSensitive ? sensitive : insensitive;
}

int Sign(int Value)
{
    return Value < 0 ? -1 : (Value > 0 ? 1 : 0);
}

int CompareNoCase(void *, int Bytes1, const void *Data1, int Bytes2, const void *Data2)
{
    return Sign(LocaleCollator(false).compare(TextOf(Bytes1, Data1), TextOf(Bytes2, Data2)));
}

int CompareWithCase(void *, int Bytes1, const void *Data1, int Bytes2, const void *Data2)
{
    return Sign(LocaleCollator(true).compare(TextOf(Bytes1, Data1), TextOf(Bytes2, Data2)));
}

// Numbers by value when both texts read as numbers in the user's format, else as text.
int CompareNumericStrings(void *, int Bytes1, const void *Data1, int Bytes2, const void *Data2)
{
    const QStringView a = TextOf(Bytes1, Data1);
    const QStringView b = TextOf(Bytes2, Data2);
    const QLocale locale;
    bool okA = false, okB = false;
    const double x = locale.toDouble(a.trimmed(), &okA);
    const double y = locale.toDouble(b.trimmed(), &okB);
    if (okA && okB)
        return x < y ? -1 : (x > y ? 1 : 0);
    return Sign(LocaleCollator(false).compare(a, b));
}

} // namespace

void TDLSQLiteDatabase::CollationNeededCallback(void *Self, sqlite3 *DB, int TextRep, const char *Name)
{
    Q_UNUSED(TextRep);
    auto *self = static_cast<TDLSQLiteDatabase *>(Self);
    if (!self->AutoInstallGenericCollations || !Name)
        return;
    const QString name = QString::fromUtf8(Name);
    int (*compare)(void *, int, const void *, int, const void *) = &CompareNoCase;
    if (SameTextAscii(name, QLatin1String("NUMERICSTRING")))
        compare = &CompareNumericStrings;
    else if (SameTextAscii(name, QLatin1String("IUNICODE")))
        compare = &CompareWithCase;
    self->FSQLite3Driver->sqlite3_create_collation(DB, Name, SQLITE_UTF16_ALIGNED, self, compare);
}

} // namespace vmx
