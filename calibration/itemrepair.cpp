/*
 * Saves, deletes and lists repairs, and keeps the instrument register, the calibration queue and
 * the notice lines in step with them. A save runs through a short-lived saver object that takes
 * either the add or the edit path; each path writes one repair row at a time and passes it to
 * afterSave, the shared step that updates the other tables. Notices are recounted once, after the
 * last row. The column lists serve as select lists, copy lists and positions in the result, so
 * changing one reaches several places.
 */
#include "calibration/itemrepair.h"

#include "calibration/calibrationsave.h"
#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/currentoperator.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QDate>
#include <QSqlRecord>

namespace kelvora {

namespace {

const QString kNumber = QStringLiteral("计量器具编号");
const QString kState = QStringLiteral("修理状态");
const QString kNotice = QStringLiteral("检定通知编号");
const QString kTable = QStringLiteral("修理库");

// One object serves one save. m_writes lives as long as the object, so what the single records
// report to it is still there when run() asks for the recount.
class RepairSaver
{
public:
    RepairSaver(const QSqlDatabase& db, const RepairSave& save)
        : m_db(db), m_save(save), m_writes(db)
    {
    }

    QList<qint64> run()
    {
        // Both paths run inside RunRecordSave, so a refusal thrown from any record leaves through
        // it. Recounting after the loop means a notice shared by several instruments is counted
        // with all its lines in their new state.
        return RunRecordSave(m_db, m_save.instruments, kTable, m_save.recordIds, [this] {
            const QList<qint64> ids = m_save.mode == RepairSave::Mode::Add ? addAll() : editAll();
            m_writes.recountNotices();
            return ids;
        });
    }

private:
    QList<qint64> addAll()
    {
        QList<qint64> ids;
        // Every instrument as stored, read and locked before anything is
        // written: still there, in the state it was picked in and in use,
        // or the save refuses by name. The record copies it as stored.
        const StoredRows stored =
            ReadPickedInstruments(m_db, m_save.instruments, RepairInstrumentColumns());
        for (int i = 0; i < m_save.instruments.size(); ++i) {
            const QVariantMap& picks = m_save.instruments.at(i);
            const QString number = RecordText(picks.value(kNumber));
            // The picked map supplies only the number and the state seen at picking; the copied
            // columns come from this stored row.
            const QSqlRecord instrument = stored.record(number);
            // The state the instrument had when it was picked, and still has.
            QString picked = RecordText(picks.value(QStringLiteral("维修检定状态"))).trimmed();
            // A blank picked state is treated as 正常 and handed to afterSave as the state the
            // instrument moves from.
            if (picked.isEmpty())
                picked = QStringLiteral("正常");
            // An instrument that failed its calibration has the open repair
            // its calibration wrote (检后待修). The new record carries it on:
            // it takes that repair's notice, so that the notice line
            // follows, and the open repair is closed, so that no repair of
            // the instrument waits in 检后待修 any more.
            QVariant notice;
            QVariantList openRepairs;
            if (picked == QString::fromUtf8(kCheckedToRepair)) {
                // Newest first: with open repairs 12 and 9 the notice comes from 12, and both are
                // noted for deletion.
                const QList<QSqlRecord> open = SelectRows(
                    m_db,
                    QStringLiteral("select ID, 检定通知编号 from 修理库 where 计量器具编号 = ? and "
                                   "修理状态 = ? order by ID desc"),
                    {number, QString::fromUtf8(kCheckedToRepair)});
                for (const QSqlRecord& r : open) {
                    // The empty list marks the first pass. Only the newest repair is asked for its
                    // notice, even if that one is null and an older one has a number.
                    if (openRepairs.isEmpty())
                        notice = r.value(1);
                    openRepairs << r.value(0);
                }
            }
            // Blank text is turned into null, so a repair without a notice is stored in one form
            // only.
            if (RecordText(notice).trimmed().isEmpty())
                notice = QVariant();
            // This is a copy, so the names appended below do not reach the shared static list.
            // Names and values must grow together, as they are paired by position.
            QStringList columns = RepairInstrumentColumns();
            QVariantList values;
            for (const QString& c : columns)
                values << instrument.value(c);
            columns << kState << kNotice;
            values << m_save.state << notice;
            qint64 id = 0;
            // The posted entry already holds its repair details, so its row only receives the
            // instrument, state and notice. With entryId 40 and three instruments, the first
            // updates row 40 and the other two are inserted with the entry's details. With entryId
            // 0 all three are inserted.
            if (i == 0 && m_save.entryId > 0) {
                id = m_save.entryId;
                if (!UpdateRecordRow(m_db, kTable, id, columns, values))
                    WorkflowWrites::recordGone(number);
            } else {
                for (const QString& c : RepairTemplateColumns()) {
                    columns << c;
                    values << m_save.entry.value(c);
                }
                id = InsertRecordRow(m_db, kTable, columns, values);
            }
            ids << id;
            // The empty previous state and null link tell afterSave that this repair has opened no
            // calibration yet.
            afterSave(id, number, notice, QString(), QVariant(), {picked});
            // The entry was posted before the open repairs were read, so its own row can be among
            // them; the comparison keeps it. The state in the condition spares a repair that is no
            // longer 检后待修.
            for (const QVariant& open : std::as_const(openRepairs))
                if (open.toLongLong() != id)
                    RunSql(m_db, QStringLiteral("delete from 修理库 where ID = ? and 修理状态 = ?"),
                           {open, QString::fromUtf8(kCheckedToRepair)});
        }
        return ids;
    }

