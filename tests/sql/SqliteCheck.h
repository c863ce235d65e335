#pragma once
// The real SQLite library, loaded at run time, as the judge of generated SQL: a text the
// object model writes must be accepted by SQLite itself. Only what these checks need is bound.
#include <QString>

#include <sqlite3.h>

#include <dlfcn.h>

#include <stdexcept>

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
        if (m_open(":memory:", &m_db) != SQLITE_OK)
            throw std::runtime_error("cannot open an in-memory database");
    }
    ~SqliteCheck()
    {
        m_close(m_db);
        dlclose(m_lib);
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

private:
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
};

} // namespace testing_sql
