/*
 * Keeps loans in 器具借用 and the matching instrument rows in 器具库 in step. SaveLoans hands the work to
 * LoanSaver, which writes the loan rows and, after each one, carries an open loan over to the
 * register. A return takes two calls in the caller's transaction: ReturnLoan marks the loan, then
 * RestoreLoanedInstrument puts the register back from the values the loan kept. The remaining
 * functions build the picker and list statements, delete returned loans and look up a person.
 */
#include "calibration/itemborrow.h"

#include "calibration/workflowsave.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/currentoperator.h"
#include "core/saverefused.h"
#include "core/sqlutil.h"
#include "core/transaction.h"

#include <QDateTime>
#include <QSqlRecord>

namespace kelvora {

namespace {

const QString kNumber = QStringLiteral("计量器具编号");
const QString kReturned = QStringLiteral("归还标志");
const QString kTable = QStringLiteral("器具借用");

// Reads a flag whether the driver returns it as a bool or as a number. NULL counts as false, and
// so does a key missing from the entry map, so an entry without 归还标志 is an open loan.
bool Flag(const QVariant& value)
{
    if (value.isNull())
        return false;
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    return value.toInt() != 0;
}

// An empty date is stored as NULL, never as an empty text.
QVariant Bound(const QVariant& value)
{
    // Applied to all template columns, so a blank text in a remark or a name is stored as NULL
    // too. Values of other types pass through unchanged.
    if (value.metaType().id() == QMetaType::QString && value.toString().trimmed().isEmpty())
        return QVariant();
    return value;
}

QString LentText(const QString& number)
{
    return QStringLiteral("计量器具编号：") + number +
           QStringLiteral("的器具已被其他用户借出，本次保存未执行，请刷新后重试！");
}

// Carries out one save. Both modes end each record with afterSave, which works from the row as
// stored, so the register follows what was written and not what the editor held.
class LoanSaver
{
public:
    LoanSaver(const QSqlDatabase& db, const LoanSave& save) : m_db(db), m_save(save) {}

    QList<qint64> run()
    {
        // The writes happen inside the callback, so an exception from either mode leaves through
        // RunRecordSave, which covers the whole save and not a single record.
        return RunRecordSave(m_db, m_save.instruments, kTable, m_save.recordIds, [this] {
            return m_save.mode == LoanSave::Mode::Add ? addAll() : editAll();
        });
    }

private:
    QList<qint64> addAll()
    {
        QList<qint64> ids;
        // Only an instrument at rest is lent: every instrument, read as
        // stored and locked before anything is written, is still there, in
        // the state it was picked in and in use, or the save refuses by
        // name. The loan copies it as stored.
        QStringList read = LoanInstrumentColumns();
        // Read for the check below only; it is not among the columns copied into the loan.
        read << QStringLiteral("是否借出");
        const StoredRows stored = ReadPickedInstruments(m_db, m_save.instruments, read);
        for (int i = 0; i < m_save.instruments.size(); ++i) {
            const QString number = RecordText(m_save.instruments.at(i).value(kNumber));
            const QSqlRecord instrument = stored.record(number);
            // An open loan needs an instrument nobody has borrowed since it
            // was picked.
            if (!Flag(m_save.entry.value(kReturned)) && Flag(instrument.value(QStringLiteral("是否借出"))))
                throw SaveRefused(LentText(number));
            // A fresh list for each instrument, because the insert branch appends the template
            // columns to it.
            QStringList columns = LoanInstrumentColumns();
            QVariantList values;
            for (const QString& c : columns)
                values << instrument.value(c);
            // The stored entry becomes the first instrument's loan. It already holds the entry's
            // own columns, so only the instrument columns are updated. With entryId 40 and three
            // instruments, loan 40 is updated and two are inserted; with entryId 0 all three are
            // inserted.
            qint64 id = m_save.entryId;
            if (i == 0 && id > 0) {
                if (!update(id, columns, values))
                    WorkflowWrites::recordGone(number);
            } else {
                for (const QString& c : LoanAddTemplateColumns()) {
                    columns << c;
                    values << Bound(m_save.entry.value(c));
                }
                id = insert(columns, values);
            }
            ids << id;
            // Must follow the write, since it reads the loan back by its key.
            afterSave(id);
        }
        return ids;
    }

