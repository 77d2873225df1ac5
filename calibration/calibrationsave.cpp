#include "calibration/calibrationsave.h"

#include "calibration/workflowsave.h"
#include "core/validdate.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/rowlocks.h"
#include "core/saverefused.h"
#include "core/storedrows.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>
#include <limits>
#include <optional>

namespace kelvora {

namespace {

const QString kNumber = QStringLiteral("计量器具编号");
const QString kWorkflow = QStringLiteral("维修检定状态");
const QString kRegime = QStringLiteral("确认间隔");
const QString kCycleValue = QStringLiteral("检定周期值");
const QString kCycleUnit = QStringLiteral("检定周期单位");
const QString kNewRegime = QStringLiteral("新确认间隔");
const QString kNewCycle = QStringLiteral("新检定周期");
const QString kNewCycleValue = QStringLiteral("新检定周期值");
const QString kNewCycleUnit = QStringLiteral("新检定周期单位");
const QString kNewDate = QStringLiteral("新检定日期");
const QString kNewValid = QStringLiteral("新有效日期");

const QSet<QString>& DateColumns()
{
    static const QSet<QString> columns = {
        QStringLiteral("检定日期"),     QStringLiteral("有效日期"),   QStringLiteral("录入日期"),
        QStringLiteral("操作日期"),     QStringLiteral("新检定日期"), QStringLiteral("新有效日期"),
        QStringLiteral("新复核日期"),   QStringLiteral("环境状况日期"),
        QStringLiteral("环境状态时间")};
    return columns;
}

// The people and organisation of a calibration, taken from the
// instrument's previous calibration when the operator did not enter them.
const QStringList& PeopleColumns()
{
    static const QStringList columns = {
        QStringLiteral("本次检定员编号"), QStringLiteral("本次检定员"),
        QStringLiteral("本次核验员编号"), QStringLiteral("本次核验员"),
        QStringLiteral("本次批准主任编号"), QStringLiteral("本次批准主任"),
        QStringLiteral("本次检定地点"),   QStringLiteral("新检定费"),
        QStringLiteral("新检定单位"),     QStringLiteral("新联系电话"),
        QStringLiteral("送检单位"),       QStringLiteral("送检单位编号"),
        QStringLiteral("送检单位层次编号")};
    return columns;
}

const QStringList& CertificateColumns()
{
    static const QStringList columns = [] {
        QStringList out;
        for (int k = 0; k < 6; ++k) {
            const QString suffix = k == 0 ? QString() : QString::number(k);
            out << QStringLiteral("检定证书") + suffix << QStringLiteral("检定证书内容") + suffix
                << QStringLiteral("检定证书扩展名") + suffix;
        }
        return out;
    }();
    return columns;
}

// The register columns a record copies that say what the register held
// before the calibration: a batch edit takes them again as stored.
const QStringList& RegisterBeforeColumns()
{
    static const QStringList columns = {
        QStringLiteral("状态"),         QStringLiteral("确认间隔"),     QStringLiteral("检定周期"),
        QStringLiteral("检定周期值"),   QStringLiteral("检定周期单位"), QStringLiteral("检定日期"),
        QStringLiteral("有效日期")};
    return columns;
}

// Entry columns every later record takes before its cycle is settled...
const QStringList& TemplateCycleColumns()
{
    static const QStringList columns = {kNewRegime, kNewCycleValue, kNewCycleUnit, kNewDate,
                                        kNewValid};
    return columns;
}

// ...and after it. A batch edit takes the people, fee and unit apart
// (Saver::keepOrTakePeople).
QStringList MakeTemplateResultColumns(bool batch)
{
    QStringList out = {QStringLiteral("新检定结果"), QStringLiteral("检后状态")};
    if (!batch)
        out << QStringLiteral("新检定单位") << QStringLiteral("新联系电话")
            << QStringLiteral("新检定费");
    // A batch edit rewrites records that have their own certificates and
    // entry dates: those are never copied from one record onto the others.
    if (!batch)
        out << CertificateColumns();
    out << QStringLiteral("环境状况日期") << QStringLiteral("环境状态时间")
        << QStringLiteral("环境温度") << QStringLiteral("环境湿度") << QStringLiteral("大气压力")
        << QStringLiteral("详细检定结果");
    if (!batch)
        out << QStringLiteral("本次检定员编号") << QStringLiteral("本次检定员")
            << QStringLiteral("本次检定地点");
    out << QStringLiteral("检定分类");
    if (!batch)
        out << QStringLiteral("录入日期");
    out << QStringLiteral("备注");
    return out;
}

const QStringList& TemplateResultColumns(bool batch)
{
    static const QStringList add = MakeTemplateResultColumns(false);
    static const QStringList edit = MakeTemplateResultColumns(true);
    return batch ? edit : add;
}

QString Text(const QVariant& value)
{
    return value.isNull() ? QString() : value.toString();
}

// The date of a text in the stored form "yyyy-MM-dd HH:mm:ss" with a valid
// date and time; an invalid date for any other text. Read by hand: a parse
// through QDateTime asks the C library for the local time zone, which looks
// at the zone file on every call.
QDate StoredDate(const QString& text)
{
    if (text.size() != 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') ||
        text.at(10) != QLatin1Char(' ') || text.at(13) != QLatin1Char(':') ||
        text.at(16) != QLatin1Char(':'))
        return {};
    const auto number = [&text](int from, int length) {
        int n = 0;
        for (int i = from; i < from + length; ++i) {
            const QChar c = text.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return -1;
            n = n * 10 + (c.unicode() - '0');
        }
        return n;
    };
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return {};
    return QDate(number(0, 4), number(5, 2), number(8, 2));
}

QDate DateOf(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::QDate:
        return value.toDate();
    default: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return {};
        const QDate stored = StoredDate(text);
        if (stored.isValid())
            return stored;
        QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!moment.isValid())
            moment = QDateTime::fromString(text, Qt::ISODate);
        if (moment.isValid())
            return moment.date();
        return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    }
    }
}

