#pragma once
// A statement's rows as text, read straight through the loaded library: tests compare what
// SQLite itself holds with what our code wrote, so this path must not go through our datasets.
#include "Vmx.SQLite3.Driver.h"

#include <QStringList>

namespace testsupport {

// Every row as its columns joined by "|" (NULL for a null); a statement that does not prepare
// gives the one row "error: " + SQLite's message.
inline QStringList SQLiteRows(vmx::TSQLite3Driver &driver, sqlite3 *db, const QString &sql)
{
    QStringList rows;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (driver.sqlite3_prepare_v2(db, utf8.constData(), -1, &stmt, nullptr) != SQLITE_OK)
        return {QStringLiteral("error: ") + QString::fromUtf8(driver.sqlite3_errmsg(db))};
    while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < driver.sqlite3_column_count(stmt); ++i) {
            const auto *text = reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, i));
            columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        rows << columns.join(QLatin1Char('|'));
    }
    driver.sqlite3_finalize(stmt);
    return rows;
}

// Registers Name on the connection as a function of one value that returns it and counts its
// calls in Calls: how many times SQLite evaluated what it wraps (a sort key: the sorts run).
inline bool AddCountedIdentity(vmx::TSQLite3Driver &driver, sqlite3 *db, const char *name, int &calls)
{
    const auto identity = [](sqlite3_context *context, int, sqlite3_value **values) {
        ++*static_cast<int *>(vmx::SQLite3Driver()->sqlite3_user_data(context));
        vmx::SQLite3Driver()->sqlite3_result_value(context, values[0]);
    };
    return driver.sqlite3_create_function_v2(db, name, 1, SQLITE_UTF8, &calls, identity, nullptr, nullptr, nullptr)
           == SQLITE_OK;
}

} // namespace testsupport
