/*
 * Builds the ordered list of SQL statements that takes a database with the current schema back to
 * an older one. Two small helpers append to one shared list: one drops columns, the other removes
 * a function row together with its number in the roles. The order of the list matters, since some
 * statements clear the way for later ones. No statement has IF EXISTS, so the list fits a schema
 * that still has all these objects and cannot be run twice. Nothing is executed here; that is left
 * to the caller.
 */
#include "tests/shell/olderdatabase.h"

namespace kelvora::test {

QStringList OlderDatabaseStatements(TDBObject kind, bool everyStep)
{
    QStringList s;
    // Makes one statement per column, because SQLite's ALTER TABLE takes a single DROP COLUMN at a
    // time.
    auto drop = [&s](const QString& table, const QStringList& columns) {
        for (const QString& c : columns)
            s << QStringLiteral("ALTER TABLE %1 DROP COLUMN %2").arg(table, c);
    };
    // FunID is a list of numbers with a comma after each. The comma put in front lets the first
    // number match too, and the commas on both sides of the number keep 5 from matching inside 53.
    // For sysid 53, '1,53,54,' becomes ',1,53,54,', then ',1,54,', and substr from position 2
    // gives '1,54,'.
    auto dropRow = [&s](int sysid) {
        s << QStringLiteral("delete from fun where sysid=%1").arg(sysid)
          << QStringLiteral("update popedom set FunID=substr(replace(',' || FunID, ',%1,', ','), 2)")
                 .arg(sysid);
    };
    // The main pass.
    drop(QStringLiteral("器具库"), {QStringLiteral("预定归还日期")});
    drop(QStringLiteral("器具借用"), {QStringLiteral("预定归还日期"), QStringLiteral("借用人编号"),
                                     QStringLiteral("借用人员编号"), QStringLiteral("原使用人员编号"),
                                     QStringLiteral("原使用人员"), QStringLiteral("原使用部门编号"),
                                     QStringLiteral("原使用部门"), QStringLiteral("原使用部门层次编号")});
    drop(QStringLiteral("修理库"), {QStringLiteral("待检记录ID")});
    // The first statement removes a listed column name under any of its three tables. 借用部门 and
    // 借用人员 need a statement of their own: in the first one they would also remove rows that 器具借用
    // or 检定通知 has under those names.
    s << QStringLiteral("delete from 字段表 where 表名 in ('器具库','器具借用','检定通知') and "
                        "列名 in ('预定归还日期','检定日期1','确认间隔1','检定周期1','有效日期1',"
                        "'检定日期2','确认间隔2','检定周期2','有效日期2','检定结果1','检定结果2',"
                        "'通知单月份','送检部门','标题备注','检定周期值1','检定周期单位1',"
                        "'检定周期值2','检定周期单位2')")
      << QStringLiteral("delete from 字段表 where 表名='器具库' and 列名 in ('借用部门','借用人员')");
    drop(QStringLiteral("login"), {QStringLiteral("UNDepartFlag"), QStringLiteral("ItemTreeCreate"),
                                   QStringLiteral("DepartTreeCode"), QStringLiteral("DepartTreeCreate")});
    drop(QStringLiteral("systemset"), {QStringLiteral("MeasureWeekInt"), QStringLiteral("OldMeasureShow")});
    for (const char* t : {"周检率统计信息", "周检率统计", "月份别名表", "年检计划汇总", "FunctionLogin",
                          "FunctionItem"})
        s << QStringLiteral("DROP TABLE %1").arg(QString::fromUtf8(t));
    drop(QStringLiteral("到期提醒"), {QStringLiteral("是否邮件提醒")});
    drop(QStringLiteral("检定通知"), {QStringLiteral("通知单月份"), QStringLiteral("送检部门编号"),
                                     QStringLiteral("送检部门"), QStringLiteral("送检部门层次编号"),
                                     QStringLiteral("标题备注")});
    // The index goes before the columns. SQLite refuses to drop a column that an index still uses,
    // while PostgreSQL drops such an index along with its column, after which a later DROP INDEX
    // would fail.
    s << QStringLiteral("DROP INDEX ix_器具库_借用部门编号");
    drop(QStringLiteral("器具库"),
         {QStringLiteral("检定日期1"), QStringLiteral("确认间隔1"), QStringLiteral("检定周期1"),
          QStringLiteral("有效日期1"), QStringLiteral("检定周期值1"), QStringLiteral("检定周期单位1"),
          QStringLiteral("检定日期2"), QStringLiteral("确认间隔2"), QStringLiteral("检定周期2"),
          QStringLiteral("有效日期2"), QStringLiteral("检定周期值2"), QStringLiteral("检定周期单位2"),
          QStringLiteral("借用部门编号"), QStringLiteral("借用部门"), QStringLiteral("借用部门层次编号"),
          QStringLiteral("借用人员编号"), QStringLiteral("借用人员"), QStringLiteral("检定结果1"),
          QStringLiteral("检定结果2"), QStringLiteral("MCP"), QStringLiteral("MCPT"),
          QStringLiteral("MCP3U1"), QStringLiteral("MCP2U")});
    for (int sysid : {53, 54, 55, 56, 57})
        dropRow(sysid);
    s << QStringLiteral("DROP INDEX ux_检定计划表_计划编号") << QStringLiteral("DROP INDEX ix_检定计划表_树");
    drop(QStringLiteral("检定计划表"),
         {QStringLiteral("计划编号"), QStringLiteral("parid"), QStringLiteral("报表名称"),
          QStringLiteral("计划名称"), QStringLiteral("批准人"), QStringLiteral("开始日期"),
          QStringLiteral("结束日期"), QStringLiteral("userid")});
    QStringList certificates;
    for (const QString& base : {QStringLiteral("检定证书"), QStringLiteral("检定证书内容"),
                                QStringLiteral("检定证书扩展名")}) {
        // The plain 检定证书 column belongs to the older schema and stays, so that base gives only
        // 检定证书1 to 检定证书5. The other two bases give their plain name as well, which makes 5 + 6 + 6
        // = 17 columns.
        if (base != QStringLiteral("检定证书"))
            certificates << base;
        for (int i = 1; i <= 5; ++i)
            certificates << base + QString::number(i);
    }
    drop(QStringLiteral("器具检定"), certificates);
    drop(QStringLiteral("字段表"),
         {QStringLiteral("排序显示"), QStringLiteral("排序选择"), QStringLiteral("升降序"),
          QStringLiteral("字典表其他字段标志"), QStringLiteral("字典表更新SQL"),
          QStringLiteral("字典表更新字段"), QStringLiteral("字典表更新字段主键"),
          QStringLiteral("更新对应字段")});
    // Older server databases numbered reminder items themselves.
    if (kind == pPostgres)
        s << QStringLiteral("ALTER TABLE 到期提醒 ALTER COLUMN id DROP IDENTITY");
    // everyStep makes a difference for PostgreSQL alone; the embedded kind goes on whatever its
    // value. With everyStep set, PostgreSQL gets the statements below as well, so they have to be
    // written in SQL that both kinds accept.
    if (kind == pPostgres && !everyStep)
        return s;

    // The embedded kind's further steps.
    s << QStringLiteral("DROP INDEX ix_器具检定_操作日期");
    drop(QStringLiteral("器具检定"),
         {QStringLiteral("操作日期"), QStringLiteral("检定周期值"), QStringLiteral("检定周期单位"),
          QStringLiteral("本次核验员编号"), QStringLiteral("本次核验员"), QStringLiteral("本次批准主任编号"),
          QStringLiteral("本次批准主任"), QStringLiteral("送检单位编号"), QStringLiteral("送检单位"),
          QStringLiteral("送检单位层次编号"), QStringLiteral("计量标准"), QStringLiteral("检验规范类型"),
          QStringLiteral("检验规范名称"), QStringLiteral("检验规范代号"), QStringLiteral("新复核日期"),
          QStringLiteral("修正量"), QStringLiteral("证书编号"), QStringLiteral("证书类型"),
          QStringLiteral("证书模板"), QStringLiteral("外部证书")});
    drop(QStringLiteral("检定结果统计明细"), {QStringLiteral("使用部门层次编号")});
    // This still works after columns of 字段表 were dropped above, because it uses 表名 and 列名, which
    // are not among them.
    s << QStringLiteral("delete from 字段表 where 表名='状态管理' and 列名='操作原因'");
    drop(QStringLiteral("检定通知"),
         {QStringLiteral("送检者"), QStringLiteral("接收人"), QStringLiteral("接收日期"),
          QStringLiteral("待检数量"), QStringLiteral("待通知数量"), QStringLiteral("已通知数量"),
          QStringLiteral("送检者手机"), QStringLiteral("送检者电子邮件")});
    for (const char* t : {"自定义项目", "短信格式类别", "邮件格式"})
        s << QStringLiteral("DROP TABLE %1").arg(QString::fromUtf8(t));
    dropRow(35);
    dropRow(52);
    drop(QStringLiteral("检定通知明细"), {QStringLiteral("制造厂家")});
    drop(QStringLiteral("login"), {QStringLiteral("UNItemTypeFlag"), QStringLiteral("EMAILFLAG"),
                                   QStringLiteral("ReceiveAddress"), QStringLiteral("SendTime"),
                                   QStringLiteral("MeasurePopedomFlag")});
    drop(QStringLiteral("数据字典表"), {QStringLiteral("生成标志")});
    drop(QStringLiteral("检定周期修改记录"), {QStringLiteral("操作类别")});
    // The one statement that adds something: the older table had this column, so taking columns
    // away is not enough to get its shape back.
    s << QStringLiteral("ALTER TABLE 检定周期修改记录 ADD COLUMN 存放地点 varchar(50)");
    drop(QStringLiteral("人员管理"), {QStringLiteral("电子邮件")});
    drop(QStringLiteral("部门表"), {QStringLiteral("应配备数"), QStringLiteral("已配备数")});
    drop(QStringLiteral("过滤条件"), {QStringLiteral("实际字段")});
    drop(QStringLiteral("状态管理"), {QStringLiteral("操作原因"), QStringLiteral("存放地点"),
                                     QStringLiteral("批准人编号"), QStringLiteral("批准人"),
                                     QStringLiteral("备注")});
    return s;
}

} // namespace kelvora::test