// A date as it is stored and bound: the text of its midnight.
QVariant DateValue(const QDate& date)
{
    return date.isValid() ? QVariant(TBast::DateText(date)) : QVariant();
}

// A stored date column's value as it is bound: a date-time or its stored
// text, or NULL when empty. Other columns go in as they are.
QVariant Bound(const QString& column, const QVariant& value)
{
    if (!DateColumns().contains(column))
        return value;
    if (value.isNull())
        return QVariant();
    if (value.metaType().id() == QMetaType::QDateTime) {
        const QDateTime moment = value.toDateTime();
        return moment.isValid() ? QVariant(TBast::DateTimeText(moment)) : QVariant();
    }
    const QString text = value.metaType().id() == QMetaType::QDate ? QString() : value.toString();
    if (value.metaType().id() != QMetaType::QDate && text.trimmed().isEmpty())
        return QVariant();
    if (StoredDate(text).isValid())
        return text;
    QDateTime moment = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (moment.isValid())
        return moment;
    return DateValue(DateOf(value));
}

QVariantMap BoundDates(QVariantMap record)
{
    for (auto it = record.begin(); it != record.end(); ++it)
        if (DateColumns().contains(it.key()))
            it.value() = Bound(it.key(), it.value());
    return record;
}

QString CycleText(const QString& value, const QString& unit)
{
    // A cycle without value and unit stays empty, never a bare "/".
    if (value.isEmpty() && unit.isEmpty())
        return QString();
    return value + QLatin1Char('/') + unit;
}

bool IsManaged(const QString& regime)
{
    return regime == QStringLiteral("有效期管理") || regime == QStringLiteral("检修期管理");
}

// The people of each instrument's previous calibration: the newest record
// of the instrument before a given one (or before none), read for a whole
// save in one statement. A record this save wrote meanwhile is read again
// when it is the newest, so the answers are those a read at that moment
// gives.
class PreviousCalibrations
{
public:
    explicit PreviousCalibrations(PreparedStatements& statements) : m_statements(statements) {}

    // Reads the newest record before each (number, before) pair; before 0
    // stands for none.
    void read(const QList<QPair<QString, qint64>>& wanted)
    {
        // Bound values stay well below SQLite's limit in each statement.
        constexpr int kChunk = 2000;
        const QString select = QStringLiteral("select w.n, w.b, r.ID, r.") +
                               PeopleColumns().join(QStringLiteral(", r."));
        for (int start = 0; start < wanted.size(); start += kChunk) {
            QStringList rows;
            QVariantList values;
            for (int i = start; i < std::min<int>(wanted.size(), start + kChunk); ++i) {
                rows << QStringLiteral("(?, cast(? as bigint))");
                values << wanted.at(i).first << limitOf(wanted.at(i).second);
            }
            const QString sql =
                QStringLiteral("with w (n, b) as (values ") + rows.join(QStringLiteral(", ")) +
                QStringLiteral(") ") + select +
                QStringLiteral(" from w join 器具检定 r on r.ID = (select max(ID) from 器具检定 "
                               "where 计量器具编号 = w.n and ID < w.b)");
            for (const QSqlRecord& row : m_statements.select(sql, values)) {
                Found found;
                found.id = row.value(2).toLongLong();
                for (int c = 0; c < PeopleColumns().size(); ++c)
                    found.people << row.value(3 + c);
                m_read.insert({Text(row.value(0)), row.value(1).toLongLong()}, found);
            }
        }
    }

    // The people of the newest record of number before the record before
    // (0: before none); nothing when the instrument has none.
    std::optional<QVariantList> find(const QString& number, qint64 before) const
    {
        const auto read = m_read.constFind({number, limitOf(before)});
        qint64 newest = read == m_read.constEnd() ? 0 : read->id;
        for (const qint64 id : m_written.value(number))
            if ((before == 0 || id < before) && id > newest)
                newest = id;
        if (newest == 0)
            return std::nullopt;
        if (!m_written.value(number).contains(newest))
            return read->people;
        const QList<QSqlRecord> rows = m_statements.select(
            QStringLiteral("select ") + PeopleColumns().join(QStringLiteral(", ")) +
                QStringLiteral(" from 器具检定 where ID = ?"),
            {newest});
        if (rows.isEmpty())
            return std::nullopt;
        QVariantList people;
        for (int c = 0; c < PeopleColumns().size(); ++c)
            people << rows.first().value(c);
        return people;
    }

    // A record of number that the save wrote.
    void written(const QString& number, qint64 id)
    {
        QList<qint64>& ids = m_written[number];
        if (!ids.contains(id))
            ids << id;
    }

private:
    struct Found
    {
        qint64 id = 0;
        QVariantList people;
    };

    static qint64 limitOf(qint64 before)
    {
        return before > 0 ? before : std::numeric_limits<qint64>::max();
    }

    PreparedStatements& m_statements;
    QHash<QPair<QString, qint64>, Found> m_read;
    QHash<QString, QList<qint64>> m_written;
};

class Saver
{
public:
    Saver(const QSqlDatabase& db, const CalibrationSave& save)
        : m_db(db), m_save(save), m_finished(save.state == QString::fromUtf8(kStateFinished)),
          m_writes(db), m_statements(m_writes.statements()), m_previous(m_statements),
          m_entry(BoundDates(save.entry)), m_today(DateValue(Clock::today()))
    {
    }

