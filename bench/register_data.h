#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace kelvora::bench {

// A register of generated instruments, filled the way a working register is:
// number, name and its pinyin code, category, kind, class, model, accuracy,
// range, maker, serial, the using department and person, location, the
// calibration regime, its dates and result, the states and the purchase.

// One generated instrument, as inserted into 器具库.
struct Instrument
{
    QString number;          // 计量器具编号
    QString name;            // 计量器具名称
    QString pinyin;          // 拼音简码
    QString category;        // 计量器具类别
    QString kind;            // 计量器具种别
    QString className;       // 计量器具分类
    QString classNumber;     // 计量器具分类编号
    QString classCode;       // 计量器具分类层次编号
    QString model;           // 规格型号
    QString accuracy;        // 准确度等级
    QString range;           // 测量范围
    QString resolution;      // 分度值
    QString maker;           // 制造厂家
    QString serial;          // 出厂编号
    QDate madeOn;            // 出厂日期
    QString management;      // 管理类别
    QString legal;           // 法制管理类别
    QString state;           // 状态
    QDate inUseSince;        // 启用日期
    QString depart;          // 使用部门
    QString departNumber;    // 使用部门编号
    QString departCode;      // 使用部门层次编号
    QString user;            // 使用人员
    QString userNumber;      // 使用人员编号
    QString location;        // 存放地点
    QString regime;          // 确认间隔
    QString cycleValue;      // 检定周期值
    QString cycleUnit;       // 检定周期单位
    QString cycle;           // 检定周期
    QDate calibratedOn;      // 检定日期
    QDate validUntil;        // 有效日期
    QString result;          // 检定结果
    QString calibrationUnit; // 检定单位
    QString calibrator;      // 检定员
    QString workState;       // 维修检定状态
    bool onLoan = false;     // 是否借出
    QDate purchasedOn;       // 购买日期
    double price = 0;        // 购买价格
};

// The class level codes (eight groups of four below a parent: 40 codes) and
// the department level codes (four groups of four below a parent: 20).
QStringList ClassCodes();
QStringList DepartCodes();

// Generates count instruments, the same for the same seed: classes and
// departments spread evenly, 有效日期 from 30 days before the base date to
// 335 days after it, one in fifty waiting for calibration (待检), a few
// being calibrated or repaired, the rest 正常.
QList<Instrument> GenerateInstruments(int count, const QDate& baseDate, quint32 seed = 20250301);

// The register columns GenerateInstruments fills, in insert order.
QStringList FilledColumns();

// Inserts the instruments into 器具库 in one transaction, then refreshes
// the planner's statistics unless analyse is false (a register filled
// moments before, as after an import). Throws DbError.
void InsertInstruments(const QSqlDatabase& db, const QList<Instrument>& instruments,
                       bool analyse = true);

} // namespace kelvora::bench