    QList<qint64> editAll()
    {
        QList<qint64> ids;
        // The same values go into every chosen loan, so they are built once, in the order of
        // LoanEditTemplateColumns().
        QVariantList values;
        for (const QString& c : LoanEditTemplateColumns())
            values << Bound(m_save.entry.value(c));
        for (int k = 0; k < m_save.recordIds.size(); ++k) {
            const qint64 id = m_save.recordIds.at(k);
            // Falls back to the loan's key when the number list is shorter than the key list, so
            // the message still names something.
            const QString number = m_save.recordNumbers.value(k, QString::number(id));
            if (!update(id, LoanEditTemplateColumns(), values))
                WorkflowWrites::recordGone(number);
            // The number comes from the loan row itself, not from recordNumbers, which serves the
            // message. The check runs after the update; a refusal undoes that update with the rest
            // of the save.
            const QVariant lent = SelectValue(
                m_db, QStringLiteral("select 计量器具编号 from 器具借用 where ID = ?"), {id});
            WorkflowWrites(m_db).checkInstrument(RecordText(lent));
            ids << id;
            afterSave(id);
        }
        return ids;
    }

    qint64 insert(const QStringList& columns, const QVariantList& values)
    {
        return InsertRecordRow(m_db, kTable, columns, values);
    }

    // False when the loan is gone.
    bool update(qint64 id, const QStringList& columns, const QVariantList& values)
    {
        return UpdateRecordRow(m_db, kTable, id, columns, values);
    }

    // An open loan makes the register show the instrument as lent. When the
    // instrument was not lent yet, the loan first keeps its user and
    // department for the return.
    void afterSave(qint64 id)
    {
        // Read back because a batch edit does not write 归还标志 or 预定归还日期, so their values are known
        // only from the stored row. The indexes used below follow the order of this select.
        const QList<QSqlRecord> rows = SelectRows(
            m_db,
            QStringLiteral("select 计量器具编号, 归还标志, 借用人员编号, 借用人员, 借用部门编号, 借用部门, "
                           "借用部门层次编号, 预定归还日期, 使用人员编号, 使用人员 from 器具借用 "
                           "where ID = ?"),
            {id});
        if (rows.isEmpty())
            return;
        const QSqlRecord& loan = rows.first();
        // A returned loan must not touch the register, where the instrument may by now be lent
        // under another loan.
        if (Flag(loan.value(1)))
            return;
        const QString number = RecordText(loan.value(0));
        const TBast b = DialectOf(m_db);
        // Must run before the register update below, which overwrites the user and sets the lent
        // flag. The exists test makes it work only while the flag is still unset. If A uses an
        // instrument and a loan names B as user, the loan keeps A; editing the loan later to name
        // C changes the register to C, but the loan still keeps A for the return.
        RunSql(m_db,
               QStringLiteral("update 器具借用 set 原使用人员编号 = (select 使用人员编号 from 器具库 "
                              "where 计量器具编号 = ?), 原使用人员 = (select 使用人员 from 器具库 "
                              "where 计量器具编号 = ?), 原使用部门编号 = (select 使用部门编号 from "
                              "器具库 where 计量器具编号 = ?), 原使用部门 = (select 使用部门 from "
                              "器具库 where 计量器具编号 = ?), 原使用部门层次编号 = (select "
                              "使用部门层次编号 from 器具库 where 计量器具编号 = ?) where ID = ? and "
                              "exists (select 1 from 器具库 where 计量器具编号 = ? and "
                              "(是否借出 is null or 是否借出 = %1))")
                   .arg(b.GetFalseText()),
               {number, number, number, number, number, id, number});
        // In the order of the placeholders in the statement below. The lent flag is not among
        // them, as it is written into the text.
        QVariantList values = {loan.value(2), loan.value(3), loan.value(4), loan.value(5),
                               loan.value(6), Bound(loan.value(7)), loan.value(8), loan.value(9)};
        QString sql = QStringLiteral("update 器具库 set 是否借出 = %1, 借用人员编号 = ?, 借用人员 = ?, "
                                     "借用部门编号 = ?, 借用部门 = ?, 借用部门层次编号 = ?, "
                                     "预定归还日期 = ?, 使用人员编号 = ?, 使用人员 = ?")
                          .arg(b.GetTrueText());
        // The borrowing department becomes the using department. A loan
        // without one (the editor requires it; an older loan may lack it)
        // keeps the using department, so the instrument stays where its
        // department's operators find it.
        if (!RecordText(loan.value(4)).trimmed().isEmpty()) {
            // These placeholders stand before the where clause, so their values must be appended
            // before the instrument number.
            sql += QStringLiteral(", 使用部门编号 = ?, 使用部门 = ?, 使用部门层次编号 = ?");
            values << loan.value(4) << loan.value(5) << loan.value(6);
        }
        values << number;
        RunSql(m_db, sql + QStringLiteral(" where 计量器具编号 = ?"), values);
    }

