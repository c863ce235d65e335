#pragma once
// The real SQLite library, loaded at run time, as the judge of generated SQL: a text the
// object model writes must be accepted by SQLite itself. Only what these checks need is bound.
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <dlfcn.h>

#include <stdexcept>
#include <vector>

namespace testing_sql {

class SqliteCheck
{
public:
    SqliteCheck()
    {
        m_lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!m_lib)
            throw std::runtime_error(dlerror());
        bind(m_open, "sqlite3_open");
        bind(m_close, "sqlite3_close");
        bind(m_exec, "sqlite3_exec");
        bind(m_free, "sqlite3_free");
        bind(m_prepare, "sqlite3_prepare_v2");
        bind(m_prepare16, "sqlite3_prepare16_v2");
        bind(m_step, "sqlite3_step");
        bind(m_finalize, "sqlite3_finalize");
        bind(m_columnCount, "sqlite3_column_count");
        bind(m_columnText, "sqlite3_column_text");
        bind(m_columnName, "sqlite3_column_name");
        bind(m_errmsg, "sqlite3_errmsg");
        Reopen();
    }
    ~SqliteCheck()
    {
        m_close(m_db);
        dlclose(m_lib);
    }

    // Starts over with a new, empty in-memory database.
    void Reopen()
    {
        if (m_db)
            m_close(m_db);
        m_db = nullptr;
        if (m_open(":memory:", &m_db) != SQLITE_OK)
            throw std::runtime_error("cannot open an in-memory database");
    }

