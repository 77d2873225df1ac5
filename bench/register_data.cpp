/*
 * Builds a reproducible register of instruments in memory and writes it to the database in
 * batches. Class and department codes are made first; the generator draws from them and from fixed
 * word lists, then derives names, numbers and dates from what it drew. On insertion each record is
 * flattened into a row whose values meet the column names by position alone, so the column list
 * and the value list must change together. Generation touches no database; insertion runs in one
 * transaction, with statistics refreshed after it.
 */
#include "bench/register_data.h"

#include "core/dberror.h"
#include "core/sqlutil.h"

#include <QSqlQuery>
#include <QVariantList>

#include <random>

namespace kelvora::bench {

namespace {

// Each parent is followed by its own children, giving groups * (children + 1) codes: 8 and 4 make
// 40, starting "01|", "01|01|". Every level is padded to two digits because departName reads the
// numbers at fixed positions, so neither argument may exceed 99.
QStringList treeCodes(int groups, int children)
{
    QStringList codes;
    for (int g = 1; g <= groups; ++g) {
        const QString parent = QStringLiteral("%1|").arg(g, 2, 10, QLatin1Char('0'));
        codes << parent;
        for (int c = 1; c <= children; ++c)
            codes << parent + QStringLiteral("%1|").arg(c, 2, 10, QLatin1Char('0'));
    }
    return codes;
}

// The digits of a level code: "03|02|" gives "0302".
QString digitsOf(const QString& code)
{
    QString digits = code;
    return digits.remove(QLatin1Char('|'));
}

struct Model
{
    const char* name;
    const char* pinyin;
    const char* category;
    const char* model;
    const char* range;
    const char* resolution;
    const char* accuracy;
    int cycleMonths;
    int price;
};

// The upper bound of the model draw follows this table's length, so adding or moving a row changes
// which models a given seed yields.
const Model kModels[] = {
    {"压力表", "YLB", "压力", "Y-100", "0~1.6MPa", "0.05MPa", "1.6级", 6, 180},
    {"数字万用表", "SZWYB", "电学", "FLUKE 17B+", "0~1000V", "0.001V", "0.5级", 12, 1450},
    {"游标卡尺", "YBKC", "长度", "0-150mm", "0~150mm", "0.02mm", "一级", 12, 260},
    {"电子天平", "DZTP", "质量", "JA2003", "0~200g", "0.001g", "III级", 12, 3200},
    {"温度变送器", "WDBSQ", "温度", "SBWZ-2460", "0~400℃", "0.1℃", "0.5级", 12, 900},
    {"外径千分尺", "WJQFC", "长度", "0-25mm", "0~25mm", "0.01mm", "一级", 12, 320},
    {"热电偶", "RDO", "温度", "WRN-130", "0~1300℃", "1℃", "II级", 6, 420},
    {"涡轮流量计", "WLLLJ", "流量", "LWGY-50", "1~10m³/h", "0.01m³/h", "1.0级", 24, 6800},
    {"压力变送器", "YLBSQ", "压力", "3051TG", "0~10MPa", "0.01MPa", "0.075级", 12, 8600},
    {"钢直尺", "GZC", "长度", "1000mm", "0~1000mm", "1mm", "二级", 24, 45},
    {"兆欧表", "ZOB", "电学", "ZC25-4", "0~1000MΩ", "1MΩ", "10级", 12, 760},
    {"电子秒表", "DZMB", "时间", "JD-3", "0~60min", "0.01s", "一级", 12, 120},
};

const char* const kMakers[] = {
    "上海自动化仪表有限公司",
    "福禄克测试仪器（上海）有限公司",
    "成都成量工具集团有限公司",
    "上海精密科学仪器有限公司",
    "西安仪表厂",
    "北京布莱迪仪器仪表有限公司",
    "艾默生过程控制有限公司",
    "天津市计量器具厂",
};

const char* const kPeople[] = {"张伟", "王芳", "李娜", "刘洋", "陈静", "杨磊",
                               "赵军", "黄敏", "周杰", "吴霞", "徐强", "孙丽"};

const char* const kDepartments[] = {"生产部", "质量部", "设备部", "研发中心"};
const char* const kSections[] = {"一工段", "二工段", "三工段", "检验室"};
const char* const kLocations[] = {"仪表室", "一号库房", "化验室", "控制室", "生产现场"};
const char* const kUnits[] = {"本厂计量室", "省计量科学研究院", "市计量测试所"};
// Repetition is the weighting: pick takes each entry equally often, so 在用 comes up six times in
// eight and the other two once each.
const char* const kStates[] = {"在用", "在用", "在用", "在用", "在用", "在用", "备用", "封存"};

// For "03|02|" the group 3 selects index 2, 设备部, and the child 2 selects index 1, 二工段. A bare
// parent such as "03|" is three characters long and gets no section. Both numbers must start at 1,
// as treeCodes makes them, or the index would be negative.
QString departName(const QString& code)
{
    const int group = code.left(2).toInt();
    QString name = QString::fromUtf8(kDepartments[(group - 1) % 4]);
    if (code.size() > 3)
        name += QString::fromUtf8(kSections[(code.mid(3, 2).toInt() - 1) % 4]);
    return name;
}

template <typename T, size_t N> QString pick(const T (&list)[N], std::mt19937& random)
{
    return QString::fromUtf8(list[std::uniform_int_distribution<size_t>(0, N - 1)(random)]);
}

} // namespace

QStringList ClassCodes()
{
    return treeCodes(8, 4);
}

// Four groups of four match the lengths of kDepartments and kSections, so every code gets a name
// of its own; with more, the modulo in departName would repeat names.
QStringList DepartCodes()
{
    return treeCodes(4, 4);
}

// Repeatable for one standard library only: the engine's sequence is fixed by the C++ standard,
// but the way the distributions map it to values is not.
QList<Instrument> GenerateInstruments(int count, const QDate& baseDate, quint32 seed)
{
    const QStringList classes = ClassCodes();
    const QStringList departs = DepartCodes();
    // The columns the reminder counts read come from one engine, the
    // descriptive ones from another, so adding a described column leaves the
    // counted ones as they were.
    std::mt19937 random(seed);
    // One seed fixes both streams, while the xor makes sure the two engines never start from the
    // same seed.
    std::mt19937 detail(seed ^ 0x9E3779B9u);
    std::uniform_int_distribution<int> classPick(0, int(classes.size()) - 1);
    std::uniform_int_distribution<int> departPick(0, int(departs.size()) - 1);
    std::uniform_int_distribution<int> days(-30, 335);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> modelPick(0, int(std::size(kModels)) - 1);
    std::uniform_int_distribution<int> personPick(0, int(std::size(kPeople)) - 1);
    std::uniform_int_distribution<int> age(400, 4000);
    std::uniform_int_distribution<int> serial(10000000, 99999999);
    QList<Instrument> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i) {
        Instrument in;
        // Unique within one call, but every call starts again at B0000001.
        in.number = QStringLiteral("B%1").arg(i, 7, 10, QLatin1Char('0'));
        // The four draws from this engine must keep their order; swapping them or adding one
        // changes the counted columns for the same seed.
        in.classCode = classes[classPick(random)];
        in.departCode = departs[departPick(random)];
        in.validUntil = baseDate.addDays(days(random));
        const int state = percent(random);
        // The limits are cumulative over 0 to 99: 0-1 待检, 2-3 正在检定, 4 正在修理, and the remaining 95
        // 正常.
        in.workState = state < 2   ? QStringLiteral("待检")
                       : state < 4 ? QStringLiteral("正在检定")
                       : state < 5 ? QStringLiteral("正在修理")
                                   : QStringLiteral("正常");

        const Model& m = kModels[modelPick(detail)];
        in.name = QString::fromUtf8(m.name);
        in.pinyin = QString::fromUtf8(m.pinyin);
        in.category = QString::fromUtf8(m.category);
        in.kind = in.category + QStringLiteral("仪表");
        in.classNumber = QStringLiteral("C") + digitsOf(in.classCode);
        in.className = in.category + QStringLiteral("类") + in.classNumber;
        in.model = QString::fromUtf8(m.model);
        in.accuracy = QString::fromUtf8(m.accuracy);
        in.range = QString::fromUtf8(m.range);
        in.resolution = QString::fromUtf8(m.resolution);
        in.maker = pick(kMakers, detail);
        in.serial = QStringLiteral("SN%1").arg(serial(detail));
        // Purchase follows 20 to 119 days after making and first use 5 to 104 days after that.
        // With an age of at least 400 days, even the latest first use falls 177 days before the
        // base date.
        in.madeOn = baseDate.addDays(-age(detail));
        in.purchasedOn = in.madeOn.addDays(percent(detail) + 20);
        in.inUseSince = in.purchasedOn.addDays(percent(detail) + 5);
        in.management = QStringList{QStringLiteral("A"), QStringLiteral("B"),
                                    QStringLiteral("C")}[percent(detail) % 3];
        in.legal = percent(detail) < 30 ? QStringLiteral("强检") : QStringLiteral("非强检");
        in.state = pick(kStates, detail);
        in.depart = departName(in.departCode);
        in.departNumber = QStringLiteral("D") + digitsOf(in.departCode);
        // The index is kept, instead of calling pick, so that name and number belong to the same
        // person; index 0 gives P001.
        const int person = personPick(detail);
        in.user = QString::fromUtf8(kPeople[person]);
        in.userNumber = QStringLiteral("P%1").arg(person + 1, 3, 10, QLatin1Char('0'));
        in.location = pick(kLocations, detail);
        in.regime = QStringLiteral("有效期管理");
        in.cycleValue = QString::number(m.cycleMonths);
        in.cycleUnit = QStringLiteral("月");
        in.cycle = in.cycleValue + in.cycleUnit;
        // Works back from the expiry date: valid until 2025-06-30 with 12 months gives 2024-07-01.
        // addMonths stops at the month's last day, so 2025-08-31 less 6 months is 2025-02-28, and
        // the result 2025-03-01.
        in.calibratedOn = in.validUntil.addMonths(-m.cycleMonths).addDays(1);
        in.result = percent(detail) < 97 ? QStringLiteral("合格") : QStringLiteral("不合格");
        in.calibrationUnit = pick(kUnits, detail);
        in.calibrator = pick(kPeople, detail);
        in.onLoan = percent(detail) < 3;
        in.price = m.price + percent(detail) * 0.5;
        out << in;
    }
    return out;
}

