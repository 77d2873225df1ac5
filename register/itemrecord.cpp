/*
 * Holds the rules by which one instrument row is filled in, checked, completed and saved, together
 * with lookups of persons, dictionary values and user-defined fields. ItemStartValues carries the
 * values as they stood before editing, and the history shift, the rewrite of copies and the change
 * logs each work from the difference between it and the dataset. An empty starting number marks a
 * new record, for which those three steps do nothing. CompleteItemRecord has to run before the
 * shift and the logs, because they read the valid-until date and the cycle text it writes. The
 * start values must be captured again after a save, or the next one would treat the same change as
 * new.
 */
#include "register/itemrecord.h"

#include "core/validdate.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/pinyin.h"
#include "core/sqlutil.h"

#include <QFileInfo>
#include <QSqlRecord>

namespace kelvora {

// These texts are stored in 确认间隔 and compared exactly, so a changed literal would no longer match
// rows already saved.
const QString RegimeValidUntil = QStringLiteral("有效期管理");
const QString RegimeMaintenance = QStringLiteral("检修期管理");
const QString RegimeOneTime = QStringLiteral("一次性检定");
const QString RegimeNone = QStringLiteral("不需确认");

namespace {

// Written to 操作类别 by both change logs.
const QString OperationKind = QStringLiteral("台帐中修改");

QDate dateOf(const DataSet& ds, const QString& field)
{
    return TBast::ToDate(ds.value(field));
}

// An invalid date is stored as a null value, so the column becomes empty; a valid one is stored as
// midnight of that day.
void setDate(DataSet& ds, const QString& field, const QDate& date)
{
    ds.setValue(field, date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant());
}

// The same mapping as setDate, for values bound directly to a statement.
QVariant dateParam(const QDate& date)
{
    return date.isValid() ? QVariant(QDateTime(date, QTime(0, 0))) : QVariant();
}

// "12" and "月" give "12/月"; with both parts empty the result is just "/".
QString cycleText(const QString& value, const QString& unit)
{
    return value + QLatin1Char('/') + unit;
}

// The single test of a changed calibration cycle. ShiftItemHistory, CheckStoredItem and
// WriteItemChangeLogs share it, so that history, conflict check and log agree on whether anything
// changed. Dates are compared by day, and two empty dates count as equal.
bool cycleChanged(const DataSet& ds, const ItemStartValues& start)
{
    return ds.text(QStringLiteral("确认间隔")) != start.regime ||
           ds.text(QStringLiteral("检定周期值")) != start.cycleValue ||
           ds.text(QStringLiteral("检定周期单位")) != start.cycleUnit ||
           dateOf(ds, QStringLiteral("检定日期")) != start.checkDate ||
           dateOf(ds, QStringLiteral("有效日期")) != start.validDate;
}

// The identity columns the related tables copy, as the register names them.
const QStringList& identityColumns()
{
    static const QStringList columns{
        QStringLiteral("计量器具编号"),     QStringLiteral("计量器具名称"),
        QStringLiteral("拼音简码"),         QStringLiteral("计量器具分类层次编号"),
        QStringLiteral("计量器具分类编号"), QStringLiteral("计量器具分类")};
    return columns;
}

} // namespace

const QStringList& ItemRegimes()
{
    static const QStringList regimes{RegimeValidUntil, RegimeMaintenance, RegimeOneTime,
                                     RegimeNone};
    return regimes;
}

bool IsManagedRegime(const QString& regime)
{
    return regime == RegimeValidUntil || regime == RegimeMaintenance;
}

// The number is passed in and not read through value, because the caller uses it to say whether
// the record already existed: an empty number switches off the history shift, the copies and the
// logs.
ItemStartValues ItemStartValuesOf(const std::function<QVariant(const QString&)>& value,
                                  const QString& number)
{
    auto text = [&](const char* field) {
        const QVariant v = value(QString::fromUtf8(field));
        return v.isNull() ? QString() : v.toString();
    };
    ItemStartValues v;
    v.number = number;
    v.name = text("计量器具名称");
    v.classLevel = text("计量器具分类层次编号");
    v.state = text("状态");
    v.regime = text("确认间隔");
    v.cycleValue = text("检定周期值");
    v.cycleUnit = text("检定周期单位");
    v.checkDate = TBast::ToDate(value(QStringLiteral("检定日期")));
    v.validDate = TBast::ToDate(value(QStringLiteral("有效日期")));
    v.result = text("检定结果");
    return v;
}

// Returns at the first rule that fails, so the order of the tests decides which message the
// operator sees when several fields are wrong. Fields holding just spaces count as blank.
ItemSaveProblem CheckItemRecord(const DataSet& ds, bool modifying)
{
    auto blank = [&](const char* field) {
        return ds.text(QString::fromUtf8(field)).trimmed().isEmpty();
    };
    if (blank("计量器具编号"))
        return {
            QStringLiteral("请填写计量器具编号，您可以双击计量器具编号的编辑框，系统将为您编号！"),
            QStringLiteral("计量器具编号")};
    if (blank("计量器具分类编号"))
        return {QStringLiteral("请选择器具分类！"), QStringLiteral("计量器具分类")};
    if (blank("状态"))
        return {QStringLiteral("请填写器具状态！"), QStringLiteral("状态")};
    const QString state = ds.text(QStringLiteral("状态"));
    const QString work = ds.text(QStringLiteral("维修检定状态"));
    // The workflow state here is the one in the dataset, which may be older than the stored one;
    // CheckStoredItem repeats the rule against the row read again.
    if (modifying && IsOutOfUseState(state) && work != QStringLiteral("正常"))
        return {QStringLiteral("此器具处于“") + work + QStringLiteral("”,不能将器具置于“") + state +
                    QStringLiteral("”状态"),
                QStringLiteral("状态")};
    if (blank("确认间隔"))
        return {QStringLiteral("请填写器具确认间隔！"), QStringLiteral("确认间隔")};
    const QString regime = ds.text(QStringLiteral("确认间隔"));
    // Several fields can be the cause here, so the problem names no field to focus.
    if (IsManagedRegime(regime) &&
        (blank("检定周期值") || blank("检定周期单位") || !dateOf(ds, "检定日期").isValid() ||
         !dateOf(ds, "有效日期").isValid()))
        return {QStringLiteral("当确认间隔为“有效期管理”和“检修期管理”时，检定周期、检定日期、有效"
                               "日期不能为空，请填写完整！"),
                {}};
    // A one-time calibration needs its date but no cycle and no valid-until date, matching what
    // ApplyItemRegime clears.
    if (regime == RegimeOneTime && !dateOf(ds, "检定日期").isValid())
        return {QStringLiteral("请填写检定日期"), QStringLiteral("检定日期")};
    return {};
}

// The start date is a parameter and not read from the row, so callers decide which date the cycle
// counts from; both callers here pass 检定日期.
QDate ItemValidUntil(const DataSet& ds, const QDate& start)
{
    bool ok = false;
    // toInt accepts whole numbers: "12" passes, while "12.5" or an empty text leaves ok false and
    // the result is a null date. The flag is needed because toInt also returns 0 on failure.
    const int value = ds.text(QStringLiteral("检定周期值")).trimmed().toInt(&ok);
    const QString unit = ds.text(QStringLiteral("检定周期单位")).trimmed();
    if (!ok || unit.isEmpty() || !start.isValid())
        return {};
    return CalcValidDate(value, unit, start);
}

void CompleteItemRecord(DataSet& ds)
{
    // The other regimes keep the dates they have, since they have no cycle to compute from. For a
    // managed regime a date typed by hand in 有效日期 is overwritten as long as 检定日期 is valid.
    if (IsManagedRegime(ds.text(QStringLiteral("确认间隔")))) {
        const QDate check = dateOf(ds, QStringLiteral("检定日期"));
        if (check.isValid())
            setDate(ds, QStringLiteral("有效日期"), ItemValidUntil(ds, check));
    }
    ds.setValue(QStringLiteral("拼音简码"),
                GetPinyinCode(ds.text(QStringLiteral("计量器具名称")), PinyinUnknownMark, 255));
    // WriteItemChangeLogs later reads this combined text from the row as the new cycle, so it must
    // be refreshed whenever the value or the unit changes.
    ds.setValue(QStringLiteral("检定周期"), cycleText(ds.text(QStringLiteral("检定周期值")),
                                                      ds.text(QStringLiteral("检定周期单位"))));
}

// Dates already present are kept where the regime uses them. A text that is none of the four
// regimes is stored and changes nothing else.
void ApplyItemRegime(DataSet& ds, const QString& regime)
{
    const QDate today = Clock::today();
    const QString check = QStringLiteral("检定日期");
    const QString valid = QStringLiteral("有效日期");
    ds.setValue(QStringLiteral("确认间隔"), regime);
    if (IsManagedRegime(regime)) {
        // 检定日期 must be filled before the computation below, because ItemValidUntil gives a null
        // date without a valid start.
        if (!dateOf(ds, check).isValid())
            setDate(ds, check, today);
        if (!dateOf(ds, valid).isValid())
            setDate(ds, valid, today);
        // Without a complete cycle the valid-until date stays as it was, or today if it was empty.
        // With one, the computed date replaces it, even if the row already held another.
        if (!ds.text(QStringLiteral("检定周期值")).isEmpty() &&
            !ds.text(QStringLiteral("检定周期单位")).isEmpty())
            setDate(ds, valid, ItemValidUntil(ds, dateOf(ds, check)));
    } else if (regime == RegimeOneTime) {
        ds.setValue(QStringLiteral("检定周期值"), QString());
        ds.setValue(QStringLiteral("检定周期单位"), QString());
        if (!dateOf(ds, check).isValid())
            setDate(ds, check, today);
        setDate(ds, valid, {});
    } else if (regime == RegimeNone) {
        ds.setValue(QStringLiteral("检定周期值"), QString());
        ds.setValue(QStringLiteral("检定周期单位"), QString());
        setDate(ds, check, {});
        setDate(ds, valid, {});
    }
}

void InitNewItemRecord(DataSet& ds)
{
    const QDate today = Clock::today();
    ds.setValue(QStringLiteral("图片"), QVariant());
    ds.setValue(QStringLiteral("维修检定状态"), QStringLiteral("正常"));
    for (const char* f : {"启用日期", "检定日期", "操作日期", "购买日期", "出厂日期"})
        setDate(ds, QString::fromUtf8(f), today);
    // A fixed count of days, not a calendar year: from 2023-03-01 it gives 2024-02-29.
    setDate(ds, QStringLiteral("有效日期"), today.addDays(365));
    // These must be cleared explicitly, since the row may arrive with today in its date columns.
    for (const char* f :
         {"使用年限", "检定日期1", "检定日期2", "有效日期1", "有效日期2", "预定归还日期"})
        setDate(ds, QString::fromUtf8(f), {});
    ds.setValue(QStringLiteral("确认间隔"), RegimeValidUntil);
}

// The current values sit in the plain columns, the previous ones in those ending in 1 and the ones
// before in those ending in 2. Each shift moves 1 to 2, then writes the start values into 1; what
// 2 held is lost. The result moves separately from the regime, cycle and dates, so a change in one
// leaves the history of the other alone.
bool ShiftItemHistory(DataSet& ds, const ItemStartValues& start)
{
    // A record being added has no earlier calibration to keep.
    if (start.number.isEmpty())
        return false;
    bool moved = false;
    if (ds.text(QStringLiteral("检定结果")) != start.result) {
        // The second generation must be written before the first is overwritten. With A in 检定结果1,
        // B at the start and C now, this leaves A in 检定结果2, B in 检定结果1 and C as the current
        // result.
        ds.setValue(QStringLiteral("检定结果2"), ds.value(QStringLiteral("检定结果1")));
        ds.setValue(QStringLiteral("检定结果1"), start.result);
        moved = true;
    }
    if (!cycleChanged(ds, start))
        return moved;
    // Copies a field's first generation to its second, for example 确认间隔1 to 确认间隔2. Call it before
    // writing the new first generation, or both would end up with the same value.
    auto down = [&](const char* field) {
        const QString one = QString::fromUtf8(field) + QLatin1Char('1');
        ds.setValue(QString::fromUtf8(field) + QLatin1Char('2'), ds.value(one));
    };
    down("确认间隔");
    ds.setValue(QStringLiteral("确认间隔1"), start.regime);
    down("检定周期");
    ds.setValue(QStringLiteral("检定周期1"), cycleText(start.cycleValue, start.cycleUnit));
    setDate(ds, QStringLiteral("检定日期2"), dateOf(ds, QStringLiteral("检定日期1")));
    setDate(ds, QStringLiteral("有效日期2"), dateOf(ds, QStringLiteral("有效日期1")));
    // The old regime, not the new one, decides which dates go into the first generation: both for
    // a managed regime, the calibration date alone for a one-time calibration, and neither for
    // 不需确认.
    if (start.regime == RegimeOneTime) {
        if (start.checkDate.isValid())
            setDate(ds, QStringLiteral("检定日期1"), start.checkDate);
        setDate(ds, QStringLiteral("有效日期1"), {});
    } else if (start.regime == RegimeNone) {
        setDate(ds, QStringLiteral("检定日期1"), {});
        setDate(ds, QStringLiteral("有效日期1"), {});
    } else if (IsManagedRegime(start.regime)) {
        if (start.checkDate.isValid())
            setDate(ds, QStringLiteral("检定日期1"), start.checkDate);
        if (start.validDate.isValid())
            setDate(ds, QStringLiteral("有效日期1"), start.validDate);
    }
    down("检定周期值");
    ds.setValue(QStringLiteral("检定周期值1"), start.cycleValue);
    down("检定周期单位");
    ds.setValue(QStringLiteral("检定周期单位1"), start.cycleUnit);
    return true;
}

// Catches changes made by another program between loading and saving. It compares the stored row
// with the loaded values, not with the edited ones, so the operator's own edits do not count as a
// conflict. The workflow state is read even if nothing else is compared.
StoredItemCheck CheckStoredItem(const QSqlDatabase& db, const DataSet& ds,
                                const QString& keyColumn, const QVariant& key,
                                const std::function<QVariant(const QString&)>& loaded)
{
    const QString workflow = QStringLiteral("维修检定状态");
    // The "-" only fills the number, which nothing in this function reads.
    const ItemStartValues start = ItemStartValuesOf(loaded, QStringLiteral("-"));
    // The stored columns each part of the save starts from, when it runs.
    QStringList needed;
    // Just the columns this save will shift or log are gathered, so a change elsewhere in the row
    // does not set changed.
    if (ds.text(QStringLiteral("检定结果")) != start.result)
        needed << QStringLiteral("检定结果") << QStringLiteral("检定结果1");
    if (cycleChanged(ds, start))
        for (const char* column : {"确认间隔", "检定周期值", "检定周期单位", "检定日期", "有效日期",
                                   "确认间隔1", "检定周期1", "检定周期值1", "检定周期单位1",
                                   "检定日期1", "有效日期1"})
            needed << QString::fromUtf8(column);
    if (ds.text(QStringLiteral("状态")) != start.state)
        needed << QStringLiteral("状态");
    // A dataset may lack some of these columns; they are dropped here because the comparison below
    // looks up each field's kind by its index.
    QStringList columns;
    for (const QString& column : std::as_const(needed))
        if (ds.hasField(column))
            columns << column;
    // The workflow state takes position 0 of the result, so columns.at(c) is found at position c +
    // 1.
    QStringList names{workflow};
    for (const QString& column : std::as_const(columns))
        names << TBast::IdentifierSql(column);
    // On PostgreSQL the row lock keeps others from changing the row between this check and the end
    // of the transaction, so the call belongs inside the transaction that saves.
    const QList<QSqlRecord> rows = SelectRows(
        db,
        QStringLiteral("select %1 from 器具库 where %2 = ?")
                .arg(names.join(QStringLiteral(", ")), TBast::IdentifierSql(keyColumn)) +
            (KindOf(db) == pPostgres ? QStringLiteral(" for update") : QString()),
        {key});
    StoredItemCheck check;
    if (rows.isEmpty()) {
        check.gone = true;
        return check;
    }
    const QSqlRecord& row = rows.first();
    const auto text = [](const QVariant& v) {
        return v.isNull() ? QString() : DataSet::TextOf(v).trimmed();
    };
    for (int c = 0; c < columns.size(); ++c) {
        const FieldKind kind = ds.field(ds.fieldIndex(columns.at(c))).kind;
        // Normalizing to the field's kind gives the database value the same form as a dataset
        // value before both are compared as trimmed text. NULL and an empty text therefore count
        // as equal.
        if (text(DataSet::normalize(row.value(c + 1), kind)) != text(loaded(columns.at(c))))
            check.changed = true;
    }
    const QString state = ds.text(QStringLiteral("状态"));
    const QString work = text(row.value(0));
    // Uses the workflow state just read, so a repair or calibration started elsewhere since
    // loading still blocks the change.
    if (IsOutOfUseState(state) && work != QStringLiteral("正常"))
        check.refusal = QStringLiteral("此器具处于“") + work + QStringLiteral("”,不能将器具置于“") +
                        state + QStringLiteral("”状态");
    return check;
}

const QStringList& ItemCopyTables()
{
    static const QStringList tables{QStringLiteral("修理库"),   QStringLiteral("器具借用"),
                                    QStringLiteral("器具检定"), QStringLiteral("检定通知明细"),
                                    QStringLiteral("状态管理"), QStringLiteral("检定周期修改记录")};
    return tables;
}

// Call it with the edited row and the old start values: the new identity is written to the rows
// still found under the old number.
void UpdateItemCopies(const QSqlDatabase& db, const DataSet& ds, const ItemStartValues& start)
{
    if (start.number.isEmpty())
        return;
    // The level code stands for the class: a class change that leaves it the same does not trigger
    // a rewrite.
    if (ds.text(QStringLiteral("计量器具编号")) == start.number &&
        ds.text(QStringLiteral("计量器具名称")) == start.name &&
        ds.text(QStringLiteral("计量器具分类层次编号")) == start.classLevel)
        return;
    for (const QString& table : ItemCopyTables()) {
        // The status log keeps only the number of the instrument.
        const QStringList columns = table == QStringLiteral("状态管理")
                                        ? QStringList{QStringLiteral("计量器具编号")}
                                        : identityColumns();
        QStringList sets;
        QVariantList values;
        for (const QString& c : columns) {
            sets << TBast::IdentifierSql(c) + QStringLiteral(" = ?");
            values << ds.text(c);
        }
        // The old number is bound last because its placeholder stands in the where clause, after
        // those of the set list. With the six identity columns that makes seven values; for 状态管理
        // it is the new number, then the old.
        values << start.number;
        RunSql(db,
               QStringLiteral("update %1 set %2 where 计量器具编号 = ?")
                   .arg(TBast::IdentifierSql(table), sets.join(QStringLiteral(", "))),
               values);
    }
}

// The two logs are independent, so the result is 0, 1 or 2. Rows are entered under the current
// number, not the starting one.
int WriteItemChangeLogs(const QSqlDatabase& db, const DataSet& ds, const ItemStartValues& start,
                        const QString& operatorId, const QString& operatorName)
{
    if (start.number.isEmpty())
        return 0;
    int written = 0;
    const QString number = ds.text(QStringLiteral("计量器具编号"));
    const QString state = ds.text(QStringLiteral("状态"));
    if (state != start.state) {
        RunSql(db,
               QStringLiteral("insert into 状态管理 (计量器具编号, 改前状态, 改后状态, 操作员编号, "
                              "操作员, 操作类别) values (?, ?, ?, ?, ?, ?)"),
               {number, start.state, state, operatorId, operatorName, OperationKind});
        ++written;
    }
    if (cycleChanged(ds, start)) {
        QStringList names;
        QVariantList values;
        // The log row takes a copy of the instrument's descriptive fields as they are being saved,
        // beside the old and new cycle.
        for (const char* c : {"计量器具编号", "计量器具名称", "拼音简码", "计量器具分类编号",
                              "计量器具分类", "计量器具分类层次编号", "计量器具类别",
                              "计量器具种别", "检定结果", "管理类别", "法制管理类别", "检定地点"}) {
            names << QString::fromUtf8(c);
            values << ds.text(QString::fromUtf8(c));
        }
        // Appends a column and its value together, because the statement matches the two lists by
        // position.
        auto add = [&](const char* name, const QVariant& value) {
            names << QString::fromUtf8(name);
            values << value;
        };
        add("原确认间隔", start.regime);
        add("原检定周期值", start.cycleValue);
        add("原检定周期单位", start.cycleUnit);
        // The old cycle text is built from the start values, while the new one is read from the
        // row, where CompleteItemRecord must already have put it.
        add("原检定周期", cycleText(start.cycleValue, start.cycleUnit));
        add("新确认间隔", ds.text(QStringLiteral("确认间隔")));
        add("新检定周期", ds.text(QStringLiteral("检定周期")));
        add("新检定周期值", ds.text(QStringLiteral("检定周期值")));
        add("新检定周期单位", ds.text(QStringLiteral("检定周期单位")));
        add("原检定日期", dateParam(start.checkDate));
        add("原有效日期", dateParam(start.validDate));
        add("新检定日期", dateParam(dateOf(ds, QStringLiteral("检定日期"))));
        add("新有效日期", dateParam(dateOf(ds, QStringLiteral("有效日期"))));
        add("操作类别", OperationKind);
        // One placeholder is made for each name: 12 copied fields and 13 added ones give 25. A
        // column added above needs no change here.
        RunSql(db,
               QStringLiteral("insert into 检定周期修改记录 (%1) values (%2)")
                   .arg(names.join(QStringLiteral(", ")),
                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
               values);
        ++written;
    }
    return written;
}

std::optional<PersonRef> FindPersonByNumber(const QSqlDatabase& db, const QString& number)
{
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select 人员编号, 姓名 from 人员管理 where 人员编号 = ?"), {number});
    if (rows.isEmpty())
        return std::nullopt;
    return PersonRef{rows.first().value(0).toString(), rows.first().value(1).toString()};
}

// Names may repeat; ordering by number makes the choice among namesakes repeatable.
// FindPersonsByName is the one to use where the operator should decide.
std::optional<PersonRef> FindPersonByName(const QSqlDatabase& db, const QString& name)
{
    const QList<QSqlRecord> rows = SelectRows(
        db, QStringLiteral("select 人员编号, 姓名 from 人员管理 where 姓名 = ? order by 人员编号"),
        {name});
    if (rows.isEmpty())
        return std::nullopt;
    return PersonRef{rows.first().value(0).toString(), rows.first().value(1).toString()};
}

QList<PersonRef> FindPersonsByName(const QSqlDatabase& db, const QString& name)
{
    QList<PersonRef> persons;
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select 人员编号, 姓名 from 人员管理 where 姓名 = ? order by 人员编号"),
             {name}))
        persons << PersonRef{r.value(0).toString(), r.value(1).toString()};
    return persons;
}