    CalibrationSaveResult run()
    {
        CalibrationSaveResult result;
        // The save gives up at its first failed statement and the savepoint
        // undoes it all: its statements need no savepoint of their own.
        Savepoint part(m_db, Savepoint::Statements::Covered);
        bool ok = false;
        try {
            if (!m_save.rowsLocked)
                LockCalibrationRows(m_db, m_save);
            ok = m_save.mode == CalibrationSave::Mode::Add ? addAll(result) : editAll(result);
            if (ok)
                m_writes.recountNotices();
        } catch (...) {
            part.rollback();
            throw;
        }
        if (!ok) {
            part.rollback();
            result.recordIds.clear();
            return result;
        }
        part.commit();
        result.ok = true;
        return result;
    }

private:
    struct Written
    {
        qint64 id = 0;
        QVariantMap record;
        bool previousFound = false;
        // The register states this save may move the instrument from.
        QStringList from;
        // A finished record saved again as finished: it changes itself, and
        // the register only while it is the instrument's newest finished
        // record. before holds it as it was stored.
        bool correction = false;
        QVariantMap before;
    };

    bool addAll(CalibrationSaveResult& result)
    {
        const QVariantMap& entry = m_entry;
        if (!m_save.changeInfo) {
            QList<QPair<QString, qint64>> wanted;
            for (int i = 0; i < m_save.instruments.size(); ++i)
                wanted.append(
                    {Text(m_save.instruments.at(i).value(kNumber)), i == 0 ? m_save.entryId : 0});
            m_previous.read(wanted);
        }
        // Every instrument as stored, read and locked before anything is
        // written: still there, in the state it was picked in and in use,
        // or the save refuses by name. Its cycle, dates and state before
        // the save are those of the register row, not of the list's row.
        const StoredRows register_ =
            ReadPickedInstruments(m_db, m_save.instruments, CalibrationListColumns());
        for (int i = 0; i < m_save.instruments.size(); ++i) {
            QVariantMap instrument = m_save.instruments.at(i);
            const QString number = Text(instrument.value(kNumber));
            const QSqlRecord stored = register_.record(number);
            for (const QString& column : CalibrationListColumns())
                if (column != kWorkflow)
                    instrument[column] = stored.value(column);
            Written w;
            // The state the instrument had when it was picked (or its
            // notice line's, for 置为待检).
            const QString picked = Text(instrument.value(kWorkflow)).trimmed();
            w.from = {picked.isEmpty() ? QStringLiteral("正常") : picked};
            qint64 id = 0;
            if (i == 0 || m_save.eachFromEntry) {
                w.record = entry;
                id = i == 0 ? m_save.entryId : 0;
                copyRegister(w.record, instrument);
                w.record[kNewCycle] = CycleText(Text(entry.value(kNewCycleValue)),
                                                Text(entry.value(kNewCycleUnit)));
                if (!settleCycle(w.record, instrument, result))
                    return false;
                w.previousFound = takePeople(w.record, id);
                w.record[kWorkflow] = m_save.state;
            } else {
                copyRegister(w.record, instrument);
                w.record[kWorkflow] = m_save.state;
                takeTemplateCycle(w.record);
                if (!settleCycle(w.record, instrument, result))
                    return false;
                takeTemplateResult(w.record, false);
                w.previousFound = takePeople(w.record, 0);
            }
            id = id > 0 ? update(id, w.record) : insert(w.record);
            if (id == 0)
                WorkflowWrites::recordGone(Text(w.record.value(kNumber)));
            m_previous.written(Text(w.record.value(kNumber)), id);
            w.id = id;
            result.recordIds << id;
            afterSave(w);
        }
        return true;
    }

    bool editAll(CalibrationSaveResult& result)
    {
        const qint64 entryId = m_entry.value(QStringLiteral("ID")).toLongLong();
        const QHash<qint64, QSqlRecord> stored = readRecords(m_save.recordIds);
        if (!m_save.changeInfo) {
            QList<QPair<QString, qint64>> wanted;
            for (const qint64 id : m_save.recordIds)
                if (stored.contains(id))
                    wanted.append({Text(stored.value(id).value(kNumber)), id});
            m_previous.read(wanted);
        }
        // The register rows of the records' instruments as stored, read and
        // locked: while a record waited, another operator may have changed
        // the instrument's regime, cycle, dates or usage state in the
        // register, and the calibration starts from those.
        QVariantList numbers;
        QSet<QString> named;
        for (const QSqlRecord& row : stored) {
            const QString number = Text(row.value(kNumber));
            if (!named.contains(number)) {
                named.insert(number);
                numbers << number;
            }
        }
        const StoredRows register_ =
            StoredRows::Read(m_db, QStringLiteral("器具库"), kNumber, numbers, RegisterBeforeColumns());
        // Where each of the record's columns stands in the rows read: the
        // same for every row of one statement.
        QList<int> positions;
        for (int k = 0; k < m_save.recordIds.size(); ++k) {
            const qint64 id = m_save.recordIds.at(k);
            const auto row = stored.constFind(id);
            if (row == stored.cend())
                WorkflowWrites::recordGone(m_save.recordNumbers.value(k, QString::number(id)));
            if (positions.isEmpty())
                for (const QString& column : CalibrationRecordColumns())
                    positions << row->indexOf(column);
            if (m_save.waitingOnly &&
                Text(row->value(kWorkflow)).trimmed() != QString::fromUtf8(kStateWaiting))
                throw SaveRefused(WorkflowWrites::MovedText(Text(row->value(kNumber))));
            Written w;
            w.id = id;
            for (int c = 0; c < positions.size(); ++c)
                w.record.insert(CalibrationRecordColumns().at(c),
                                positions.at(c) < 0 ? QVariant() : row->value(positions.at(c)));
            // The edited record was posted before this save: its stored
            // values as the editor loaded them stand for what was there.
            w.before = id == entryId && !m_save.entryLoaded.isEmpty() ? m_save.entryLoaded
                                                                       : w.record;
            const QString stored = Text(w.before.value(kWorkflow)).trimmed();
            w.correction = m_finished && stored == QString::fromUtf8(kStateFinished);
            w.from = FromStatesOfRecord(stored);
            // The record's copy of what the register held before this
            // calibration, as the register holds it now (a correction's
            // register already holds this record's results): the regime
            // and cycle the calibration keeps without "修改检定周期", and
            // the before-values of the logs.
            const QString number = Text(w.record.value(kNumber));
            if (!w.correction && register_.contains(number))
                for (const QString& column : RegisterBeforeColumns())
                    w.record[column] = register_.value(number, column);
            w.record[kWorkflow] = m_save.state;
            takeTemplateCycle(w.record);
            takeTemplateResult(w.record, true);
            // The record's own instrument: its regime and cycle as stored.
            if (!settleCycle(w.record, w.record, result))
                return false;
            w.previousFound = keepOrTakePeople(w.record, id);
            if (update(id, w.record) < 1)
                WorkflowWrites::recordGone(Text(w.record.value(kNumber)));
            m_previous.written(Text(w.record.value(kNumber)), id);
            result.recordIds << id;
            afterSave(w);
        }
        return true;
    }