QStringList FilledColumns()
{
    // The space ending each piece separates it from the next name; a doubled or trailing space
    // would produce an empty column name.
    return QString::fromUtf8(
               "计量器具编号 计量器具名称 拼音简码 计量器具类别 计量器具种别 计量器具分类 "
               "计量器具分类编号 计量器具分类层次编号 规格型号 准确度等级 测量范围 分度值 "
               "制造厂家 出厂编号 出厂日期 管理类别 法制管理类别 状态 启用日期 使用部门 "
               "使用部门编号 使用部门层次编号 使用人员 使用人员编号 存放地点 确认间隔 检定周期值 "
               "检定周期单位 检定周期 检定日期 有效日期 检定结果 检定单位 检定员 维修检定状态 "
               "是否借出 购买日期 购买价格")
        .split(QLatin1Char(' '));
}

namespace {

// Must list the fields in the order of FilledColumns, 38 in both; a swap would put values in the
// wrong columns.
QVariantList valuesOf(const Instrument& in)
{
    return {in.number,      in.name,      in.pinyin,
            in.category,    in.kind,      in.className,
            in.classNumber, in.classCode, in.model,
            in.accuracy,    in.range,     in.resolution,
            in.maker,       in.serial,    in.madeOn,
            in.management,  in.legal,     in.state,
            in.inUseSince,  in.depart,    in.departNumber,
            in.departCode,  in.user,      in.userNumber,
            in.location,    in.regime,    in.cycleValue,
            in.cycleUnit,   in.cycle,     in.calibratedOn,
            in.validUntil,  in.result,    in.calibrationUnit,
            in.calibrator,  in.workState, in.onLoan,
            in.purchasedOn, in.price};
}

} // namespace

