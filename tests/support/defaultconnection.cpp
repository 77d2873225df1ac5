/*
 * Provides a Qt SQL driver that opens without any server and fails the test on each statement it
 * is given. The install function registers the driver and makes it the default connection; queries
 * there get a RefusingResult, whose prepare, reset and exec all end in refuse().
 */
#include "tests/support/defaultconnection.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverCreator>
#include <QSqlError>
#include <QSqlResult>
#include <QVariant>

#include <gtest/gtest.h>

namespace kelvora::test {

namespace {

const char kDriverName[] = "KELVORA_REFUSING";

class RefusingResult : public QSqlResult
{
public:
    explicit RefusingResult(const QSqlDriver* driver) : QSqlResult(driver) {}

protected:
    QVariant data(int) override { return {}; }
    bool isNull(int) override { return true; }
    bool reset(const QString& query) override { return refuse(query); }
    bool prepare(const QString& query) override { return refuse(query); }
    bool exec() override { return refuse(lastQuery()); }
    bool fetch(int) override { return false; }
    bool fetchFirst() override { return false; }
    bool fetchLast() override { return false; }
    int size() override { return -1; }
    int numRowsAffected() override { return -1; }

private:
    // ADD_FAILURE() does not stop the test: the caller gets false and a statement error, as from a
    // real driver, and goes on.
    bool refuse(const QString& query)
    {
        ADD_FAILURE() << "a statement ran on Qt's default connection, which the program never "
                         "opens: "
                      << query.toStdString();
        setLastError(QSqlError(QStringLiteral("the default connection is not the program's"),
                               QStringLiteral("refused"), QSqlError::StatementError));
        return false;
    }
};

class RefusingDriver : public QSqlDriver
{
public:
    // With no transaction feature, QSqlDatabase::transaction() returns false without asking the
    // driver.
    bool hasFeature(DriverFeature) const override { return false; }
    bool open(const QString&, const QString&, const QString&, const QString&, int,
              const QString&) override
    {
        // Opening has to succeed, because QSqlQuery rejects a statement on a closed connection
        // before it reaches the result class, and refuse() would never run.
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    QSqlResult* createResult() const override { return new RefusingResult(this); }
};

} // namespace

void InstallRefusingDefaultConnection()
{
    const QString name = QString::fromLatin1(kDriverName);
    if (!QSqlDatabase::isDriverAvailable(name))
        QSqlDatabase::registerSqlDriver(name, new QSqlDriverCreator<RefusingDriver>);
    // Without a connection name this sets the default connection, replacing an earlier one; the
    // driver itself is registered just once.
    QSqlDatabase db = QSqlDatabase::addDatabase(name);
    db.open();
}

} // namespace kelvora::test