    // The stored records of a batch edit by their keys, read in as few
    // statements as the bound values allow.
    QHash<qint64, QSqlRecord> readRecords(const QList<qint64>& ids)
    {
        constexpr int kChunk = 2000;
        QHash<qint64, QSqlRecord> out;
        for (int start = 0; start < ids.size(); start += kChunk) {
            QStringList marks;
            QVariantList values;
            for (int i = start; i < std::min<int>(ids.size(), start + kChunk); ++i) {
                marks << QStringLiteral("?");
                values << ids.at(i);
            }
            for (const QSqlRecord& row :
                 m_statements.select(QStringLiteral("select * from 器具检定 where ID in (") +
                                         marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
                                     values))
                out.insert(row.value(QStringLiteral("ID")).toLongLong(), row);
        }
        return out;
    }

    // The register states a record's instrument is in while the record is
    // in the stored state: a 待检 record may be one a repair queued, whose
    // instrument shows 修后待检.
    static QStringList FromStatesOfRecord(const QString& stored)
    {
        if (stored == QString::fromUtf8(kStateWaiting) || stored == QStringLiteral("修后待检"))
            return {QString::fromUtf8(kStateWaiting), QStringLiteral("修后待检")};
        if (stored == QString::fromUtf8(kStateFinished))
            return {QStringLiteral("正常")};
        return {stored};
    }

    // A batch edit keeps each record's own people, fee and unit unless the
    // operator ticked "修改检定信息": then the entry's go to every record.
    // A record that has none yet takes the previous calibration's. True
    // when the register is to take them.
    bool keepOrTakePeople(QVariantMap& record, qint64 id)
    {
        if (m_save.changeInfo) {
            for (const QString& column : PeopleColumns())
                record[column] = m_entry.value(column);
            return true;
        }
        for (const QString& column : PeopleColumns())
            if (column != QStringLiteral("新检定费") && !Text(record.value(column)).isEmpty())
                return true;
        return takePeople(record, id);
    }

    // The record's copy of the register row (all list columns but the
    // workflow state).
    void copyRegister(QVariantMap& record, const QVariantMap& instrument)
    {
        for (const QString& column : CalibrationListColumns()) {
            if (column != kWorkflow)
                record[column] = instrument.value(column);
        }
    }

    void takeTemplateCycle(QVariantMap& record)
    {
        const QVariantMap& entry = m_entry;
        for (const QString& column : TemplateCycleColumns())
            record[column] = entry.value(column);
        record[kNewCycle] =
            CycleText(Text(entry.value(kNewCycleValue)), Text(entry.value(kNewCycleUnit)));
    }

    void takeTemplateResult(QVariantMap& record, bool batch)
    {
        for (const QString& column : TemplateResultColumns(batch))
            record[column] = m_entry.value(column);
    }

    // The new cycle and dates: as entered when the operator changes the
    // cycle, otherwise the instrument's own, with the valid-until date
    // computed from it.
    bool settleCycle(QVariantMap& record, const QVariantMap& instrument,
                     CalibrationSaveResult& result)
    {
        if (m_save.changeCycle)
            return true;
        const QString number = Text(record.value(kNumber));
        // An instrument without a regime (an earlier import stored none) is
        // kept as the register editor gives a new one: 有效期管理.
        QString regime = Text(instrument.value(kRegime)).trimmed();
        if (regime.isEmpty())
            regime = QStringLiteral("有效期管理");
        QString value = Text(instrument.value(kCycleValue));
        QString unit = Text(instrument.value(kCycleUnit));
        if (value.isEmpty() || unit.isEmpty()) {
            // A record that came from a notice carries no cycle of its own:
            // the register has it.
            const QList<QSqlRecord> rows = m_statements.select(
                QStringLiteral(
                    "select 检定周期值, 检定周期单位 from 器具库 where 计量器具编号 = ?"),
                {number});
            if (!rows.isEmpty()) {
                value = Text(rows.first().value(0));
                unit = Text(rows.first().value(1));
            }
        }
        record[kNewCycleValue] = value;
        record[kNewCycleUnit] = unit;
        record[kNewRegime] = regime;
        record[kNewCycle] = CycleText(value, unit);

        const QDate date = DateOf(record.value(kNewDate));
        if (date.isValid() && IsManaged(regime)) {
            bool whole = false;
            const int cycle = value.toInt(&whole);
            if (value.isEmpty() || unit.isEmpty() || !whole) {
                result.message = QStringLiteral("计量器具编号：") + number +
                                 QStringLiteral("的检定周期信息不正确，请核对后重试！");
                return false;
            }
            record[kNewValid] = DateValue(CalcValidDate(cycle, unit, date));
        }
        if (regime == QStringLiteral("一次性检定")) {
            // Only a calibration that took place has a date: a record that
            // waits keeps none, so its calibration asks for one.
            if (!date.isValid() && (m_finished || m_save.state == QString::fromUtf8(kStateToRepair)))
                record[kNewDate] = m_today;
            record[kNewValid] = QVariant();
        } else if (regime == QStringLiteral("不需确认")) {
            record[kNewValid] = QVariant();
            record[kNewDate] = QVariant();
        }
        return true;
    }