void InsertInstruments(const QSqlDatabase& db, const QList<Instrument>& instruments, bool analyse)
{
    // With 38 columns a full batch binds 3,800 values. Databases cap the placeholders in one
    // statement, so more rows or columns bring that cap closer.
    constexpr int kRows = 100;
    const QStringList columns = FilledColumns();
    const QString head =
        QStringLiteral("insert into 器具库 (%1) values ").arg(columns.join(QStringLiteral(", ")));
    const QString row =
        QLatin1Char('(') +
        QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
        QLatin1Char(')');
    auto statement = [&](qsizetype rows) {
        return head + QStringList(rows, row).join(QStringLiteral(", "));
    };

    // The copy refers to the same connection, so queries made on db run inside this transaction;
    // it is needed because transaction() cannot be called on a const object.
    QSqlDatabase conn = db;
    if (!conn.transaction())
        throw DbError(conn.lastError(), QStringLiteral("BEGIN"), KindOf(db));
    try {
        QSqlQuery full(db);
        if (!full.prepare(statement(kRows)))
            throw DbError(full.lastError(), statement(kRows), KindOf(db));
        // 250 instruments run as 100, 100 and 50: the first two reuse the statement prepared once,
        // the last prepares a shorter one. An empty list executes no insert.
        for (qsizetype start = 0; start < instruments.size(); start += kRows) {
            const qsizetype n = std::min<qsizetype>(kRows, instruments.size() - start);
            QSqlQuery partial(db);
            QSqlQuery& q = n == kRows ? full : partial;
            if (n != kRows && !q.prepare(statement(n)))
                throw DbError(q.lastError(), statement(n), KindOf(db));
            for (qsizetype i = start; i < start + n; ++i)
                for (const QVariant& v : valuesOf(instruments[i]))
                    q.addBindValue(BindValue(v));
            if (!q.exec())
                throw DbError(q.lastError(), head, KindOf(db));
        }
    } catch (...) {
        // Both queries are already destroyed here, as they live inside the try block. The rollback
        // removes the earlier batches too, so a failed batch leaves none of this call's rows.
        conn.rollback();
        throw;
    }
    if (!conn.commit())
        throw DbError(conn.lastError(), QStringLiteral("COMMIT"), KindOf(db));
    if (!analyse)
        return;
    // Has to come after the commit, since PostgreSQL refuses VACUUM inside a transaction block.
    RunSql(db, KindOf(db) == pSQLite ? QStringLiteral("ANALYZE")
                                     : QStringLiteral("VACUUM ANALYZE 器具库"));
}

} // namespace kelvora::bench