    // Prepares the one statement of the text and, when it compiles, steps it to the end,
    // collecting every row as its column texts joined by '|'. Returns SQLite's error message,
    // empty on success. With run false the statement is only prepared (rows stays empty).
    QString Query(const QString &sql, std::vector<QString> *rows = nullptr, bool run = true)
    {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (m_prepare(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            return QString::fromUtf8(m_errmsg(m_db));
        if (!stmt) // only white space or comments
            return QString();
        QString message;
        for (int rc = run ? m_step(stmt) : SQLITE_DONE; rc != SQLITE_DONE; rc = m_step(stmt)) {
            if (rc != SQLITE_ROW) {
                message = QString::fromUtf8(m_errmsg(m_db));
                break;
            }
            if (!rows)
                continue;
            QString row;
            for (int i = 0, n = m_columnCount(stmt); i < n; ++i) {
                const auto *text = reinterpret_cast<const char *>(m_columnText(stmt, i));
                row += (i ? QStringLiteral("|") : QString())
                       + (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
            }
            rows->push_back(row);
        }
        m_finalize(stmt);
        return message;
    }
    // The names SQLite gives the result columns of the text's first statement, joined by '|';
    // empty when it does not compile or returns no rows.
    QString ColumnNames(const QString &sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        if (m_prepare(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK || !stmt)
            return QString();
        QStringList names;
        for (int i = 0, n = m_columnCount(stmt); i < n; ++i)
            names << QString::fromUtf8(m_columnName(stmt, i));
        m_finalize(stmt);
        return names.join(u'|');
    }
    SqliteCheck(const SqliteCheck &) = delete;
    SqliteCheck &operator=(const SqliteCheck &) = delete;

    // Runs the text; returns SQLite's error message, empty on success.
    QString Exec(const QString &sql, int *rows = nullptr)
    {
        char *error = nullptr;
        auto countRow = [](void *counter, int, char **, char **) {
            ++*static_cast<int *>(counter);
            return 0;
        };
        int counted = 0;
        const int rc = m_exec(m_db, sql.toUtf8().constData(), countRow, &counted, &error);
        if (rows)
            *rows = counted;
        QString message;
        if (rc != SQLITE_OK)
            message = error ? QString::fromUtf8(error) : QStringLiteral("error %1").arg(rc);
        if (error)
            m_free(error);
        return message;
    }

    // Where SQLite ends each statement of a script: the offsets (in UTF-16 units) of the tails
    // sqlite3_prepare_v2 leaves in the script's UTF-8, one per statement it compiles; pieces of
    // nothing but blanks, comments and ";" give none. Statements are only prepared. Returns
    // SQLite's message for the first statement it refuses (its tail then says nothing), empty
    // when all compile. (UTF-16 handed to SQLite loses a byte-order mark at its start before
    // SQLite reads it, and the tail SQLite then tells is one character short.)
    QString StatementEnds(const QString &script, std::vector<qsizetype> &ends)
    {
        ends.clear();
        const QByteArray utf8 = script.toUtf8();
        const char *base = utf8.constData();
        const char *at = base;
        const char *end = base + utf8.size();
        while (at < end) {
            sqlite3_stmt *stmt = nullptr;
            const char *tail = nullptr;
            if (m_prepare(m_db, at, int(end - at), &stmt, &tail) != SQLITE_OK)
                return QString::fromUtf8(m_errmsg(m_db));
            const char *next = tail ? tail : end;
            if (stmt) {
                ends.push_back(utf16Length(base, next));
                m_finalize(stmt);
            }
            if (next <= at)
                break;
            at = next;
        }
        return QString();
    }

    // SQLite's reading of the text's first statement, as sqlite3_prepare_v2 reads it (empty
    // statements and comments before it skipped): its message when it refuses the text, else
    // whether a statement compiled and how many UTF-16 units it read up to its tail.
    struct Reading
    {
        QString error;
        bool statement = false;
        qsizetype end = 0;
    };
    Reading FirstStatement(const QString &text)
    {
        Reading reading;
        const QByteArray utf8 = text.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        if (m_prepare(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail) != SQLITE_OK) {
            reading.error = QString::fromUtf8(m_errmsg(m_db));
            return reading;
        }
        reading.statement = stmt != nullptr;
        reading.end = utf16Length(utf8.constData(), tail ? tail : utf8.constData() + utf8.size());
        if (stmt)
            m_finalize(stmt);
        return reading;
    }

private:
    // The UTF-16 units of the well-formed UTF-8 in [from, to), a byte-order mark at its start
    // counted too (QString::fromUtf8 would drop it).
    static qsizetype utf16Length(const char *from, const char *to)
    {
        qsizetype units = 0;
        for (const char *p = from; p < to; ++p) {
            const auto byte = static_cast<unsigned char>(*p);
            units += (byte & 0xC0) == 0x80 ? 0 : byte >= 0xF0 ? 2 : 1;
        }
        return units;
    }

    template <class Fn>
    void bind(Fn &fn, const char *name)
    {
        fn = reinterpret_cast<Fn>(dlsym(m_lib, name));
        if (!fn)
            throw std::runtime_error(name);
    }

    void *m_lib = nullptr;
    sqlite3 *m_db = nullptr;
    int (*m_open)(const char *, sqlite3 **) = nullptr;
    int (*m_close)(sqlite3 *) = nullptr;
    int (*m_exec)(sqlite3 *, const char *, int (*)(void *, int, char **, char **), void *,
                  char **) = nullptr;
    void (*m_free)(void *) = nullptr;
    int (*m_prepare)(sqlite3 *, const char *, int, sqlite3_stmt **, const char **) = nullptr;
    int (*m_prepare16)(sqlite3 *, const void *, int, sqlite3_stmt **, const void **) = nullptr;
    int (*m_step)(sqlite3_stmt *) = nullptr;
    int (*m_finalize)(sqlite3_stmt *) = nullptr;
    int (*m_columnCount)(sqlite3_stmt *) = nullptr;
    const unsigned char *(*m_columnText)(sqlite3_stmt *, int) = nullptr;
    const char *(*m_columnName)(sqlite3_stmt *, int) = nullptr;
    const char *(*m_errmsg)(sqlite3 *) = nullptr;
};

} // namespace testing_sql
