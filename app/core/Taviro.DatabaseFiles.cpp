/*
 * Turns file names into unique aliases, decides which files open as databases, and creates empty
 * database files and the demo database. The alias functions build on one another: a blank alias
 * falls back to a name taken from the file, and a number is added while that name is taken. The
 * demo database goes through three steps: pick a location, fill a partial file in one transaction,
 * rename it to its final name. Nothing is kept in memory between calls; what already lies on disk
 * decides which path is taken.
 */
#include "Taviro.DatabaseFiles.h"

#include "Taviro.FileTypeUtils.h"
#include "Taviro.Folders.h"
#include "Vmx.AsciiCase.h"
#include "Vmx.Exceptions.h"
#include "Vmx.SQLIdentifiers.h"
#include "Vmx.SQLite3.Database.h"
#include "Vmx.System.AppFolders.h"
#include "Vmx.System.FileTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace taviro {

namespace {

const QString kMemory = QStringLiteral(":memory:");

bool aliasTaken(const QStringList &existingNames, const QString &alias)
{
    return vmx::ListContainsIdentifier(existingNames, alias);
}

} // namespace

bool IsMemoryDatabaseName(const QString &fileName)
{
    // The whole name must match: a longer one that merely contains ":memory:" is treated as a file
    // name.
    return vmx::SameTextAscii(fileName, kMemory);
}

QString ProposedAlias(const QString &fileName)
{
    // Tested first, because the lines below would take the text for a file name and give
    // ":memory:" itself as the alias.
    if (IsMemoryDatabaseName(fileName))
        return QStringLiteral("memory");
    // Only the last extension goes: "sales.2024.db3" gives "sales.2024", while ".db3" gives an
    // empty name and so "database".
    const QString name = QFileInfo(fileName).completeBaseName().trimmed();
    return name.isEmpty() ? QStringLiteral("database") : name;
}

QString UniqueAlias(const QString &alias, const QString &fileName, const QStringList &existingNames)
{
    // A chosen alias is kept as given, outer spaces included; trimming only serves to find out
    // whether it is blank.
    const QString proposal = alias.trimmed().isEmpty() ? ProposedAlias(fileName) : alias;
    if (!aliasTaken(existingNames, proposal))
        return proposal;
    // Counts up from 1 until a name is free: with "sales" and "sales(1)" in the list, the proposal
    // "sales" is taken, n = 1 gives "sales(1)", taken too, and n = 2 returns "sales(2)".
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1(%2)").arg(proposal).arg(n);
        if (!aliasTaken(existingNames, candidate))
            return candidate;
    }
}

QString MakeUniqueAlias(const QString &fileName, const QStringList &existingNames)
{
    // The empty alias makes UniqueAlias start from the name ProposedAlias derives from the file.
    return UniqueAlias(QString(), fileName, existingNames);
}

bool IsDatabaseFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    // The name is judged before the content, and the first check that matches decides. A file with
    // one of these extensions is accepted without being opened, so opening it as a database can
    // still fail.
    for (const char *known : {"db3", "db", "sqlite"})
        if (vmx::SameTextAscii(suffix, QLatin1String(known)))
            return true;
    // A name without an extension goes straight to the content check. Registered extensions are
    // compared with their leading dot, which QFileInfo leaves out of the suffix, so "abc" is
    // compared as ".abc".
    if (!suffix.isEmpty()) {
        QStringList registered;
        vmx::GetAssociatedExtensions(registered, QStringLiteral("sqlitedb"), vmx::GetProgramPath());
        for (const QString &extension : registered)
            if (vmx::SameTextAscii(extension, u'.' + suffix))
                return true;
    }
    return vmx::GetSQLiteFileVersion(fileName) == 3;
}

void CreateNewDatabaseFile(const QString &fileName)
{
    // A journal not there yet, beside a database the program has open: SQLite would take the new
    // database for a journal a crash left and remove it.
    vmx::CheckFileFreeToReplace(fileName);
    // A successful open leaves a file of zero bytes, closed when the QFile goes out of scope;
    // SQLite takes such a file for an empty database.
    QFile file(fileName);
    // One step that fails when the name exists: nothing can slip in between a look and a write.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    // The open has failed, and this look only chooses the message. exists() follows a link, so a
    // link whose target is gone answers false although its name is taken; isSymLink() covers that
    // case.
    if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
        throw vmx::Exception(QStringLiteral("File already exists: ") + QFileInfo(fileName).absoluteFilePath());
    throw vmx::EFileError(QStringLiteral("Cannot create file ") + QFileInfo(fileName).absoluteFilePath() + QStringLiteral(". ")
                          + file.errorString());
}

// ---- the demo database ------------------------------------------------------------------------

