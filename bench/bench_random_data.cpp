// Random rows generated into a table as the random-data dialog makes them, beside a prepared
// INSERT loop of the same values (the same generator and seed) in one transaction, in the same
// run and on the same kind of file.
#include "BenchSQLite.h"

#include "Taviro.GenerateRandomData.h"
#include "Vmx.SQLite3.Database.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr quint32 kSeed = 424242;
const char *const kTable = "create table t(id integer, name varchar(20), amount float, note text, flag boolean)";

QString freshDatabase(vmx::TSQLite3Driver &driver, const QString &file)
{
    QFile::remove(file);
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(file);
    db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    db.Execute(QString::fromLatin1(kTable));
    return file;
}

double generated(vmx::TSQLite3Driver &driver, const QString &file, int rows)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(freshDatabase(driver, file));
    db.Open();
    taviro::TGenerateRandomData generator(&db, QStringLiteral("t"));
    generator.Seed = kSeed;
    generator.Show();
    generator.SetRecordCountText(QString::number(rows));
    bench::Timer timer;
    // The rows are made apart; this thread runs its loop as the dialog's would.
    generator.Start();
    while (generator.Generating())
        testsupport::waitForEvents(50);
    const double seconds = timer.seconds();
    return generator.Inserted() == rows ? seconds : -1;
}

double preparedLoop(vmx::TSQLite3Driver &driver, const QString &file, int rows)
{
    vmx::TDLSQLiteDatabase db(&driver);
    db.SetFileName(freshDatabase(driver, file));
    db.Open();
    sqlite3 *h = db.Handle();
    // The sizes the generator reads for the columns, so both make the same values.
    vmx::TFieldRecordArray fields;
    db.GetFieldsFromSQL(QStringLiteral("select * from t"), fields);
    QRandomGenerator random(kSeed);
    const double today = 0;
    bench::Timer timer;
    sqlite3_stmt *stmt = nullptr;
    driver.sqlite3_exec(h, "begin", nullptr, nullptr, nullptr);
    driver.sqlite3_prepare_v2(h, "insert into t(id, name, amount, note, flag) values(?, ?, ?, ?, ?)", -1, &stmt, nullptr);
    for (int i = 0; i < rows; ++i) {
        using taviro::TGenerateRandomData;
        const qint64 id = TGenerateRandomData::RandomValue(vmx::ftLargeint, 0, random, today).toInt64();
        const QByteArray name = TGenerateRandomData::RandomValue(vmx::ftWideString, fields[1].Size, random, today).toString().toUtf8();
        const double amount = TGenerateRandomData::RandomValue(vmx::ftFloat, 0, random, today).toDouble();
        const QByteArray note = TGenerateRandomData::RandomValue(vmx::ftWideString, fields[3].Size, random, today).toString().toUtf8();
        const bool flag = TGenerateRandomData::RandomValue(vmx::ftBoolean, 0, random, today).toBool();
        driver.sqlite3_bind_int64(stmt, 1, id);
        driver.sqlite3_bind_text(stmt, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        driver.sqlite3_bind_double(stmt, 3, amount);
        driver.sqlite3_bind_text(stmt, 4, note.constData(), int(note.size()), SQLITE_TRANSIENT);
        driver.sqlite3_bind_int(stmt, 5, flag ? 1 : 0);
        if (driver.sqlite3_step(stmt) != SQLITE_DONE)
            return -1;
        driver.sqlite3_reset(stmt);
    }
    driver.sqlite3_finalize(stmt);
    driver.sqlite3_exec(h, "commit", nullptr, nullptr, nullptr);
    return timer.seconds();
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runWithSQLite(argc, argv, [](vmx::TSQLite3Driver &driver, bool quick) {
        const int rows = quick ? 2000 : 100000;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("random.db"));
        // Each way in turn and the best round of each, so a burst of load elsewhere does not
        // land on one side only.
        double ours = 1e300, reference = 1e300;
        for (int round = 0; round < (quick ? 1 : 3); ++round) {
            const double r = preparedLoop(driver, file, rows);
            const double g = generated(driver, file, rows);
            if (r < 0 || g < 0) {
                std::fprintf(stderr, "an insert failed (loop %g, generator %g)\n", r, g);
                return 1;
            }
            reference = std::min(reference, r);
            ours = std::min(ours, g);
        }
        bench::report(quick ? "random_rows_2k" : "random_rows_100k", ours, "s", reference, "<=3");
        return 0;
    });
}