    QSqlDatabase m_db;
    // A reference, so the LoanSave must outlive the saver; SaveLoans uses the saver as a temporary
    // within one call.
    const LoanSave& m_save;
};

} // namespace

const QStringList& LoanListColumns()
{
    static const QStringList columns = {
        QStringLiteral("计量器具编号"), QStringLiteral("计量器具名称"), QStringLiteral("拼音简码"),
        QStringLiteral("维修检定状态"), QStringLiteral("计量器具分类编号"),
        QStringLiteral("计量器具分类"), QStringLiteral("计量器具分类层次编号"),
        QStringLiteral("计量器具类别"), QStringLiteral("计量器具种别"), QStringLiteral("检定结果"),
        QStringLiteral("管理类别"), QStringLiteral("法制管理类别"), QStringLiteral("检定地点"),
        QStringLiteral("存放地点"), QStringLiteral("规格型号")};
    return columns;
}

// Derived from the list columns by leaving out two, 15 - 2 = 13, with the order kept. A column
// added to LoanListColumns() is therefore also copied into loans unless it is removed here, and
// 器具借用 must have it.
const QStringList& LoanInstrumentColumns()
{
    static const QStringList columns = [] {
        QStringList out = LoanListColumns();
        out.removeAll(QStringLiteral("维修检定状态"));
        out.removeAll(QStringLiteral("规格型号"));
        return out;
    }();
    return columns;
}

// Has three columns more than the batch edit's list: 归还标志, 归还日期 and 预定归还日期. An added loan takes
// them from the entry.
const QStringList& LoanAddTemplateColumns()
{
    static const QStringList columns = {
        QStringLiteral("借用人员"),     QStringLiteral("借用人员编号"), QStringLiteral("使用人员编号"),
        QStringLiteral("使用人员"),     QStringLiteral("扣款标志"),     QStringLiteral("归还标志"),
        QStringLiteral("扣款人"),       QStringLiteral("扣款金额"),     QStringLiteral("借用日期"),
        QStringLiteral("原因"),         QStringLiteral("归还日期"),     QStringLiteral("预定归还日期"),
        QStringLiteral("备注"),         QStringLiteral("操作员"),       QStringLiteral("操作员编号"),
        QStringLiteral("借用部门编号"), QStringLiteral("借用部门"),     QStringLiteral("借用部门层次编号")};
    return columns;
}

// A column added here is overwritten with one value in all chosen loans, so anything that differs
// from loan to loan must stay out.
const QStringList& LoanEditTemplateColumns()
{
    static const QStringList columns = {
        QStringLiteral("借用人员"),     QStringLiteral("借用人员编号"), QStringLiteral("使用人员编号"),
        QStringLiteral("使用人员"),     QStringLiteral("扣款标志"),     QStringLiteral("扣款人"),
        QStringLiteral("扣款金额"),     QStringLiteral("借用日期"),     QStringLiteral("原因"),
        QStringLiteral("备注"),         QStringLiteral("操作员"),       QStringLiteral("操作员编号"),
        QStringLiteral("借用部门编号"), QStringLiteral("借用部门"),     QStringLiteral("借用部门层次编号")};
    return columns;
}

// An instrument whose lent flag is NULL counts as not lent, as in Flag. The single placeholder is
// the state, filled by LoanPickValues(), so the two must change together.
QString LoanPickStatement(const QSqlDatabase& db)
{
    return RegisterPickStatement(LoanListColumns(),
                                 QStringLiteral("维修检定状态 = ? and (是否借出 is null or 是否借出 = ") +
                                     DialectOf(db).GetFalseText() + QLatin1Char(')'));
}

QVariantList LoanPickValues()
{
    return {QStringLiteral("正常")};
}

QList<qint64> SaveLoans(const QSqlDatabase& db, const LoanSave& save)
{
    return LoanSaver(db, save).run();
}

// Looks at the flag before writing, so returning a loan twice keeps the first return date. It
// changes the loan alone; until RestoreLoanedInstrument runs, the register still shows the
// instrument as lent.
LoanReturn ReturnLoan(const QSqlDatabase& db, const QVariant& id)
{
    const QList<QSqlRecord> rows =
        SelectRows(db, QStringLiteral("select 归还标志 from 器具借用 where ID = ?"), {id});
    if (rows.isEmpty())
        return LoanReturn::Missing;
    if (Flag(rows.first().value(0)))
        return LoanReturn::AlreadyReturned;
    RunSql(db, QStringLiteral("update 器具借用 set 归还标志 = ?, 归还日期 = ? where ID = ?"),
           {true, QDateTime(Clock::today(), QTime(0, 0)), id});
    return LoanReturn::Returned;
}

// Does not check the loan's flag, so call it only after ReturnLoan gave Returned. For a loan
// returned earlier it would clear the lent flag even if the instrument had since been lent again.
// A missing loan changes nothing.
void RestoreLoanedInstrument(const QSqlDatabase& db, const QVariant& id)
{
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select 计量器具编号, 原使用人员编号, 原使用人员, 原使用部门编号, 原使用部门, "
                       "原使用部门层次编号, 借用部门编号 from 器具借用 where ID = ?"),
        {id});
    if (rows.isEmpty())
        return;
    const QSqlRecord& r = rows.first();
    QString sql = QStringLiteral("update 器具库 set 是否借出 = %1, 使用人员编号 = ?, 使用人员 = ?, "
                                 "预定归还日期 = NULL")
                      .arg(DialectOf(db).GetFalseText());
    QVariantList values = {RecordText(r.value(1)), RecordText(r.value(2))};
    // The return gives back what the loan changed: a loan without a
    // borrowing department left the using department as it was.
    if (!RecordText(r.value(6)).trimmed().isEmpty()) {
        // Depends on the same test of 借用部门编号 as LoanSaver::afterSave; the two must stay alike, or
        // a return would replace a department the loan never changed.
        sql += QStringLiteral(", 使用部门编号 = ?, 使用部门 = ?, 使用部门层次编号 = ?");
        values << RecordText(r.value(3)) << RecordText(r.value(4)) << RecordText(r.value(5));
    }
    values << RecordText(r.value(0));
    RunSql(db, sql + QStringLiteral(" where 计量器具编号 = ?"), values);
}