    // A batch edit rewrites the repair details and the state only. Number, copied instrument
    // columns and notice stay as each record has them.
    QList<qint64> editAll()
    {
        QList<qint64> ids;
        for (int k = 0; k < m_save.recordIds.size(); ++k) {
            const qint64 id = m_save.recordIds.at(k);
            // Read before the update, because the old state and the calibration link decide what
            // afterSave does and the update overwrites the state.
            const QList<QSqlRecord> rows = SelectRows(
                m_db,
                QStringLiteral("select 计量器具编号, 修理状态, 检定通知编号, 待检记录ID from 修理库 "
                               "where ID = ?"),
                {id});
            // When no number was passed for this position, the refusal shows the record's key
            // instead.
            if (rows.isEmpty())
                WorkflowWrites::recordGone(m_save.recordNumbers.value(k, QString::number(id)));
            const QSqlRecord& r = rows.first();
            QStringList columns = RepairTemplateColumns();
            QVariantList values;
            for (const QString& c : columns)
                values << m_save.entry.value(c);
            columns << kState;
            values << m_save.state;
            if (!UpdateRecordRow(m_db, kTable, id, columns, values))
                WorkflowWrites::recordGone(RecordText(r.value(0)));
            ids << id;
            // The register shows the repair's own state while the repair
            // holds the instrument.
            const QString previous = RecordText(r.value(1)).trimmed();
            afterSave(id, RecordText(r.value(0)), r.value(2), previous, r.value(3), {previous});
        }
        return ids;
    }

    // The register state, the calibration queue and the notice line after
    // one repair record was written. A record that already opened its 待检
    // record does not open another.
    void afterSave(qint64 id, const QString& number, const QVariant& notice,
                   const QString& previousState, const QVariant& linked, const QStringList& from)
    {
        // The register moves first: if it no longer shows a state in from, the save is refused
        // before a calibration is opened for this record.
        m_writes.moveInstrument(number, from, m_save.state);
        // Going from 正在修理 to 修后待检 opens a calibration. Saving a 修后待检 repair again opens one only
        // if its link is null, so a repeated edit does not queue the instrument twice.
        if (m_save.state == QString::fromUtf8(kRepairedToCheck) &&
            (previousState != QString::fromUtf8(kRepairedToCheck) || linked.isNull())) {
            // The new key is stored in the repair, since DeleteRepairRecord finds the calibration
            // to remove through it. Without a positive key the link stays as it was.
            const qint64 record = InsertWaitingCalibration(m_db, number, notice);
            if (record > 0)
                RunSql(m_db, QStringLiteral("update 修理库 set 待检记录ID = ? where ID = ?"),
                       {record, id});
        }
        m_writes.setNoticeLine(notice, number, m_save.state);
    }