// The stored number is tried before the current one, so with persons 007 and 012 of the same name,
// a stored 012 wins over a current 007. An empty number is skipped.
QString PersonNumberForName(const QList<PersonRef>& persons, const QString& stored,
                            const QString& current)
{
    for (const QString& kept : {stored, current})
        if (!kept.isEmpty())
            for (const PersonRef& p : persons)
                if (p.number == kept)
                    return kept;
    // A single match is taken even if it differs from both numbers; with several, the empty result
    // leaves the choice open.
    return persons.size() == 1 ? persons.first().number : QString();
}

// The dictionary table is joined to itself: a is the row that names the item and b its child rows,
// linked through parid. The one placeholder takes the item's name.
QString DictionaryValuesSql()
{
    return QStringLiteral("select b.内容 from 数据字典表 a, 数据字典表 b where b.parid = a.sysid "
                          "and a.项目名称 = ? order by b.sysid");
}

QStringList ReadDictionaryValues(const QSqlDatabase& db, const QString& item)
{
    QStringList values;
    for (const QSqlRecord& r : SelectRows(db, DictionaryValuesSql(), {item}))
        values << r.value(0).toString();
    return values;
}

bool CustomField::isDate() const
{
    return dataType == QStringLiteral("日期类型");
}

QList<CustomField> ReadCustomFields(const QSqlDatabase& db, const QStringList& registerColumns)
{
    QList<CustomField> fields;
    for (const QSqlRecord& r : SelectRows(
             db, QStringLiteral("select 名称, 数据类型, 实际字段 from 自定义项目 order by id"))) {
        CustomField f{r.value(0).toString(), r.value(1).toString(),
                      r.value(2).toString().trimmed()};
        // Column names are matched without regard to case, but the field keeps the spelling of the
        // definition.
        if (registerColumns.contains(f.column, Qt::CaseInsensitive))
            fields << f;
    }
    return fields;
}

