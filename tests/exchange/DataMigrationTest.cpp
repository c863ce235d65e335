// The registry finds the closest service for a pair of classes and refuses a pair nothing
// serves; an object option keeps its own copy of the source object.
#include "ExchangeTestSupport.h"

#include "Taviro.DataMigration.BaseDatabaseToSQLite.h"
#include "Taviro.DataMigration.Options.h"
#include "Taviro.DataMigration.SQLiteToSQLiteDb.h"
#include "Vmx.SQLite3.Metadata.h"

#include <gtest/gtest.h>

using namespace vmx;

namespace {

// A second service for the pair the database transfer already serves.
class TRivalTransfer : public TDataMigrationService
{
    Q_OBJECT
public:
    // Qt can create an object from its meta-object only through a constructor marked Q_INVOKABLE.
    Q_INVOKABLE explicit TRivalTransfer(QObject *parent = nullptr) : TDataMigrationService(parent) {}
    // Source and destination name the same pair that TSQLiteToSQLiteDb is found for, which is what
    // makes the registration clash.
    const QMetaObject *SourceClass() const override { return &TDLSQLiteDatabase::staticMetaObject; }
    const QMetaObject *DestClass() const override { return &TDLSQLiteDatabase::staticMetaObject; }
};

} // namespace

TEST(DataMigration, TheRegistryFindsTheClosestService)
{
    // Registering the transfer has to succeed first. With the pair taken, a different class for it
    // is then refused by an exception.
    EXPECT_NO_THROW(RegisterDataMigrationService(&TSQLiteToSQLiteDb::staticMetaObject));
    EXPECT_EQ(testing_support::exceptionMessage([] { RegisterDataMigrationService(&TRivalTransfer::staticMetaObject); }),
              QStringLiteral("Data migration Service already registered"));

    // Each case gives a pair, the service expected for it and how far that service is from an
    // exact match. Distance 0 is the registered pair itself, and TDLSQLiteDatabaseExt as the
    // source is one step away. The last case reaches only the general TDataMigrationService, and
    // the lookup still reports success.
    struct Case
    {
        const QMetaObject *source, *dest, *found;
        int distance;
    } cases[] = {
        {&TDLSQLiteDatabase::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject, &TSQLiteToSQLiteDb::staticMetaObject, 0},
        {&TDLSQLiteDatabaseExt::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject,
         &TSQLiteToSQLiteDb::staticMetaObject, 1},
        {&TDLSQLiteMetadata::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject,
         &TBaseDatabaseToSQLite::staticMetaObject, 2},
        {&QObject::staticMetaObject, &QObject::staticMetaObject, &TDataMigrationService::staticMetaObject, 2},
    };
    for (const Case &c : cases) {
        TDataMigrationServiceClass found;
        // Starts at -1, so a lookup that never sets the distance cannot pass for the exact match,
        // 0.
        int distance = -1;
        EXPECT_TRUE(FindDataMigrationService(c.source, c.dest, found, distance)) << c.source->className();
        EXPECT_EQ(found.Service, c.found) << c.source->className();
        EXPECT_EQ(distance, c.distance) << c.source->className();
    }
}

TEST(DataMigration, APairNothingServesIsRefused)
{
    QObject source, dest;
    // The lookup does find a service for this pair, as the last case of the test above shows, but
    // creating one is refused with a message that names both classes.
    EXPECT_EQ(testing_support::exceptionMessage([&] { CreateDataMigrationService(&source, &dest); }),
              QStringLiteral("No data migration service for QObject to QObject"));
    // The stand-in for any connection into SQLite does not copy anything itself.
    LoadProcessLibrary();
    TDLSQLiteDatabase db;
    // With a SQLite database as the destination, creation succeeds even for a plain QObject
    // source. The refusal comes later, from Execute(), so a caller has to expect the error there
    // as well.
    std::unique_ptr<TDataMigrationService> service = CreateDataMigrationService(&source, &db);
    EXPECT_NE(qobject_cast<TBaseDatabaseToSQLite *>(service.get()), nullptr);
    EXPECT_EQ(testing_support::exceptionMessage([&] { service->Execute(); }),
              QStringLiteral("No data migration service for QObject to TDLSQLiteDatabase"));
    // A source of the wrong class is a programming error.
    TSQLiteToSQLiteDb transfer;
    // SetSource() checks the class at once: a plain QObject is not the TDLSQLiteDatabase this
    // transfer reads from.
    EXPECT_EQ(testing_support::exceptionMessage([&] { transfer.SetSource(&source); }),
              QStringLiteral("Assertion failure"));
}

TEST(DataMigration, AnObjectOptionKeepsItsOwnCopy)
{
    testing_support::TempDir dir;
    TestDatabase db(dir, QStringLiteral("a.db"), {QStringLiteral("create table t(x)"), QStringLiteral("create table u(y)")});
    TObjectOption option;
    // Setting the source is enough to create the copy; Dest() then returns it as an object
    // separate from Source().
    option.SetSource(db.object(QStringLiteral("t")));
    TMetadataBaseItem *copy = option.Dest();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, option.Source());
    EXPECT_EQ(copy->Name(), QStringLiteral("t"));
    // Setting table t again must keep the existing copy, not build a new one, so the address is
    // compared and not just the name.
    option.SetSource(db.object(QStringLiteral("t")));
    EXPECT_EQ(option.Dest(), copy);
    // The cast relies on the copy having the class of its source, here a table. The rename must
    // reach the copy alone.
    static_cast<TSQLiteTableInfo *>(option.Dest())->SetTableName(QStringLiteral("renamed"));
    EXPECT_EQ(option.Source()->Name(), QStringLiteral("t"));
    // A different source does replace the copy: its name is now u, and the earlier rename is gone.
    // The pointer in copy is not used from here on.
    option.SetSource(db.object(QStringLiteral("u")));
    ASSERT_NE(option.Dest(), nullptr);
    EXPECT_EQ(option.Dest()->Name(), QStringLiteral("u"));
}

#include "DataMigrationTest.moc"