    // Without "修改检定信息" the people come from the instrument's previous
    // calibration: the newest record before this one (self is this record's
    // key, 0 when it is not stored yet). True when there was one.
    bool takePeople(QVariantMap& record, qint64 self)
    {
        if (m_save.changeInfo)
            return true;
        const std::optional<QVariantList> people =
            m_previous.find(Text(record.value(kNumber)), self);
        if (!people)
            return false;
        for (int i = 0; i < PeopleColumns().size(); ++i)
            record[PeopleColumns().at(i)] = people->at(i);
        record[QStringLiteral("操作日期")] = m_today;
        return true;
    }

    qint64 insert(const QVariantMap& record)
    {
        return InsertCalibrationRecord(m_statements, record);
    }

    // Writes the record's own columns, in the table's order. The key when
    // the row was written, 0 when the record is gone.
    qint64 update(qint64 id, const QVariantMap& record)
    {
        static const QStringList sets = [] {
            QStringList out;
            for (const QString& column : CalibrationRecordColumns())
                out << TBast::IdentifierSql(column) + QStringLiteral(" = ?");
            return out;
        }();
        QString sql = QStringLiteral("update 器具检定 set ");
        QVariantList values;
        values.reserve(CalibrationRecordColumns().size() + 1);
        for (int c = 0; c < CalibrationRecordColumns().size(); ++c) {
            const QString& column = CalibrationRecordColumns().at(c);
            const auto it = record.constFind(column);
            if (it == record.constEnd())
                continue;
            if (!values.isEmpty())
                sql += QStringLiteral(", ");
            sql += sets.at(c);
            values << Bound(column, it.value());
        }
        sql += QStringLiteral(" where ID = ?");
        values << id;
        return m_statements.run(sql, values).numRowsAffected() < 1 ? 0 : id;
    }

