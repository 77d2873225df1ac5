#pragma once

#include "core/bast.h"
#include "core/datafilter.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>

#include <map>

namespace kelvora {

// 字段类型 of a field-table row: the query and batch tools choose their
// editors and operators by it.
enum class FieldTableType
{
    Other,  // empty or an unknown word
    Text,   // 文本
    Number, // 数值
    Date,   // 日期
    Bool,   // 布尔
};

FieldTableType FieldTableTypeOf(const QString& word);

// One row of 字段表: how one column of a list is shown, which grid tools
// offer it and where its dictionary comes from. A NULL flag reads false.
struct FieldTableRow
{
    int sysid = 0;
    QString module;                              // 表名
    QString fieldName;                           // 列名
    QString caption;                             // 标题名
    FieldTableType type = FieldTableType::Other; // 字段类型
    int order = 0;                               // 顺序号
    int originalOrder = 0;                       // 原始顺序号
    bool layoutOffered = false;          // 系统显示: offered by the column-layout dialog
    int width = 0;                       // 显示宽度
    bool visible = false;                // 是否显示
    bool originalVisible = false;        // 原始是否显示
    bool batchEdit = false;              // 批量修改依据: offered by the batch change
    bool filter = false;                 // 过滤依据: offered by the advanced query
    bool search = false;                 // 查询依据: offered by the grid search
    bool sortOffered = false;            // 排序显示: offered by the sort settings
    bool sortSelected = false;           // 排序选择: part of the saved sort
    bool ascending = false;              // 升降序: in the saved sort, ascending
    bool dictionary = false;             // 字典表标志: the value is picked from a list
    QString dictionarySql;               // 字典表sql: the statement of that list
    bool dictionaryWritesOthers = false; // 字典表其他字段标志
    QString dictionaryUpdateFields;      // 字典表更新字段
    QString dictionaryUpdateSql;         // 字典表更新SQL: its FROM and WHERE part
    QString updateTargetFields;          // 更新对应字段
    bool print = false;                  // 是否打印
    bool originalPrint = false;          // 原始是否打印
    bool printOffered = false;           // 打印选择: offered by the print-field dialog
    bool importOffered = false;          // 导入显示: offered by the import wizards
    bool calibrationInfo = false;        // 检定信息标志: only for the calibration right

    static FieldTableRow fromRecord(const QSqlRecord& record);
};

// The rows of one module in 顺序号 order (rows of equal order in the order
// they were written), with one statement. Throws DbError.
QList<FieldTableRow> ReadFieldTable(const QSqlDatabase& db, const QString& module);

// The row of the field, its name compared without case; nullptr when none.
const FieldTableRow* FindFieldTableRow(const QList<FieldTableRow>& rows, const QString& fieldName);

// The rows of the modules one window or one run asks for, each module read
// once. Whoever changes 字段表 forgets the module, or uses a new cache.
class FieldTableCache
{
public:
    explicit FieldTableCache(const QSqlDatabase& db) : m_db(db) {}

    // Throws DbError; a failed read is not remembered. The list stays valid
    // until its module is forgotten.
    const QList<FieldTableRow>& rows(const QString& module);
    const FieldTableRow* row(const QString& module, const QString& fieldName);
    void forget(const QString& module);

private:
    QSqlDatabase m_db;
    std::map<QString, QList<FieldTableRow>> m_modules;
};

// Renders a filter for a statement on the module's table: every field must
// have a row of the module in the field table, or the filter is refused.
// A column's kind comes from the shipped schema's table of the module's
// name when it has the column, else from its 字段类型.
FilterSql FilterToSql(const DataFilter& filter, const QString& module,
                      const QList<FieldTableRow>& rows, const TBast& dialect);

} // namespace kelvora
