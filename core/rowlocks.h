#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kelvora {

class DataSet;

// The rows a command is about to write, locked before it writes any, all in
// one statement and in the one order every command keeps, so that two
// operators' commands on the same rows wait for each other and never
// deadlock. The order across tables: the register (器具库) first, then the
// workflow's records (器具检定, 修理库, 器具借用), the notice lines
// (检定通知明细), the notices (检定通知), then any other table by its name;
// within a table by its key (器具库 by 计量器具编号 whichever column chose
// the rows, the records by ID, the lines by notice number and instrument,
// the notices by number).
// A command that locks more rows later keeps to the same order.
//
// Rows named through another table (the instruments of records, the lines
// and notices of records, the instruments of a notice's lines) are named by
// their keys, read from that table just before: every step is a key list
// on one table, which plans well even where the planner knows nothing yet
// of tables filled moments before.
//
// The statement waits at most ServerLockWaitMs in all for rows that other
// sessions hold, however many it meets (PostgreSQL's lock_timeout counts
// each lock alone); the time it works does not count. It first runs
// without waiting (in a savepoint, "for update skip locked", counting the
// rows it names): with no row held elsewhere the command then holds its
// rows. Otherwise the savepoint gives back what it took and the statement
// runs again waiting, under a
// statement time-out local to the statement of the bound and the time the
// first run worked; it then fails with the busy code 55P03, which the
// error mapping shows as the busy text. Once it holds the rows, the
// command's own writes to them wait for nothing.
//
// PostgreSQL only: on SQLite the command's writing transaction (or its
// savepoint's) already keeps every other program from writing, and lock()
// sends nothing. Runs inside the command's transaction; the rows stay
// locked until it ends.
class OrderedRowLocks
{
public:
    explicit OrderedRowLocks(const QSqlDatabase& db);

    // Register rows by instrument number.
    void instruments(const QStringList& numbers);
    // The register rows of calibration records, by the records' keys.
    void instrumentsOfRecords(const QList<qint64>& ids);
    // The register rows of a workflow table's rows (a table with
    // 计量器具编号, keyed by ID), by their keys.
    void instrumentsOfRows(const QString& table, const QList<qint64>& ids);
    // Calibration records by key.
    void calibrationRecords(const QList<qint64>& ids);
    // The register rows of every line of a notice.
    void instrumentsOfNotice(const QString& notice);
    // The lines of one notice, by instrument number.
    void noticeLines(const QString& notice, const QStringList& numbers);
    // Every line of a notice.
    void linesOfNotice(const QString& notice);
    // The lines of the calibration records' notices for their instruments.
    void noticeLinesOfRecords(const QList<qint64>& ids);
    // Notices by number.
    void notices(const QStringList& codes);
    // The notices of calibration records.
    void noticesOfRecords(const QList<qint64>& ids);
    // Rows of any table by its key column (numeric: an integer key). The
    // register's rows and the workflow's records (by ID) go in their
    // tables' places.
    void rows(const QString& table, const QString& keyColumn, const QVariantList& keys,
              bool numeric);

    bool isEmpty() const { return m_parts.isEmpty(); }
    // Locks every row named so far; throws DbError. Nothing on SQLite or
    // when no row is named.
    void lock();

    // The text of a PostgreSQL array of texts, bound as one value
    // ("cast(? as text[])"): any number of keys in one statement.
    static QString TextArray(const QStringList& values);
    static QString IntegerArray(const QList<qint64>& values);

private:
    // The distinct filled texts of the first column a read gives.
    QStringList readTexts(const QString& sql, const QVariantList& values) const;
    struct Part
    {
        int rank = 0;
        QString table;
        QString order;
        QString condition;
        QVariantList values;
    };
    void add(int rank, const QString& table, const QString& order, const QString& condition,
             const QVariantList& values);

    QSqlDatabase m_db;
    QList<Part> m_parts;
};

// The rows of the dataset's update table with the given keys, locked as
// OrderedRowLocks::rows does: for a batch that posts them one by one.
void LockDataSetRows(DataSet& ds, const QVariantList& keys);

} // namespace kelvora
