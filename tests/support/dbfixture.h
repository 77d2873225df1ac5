#pragma once

#include "core/bast.h"
#include "core/datamodule.h"
#include "tests/support/qtprinters.h"
#include "tests/support/recorder.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvora::test {

// The private PostgreSQL server the test script starts, from the
// KELVORA_TEST_PG* environment variables.
struct PgServer
{
    QString host;
    int port = 5432;
    QString user;
    QString password;
    static std::optional<PgServer> fromEnvironment();
    QString address() const { return host + QLatin1Char(':') + QString::number(port); }
};

// A fresh home folder ($KELVORA_HOME) for one test, removed afterwards.
class TempHome
{
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Gives each test a fresh home and a fresh database of the kind it is
// instantiated for; message boxes are recorded.
class DbTest : public ::testing::TestWithParam<TDBObject>
{
protected:
    void SetUp() override;
    void TearDown() override;

    TDBObject kind() const { return GetParam(); }
    bool isPostgres() const { return kind() == pPostgres; }
    // Writes db/set.ini for this test's database; the password may be
    // overridden to test the failure path.
    void writeSettings(std::optional<QString> password = std::nullopt,
                       std::optional<QString> host = std::nullopt);
    // Opens the data module on the test's database.
    TDM& openDataModule();
    void closeDataModule();
    QSqlDatabase db() const;
    // A second connection to the same database: it sees only what was committed.
    QSqlDatabase otherConnection();

    std::unique_ptr<TempHome> home;
    ScopedMessageRecorder messages;
    std::unique_ptr<TDM> dm;
    std::optional<PgServer> pg;
    QString pgDatabase;
};

// A DbTest whose data module is open on the test's database when the test
// starts: the fixture of logic tests that work through the data module.
class DataModuleTest : public DbTest
{
protected:
    void SetUp() override;
};

// A text name for each kind in test names.
std::string KindName(const ::testing::TestParamInfo<TDBObject>& info);

// Admin connection to the private server's maintenance database.
QSqlDatabase PgAdminConnection(const PgServer& server);

} // namespace kelvora::test

#define KELVORA_DB_TEST_SUITE(Suite)                                                               \
    INSTANTIATE_TEST_SUITE_P(Kinds, Suite,                                                         \
                             ::testing::Values(::kelvora::pSQLite, ::kelvora::pPostgres),          \
                             ::kelvora::test::KindName)