int DeleteReturnedLoans(const QSqlDatabase& db, const QVariantList& ids)
{
    // The flag is tested in the delete itself, so a loan that is open at that moment stays. For
    // ids 3, 4 and 5 with 4 still open, two rows go and the result is 2.
    const QString sql = QStringLiteral("delete from 器具借用 where ID = ? and 归还标志 = ") +
                        DialectOf(db).GetTrueText();
    int deleted = 0;
    for (const QVariant& id : ids)
        deleted += RunSql(db, sql, {id}).numRowsAffected();
    return deleted;
}

// The positions are the stateIndex values of LoanListStatement: 0 open, 1 returned, 2 all.
// Reordering the captions means changing the tests there.
const QStringList& LoanStateCaptions()
{
    static const QStringList captions = {QStringLiteral("未归还"), QStringLiteral("已归还"),
                                         QStringLiteral("全部")};
    return captions;
}

// The period condition comes first and puts its values into params; the flag and the scope follow
// as text. A NULL flag lists the loan as open, and an index other than 0 or 1 adds no flag
// condition.
QString LoanListStatement(const QSqlDatabase& db, int stateIndex, int year, int month,
                          QVariantList& params)
{
    const TBast b = DialectOf(db);
    QString sql = QStringLiteral("select * from 器具借用 where ") +
                  DatePeriodCondition(db, QStringLiteral("借用日期"), year, month, params);
    if (stateIndex == 0)
        sql += QStringLiteral(" and (归还标志 is null or 归还标志 = ") + b.GetFalseText() +
               QLatin1Char(')');
    else if (stateIndex == 1)
        sql += QStringLiteral(" and 归还标志 = ") + b.GetTrueText();
    return sql + DepartScopeSuffix(QStringLiteral("借用部门层次编号"));
}

// A blank number returns an empty person without a query. Trimming serves that test only; the
// number is searched as given.
LoanPerson FindPerson(const QSqlDatabase& db, const QString& number)
{
    LoanPerson p;
    if (number.trimmed().isEmpty())
        return p;
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select 人员编号, 姓名, 所属部门编号, 所属部门名称, 所属部门层次编号 from 人员管理 "
                       "where 人员编号 = ?"),
        {number});
    if (rows.isEmpty())
        return p;
    const QSqlRecord& r = rows.first();
    // Filled by position, so the select's columns must keep the order of LoanPerson's fields.
    p = {RecordText(r.value(0)), RecordText(r.value(1)), RecordText(r.value(2)), RecordText(r.value(3)), RecordText(r.value(4))};
    return p;
}

} // namespace kelvora
