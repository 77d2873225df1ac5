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
#include <QSqlQuery>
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

// The chosen rows of a batch that the dataset shows, in the operator's
// order, each once: their record numbers and their keys, as given and as
// one bound value.
struct ChosenRows
{
    QList<int> recNos;
    QVariantList keys;
    QVariant bound;
    bool numeric = false;
};

QString KeyText(const QVariant& key, bool numeric)
{
    return numeric ? QString::number(key.toLongLong()) : key.toString();
}

// Whether the dataset's key is a number (bound as one) rather than a text.
bool NumericKey(DataSet& ds)
{
    const DataField* keyField = ds.fieldByName(ds.keyField());
    return keyField && keyField->kind != FieldKind::Text && keyField->kind != FieldKind::Memo;
}

ChosenRows ChooseRows(const DataSet& ds, const QVariantList& keys, bool numeric)
{
    const QString key = ds.keyField();
    // Each chosen row is found by its key in one table of the rows shown,
    // made once.
    QHash<QString, int> recNoOf;
    recNoOf.reserve(ds.recordCount());
    for (int r = 1; r <= ds.recordCount(); ++r)
        recNoOf.insert(KeyText(ds.valueAt(r, key), numeric), r);
    ChosenRows chosen;
    QStringList texts;
    QList<qint64> numbers;
    for (const QVariant& id : keys) {
        const auto found = recNoOf.find(KeyText(id, numeric));
        if (found == recNoOf.end() || found.value() < 0)
            continue;
        chosen.recNos << found.value();
        found.value() = -1; // taken once
        chosen.keys << id;
        if (numeric)
            numbers << id.toLongLong();
        else
            texts << id.toString();
    }
    const TDBObject kind = KindOf(ds.connection());
    chosen.bound = numeric ? KeyListValue(kind, numbers) : KeyListValue(kind, texts);
    chosen.numeric = numeric;
    return chosen;
}

// The chosen rows as a table of their own in the statement's from list, in
// the operator's order, each joined to its row of the table (alias r):
// "from" this, its "order by" included. The keys' value is bound here.
QString RowsInChosenOrder(TDBObject kind, const QString& table, const QString& key, bool numeric)
{
    if (kind == pPostgres)
        return QStringLiteral("unnest(cast(? as %1[])) with ordinality as k(n, i) join %2 r on r.%3 "
                              "= k.n order by k.i")
            .arg(numeric ? QStringLiteral("integer") : QStringLiteral("text"), table, key);
    return QStringLiteral("json_each(?) k cross join %1 r where r.%2 = k.value order by k.key")
        .arg(table, key);
}

// What the state rule and the log need of a chosen row, as stored.
struct StoredState
{
    QVariant number;
    QVariant state;
    QVariant workState;
};

