// Posting new records through a table dataset, all inside one savepoint, beside a
// prepared INSERT stepped in a loop inside one transaction: the same rows of five columns
// (integer, text, integer, real, a small blob) into the same table of a file of its own.
// Both run on this thread alone: each is timed by its processor time, which a busy machine
// does not stretch, and by the wall's, which alone shows posting that syncs the disk more often.
#include "BenchSQLite.h"

#include "Vmx.SQLite3.Database.h"
#include "Vmx.SQLite3.Table.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {

const QString kCreate = QStringLiteral(
    "create table t(id integer primary key, name text, qty integer, price real, tag blob)");

QString nameOf(int i)
{
    return QStringLiteral("name %1").arg(i);
}

QByteArray tagOf(int i)
{
    QByteArray tag(8, '\0');
    for (int b = 0; b < 8; ++b)
        tag[b] = char((i >> (b % 4 * 8)) + b);
    return tag;
}

vmx::TDLSQLiteDatabase *openFile(vmx::TSQLite3Driver &driver, const QString &file)
{
    auto *db = new vmx::TDLSQLiteDatabase(&driver);
    db->SetFileName(file);
    db->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    db->Execute(kCreate);
    return db;
}

int countRows(vmx::TDLSQLiteDatabase &db)
{
    return db.GetStringValue(QStringLiteral("select count(*) from t")).toInt();
}

bench::CpuAndWall rawLoop(vmx::TSQLite3Driver &driver, const QString &file, int rows)
{
    std::unique_ptr<vmx::TDLSQLiteDatabase> db(openFile(driver, file));
    vmx::TSQLite3Driver &d = *db->SQLite3Driver();
    sqlite3 *h = db->Handle();
    bench::ProcessCpuTimer timer;
    d.sqlite3_exec(h, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QString sql = QStringLiteral("insert into t(id, name, qty, price, tag) values(?, ?, ?, ?, ?)");
    d.sqlite3_prepare16_v2(h, sql.utf16(), int(sql.size() * 2), &stmt, nullptr);
    for (int i = 1; i <= rows; ++i) {
        const QString name = nameOf(i);
        const QByteArray tag = tagOf(i);
        d.sqlite3_bind_int64(stmt, 1, i);
        d.sqlite3_bind_text16(stmt, 2, name.utf16(), int(name.size() * 2), SQLITE_TRANSIENT);
        d.sqlite3_bind_int64(stmt, 3, i % 100);
        d.sqlite3_bind_double(stmt, 4, i * 0.25);
        d.sqlite3_bind_blob(stmt, 5, tag.constData(), int(tag.size()), SQLITE_TRANSIENT);
        d.sqlite3_step(stmt);
        d.sqlite3_reset(stmt);
    }
    d.sqlite3_finalize(stmt);
    d.sqlite3_exec(h, "commit", nullptr, nullptr, nullptr);
    const bench::CpuAndWall seconds = bench::CpuAndWall::of(timer);
    if (countRows(*db) != rows) {
        std::fprintf(stderr, "raw loop: rows missing\n");
        return {};
    }
    return seconds;
}

// ReReadRows: the table's default, each posted row read back so that defaults and triggers
// show; without it, the figure tells what the posting costs by itself. Negative when rows
// went missing.
bench::CpuAndWall datasetPosts(vmx::TSQLite3Driver &driver, const QString &file, int rows, bool reReadRows)
{
    std::unique_ptr<vmx::TDLSQLiteDatabase> db(openFile(driver, file));
    vmx::TDLTable table;
    table.SetDatabase(db.get());
    table.SetTableName(QStringLiteral("t"));
    table.RefreshAfterPost = reReadRows;
    table.Open();
    vmx::TField *id = table.FieldByName(QStringLiteral("id")), *name = table.FieldByName(QStringLiteral("name")),
                *qty = table.FieldByName(QStringLiteral("qty")), *price = table.FieldByName(QStringLiteral("price")),
                *tag = table.FieldByName(QStringLiteral("tag"));
    bench::ProcessCpuTimer timer;
    db->Execute(QStringLiteral("savepoint post_rows"));
    for (int i = 1; i <= rows; ++i) {
        table.Append();
        id->SetAsLargeInt(i);
        name->SetAsString(nameOf(i));
        qty->SetAsInteger(i % 100);
        price->SetAsFloat(i * 0.25);
        tag->SetAsBytes(tagOf(i));
        table.Post();
    }
    db->Execute(QStringLiteral("release post_rows"));
    const bench::CpuAndWall seconds = bench::CpuAndWall::of(timer);
    if (countRows(*db) != rows) {
        std::fprintf(stderr, "dataset posts: rows missing\n");
        return {};
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const int rows = quick ? 500 : 100000;
        QTemporaryDir dir;
        // Each way runs in turn, on a new file each round, and the best round counts, so that
        // a burst of load on the machine does not land on one side only.
        bench::CpuAndWall ref, value, plain;
        for (int round = 0; round < (quick ? 1 : 3); ++round) {
            const QString suffix = QStringLiteral("%1.db").arg(round);
            const bench::CpuAndWall raw = rawLoop(driver, dir.filePath(QStringLiteral("raw") + suffix), rows);
            const bench::CpuAndWall reRead = datasetPosts(driver, dir.filePath(QStringLiteral("posts") + suffix), rows, true);
            const bench::CpuAndWall posted = datasetPosts(driver, dir.filePath(QStringLiteral("plain") + suffix), rows, false);
            if (raw.cpu < 0 || reRead.cpu < 0 || posted.cpu < 0)
                return 1;
            ref.keepBest(raw);
            value.keepBest(reRead);
            plain.keepBest(posted);
        }
        const std::string size = std::to_string(rows);
        bool met = true;
        for (const auto &[name, figures] : {std::pair{"post_inserts_" + size, value},
                                            std::pair{"post_inserts_no_reread_" + size, plain}}) {
            met = bench::reportJudged(name, figures.cpu * 1e6 / rows, "us/row", ref.cpu * 1e6 / rows, 3) && met;
            met = bench::reportJudged(name + "_wall", figures.wall * 1e6 / rows, "us/row", ref.wall * 1e6 / rows, 3) && met;
        }
        // The quick form is a smoke test of a sanitizer build: its figures judge nothing.
        return met || quick ? 0 : 1;
    });
}
