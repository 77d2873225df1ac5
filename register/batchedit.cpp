#include "register/batchedit.h"

#include "core/bast.h"
#include "core/rowlocks.h"
#include "core/sqlutil.h"
#include "core/transaction.h"
#include "core/validdate.h"
#include "core/storedrows.h"
#include "register/itemrecord.h"
#include "register/mastertree.h"

#include <QDateTime>
#include <QHash>
#include <QSqlRecord>

namespace kelvora {

namespace {

// A log row's statement, through the dataset's batch statements while a
// batch runs on the same connection.
void RunSqlOf(DataSet& ds, const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    PreparedStatements* statements = ds.batchStatements();
    if (statements && statements->database().connectionName() == db.connectionName())
        statements->run(sql, values);
    else
        RunSql(db, sql, values);
}

const QString OperationKind = QStringLiteral("批量修改");

QVariant dateValue(const QDate& date)
{
    return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
}

QVariant rowDate(const DataSet& ds, const QString& field)
{
    const QVariant v = ds.value(field);
    if (v.isNull())
        return {};
    const QDate d = v.toDate();
    return dateValue(d);
}

QString cycleText(const BatchChoice& c)
{
    return c.cycleValue + QLatin1Char('/') + c.cycleUnit;
}

// The cycle checks; oneTimeNeedsDate: 一次性检定 requires the date.
QString checkCycle(const BatchChoice& c, bool oneTimeNeedsDate)
{
    if (c.regime.isEmpty())
        return QStringLiteral("确认间隔不能为空");
    if (IsManagedRegime(c.regime)) {
        if (c.cycleValue.isEmpty() || c.cycleUnit.isEmpty())
            return QStringLiteral("当确认间隔为“有效期管理”和“检修期管理”时，检定周期不能为空，请填写完整！");
        if (c.withDates && (!c.checkDate.isValid() || !c.validDate.isValid()))
            return QStringLiteral("当确认间隔为“有效期管理”和“检修期管理”时，检定日期、有效日期不能为空，请填写完整！");
    } else if (c.regime == RegimeOneTime && oneTimeNeedsDate && !c.checkDate.isValid()) {
        return QStringLiteral("请填写检定日期");
    }
    return {};
}

} // namespace

QStringList BatchAttributeColumns(BatchAttribute attribute)
{
    switch (attribute) {
    case BatchAttribute::Class:
        return {QStringLiteral("计量器具分类编号"), QStringLiteral("计量器具分类"),
                QStringLiteral("计量器具分类层次编号")};
    case BatchAttribute::RequestDepartment:
        return {QStringLiteral("请购部门编号"), QStringLiteral("请购部门")};
    case BatchAttribute::Verifier:
        return {QStringLiteral("检定员编号"), QStringLiteral("检定员")};
    case BatchAttribute::Engineer:
        return {QStringLiteral("工程师编号"), QStringLiteral("工程师")};
    case BatchAttribute::UseDepartment:
        return {QStringLiteral("使用部门编号"), QStringLiteral("使用部门"),
                QStringLiteral("使用部门层次编号")};
    case BatchAttribute::User:
        return {QStringLiteral("使用人员编号"), QStringLiteral("使用人员")};
    case BatchAttribute::Norm:
        return {QStringLiteral("规范类型"), QStringLiteral("规范名称"), QStringLiteral("规范代号")};
    default:
        return {};
    }
}

QString CheckBatchChoice(const BatchChoice& choice)
{
    if (choice.attribute == BatchAttribute::Cycle)
        return checkCycle(choice, true);
    // The state list remembers one text: the value.
    const int needed = choice.attribute == BatchAttribute::State ? 1 : 2;
    if (choice.attribute == BatchAttribute::None || choice.texts.size() < needed ||
        choice.texts.mid(0, needed).contains(QString()))
        return QStringLiteral("请选择一个修改项目");
    return {};
}

QString ApplyBatchChoice(const QSqlDatabase& db, DataSet& ds, const BatchChoice& choice,
                         const QString& operatorId, const QString& operatorName)
{
    const QString number = ds.text(QStringLiteral("计量器具编号"));
    switch (choice.attribute) {
    case BatchAttribute::None:
        return QStringLiteral("请选择一个修改项目");
    case BatchAttribute::State: {
        const QString state = choice.texts.value(0);
        const QString before = ds.text(QStringLiteral("状态"));
        // The register's own rule: out of use only from the normal workflow state.
        const QString work = ds.text(QStringLiteral("维修检定状态"));
        if (IsOutOfUseState(state) && state != before && work != QStringLiteral("正常"))
            return BatchStateRefusedText(number, work, state);
        if (state != before)
            RunSqlOf(ds, db,
                   QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, 操作员编号, "
                                  "操作员, 操作类别) values (?, ?, ?, ?, ?, ?)"),
                   {number, before, state, operatorId, operatorName, OperationKind});
        ds.setValue(QStringLiteral("状态"), state);
        return {};
    }
    case BatchAttribute::Cycle: {
        const QString problem = checkCycle(choice, choice.withDates);
        if (!problem.isEmpty())
            return problem;
        QStringList names{QStringLiteral("计量器具编号"), QStringLiteral("原确认间隔"),
                          QStringLiteral("原检定周期值"), QStringLiteral("原检定周期单位"),
                          QStringLiteral("原检定周期"),   QStringLiteral("新确认间隔"),
                          QStringLiteral("新检定周期值"), QStringLiteral("新检定周期单位"),
                          QStringLiteral("新检定周期"),   QStringLiteral("操作类别")};
        QVariantList values{number,
                            ds.text(QStringLiteral("确认间隔")),
                            ds.text(QStringLiteral("检定周期值")),
                            ds.text(QStringLiteral("检定周期单位")),
                            ds.text(QStringLiteral("检定周期")),
                            choice.regime,
                            choice.cycleValue,
                            choice.cycleUnit,
                            cycleText(choice),
                            OperationKind};
        // Without the date box a managed regime recomputes the valid-until
        // date from the kept calibration date; the log row records that too.
        QDate recomputed;
        if (!choice.withDates && IsManagedRegime(choice.regime)) {
            bool whole = false;
            const int cycle = choice.cycleValue.trimmed().toInt(&whole);
            const QDate start = ds.value(QStringLiteral("检定日期")).toDate();
            if (whole && !choice.cycleUnit.trimmed().isEmpty() && start.isValid())
                recomputed = CalcValidDate(cycle, choice.cycleUnit.trimmed(), start);
        }
        const QVariant oldValid = rowDate(ds, QStringLiteral("有效日期"));
        if (choice.withDates) {
            names << QStringLiteral("原检定日期") << QStringLiteral("原有效日期")
                  << QStringLiteral("新检定日期") << QStringLiteral("新有效日期");
            values << rowDate(ds, QStringLiteral("检定日期")) << oldValid
                   << dateValue(choice.checkDate) << dateValue(choice.validDate);
        } else if (recomputed.isValid() &&
                   (oldValid.isNull() || TBast::ToDate(oldValid) != recomputed)) {
            names << QStringLiteral("原有效日期") << QStringLiteral("新有效日期");
            values << oldValid << dateValue(recomputed);
        }
        RunSqlOf(ds, db,
               QStringLiteral("insert into 检定周期修改记录 (%1) values (%2)")
                   .arg(names.join(QStringLiteral(", ")),
                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
               values);
        ds.setValue(QStringLiteral("确认间隔"), choice.regime);
        ds.setValue(QStringLiteral("检定周期值"), choice.cycleValue);
        ds.setValue(QStringLiteral("检定周期单位"), choice.cycleUnit);
        ds.setValue(QStringLiteral("检定周期"), cycleText(choice));
        if (choice.withDates) {
            ds.setValue(QStringLiteral("检定日期"), dateValue(choice.checkDate));
            ds.setValue(QStringLiteral("有效日期"), dateValue(choice.validDate));
        } else if (recomputed.isValid()) {
            ds.setValue(QStringLiteral("有效日期"), dateValue(recomputed));
        }
        return {};
    }
    default: {
        const QStringList columns = BatchAttributeColumns(choice.attribute);
        for (int i = 0; i < columns.size(); ++i)
            ds.setValue(columns[i], choice.texts.value(i));
        return {};
    }
    }
}

BatchChoice StoredBatchChoice(const QSqlDatabase& db, const BatchChoice& choice)
{
    BatchChoice stored = choice;
    const QString code = choice.texts.value(0);
    const auto node = [&](MasterTree tree, bool withLevel) {
        const MasterTreeTable& t = TreeTableOf(tree);
        const QSqlRecord row =
            RequireStoredRow(db, t.table, t.codeColumn, code,
                             {QStringLiteral("parid"), t.nameColumn, t.levelColumn});
        stored.texts = {code, TreePath(db, tree, row.value(QStringLiteral("parid")).toInt(),
                                       row.value(t.nameColumn).toString())};
        if (withLevel)
            stored.texts << row.value(t.levelColumn).toString();
    };
    switch (choice.attribute) {
    case BatchAttribute::Class:
        node(MasterTree::ItemClass, true);
        break;
    case BatchAttribute::UseDepartment:
        node(MasterTree::Department, true);
        break;
    case BatchAttribute::RequestDepartment:
        node(MasterTree::Department, false);
        break;
    case BatchAttribute::Verifier:
    case BatchAttribute::Engineer:
    case BatchAttribute::User: {
        const QSqlRecord person = RequireStoredRow(db, QStringLiteral("人员管理"),
                                                   QStringLiteral("人员编号"), code,
                                                   {QStringLiteral("姓名")});
        stored.texts = {code, person.value(QStringLiteral("姓名")).toString()};
        break;
    }
    default:
        break;
    }
    return stored;
}

QString BatchStateRefusedText(const QString& number, const QString& workState,
                              const QString& state)
{
    return QStringLiteral("计量器具编号：") + number + QStringLiteral("，此器具处于“") + workState +
           QStringLiteral("”,不能将器具置于“") + state + QStringLiteral("”状态");
}

QString RunBatchEdit(DataSet& ds, const QVariantList& keys, const BatchChoice& choice,
                     const QString& operatorId, const QString& operatorName,
                     const std::function<void(int)>& progress)
{
    const QString key = ds.keyField();
    // Each chosen row is found by its key in one table of the rows shown,
    // made once: a post leaves its row where it is, so every position
    // holds until the filter is applied again at the end.
    QHash<QString, int> recNoOf;
    recNoOf.reserve(ds.recordCount());
    for (int r = 1; r <= ds.recordCount(); ++r)
        recNoOf.insert(ds.valueAt(r, key).toString(), r);
    // Every row's reads and writes run through one set of statements, each
    // shape prepared once, in one savepoint that the first failure or
    // refusal undoes whole: no statement needs a savepoint of its own.
    DataSetBatch batch(ds);
    Savepoint part(ds.connection(), Savepoint::Statements::Covered);
    try {
        // Every chosen row is locked first, in the one order of all
        // commands, and then changed in the operator's order. The edit
        // reads each row as stored, and the post writes on that read.
        LockDataSetRows(ds, keys);
        // A picked node or person is copied as stored now, not as picked.
        const BatchChoice stored = StoredBatchChoice(ds.connection(), choice);
        int done = 0;
        for (const QVariant& id : keys) {
            const auto found = recNoOf.constFind(id.toString());
            if (found != recNoOf.cend()) {
                ds.moveTo(found.value());
                ds.edit();
                const QString refused =
                    ApplyBatchChoice(ds.connection(), ds, stored, operatorId, operatorName);
                if (!refused.isEmpty()) {
                    ds.cancel();
                    part.rollback();
                    return refused;
                }
                ds.post();
            }
            if (progress)
                progress(++done);
        }
        part.commit();
    } catch (...) {
        if (ds.isEditing())
            ds.cancel();
        part.rollback();
        throw;
    }
    // A changed row that no longer matches the list's filter leaves it.
    ds.reapplyFilter();
    return {};
}

} // namespace kelvora