// The index counts from 0. Index 3 gives row 1 and the right half: x = 20 + 87 + 260 = 367 and y =
// 17 + 28 = 45, so the label goes to (367, 49) and the control to (454, 45). The label sits 4
// pixels lower than its control.
CustomFieldPlace PlaceCustomField(int index)
{
    // Two fields a row: labels at x 20 and 367, controls at 107 and 454.
    const int row = index / 2;
    const int x = index % 2 == 0 ? 20 : 20 + CustomLabelWidth + CustomControlWidth;
    const int y = 17 + row * 28;
    return {x, y + 4, x + CustomLabelWidth, y};
}

QString ItemSaveLogText(bool adding, const QString& number, const QString& name)
{
    return (adding ? QStringLiteral("增加器具，编号:") : QStringLiteral("修改器具信息，编号:")) +
           number + QStringLiteral("，名称：") + name;
}

bool IsSafeAttachment(const QString& path)
{
    // The path is trimmed first, so spaces around a stored path do not make the file look missing.
    // A directory fails isFile.
    const QFileInfo info(path.trimmed());
    if (path.trimmed().isEmpty() || !info.isFile() || info.isExecutable())
        return false;
    // suffix() is the part after the last dot, so "report.pdf.exe" is judged as "exe".
    return !IsProgramSuffix(info.suffix());
}

// Case is ignored, so "EXE" matches "exe". Pass the suffix without its dot, since ".exe" would
// match nothing; an empty suffix gives false.
bool IsProgramSuffix(const QString& suffix)
{
    static const QStringList programs{
        QStringLiteral("sh"),  QStringLiteral("bash"), QStringLiteral("csh"),
        QStringLiteral("zsh"), QStringLiteral("py"),   QStringLiteral("pl"),
        QStringLiteral("rb"),  QStringLiteral("jar"),  QStringLiteral("desktop"),
        QStringLiteral("run"), QStringLiteral("bin"),  QStringLiteral("appimage"),
        QStringLiteral("exe"), QStringLiteral("com"),  QStringLiteral("bat"),
        QStringLiteral("cmd"), QStringLiteral("msi"),  QStringLiteral("vbs"),
        QStringLiteral("js"),  QStringLiteral("ps1"),  QStringLiteral("scr"),
        QStringLiteral("lnk"), QStringLiteral("deb"),  QStringLiteral("rpm")};
    return programs.contains(suffix, Qt::CaseInsensitive);
}

} // namespace kelvora
