#include "Vmx.Data.DateTime.h"

#include "Vmx.Data.DataSetBase.h"
#include "Vmx.Data.Iso8601.h"

#include <QDateTime>
#include <QRegularExpression>

#include <vector>

namespace vmx {

namespace {

// A time of day with a fraction of its seconds, alone or after an ISO 8601 date, as SQLite's
// time() and datetime() read it: the fraction has as many digits as the user gave it, which a
// value written back from its milliseconds would not keep (10:00:00.5 as 10:00:00.500). Other
// texts are written in the layout the cell holds, so that what is shown entered again matches.
bool readsAsItStands(const QString &text, TFieldType type)
{
    static const QRegularExpression time(QStringLiteral("\\A[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+\\z"));
    static const QRegularExpression dateTime(
        QStringLiteral("\\A[0-9]{4}-[0-9][0-9]-[0-9][0-9][ T][0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+\\z"));
    switch (type) {
    case ftTime: return time.match(text).hasMatch();
    case ftDateTime: return dateTime.match(text).hasMatch();
    default: return false;
    }
}

} // namespace

// The value typed into a date editor whose sections hold Shown: each run of digits fills the
// next section (a year takes four digits, every other section two), a separator after a run
// ends its section early, and sections not typed keep what Shown holds. An invalid value when
// the text holds anything but digits and separators, more sections than the editor has, or
// numbers that make no date and time.
QDateTime TypedDateTime(const QString &typed, const QDateTime &shown, bool withTime)
{
    const int sections = withTime ? 6 : 3;
    std::vector<int> values;
    QString run;
    bool filled = false; // the section before ended by its width
    auto widthOf = [](size_t section) { return section == 0 ? 4 : 2; };
    for (const QChar c : typed) {
        if (c.isDigit()) {
            if (int(values.size()) >= sections)
                return QDateTime();
            run += c;
            filled = false;
            if (run.size() == widthOf(values.size())) {
                values.push_back(run.toInt());
                run.clear();
                filled = true;
            }
            continue;
        }
        if (!QStringLiteral("-/. :Tt").contains(c))
            return QDateTime();
        if (!run.isEmpty()) {
            values.push_back(run.toInt());
            run.clear();
        } else if (!filled) {
            return QDateTime(); // a separator that ends no section
        }
        filled = false;
    }
    if (!run.isEmpty())
        values.push_back(run.toInt());
    const QDate shownDate = shown.date();
    const QTime shownTime = shown.time();
    const int field[6] = {shownDate.year(), shownDate.month(), shownDate.day(),
                          shownTime.hour(), shownTime.minute(), shownTime.second()};
    int v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = i < int(values.size()) ? values[size_t(i)] : field[i];
    const QDate date(v[0], v[1], v[2]);
    const QTime time = withTime ? QTime(v[3], v[4], v[5]) : QTime(0, 0);
    if (!date.isValid() || !time.isValid() || v[0] < 1)
        return QDateTime();
    return QDateTime(date, time);
}


void TDLDateTimeField::SetAsString(const QString &text)
{
    if (DataSet() && DataSet()->HoldsText(this, text))
        return;
    if (text.isEmpty()) {
        Clear();
        return;
    }
    // What is shown entered again changes nothing: a stored value that is no date shows as
    // it is, and read as a date it would become another value.
    if (!IsNull() && text == GetText(false))
        return;
    const QString kind = DataType() == ftDate   ? QStringLiteral("date")
                         : DataType() == ftTime ? QStringLiteral("time")
                                                : QStringLiteral("date and time");
    // Digits alone that give every part of a date (yyyymmdd, and hhnn or hhnnss after it for a
    // date and time) are read as the grid's date editor reads them typed: they name no day
    // number SQLite would take.
    static const QRegularExpression compactDate(QStringLiteral("\\A\\s*(\\d{8}|\\d{12}|\\d{14})\\s*\\z"));
    if (DataType() != ftTime) {
        const QRegularExpressionMatch digits = compactDate.match(text);
        const bool withTime = DataType() != ftDate;
        if (digits.hasMatch() && (withTime || digits.captured(1).size() == 8)) {
            const QDateTime typed = TypedDateTime(digits.captured(1), QDate(2000, 1, 1).startOfDay(), withTime);
            if (!typed.isValid())
                RaiseConvertError(text, kind);
            SetAsDateTime(QDateTimeToDays(typed));
            return;
        }
    }
    // Digits alone in a time field are its hours, minutes and seconds, as they are the year,
    // month and day of a date: never a day number whose time of day would be noon.
    static const QRegularExpression compactTime(QStringLiteral("\\A\\s*([0-9][0-9])([0-9][0-9])([0-9][0-9])?\\s*\\z"));
    const QRegularExpressionMatch compact = DataType() == ftTime ? compactTime.match(text) : QRegularExpressionMatch();
    const auto value = compact.hasMatch()
                           ? ParseDateTimeText(QStringLiteral("%1:%2:%3")
                                                   .arg(compact.captured(1), compact.captured(2),
                                                        compact.hasCaptured(3) ? compact.captured(3) : QStringLiteral("00")),
                                               ntJulianDay)
                           : ParseDateTimeText(text, ntJulianDay);
    if (!value)
        RaiseConvertError(text, kind);
    // Seconds with a fraction are stored as typed where the dataset keeps typed text
    // (10:00:00.5 stays 10:00:00.5); a dataset that keeps values by their type keeps a date
    // and time.
    const QString trimmed = text.trimmed();
    if (DataSet() && DataSet()->KeepsTypedDateText(this) && readsAsItStands(trimmed, DataType())) {
        const Value typed(trimmed);
        SetData(&typed);
        return;
    }
    SetAsDateTime(*value);
}

QString TDLDateTimeField::GetText(bool) const
{
    Value v;
    if (!GetData(&v) || v.isEmpty())
        return QString();
    // A record hands out a stored value that is no date as its text.
    if (v.type() == Value::Type::String)
        return v.toString();
    const double days = v.toDateTime();
    switch (DataType()) {
    case ftDate:
        return DateToText(days);
    case ftTime:
        return TimeToText(days);
    default:
        return DateTimeToText(days);
    }
}

void RegisterDateTimeFieldClasses()
{
    RegisterFieldClass(ftDateTime, [](TFieldType) -> std::unique_ptr<TField> {
        return std::make_unique<TDLDateTimeField>();
    });
    RegisterFieldClass(ftDate, [](TFieldType) -> std::unique_ptr<TField> {
        return std::make_unique<TDLDateField>();
    });
    RegisterFieldClass(ftTime, [](TFieldType) -> std::unique_ptr<TField> {
        return std::make_unique<TDLTimeField>();
    });
}

} // namespace vmx
