// What a save attaches to, read as stored inside its write part: a row
// another connection renamed is read with its new name, one it deleted is
// missing and refuses the save with the changed-row text, and on
// PostgreSQL the rows stay locked until the save's transaction ends.
#include "core/dberror.h"
#include "core/sqlutil.h"
#include "core/storedrows.h"
#include "core/transaction.h"
#include "tests/support/dbfixture.h"

#include <QSqlRecord>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kelvora;

namespace {

QString Code(int i)
{
    return QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0'));
}

} // namespace

class StoredRowsTest : public test::DataModuleTest
{
protected:
    void addCategories(int count)
    {
        Savepoint part(db(), Savepoint::Statements::Covered);
        for (int i = 0; i < count; ++i)
            RunSql(db(), "insert into 培训商 (培训商编号, 培训商) values (?, ?)",
                   {Code(i), QStringLiteral("名称%1").arg(i)});
        part.commit();
    }
};

KELVORA_DB_TEST_SUITE(StoredRowsTest);

TEST_P(StoredRowsTest, ReadsWhatAnotherConnectionLeftAndRefusesWhatItDeleted)
{
    addCategories(3);
    QSqlDatabase other = otherConnection();
    RunSql(other, "update 培训商 set 培训商 = '新名' where 培训商编号 = ?", {Code(0)});
    RunSql(other, "delete from 培训商 where 培训商编号 = ?", {Code(2)});

    Savepoint part(db());
    const StoredRows rows = StoredRows::Read(db(), "培训商", "培训商编号",
                                             {Code(0), Code(1), Code(2)}, {"培训商"});
    EXPECT_EQ(rows.value(Code(0), "培训商").toString(), "新名");
    EXPECT_EQ(rows.value(Code(1), "培训商").toString(), "名称1");
    EXPECT_FALSE(rows.contains(Code(2)));
    EXPECT_EQ(rows.missing(), QVariantList{Code(2)});
    try {
        rows.RequireAll();
        FAIL() << "a deleted row was taken for stored";
    } catch (const DbError& e) {
        EXPECT_EQ(ClassifyDBError(e.error, kind()), DbErrorClass::RowChanged);
    }
    EXPECT_THROW(RequireStoredRow(db(), "培训商", "培训商编号", Code(2), {"培训商"}),
                 DbError);
    EXPECT_EQ(RequireStoredRow(db(), "培训商", "培训商编号", Code(1), {}).value(0).toString(),
              Code(1));
}

TEST_P(StoredRowsTest, FiveThousandKeysInOneReadAndLockedUntilTheSaveEnds)
{
    constexpr int kKeys = 5000;
    addCategories(kKeys);
    QVariantList keys;
    for (int i = 0; i < kKeys; ++i)
        keys << Code(i);
    Transactions::begin(db(), "test", Transactions::Mode::Writing);
    {
        Savepoint part(db());
        const StoredRows rows =
            StoredRows::Read(db(), "培训商", "培训商编号", keys, {"培训商"});
        EXPECT_EQ(rows.size(), kKeys);
        EXPECT_TRUE(rows.missing().isEmpty());
        part.commit();
    }
    if (isPostgres()) {
        // Another operator's rename of a row the save read waits for the save.
        QSqlDatabase other = otherConnection();
        RunSql(other, "set lock_timeout = '200ms'");
        EXPECT_THROW(RunSql(other, "update 培训商 set 培训商 = 'x' where 培训商编号 = ?",
                            {Code(kKeys - 1)}),
                     DbError);
    }
    Transactions::rollback(db(), "test");
}

TEST_P(StoredRowsTest, OutsideAWritePartIsAProgrammingError)
{
    EXPECT_THROW(StoredRows::Read(db(), "培训商", "培训商编号", {Code(0)}, {}), std::logic_error);
}
