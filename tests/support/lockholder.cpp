/*
 * Holds database locks from a second thread for a set time, so that a test can meet a busy
 * database. Each constructor returns only once its thread has the lock or has failed to get it,
 * and each destructor waits for the thread to end. The threads open their own uniquely named
 * connections, since a Qt SQL connection belongs to the thread that made it.
 */
#include "tests/support/lockholder.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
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
            // BEGIN IMMEDIATE takes SQLite's write lock at once rather than at the first write;
            // the update leaves the values as they were.
            ok = ok && q.exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                 q.exec(QStringLiteral("update login set UserName = UserName"));
            // Set before the sleep, so the constructor returns while the lock is still held.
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

RowHolder::RowHolder(const QString& connection, const QString& sql, const QVariantList& values,
                     int holdMs)
{
    m_thread = std::thread([=, this] {
        const QString name = QStringLiteral("kv_holder_") + QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::cloneDatabase(connection, name);
            bool ok = db.open() && db.transaction();
            if (ok) {
                QSqlQuery q(db);
                ok = q.prepare(sql);
                for (const QVariant& v : values)
                    q.addBindValue(v);
                ok = ok && q.exec();
            }
            // 0 means still trying, 1 held and -1 failed; either outcome ends the constructor's
            // wait.
            m_state = ok ? 1 : -1;
            if (ok) {
                QThread::msleep(holdMs);
                // Releases the rows and undoes whatever the statement changed.
                db.rollback();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    while (m_state == 0)
        QThread::msleep(2);
}

RowHolder::~RowHolder()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace kelvora::test