// A batch whose new values are the same on every chosen row (a state, or a
// picked attribute), set-based after the lock: one read of what the rule
// and the log need of the rows, the log rows in one insert, the register
// in one update; the held rows then take in memory what was stored.
QString RunSameOnEveryRow(DataSet& ds, const QVariantList& keys, const BatchChoice& choice,
                          const QString& operatorId, const QString& operatorName,
                          const std::function<void(int)>& progress)
{
    if (ds.isEditing())
        ds.post();
    const QSqlDatabase db = ds.connection();
    const TDBObject kind = KindOf(db);
    const bool numeric = NumericKey(ds);
    const ChosenRows chosen = ChooseRows(ds, keys, numeric);
    const int total = int(keys.size());
    const int rows = int(chosen.keys.size());
    const auto report = [&](int done) {
        if (progress)
            progress(done);
    };
    const QString table = TBast::IdentifierSql(ds.updateTable());
    const QString key = TBast::IdentifierSql(ds.keyField());
    const QString inChosen = InKeyList(kind, key, numeric);
    const bool state = choice.attribute == BatchAttribute::State;

    QStringList names;
    QList<QVariantList> held;
    Savepoint part(db, Savepoint::Statements::Covered);
    try {
        // Every chosen row is locked first, in the one order of all
        // commands.
        LockDataSetRows(ds, chosen.keys);
        // A picked node or person is copied as stored now, not as picked.
        const BatchChoice stored = StoredBatchChoice(db, choice);
        // Each chosen row as stored, in one read. In the operator's order,
        // the first row gone refuses the whole batch with the changed-row
        // text, and the first the state rule refuses names its instrument.
        const QString read =
            state ? QStringLiteral("select %1, 计量器具编号, 状态, 维修检定状态 from %2 where %3")
                        .arg(key, table, inChosen)
                  : QStringLiteral("select %1 from %2 where %3").arg(key, table, inChosen);
        QHash<QString, StoredState> found;
        found.reserve(rows);
        {
            QSqlQuery q = RunSql(db, read, {chosen.bound});
            while (q.next())
                found.insert(KeyText(q.value(0), numeric),
                             state ? StoredState{q.value(1), q.value(2), q.value(3)}
                                   : StoredState{});
            CheckFetched(db, q, read);
        }
        const QString value = stored.texts.value(0);
        QStringList changedTexts;
        QList<qint64> changedNumbers;
        held.reserve(rows);
        for (const QVariant& id : chosen.keys) {
            const auto row = found.constFind(KeyText(id, numeric));
            if (row == found.cend())
                ThrowRowChanged(db, read);
            if (!state)
                continue;
            const QString before = DataSet::TextOf(row->state);
            const QString work = DataSet::TextOf(row->workState);
            // The register's own rule: out of use only from the normal
            // workflow state.
            if (IsOutOfUseState(value) && value != before && work != QStringLiteral("正常")) {
                part.rollback();
                return BatchStateRefusedText(DataSet::TextOf(row->number), work, value);
            }
            if (value != before) {
                if (numeric)
                    changedNumbers << id.toLongLong();
                else
                    changedTexts << id.toString();
            }
            held.append({value, row->workState, row->number});
        }
        report(rows / 4);
        if (state) {
            names = {QStringLiteral("状态"), QStringLiteral("维修检定状态"),
                     QStringLiteral("计量器具编号")};
            const qsizetype changed = numeric ? changedNumbers.size() : changedTexts.size();
            if (changed > 0) {
                const QVariant changedKeys = numeric ? KeyListValue(kind, changedNumbers)
                                                     : KeyListValue(kind, changedTexts);
                // The log rows of the rows whose state changes, before-state
                // as stored, in the operator's order.
                const QString text =
                    kind == pPostgres ? QStringLiteral("cast(? as text)") : QStringLiteral("?");
                RunSql(db,
                       QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, 操作员编号, "
                                      "操作员, 操作类别) select coalesce(r.计量器具编号, ''), "
                                      "coalesce(r.状态, ''), %1, %1, %1, %1 from ")
                               .arg(text) +
                           RowsInChosenOrder(kind, table, key, numeric),
                       {value, operatorId, operatorName, OperationKind, changedKeys});
                report(rows / 2);
                const QString update = QStringLiteral("update %1 set 状态 = ? where %2")
                                           .arg(table, InKeyList(kind, key, numeric));
                if (RunSql(db, update, {value, changedKeys}).numRowsAffected() != changed)
                    ThrowRowChanged(db, update);
            }
        } else {
            names = BatchAttributeColumns(choice.attribute);
            QStringList set;
            QVariantList values;
            for (int i = 0; i < names.size(); ++i) {
                set << TBast::IdentifierSql(names[i]) + QStringLiteral(" = ?");
                values << stored.texts.value(i);
            }
            values << chosen.bound;
            const QString update = QStringLiteral("update %1 set %2 where %3")
                                       .arg(table, set.join(QStringLiteral(", ")), inChosen);
            if (rows > 0 && RunSql(db, update, values).numRowsAffected() != rows)
                ThrowRowChanged(db, update);
            QVariantList same;
            for (int i = 0; i < names.size(); ++i)
                same << stored.texts.value(i);
            for (int n = 0; n < rows; ++n)
                held.append(same);
        }
        report(rows * 3 / 4);
        part.commit();
    } catch (...) {
        part.rollback();
        throw;
    }
    // The rows show what is stored now; a changed row that no longer
    // matches the list's filter leaves it.
    ds.setStoredValues(chosen.recNos, names, held);
    report(total);
    ds.reapplyFilter();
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
    // A state or a picked attribute is the same on every row: the batch is
    // set-based. A cycle change logs each row's own cycle and dates, and
    // may compute each row's valid-until date: row by row.
    if (choice.attribute != BatchAttribute::Cycle && choice.attribute != BatchAttribute::None &&
        !ds.isLocalOnly() && !ds.isReadOnly() && !ds.keyField().isEmpty())
        return RunSameOnEveryRow(ds, keys, choice, operatorId, operatorName, progress);
    // Each chosen row is found by its key in one table of the rows shown:
    // a post leaves its row where it is, so every position holds until the
    // filter is applied again at the end.
    const ChosenRows chosen = ChooseRows(ds, keys, NumericKey(ds));
    // Every row's reads and writes run through one set of statements, each
    // shape prepared once, in one savepoint that the first failure or
    // refusal undoes whole: no statement needs a savepoint of its own.
    DataSetBatch batch(ds);
    Savepoint part(ds.connection(), Savepoint::Statements::Covered);
    try {
        // Every chosen row is locked first, in the one order of all
        // commands, and then changed in the operator's order. The edit
        // reads each row as stored, and the post writes on that read.
        LockDataSetRows(ds, chosen.keys);
        // A picked node or person is copied as stored now, not as picked.
        const BatchChoice stored = StoredBatchChoice(ds.connection(), choice);
        int done = 0;
        for (const int recNo : chosen.recNos) {
            ds.moveTo(recNo);
            ds.edit();
            const QString refused =
                ApplyBatchChoice(ds.connection(), ds, stored, operatorId, operatorName);
            if (!refused.isEmpty()) {
                ds.cancel();
                part.rollback();
                return refused;
            }
            ds.post();
            if (progress)
                progress(++done);
        }
        part.commit();
        if (progress)
            progress(int(keys.size()));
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