    // What follows each record: the register row, the logs, the repair row
    // and the notice line.
    void afterSave(const Written& w)
    {
        const QVariantMap& r = w.record;
        const QVariant number = r.value(kNumber);
        const QVariant& today = m_today;
        if (w.correction) {
            correctRegister(w);
        } else if (!m_finished) {
            m_writes.moveInstrument(Text(number), w.from, m_save.state);
        } else {
            m_writes.checkInstrument(Text(number), w.from);
            // One statement: every right-hand side reads the row as it was,
            // so the history moves 2 <- 1 <- current exactly once.
            QString sql = QStringLiteral(
                "update 器具库 set 检定日期2 = 检定日期1, 确认间隔2 = 确认间隔1, "
                "检定周期2 = 检定周期1, 有效日期2 = 有效日期1, 检定周期值2 = 检定周期值1, "
                "检定周期单位2 = 检定周期单位1, 检定结果2 = 检定结果1, "
                "检定日期1 = 检定日期, 确认间隔1 = 确认间隔, 检定周期1 = 检定周期, "
                "有效日期1 = 有效日期, 检定周期值1 = 检定周期值, 检定周期单位1 = 检定周期单位, "
                "检定结果1 = 检定结果, "
                "状态 = ?, 确认间隔 = ?, 检定周期 = ?, 检定周期值 = ?, 检定周期单位 = ?, "
                "检定日期 = ?, 有效日期 = ?, 检定结果 = ?, ");
            QVariantList values = {r.value(QStringLiteral("检后状态")), r.value(kNewRegime),
                                   r.value(kNewCycle), r.value(kNewCycleValue),
                                   r.value(kNewCycleUnit), Bound(kNewDate, r.value(kNewDate)),
                                   Bound(kNewValid, r.value(kNewValid)),
                                   r.value(QStringLiteral("新检定结果"))};
            // Without people of its own and no earlier calibration to take
            // them from, the register keeps its organisation and people.
            if (w.previousFound) {
                sql += QStringLiteral("检定单位 = ?, 检定员编号 = ?, 检定员 = ?, 检定地点 = ?, ");
                values << r.value(QStringLiteral("新检定单位"))
                       << r.value(QStringLiteral("本次检定员编号"))
                       << r.value(QStringLiteral("本次检定员"))
                       << r.value(QStringLiteral("本次检定地点"));
            }
            // The states as one "is true" test, which no index serves: the
            // number's unique index finds the row whatever the planner
            // knows of the table.
            sql += QStringLiteral("维修检定状态 = ? where 计量器具编号 = ? and (维修检定状态 in (");
            values << QStringLiteral("正常") << number;
            QStringList marks;
            for (const QString& state : w.from) {
                marks << QStringLiteral("?");
                values << state;
            }
            sql += marks.join(QStringLiteral(", ")) + QStringLiteral(")) is true");
            if (m_statements.run(sql, values).numRowsAffected() < 1)
                throw SaveRefused(WorkflowWrites::MovedText(Text(number)));

            const QString before = Text(r.value(QStringLiteral("状态")));
            const QString after = Text(r.value(QStringLiteral("检后状态")));
            if (before != after) {
                m_statements.run(
                    QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, "
                                   "操作员编号, 操作员, 操作类别, 操作日期) "
                                   "values (?, ?, ?, ?, ?, ?, ?)"),
                    {number, before, after, m_save.operatorId, m_save.operatorName,
                     QStringLiteral("检定后修改"), today});
            }
            insertCycleLog(r, r.value(kRegime), r.value(kCycleValue), r.value(kCycleUnit),
                           r.value(QStringLiteral("检定周期")), r.value(QStringLiteral("检定日期")),
                           r.value(QStringLiteral("有效日期")));
        }
        const QVariant notice = r.value(QStringLiteral("检定通知编号"));
        if (m_save.state == QString::fromUtf8(kStateToRepair)) {
            const QVariant place = m_statements.value(
                QStringLiteral("select 存放地点 from 器具库 where 计量器具编号 = ?"), {number});
            m_statements.run(
                QStringLiteral("insert into 修理库 (计量器具编号, 计量器具名称, 拼音简码, "
                               "计量器具分类编号, 计量器具分类, 计量器具分类层次编号, "
                               "计量器具类别, 计量器具种别, 检定结果, 管理类别, 法制管理类别, "
                               "检定地点, 存放地点, 修理状态, 检定通知编号, 修理日期) values "
                               "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {number, r.value(QStringLiteral("计量器具名称")),
                 r.value(QStringLiteral("拼音简码")), r.value(QStringLiteral("计量器具分类编号")),
                 r.value(QStringLiteral("计量器具分类")),
                 r.value(QStringLiteral("计量器具分类层次编号")),
                 r.value(QStringLiteral("计量器具类别")), r.value(QStringLiteral("计量器具种别")),
                 r.value(QStringLiteral("检定结果")), r.value(QStringLiteral("管理类别")),
                 r.value(QStringLiteral("法制管理类别")), r.value(QStringLiteral("检定地点")),
                 place.isValid() ? place : QVariant(), QStringLiteral("检后待修"), notice, today});
        }
        if (!w.correction)
            m_writes.setNoticeLine(notice, Text(number), m_save.state);
    }

    // A finished record corrected: no history shift. The register takes the
    // record's values only while it is the instrument's newest finished
    // record, writes a status log row when its state changes and a cycle
    // log row when the record's cycle changed.
    void correctRegister(const Written& w)
    {
        const QVariantMap& r = w.record;
        const QString number = Text(r.value(kNumber));
        const bool newer =
            m_statements
                .value(QStringLiteral("select count(*) from 器具检定 where 计量器具编号 = ? and "
                                      "维修检定状态 = ? and ID > ?"),
                       {number, QString::fromUtf8(kStateFinished), w.id})
                .toInt() > 0;
        if (newer)
            return;
        const QList<QSqlRecord> rows = m_statements.select(
            QStringLiteral("select 状态 from 器具库 where 计量器具编号 = ?"), {number});
        if (rows.isEmpty())
            throw SaveRefused(WorkflowWrites::GoneText(number));
        const QString stateBefore = Text(rows.first().value(0));
        QString sql = QStringLiteral(
            "update 器具库 set 状态 = ?, 确认间隔 = ?, 检定周期 = ?, 检定周期值 = ?, "
            "检定周期单位 = ?, 检定日期 = ?, 有效日期 = ?, 检定结果 = ?");
        QVariantList values = {r.value(QStringLiteral("检后状态")), r.value(kNewRegime),
                               r.value(kNewCycle), r.value(kNewCycleValue), r.value(kNewCycleUnit),
                               Bound(kNewDate, r.value(kNewDate)), Bound(kNewValid, r.value(kNewValid)),
                               r.value(QStringLiteral("新检定结果"))};
        if (w.previousFound) {
            sql += QStringLiteral(", 检定单位 = ?, 检定员编号 = ?, 检定员 = ?, 检定地点 = ?");
            values << r.value(QStringLiteral("新检定单位"))
                   << r.value(QStringLiteral("本次检定员编号")) << r.value(QStringLiteral("本次检定员"))
                   << r.value(QStringLiteral("本次检定地点"));
        }
        values << number;
        if (m_statements.run(sql + QStringLiteral(" where 计量器具编号 = ?"), values)
                .numRowsAffected() < 1)
            throw SaveRefused(WorkflowWrites::GoneText(number));
        const QVariant& today = m_today;
        const QString after = Text(r.value(QStringLiteral("检后状态")));
        if (stateBefore != after)
            m_statements.run(
                QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, "
                               "操作员编号, 操作员, 操作类别, 操作日期) "
                               "values (?, ?, ?, ?, ?, ?, ?)"),
                {number, stateBefore, after, m_save.operatorId, m_save.operatorName,
                 QStringLiteral("检定后修改"), today});
        const QVariantMap& b = w.before;
        bool cycleChanged = false;
        for (const QString& column : {kNewRegime, kNewCycleValue, kNewCycleUnit})
            cycleChanged = cycleChanged || Text(b.value(column)) != Text(r.value(column));
        if (cycleChanged)
            insertCycleLog(r, b.value(kNewRegime), b.value(kNewCycleValue), b.value(kNewCycleUnit),
                           b.value(kNewCycle), b.value(kNewDate), b.value(kNewValid));
    }

    // A 检定周期修改记录 row: the old cycle and dates given, the new ones
    // the record's.
    void insertCycleLog(const QVariantMap& r, const QVariant& oldRegime, const QVariant& oldValue,
                        const QVariant& oldUnit, const QVariant& oldCycle, const QVariant& oldDate,
                        const QVariant& oldValid)
    {
        m_statements.run(
            QStringLiteral("insert into 检定周期修改记录 (计量器具编号, 计量器具名称, 拼音简码, "
                           "计量器具分类编号, 计量器具分类, 计量器具分类层次编号, 计量器具类别, "
                           "计量器具种别, 检定结果, 管理类别, 法制管理类别, 检定地点, 原确认间隔, "
                           "新确认间隔, 原检定周期值, 原检定周期单位, 原检定周期, 新检定周期, "
                           "新检定周期值, 新检定周期单位, 原检定日期, 新检定日期, 原有效日期, "
                           "新有效日期, 操作类别, 修改日期) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {r.value(kNumber),
             r.value(QStringLiteral("计量器具名称")),
             r.value(QStringLiteral("拼音简码")),
             r.value(QStringLiteral("计量器具分类编号")),
             r.value(QStringLiteral("计量器具分类")),
             r.value(QStringLiteral("计量器具分类层次编号")),
             r.value(QStringLiteral("计量器具类别")),
             r.value(QStringLiteral("计量器具种别")),
             r.value(QStringLiteral("检定结果")),
             r.value(QStringLiteral("管理类别")),
             r.value(QStringLiteral("法制管理类别")),
             r.value(QStringLiteral("检定地点")),
             oldRegime,
             r.value(kNewRegime),
             oldValue,
             oldUnit,
             oldCycle,
             r.value(kNewCycle),
             r.value(kNewCycleValue),
             r.value(kNewCycleUnit),
             Bound(QStringLiteral("检定日期"), oldDate),
             Bound(kNewDate, r.value(kNewDate)),
             Bound(QStringLiteral("有效日期"), oldValid),
             Bound(kNewValid, r.value(kNewValid)),
             QStringLiteral("检定后修改"),
             m_today});
    }

    QSqlDatabase m_db;
    const CalibrationSave& m_save;
    bool m_finished;
    WorkflowWrites m_writes;
    PreparedStatements& m_statements;
    PreviousCalibrations m_previous;
    // The entry with its dates as their stored texts, converted once for
    // all the records that take them.
    const QVariantMap m_entry;
    // The day of the save, read once.
    const QVariant m_today;
};

} // namespace

