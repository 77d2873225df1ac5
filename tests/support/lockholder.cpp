#include "tests/support/lockholder.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <chrono>
#include <future>

namespace kelvora::test {

SqliteWriteHolder::SqliteWriteHolder(const QString& path, int holdMs)
{
    std::promise<bool> taken;
    std::future<bool> lock = taken.get_future();
    m_thread = std::thread([path, holdMs, taken = std::move(taken)]() mutable {
        const QString name = QStringLiteral("kv_writer_") + QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            bool ok = db.open();
            QSqlQuery q(db);
            ok = ok && q.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                 q.exec(QStringLiteral("update login set UserName = UserName"));
            taken.set_value(ok);
            if (ok) {
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                q.exec(QStringLiteral("COMMIT"));
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    m_held = lock.get();
}

SqliteWriteHolder::~SqliteWriteHolder()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace kelvora::test