    QSqlDatabase m_db;
    // Held by reference: the caller's RepairSave must outlive run(). SaveRepairs builds and runs
    // the saver in one expression, which satisfies this.
    const RepairSave& m_save;
    WorkflowWrites m_writes;
};

} // namespace

const QStringList& RepairListColumns()
{
    // 维修检定状态 has to stay in this list although repairs do not copy it, because addAll reads the
    // picked state under that name.
    static const QStringList columns = {
        QStringLiteral("计量器具编号"), QStringLiteral("计量器具名称"), QStringLiteral("拼音简码"),
        QStringLiteral("维修检定状态"), QStringLiteral("计量器具分类编号"),
        QStringLiteral("计量器具分类"), QStringLiteral("状态"),
        QStringLiteral("计量器具分类层次编号"), QStringLiteral("计量器具类别"),
        QStringLiteral("计量器具种别"), QStringLiteral("检定结果"), QStringLiteral("管理类别"),
        QStringLiteral("法制管理类别"), QStringLiteral("检定地点"), QStringLiteral("存放地点")};
    return columns;
}

const QStringList& RepairInstrumentColumns()
{
    // Built once from the list columns: 15 names less the two state columns leaves 13. A column
    // added to the list is therefore also written to 修理库 and must exist there.
    static const QStringList columns = [] {
        QStringList out = RepairListColumns();
        out.removeAll(QStringLiteral("维修检定状态"));
        out.removeAll(QStringLiteral("状态"));
        return out;
    }();
    return columns;
}

const QStringList& RepairTemplateColumns()
{
    // Both save paths write all of these from the entry map. A name missing from the map yields an
    // empty value, which in a batch edit replaces what the record held.
    static const QStringList columns = {
        QStringLiteral("修理日期"),     QStringLiteral("修理人员"),   QStringLiteral("修理前状态"),
        QStringLiteral("修理后状态"),   QStringLiteral("修理部门编号"),
        QStringLiteral("修理部门层次编号"), QStringLiteral("修理部门"), QStringLiteral("修理单位"),
        QStringLiteral("联系人"),       QStringLiteral("联系电话"),   QStringLiteral("修复日期"),
        QStringLiteral("修理费用"),     QStringLiteral("修理内容"),   QStringLiteral("修理备注"),
        QStringLiteral("操作员编号"),   QStringLiteral("操作员")};
    return columns;
}

QString RepairPickStatement()
{
    return RegisterPickStatement(RepairListColumns(), QStringLiteral("维修检定状态 in (?, ?)"));
}

// These fill the two question marks of RepairPickStatement in order; the number of states must
// change in both places at once.
QVariantList RepairPickValues()
{
    return {QStringLiteral("正常"), QString::fromUtf8(kCheckedToRepair)};
}

QList<qint64> SaveRepairs(const QSqlDatabase& db, const RepairSave& save)
{
    return RepairSaver(db, save).run();
}

bool DeleteRepairRecord(const QSqlDatabase& db, const QVariant& id)
{
    // The stored state is read first because it shows whether the register still stands where this
    // repair put it.
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select 计量器具编号, 修理状态, 待检记录ID from 修理库 where ID = ?"), {id});
    if (rows.isEmpty())
        return false;
    const QSqlRecord& r = rows.first();
    // With the repair at 正在修理, a register row at 正在修理 returns to 正常, while one that has moved on
    // matches nothing and stays.
    RunSql(db,
           QStringLiteral("update 器具库 set 维修检定状态 = ? where 计量器具编号 = ? and "
                          "维修检定状态 = ?"),
           {QStringLiteral("正常"), RecordText(r.value(0)), RecordText(r.value(1))});
    // A null link means there is no calibration to take back. One that has left 待检 is under way
    // and is kept.
    if (!r.value(2).isNull())
        RunSql(db, QStringLiteral("delete from 器具检定 where ID = ? and 维修检定状态 = ?"),
               {r.value(2), QStringLiteral("待检")});
    RunSql(db, QStringLiteral("delete from 修理库 where ID = ?"), {id});
    return true;
}

const QStringList& RepairStateCaptions()
{
    // The first three captions double as stored state values and RepairListStatement takes them by
    // position, so 全部 must stay last.
    static const QStringList captions = {QString::fromUtf8(kRepairing),
                                         QString::fromUtf8(kRepairedToCheck),
                                         QString::fromUtf8(kCheckedToRepair), QStringLiteral("全部")};
    return captions;
}

QString RepairListStatement(const QSqlDatabase& db, int stateIndex, int year, int month,
                            QVariantList& params)
{
    // Index 1 narrows the list to 修后待检 alone. Index 3, and any other index outside 0 to 2, keeps
    // all three states.
    QStringList states = RepairStateCaptions().mid(0, 3);
    if (stateIndex >= 0 && stateIndex < 3)
        states = {states.at(stateIndex)};
    QStringList marks;
    for (const QString& state : states) {
        params << state;
        marks << QStringLiteral("?");
    }
    // The state values are already in params when DatePeriodCondition appends its own, which
    // matches the order of the conditions in the text.
    return QStringLiteral("select * from 修理库 where 修理状态 in (%1) and ")
               .arg(marks.join(QStringLiteral(", "))) +
           DatePeriodCondition(db, QStringLiteral("修理日期"), year, month, params) +
           DepartScopeSuffix(QStringLiteral("修理部门层次编号"));
}

// For 2018 the list still ends at 2020; for 2026 it runs from 2009 to 2026, 18 entries.
QStringList ListYears(int currentYear)
{
    QStringList out;
    for (int y = 2009; y <= std::max(2020, currentYear); ++y)
        out << QString::number(y);
    return out;
}

RepairLookup RepairLookupOf(RepairLookupKind kind)
{
    if (kind == RepairLookupKind::Repairer)
        return {QStringLiteral("select 人员编号, 姓名, 性别, 手机号码 from 人员管理 where 人员类别 = ? "
                               "order by sysid"),
                {QStringLiteral("修理人员")},
                QStringLiteral("姓名"),
                {QStringLiteral("姓名")},
                {QStringLiteral("修理人员")}};
    // Returned columns and filled columns pair up by position, so 电话 goes into 联系电话. Both lists
    // must keep the same length and order.
    return {QStringLiteral("select 修理单位名称, 联系人, 电话, 地址 from 修理单位 order by sysid"),
            {},
            QStringLiteral("修理单位名称"),
            {QStringLiteral("修理单位名称"), QStringLiteral("联系人"), QStringLiteral("电话")},
            {QStringLiteral("修理单位"), QStringLiteral("联系人"), QStringLiteral("联系电话")}};
}

const QStringList& InstrumentInfoColumns()
{
    static const QStringList columns = {
        QStringLiteral("计量器具编号"), QStringLiteral("计量器具名称"), QStringLiteral("计量器具类别"),
        QStringLiteral("计量器具种别"), QStringLiteral("规格型号"),    QStringLiteral("准确度"),
        QStringLiteral("准确度等级"),   QStringLiteral("测量范围"),    QStringLiteral("分度值"),
        QStringLiteral("出厂编号"),     QStringLiteral("购买日期"),    QStringLiteral("购买价格"),
        QStringLiteral("制造厂家")};
    return columns;
}

InstrumentInfo ReadInstrumentInfo(const QSqlDatabase& db, const QString& number)
{
    InstrumentInfo info;
    info.captions = InstrumentInfoColumns();
    // The photo is selected after the listed columns, so its index equals the list's size and
    // moves along when a column is added.
    const QList<QSqlRecord> rows =
        SelectRows(db,
                   QStringLiteral("select ") + QuotedColumns(InstrumentInfoColumns()).join(QStringLiteral(", ")) +
                       QStringLiteral(", 图片 from 器具库 where 计量器具编号 = ?"),
                   {number});
    // For an unknown number the captions are filled but values is empty, so callers must look at
    // found before indexing values.
    if (rows.isEmpty())
        return info;
    info.found = true;
    const QSqlRecord& r = rows.first();
    for (int i = 0; i < InstrumentInfoColumns().size(); ++i) {
        const QVariant v = r.value(i);
        // The stored text "2024-03-05 00:00:00" is 19 characters long and is cut to "2024-03-05";
        // with 08:30:00 it would stay whole. A real date-time value loses its time whatever it is.
        QString text = RecordText(v);
        // A date shows as a date on both kinds: PostgreSQL hands back a
        // date-time, SQLite the stored text with its zero time.
        if (v.metaType().id() == QMetaType::QDateTime)
            text = v.toDateTime().date().toString(QStringLiteral("yyyy-MM-dd"));
        else if (text.size() == 19 && text.endsWith(QStringLiteral(" 00:00:00")) &&
                 QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd")).isValid())
            text = text.left(10);
        info.values << text;
    }
    // A null photo column gives an empty array, the same as no photo.
    info.photo = r.value(InstrumentInfoColumns().size()).toByteArray();
    return info;
}

} // namespace kelvora