void LockCalibrationRows(const QSqlDatabase& db, const CalibrationSave& save)
{
    OrderedRowLocks locks(db);
    const QString notice = Text(save.entry.value(QStringLiteral("检定通知编号")));
    if (save.mode == CalibrationSave::Mode::Add) {
        QStringList numbers;
        for (const QVariantMap& instrument : save.instruments)
            numbers << Text(instrument.value(kNumber));
        locks.instruments(numbers);
        locks.noticeLines(notice, numbers);
    } else {
        locks.instrumentsOfRecords(save.recordIds);
        locks.calibrationRecords(save.recordIds);
        locks.noticeLinesOfRecords(save.recordIds);
        locks.noticesOfRecords(save.recordIds);
    }
    locks.notices({notice});
    locks.lock();
}

qint64 InsertCalibrationRecord(PreparedStatements& statements, const QVariantMap& record)
{
    // A new row needs only its filled columns: the others are NULL. The
    // record's own columns are looked up among the table's (a hash each)
    // and written in the table's order.
    static const QHash<QString, int> positions = [] {
        QHash<QString, int> out;
        for (int c = 0; c < CalibrationRecordColumns().size(); ++c)
            out.insert(CalibrationRecordColumns().at(c), c);
        return out;
    }();
    static const QStringList identifiers = [] {
        QStringList out;
        for (const QString& column : CalibrationRecordColumns())
            out << TBast::IdentifierSql(column);
        return out;
    }();
    QList<QPair<int, QVariant>> filled;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const int position = positions.value(it.key(), -1);
        if (position < 0)
            continue;
        QVariant value = Bound(it.key(), it.value());
        if (!value.isNull())
            filled.append({position, std::move(value)});
    }
    std::sort(filled.begin(), filled.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names, marks;
    QVariantList values;
    for (const auto& [position, value] : filled) {
        names << identifiers.at(position);
        marks << QStringLiteral("?");
        values << value;
    }
    const QString sql = QStringLiteral("insert into 器具检定 (") + names.join(QStringLiteral(", ")) +
                        QStringLiteral(") values (") + marks.join(QStringLiteral(", ")) +
                        QLatin1Char(')');
    if (KindOf(statements.database()) == pPostgres) {
        QSqlQuery& query = statements.run(sql + QStringLiteral(" returning ID"), values);
        const qint64 id = query.next() ? query.value(0).toLongLong() : 0;
        query.finish();
        return id;
    }
    return statements.run(sql, values).lastInsertId().toLongLong();
}

qint64 InsertCalibrationRecord(const QSqlDatabase& db, const QVariantMap& record)
{
    PreparedStatements statements(db);
    return InsertCalibrationRecord(statements, record);
}

qint64 InsertWaitingCalibration(const QSqlDatabase& db, const QString& number,
                                const QVariant& notice)
{
    QStringList names;
    for (const QString& column : CalibrationListColumns())
        if (column != kWorkflow)
            names << TBast::IdentifierSql(column);
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select ") + names.join(QStringLiteral(", ")) +
                QStringLiteral(" from 器具库 where 计量器具编号 = ?"),
        {number});
    if (rows.isEmpty())
        return 0;
    QVariantMap record;
    for (const QString& column : CalibrationListColumns())
        if (column != kWorkflow)
            record[column] = rows.first().value(column);
    record[QStringLiteral("录入日期")] = DateValue(Clock::today());
    record[kWorkflow] = QString::fromUtf8(kStateWaiting);
    record[QStringLiteral("检定通知编号")] = notice;
    return InsertCalibrationRecord(db, record);
}

const QStringList& CalibrationListColumns()
{
    static const QStringList columns = {
        QStringLiteral("计量器具编号"), QStringLiteral("计量器具名称"), QStringLiteral("拼音简码"),
        QStringLiteral("维修检定状态"), QStringLiteral("状态"), QStringLiteral("计量器具种别"),
        QStringLiteral("计量器具类别"), QStringLiteral("计量器具分类编号"),
        QStringLiteral("计量器具分类"), QStringLiteral("计量器具分类层次编号"),
        QStringLiteral("规格型号"), QStringLiteral("管理类别"), QStringLiteral("法制管理类别"),
        QStringLiteral("检定结果"), QStringLiteral("确认间隔"), QStringLiteral("检定周期"),
        QStringLiteral("检定周期值"), QStringLiteral("检定周期单位"), QStringLiteral("检定日期"),
        QStringLiteral("有效日期"), QStringLiteral("检定员"), QStringLiteral("检定地点"),
        QStringLiteral("检定单位"), QStringLiteral("使用人员"), QStringLiteral("使用部门编号"),
        QStringLiteral("使用部门"), QStringLiteral("使用部门层次编号"), QStringLiteral("出厂编号")};
    return columns;
}