namespace {

// Rows come from counters, so every run writes the same database.
const char *const kDemoScript[] = {
    "create table customers(id integer primary key, name text not null, city text not null, "
    "country text not null, email text not null unique)",
    "create table products(id integer primary key, name text not null unique, category text not null, "
    "price real not null check (price >= 0), stock integer not null default 0)",
    "create table orders(id integer primary key, customer_id integer not null references customers(id), "
    "order_date text not null, status text not null default 'new' "
    "check (status in ('new', 'shipped', 'cancelled')))",
    "create table order_items(order_id integer not null references orders(id) on delete cascade, "
    "product_id integer not null references products(id), quantity integer not null check (quantity > 0), "
    "unit_price real not null, primary key (order_id, product_id)) without rowid",
    "create table stock_log(id integer primary key, product_id integer not null references products(id), "
    "change integer not null, reason text not null)",
    "create index ix_customers_country on customers(country, city)",
    "create index ix_orders_customer on orders(customer_id, order_date)",
    "create index ix_order_items_product on order_items(product_id)",
    "create view order_totals as select o.id as order_id, c.name as customer, o.order_date, o.status, "
    "count(*) as items, round(sum(i.quantity * i.unit_price), 2) as total from orders o "
    "join customers c on c.id = o.customer_id join order_items i on i.order_id = o.id group by o.id",
    "create trigger order_items_take_stock after insert on order_items begin "
    "update products set stock = stock - new.quantity where id = new.product_id; "
    "insert into stock_log(product_id, change, reason) values (new.product_id, -new.quantity, 'order ' || new.order_id); "
    "end",
    "create trigger orders_cancel_restock after update of status on orders "
    "when new.status = 'cancelled' and old.status <> 'cancelled' begin "
    "insert into stock_log(product_id, change, reason) select product_id, quantity, 'cancelled ' || new.id "
    "from order_items where order_id = new.id; "
    "update products set stock = stock + (select quantity from order_items where order_id = new.id "
    "and product_id = products.id) where id in (select product_id from order_items where order_id = new.id); "
    "end",
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
    "insert into customers(id, name, city, country, email) select i, 'Customer ' || i, "
    "case i % 6 when 0 then 'Lisbon' when 1 then 'Porto' when 2 then 'Lyon' when 3 then 'Paris' "
    "when 4 then 'Graz' else 'Vienna' end, "
    "case i % 6 when 0 then 'Portugal' when 1 then 'Portugal' when 2 then 'France' when 3 then 'France' "
    "else 'Austria' end, 'customer' || i || '@example.com' from n",
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50) "
    "insert into products(id, name, category, price, stock) select i, 'Product ' || i, "
    "case i % 4 when 0 then 'Books' when 1 then 'Tools' when 2 then 'Garden' else 'Kitchen' end, "
    "round(2.5 + (i * 37 % 200) / 4.0, 2), 100000 from n",
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500) "
    "insert into orders(id, customer_id, order_date, status) select i, (i * 7919) % 500 + 1, "
    "date('2020-01-01', '+' || (i * 13 % 1461) || ' days'), "
    "case when i % 10 = 0 then 'shipped' else 'new' end from n",
    "with recursive n(i) as (select 1 union all select i + 1 from n where i < 1500), "
    "k(j) as (select 1 union all select j + 1 from k where j < 4) "
    "insert into order_items(order_id, product_id, quantity, unit_price) "
    "select n.i, (n.i * 7 + k.j * 13) % 50 + 1, 1 + (n.i + k.j) % 5, p.price "
    "from n join k on k.j <= 1 + n.i % 4 join products p on p.id = (n.i * 7 + k.j * 13) % 50 + 1",
    "update orders set status = 'cancelled' where id % 25 = 0",
};

} // namespace

// Builds the database under a temporary name in the same folder and renames it as the last step,
// so a program looking for fileName never finds a half-filled database.
void CreateDemoDatabase(const QString &fileName)
{
    if (QFileInfo::exists(fileName))
        throw vmx::Exception(QStringLiteral("File already exists: ") + fileName);
    const QString partial = fileName + QStringLiteral(".partial");
    // Clears what a run that was cut short may have left, so that the script starts from an empty
    // database.
    QFile::remove(partial);
    try {
        // Declared inside the try block, so the connection object is destroyed before the handler
        // deletes the partial file.
        vmx::TDLSQLiteDatabase db;
        db.SetFileName(partial);
        db.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        db.BeginTransaction();
        // The order of the script matters: the triggers exist before the rows, so order items
        // reduce the stock and fill stock_log as they are inserted, and the final update cancels
        // every 25th order and gives its stock back. Order 25, for instance, gets 1 + 25 % 4 = 2
        // items: 2 pieces of product 39 and 3 of product 2. Inserting them logs -2 and -3;
        // cancelling logs 2 and 3 and restores both stocks.
        for (const char *sql : kDemoScript)
            db.Execute(QString::fromLatin1(sql));
        db.Commit();
        // Closed before the rename, since Windows may refuse to rename a file that is held open.
        db.Close();
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    // QFile::rename does not overwrite: when fileName has appeared since the check at the top, the
    // rename fails, that file stays and only the partial one is removed.
    if (!QFile::rename(partial, fileName)) {
        QFile::remove(partial);
        throw vmx::EFileError(QStringLiteral("Cannot create file ") + fileName);
    }
}

QString DemoDatabaseFileName(const QString &dataFolder)
{
    // Plain concatenation, so dataFolder must end with a separator.
    return dataFolder + QStringLiteral("Data/dbdemos.db3");
}

QString EnsureDemoDatabase()
{
    const QString common = DemoDatabaseFileName(vmx::GetCommonDataFolder());
    if (QFileInfo::exists(common))
        return common;
    // A copy the user already has is preferred to making one for all users, so changes made in it
    // stay in view.
    const QString own = DemoDatabaseFileName(vmx::GetUserDataFolder());
    if (QFileInfo::exists(own))
        return own;
    // The all-users folder is often not ours to write; the user's own always is.
    if (QDir().mkpath(QFileInfo(common).absolutePath())) {
        // A vmx::Exception here is not reported; it only means that the user's own folder is tried
        // next.
        try {
            CreateDemoDatabase(common);
            return common;
        } catch (const vmx::Exception &) {
        }
    }
    if (!QDir().mkpath(QFileInfo(own).absolutePath()))
        throw vmx::EFileError(QStringLiteral("Failed to create folder: ") + QFileInfo(own).absolutePath());
    // The last choice of location, so an exception from here reaches the caller.
    CreateDemoDatabase(own);
    return own;
}

} // namespace taviro
