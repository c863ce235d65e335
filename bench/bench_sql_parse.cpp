// Parsing a script of mixed DDL and DML into statement objects, against the library's own
// sqlite3_prepare_v2 of the same statements (each prepared and finalized in turn, on a schema
// where all of them prepare) in the same run.
#include "BenchSQLite.h"

#include "Vmx.SQLite3.Parser.h"

#include <algorithm>
#include <string>

namespace {

// Preparing resolves table and column names, so the tables that the script's statements use have
// to exist first. Statements are prepared but never stepped, so nothing the script creates is
// added: every statement sees just these two tables and the index.
const char *const kSchema =
    "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT UNIQUE, created TEXT DEFAULT CURRENT_TIMESTAMP);"
    "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer INTEGER REFERENCES customers(id), amount REAL, status TEXT, note TEXT);"
    "CREATE INDEX orders_customer ON orders(customer);";

// Appends whole statements, one for each n, until the size is reached. The text can therefore run
// past bytes by part of a statement, which the extra 4096 reserved leaves room for.
std::string makeScript(size_t bytes)
{
    std::string s;
    s.reserve(bytes + 4096);
    int n = 0;
    while (s.size() < bytes) {
        const std::string k = std::to_string(n);
        // The remainder picks the kind of statement and k makes its text differ: n = 8 gives table
        // archive_8, n = 15 gives trigger orders_audit_15.
        switch (n % 8) {
        case 0:
            s += "CREATE TABLE IF NOT EXISTS archive_" + k
                 + " (id INTEGER PRIMARY KEY AUTOINCREMENT, customer INTEGER NOT NULL REFERENCES customers(id) ON DELETE CASCADE,"
                   " amount NUMERIC(10, 2) DEFAULT 0 CHECK (amount >= 0), status TEXT COLLATE NOCASE, note TEXT,"
                   " UNIQUE (customer, status));\n";
            break;
        case 1:
            s += "CREATE INDEX IF NOT EXISTS orders_status_" + k + " ON orders (status, amount DESC) WHERE status <> 'closed';\n";
            break;
        case 2:
            s += "INSERT INTO orders (customer, amount, status, note) VALUES (" + k + ", " + k + ".25, 'open', 'note " + k
                 + "'), (" + k + ", 1.5, 'closed', NULL);\n";
            break;
        case 3:
            s += "UPDATE orders SET amount = amount * 1.1, status = 'priced' WHERE customer = " + k
                 + " AND status IN ('open', 'new') AND amount BETWEEN 10 AND 100;\n";
            break;
        case 4:
            s += "SELECT c.name, count(o.id) AS orders, sum(o.amount) AS total FROM customers AS c LEFT JOIN orders o ON o.customer = c.id"
                 " WHERE c.id > " + k + " GROUP BY c.name HAVING sum(o.amount) > 100 ORDER BY total DESC LIMIT 10;\n";
            break;
        case 5:
            s += "DELETE FROM orders WHERE status = 'cancelled' AND customer NOT IN (SELECT id FROM customers WHERE name LIKE 'x%');\n";
            break;
        case 6:
            s += "CREATE VIEW IF NOT EXISTS open_orders_" + k
                 + " AS SELECT o.id, c.name, o.amount FROM orders o JOIN customers c ON c.id = o.customer WHERE o.status = 'open';\n";
            break;
        // Remainder 7. The semicolon inside BEGIN ... END doesn't end the statement, so the whole
        // trigger has to count as one on both sides.
        default:
            s += "CREATE TRIGGER IF NOT EXISTS orders_audit_" + k
                 + " AFTER UPDATE OF amount ON orders FOR EACH ROW WHEN new.amount <> old.amount BEGIN"
                   " UPDATE customers SET created = CURRENT_TIMESTAMP WHERE id = new.customer; END;\n";
            break;
        }
        ++n;
    }
    return s;
}

// Prepares and finalizes every statement of the script in turn; the number prepared.
int prepareAll(const vmx::TSQLite3Driver &driver, sqlite3 *db, const std::string &script)
{
    int count = 0;
    const char *tail = script.c_str();
    while (*tail) {
        sqlite3_stmt *stmt = nullptr;
        const char *next = nullptr;
        // Compiles just the first statement at tail and sets next to the character after it, which
        // is how the loop walks the script. A failed prepare leaves stmt null, so the early return
        // has nothing to finalize.
        if (driver.sqlite3_prepare_v2(db, tail, -1, &stmt, &next) != SQLITE_OK) {
            std::fprintf(stderr, "prepare failed: %s\n", driver.sqlite3_errmsg(db));
            return -1;
        }
        // Text holding no statement prepares without error to a null stmt. The newline after the
        // last semicolon is such a piece, and counting it would make the total one too high.
        if (stmt) {
            ++count;
            driver.sqlite3_finalize(stmt);
        }
        tail = next;
    }
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const size_t bytes = quick ? 64 * 1024 : 1024 * 1024;
        const int rounds = quick ? 2 : 7;
        int result = 0;

        // The in-memory connection and its schema are set up once, outside the timers, and serve
        // all rounds.
        sqlite3 *db = nullptr;
        driver.sqlite3_open(":memory:", &db);
        driver.sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);

        const std::string script = makeScript(bytes);
        // Converted before the rounds, so the parser's time does not include making the QString;
        // the reference reads the UTF-8 bytes directly.
        const QString text = QString::fromStdString(script);

        double ours = 1e9;
        double reference = 1e9;
        int parsed = 0;
        int prepared = 0;
        vmx::TSQLiteBaseParser parser;
        for (int round = 0; round < rounds; ++round) {
            {
                bench::Timer timer;
                const bool ok = parser.ParseSQL(text);
                parsed = parser.SQLList().Count();
                // Cleared inside the timed block, after the count is taken, so releasing the
                // statement objects is part of our time just as sqlite3_finalize is part of the
                // reference's.
                parser.SQLList().Clear();
                ours = std::min(ours, timer.seconds());
                if (!ok) {
                    std::fprintf(stderr, "the script does not parse\n");
                    result = 1;
                }
            }
            {
                bench::Timer timer;
                prepared = prepareAll(driver, db, script);
                reference = std::min(reference, timer.seconds());
            }
        }
        // Compares the counts of the last round. A failed prepare returns -1, which matches no
        // count, so it also ends in a non-zero result, though the figures are still reported.
        if (parsed != prepared) {
            std::fprintf(stderr, "parsed %d statements, prepared %d\n", parsed, prepared);
            result = 1;
        }
        std::printf("script: %zu bytes, %d statements\n", script.size(), parsed);
        bench::report(quick ? "sql_parse_64kb" : "sql_parse_1mb", ours * 1000, "ms", reference * 1000, "<=1.5");
        driver.sqlite3_close(db);
        return result;
    });
}