const QStringList& CalibrationRecordColumns()
{
    static const QStringList columns = [] {
        QStringList out = CalibrationListColumns();
        out << QStringLiteral("检定通知编号") << QStringLiteral("录入日期")
            << QStringLiteral("操作日期") << kNewRegime << kNewCycle << kNewCycleValue
            << kNewCycleUnit << kNewDate << kNewValid << QStringLiteral("新复核日期")
            << QStringLiteral("新检定结果") << QStringLiteral("检后状态")
            << QStringLiteral("新检定单位") << QStringLiteral("新联系电话")
            << QStringLiteral("新检定费") << QStringLiteral("检定分类")
            << QStringLiteral("详细检定结果") << QStringLiteral("本次检定员编号")
            << QStringLiteral("本次检定员") << QStringLiteral("本次核验员编号")
            << QStringLiteral("本次核验员") << QStringLiteral("本次批准主任编号")
            << QStringLiteral("本次批准主任") << QStringLiteral("本次检定地点")
            << QStringLiteral("送检单位编号") << QStringLiteral("送检单位")
            << QStringLiteral("送检单位层次编号") << QStringLiteral("环境状况日期")
            << QStringLiteral("环境状态时间") << QStringLiteral("环境温度")
            << QStringLiteral("环境湿度") << QStringLiteral("大气压力")
            << QStringLiteral("计量标准") << QStringLiteral("检验规范类型")
            << QStringLiteral("检验规范名称") << QStringLiteral("检验规范代号")
            << QStringLiteral("修正量") << QStringLiteral("证书编号") << QStringLiteral("备注")
            << CertificateColumns() << QStringLiteral("证书类型") << QStringLiteral("证书模板");
        return out;
    }();
    return columns;
}

CalibrationLookup CalibrationLookupOf(CalibrationLookupKind kind)
{
    const QString persons =
        QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理%1 order by sysid");
    const QString dictionary =
        QStringLiteral("select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid "
                       "and a.项目名称 = ? order by b.sysid");
    const QStringList person = {QStringLiteral("人员编号"), QStringLiteral("姓名")};
    switch (kind) {
    case CalibrationLookupKind::Calibrator:
        return {persons.arg(QStringLiteral(" where 人员类别 = ?")), {QStringLiteral("检定人员")},
                QStringLiteral("姓名"), person,
                {QStringLiteral("本次检定员编号"), QStringLiteral("本次检定员")}};
    case CalibrationLookupKind::Checker:
        return {persons.arg(QStringLiteral(" where 人员类别 = ?")), {QStringLiteral("检定人员")},
                QStringLiteral("姓名"), person,
                {QStringLiteral("本次核验员编号"), QStringLiteral("本次核验员")}};
    case CalibrationLookupKind::Approver:
        return {persons.arg(QString()), {}, QStringLiteral("姓名"), person,
                {QStringLiteral("本次批准主任编号"), QStringLiteral("本次批准主任")}};
    case CalibrationLookupKind::Place:
        return {dictionary, {QStringLiteral("检定地点")}, QStringLiteral("内容"),
                {QStringLiteral("内容")}, {QStringLiteral("本次检定地点")}};
    case CalibrationLookupKind::Unit:
        return {QStringLiteral("select 检定单位名称, 联系人, 电话, 地址 from 检定单位 order by sysid"),
                {},
                QStringLiteral("检定单位名称"),
                {QStringLiteral("检定单位名称"), QStringLiteral("电话")},
                {QStringLiteral("新检定单位"), QStringLiteral("新联系电话")}};
    case CalibrationLookupKind::Norm:
        return {QStringLiteral("select 规范类型, 规范名称, 规范代号 from 检验规范 order by id"),
                {},
                QStringLiteral("规范名称"),
                {QStringLiteral("规范类型"), QStringLiteral("规范名称"), QStringLiteral("规范代号")},
                {QStringLiteral("检验规范类型"), QStringLiteral("检验规范名称"),
                 QStringLiteral("检验规范代号")}};
    case CalibrationLookupKind::Environment:
        return {QStringLiteral("select 日期, 时间, 环境温度, 环境湿度, 大气压力 from 环境状况记录库 "
                               "order by ID"),
                {},
                QStringLiteral("日期"),
                {QStringLiteral("日期"), QStringLiteral("时间"), QStringLiteral("环境温度"),
                 QStringLiteral("环境湿度"), QStringLiteral("大气压力")},
                {QStringLiteral("环境状况日期"), QStringLiteral("环境状态时间"),
                 QStringLiteral("环境温度"), QStringLiteral("环境湿度"), QStringLiteral("大气压力")}};
    case CalibrationLookupKind::Standard:
        // One text is built from these columns (StandardText).
        return {QStringLiteral("select 计量标准编号, 计量标准名称, 不确定度, 测量范围, 计量标准证书号, "
                               "有效期, 文字说明 from 计量标准 order by id"),
                {},
                QStringLiteral("计量标准名称"),
                {QStringLiteral("文字说明"), QStringLiteral("计量标准名称"), QStringLiteral("测量范围"),
                 QStringLiteral("不确定度"), QStringLiteral("计量标准证书号"), QStringLiteral("有效期")},
                {QStringLiteral("计量标准")}};
    case CalibrationLookupKind::Content:
        return {dictionary, {QStringLiteral("检定内容")}, QStringLiteral("内容"),
                {QStringLiteral("内容")}, {QStringLiteral("详细检定结果")}};
    }
    return {};
}

QString StandardText(const QStringList& values)
{
    static const QStringList captions = {QStringLiteral("计量标准名称："), QStringLiteral("测量范围："),
                                         QStringLiteral("不确定度："), QStringLiteral("计量标准证书号："),
                                         QStringLiteral("有效期至：")};
    QString text = values.value(0);
    for (int i = 0; i < captions.size(); ++i) {
        QString value = values.value(i + 1);
        if (i == 4 && value.size() >= 10 && value.at(4) == QLatin1Char('-'))
            value = value.left(10); // the date of a stored date-time
        text += QStringLiteral("\n\n") + captions[i] + value;
    }
    return text + QStringLiteral("\n\n");
}

CalibrationSaveResult SaveCalibrations(const QSqlDatabase& db, const CalibrationSave& save)
{
    return Saver(db, save).run();
}

} // namespace kelvora
