-- Calibration records and calibration notices.

-- One calibration (verification) of one instrument: a copy of its register
-- data at the time, the new results, the people involved, details and up to
-- six certificate files, and the workflow state while it is calibrated.
CREATE TABLE 器具检定 (
  ID counter,
  计量器具编号 varchar(50),
  计量器具名称 varchar(50),
  拼音简码 varchar(50),
  计量器具种别 varchar(50),
  计量器具类别 varchar(50),
  计量器具分类编号 varchar(10),
  计量器具分类 varchar(255),
  计量器具分类层次编号 varchar(255),
  状态 varchar(50),
  规格型号 varchar(50),
  管理类别 varchar(20),
  法制管理类别 varchar(20),
  检定结果 varchar(10),
  确认间隔 varchar(50),
  检定周期 varchar(50),
  检定周期值 varchar(6),
  检定周期单位 varchar(10),
  检定日期 datetime,
  有效日期 datetime,
  检定员 varchar(50),
  检定地点 varchar(50),
  检定单位 varchar(50),
  使用人员 varchar(50),
  使用部门编号 varchar(10),
  使用部门 varchar(50),
  使用部门层次编号 varchar(255),
  出厂编号 varchar(50),
  维修检定状态 varchar(10),
  检定通知编号 varchar(50),
  录入日期 datetime,
  操作日期 datetime,
  新确认间隔 varchar(50),
  新检定周期 varchar(50),
  新检定周期值 varchar(50),
  新检定周期单位 varchar(50),
  新检定日期 datetime,
  新有效日期 datetime,
  新复核日期 datetime,
  新检定结果 varchar(10),
  检后状态 varchar(50),
  新检定单位 varchar(50),
  新联系电话 varchar(50),
  新检定费 money,
  检定分类 varchar(10),
  详细检定结果 varchar(255),
  本次检定员编号 varchar(10),
  本次检定员 varchar(50),
  本次核验员编号 varchar(10),
  本次核验员 varchar(50),
  本次批准主任编号 varchar(10),
  本次批准主任 varchar(50),
  本次检定地点 varchar(50),
  送检单位编号 varchar(10),
  送检单位 varchar(50),
  送检单位层次编号 varchar(255),
  环境状况日期 datetime,
  环境状态时间 datetime,
  环境温度 varchar(50),
  环境湿度 varchar(50),
  大气压力 varchar(50),
  计量标准 memo,
  检验规范类型 varchar(50),
  检验规范名称 varchar(50),
  检验规范代号 varchar(50),
  修正量 varchar(100),
  证书编号 varchar(50),
  备注 varchar(255),
  检定证书 varchar(50),
  检定证书内容 image,
  检定证书扩展名 varchar(10),
  检定证书1 varchar(100),
  检定证书内容1 image,
  检定证书扩展名1 varchar(10),
  检定证书2 varchar(100),
  检定证书内容2 image,
  检定证书扩展名2 varchar(10),
  检定证书3 varchar(100),
  检定证书内容3 image,
  检定证书扩展名3 varchar(10),
  检定证书4 varchar(100),
  检定证书内容4 image,
  检定证书扩展名4 varchar(10),
  检定证书5 varchar(100),
  检定证书内容5 image,
  检定证书扩展名5 varchar(10),
  证书类型 varchar(50),
  证书模板 varchar(50),
  外部证书 bit default false
);
-- An instrument's history (newest first) and its previous calibration.
CREATE INDEX ix_器具检定_器具 ON 器具检定 (计量器具编号, ID);
-- The calibration list and the certificate list: a state and a month of
-- entry; the fee list and the statistics: finished records by date.
CREATE INDEX ix_器具检定_状态录入 ON 器具检定 (维修检定状态, 录入日期);
CREATE INDEX ix_器具检定_录入日期 ON 器具检定 (录入日期);
CREATE INDEX ix_器具检定_新检定日期 ON 器具检定 (新检定日期);
CREATE INDEX ix_器具检定_操作日期 ON 器具检定 (操作日期);

-- A calibration notice: the header of a set of instruments asked in for
-- calibration. The counts are kept by the notice list.
CREATE TABLE 检定通知 (
  ID counter,
  检定通知编号 varchar(50) not null,
  制定者 varchar(50),
  制定日期 datetime,
  送检日期 datetime,
  送检者 varchar(50),
  送检者手机 varchar(11),
  送检者电子邮件 varchar(50),
  送检部门 varchar(50),
  送检部门编号 varchar(10),
  送检部门层次编号 varchar(255),
  接收人 varchar(20),
  接收日期 datetime,
  通知单月份 varchar(10),
  标题备注 varchar(50),
  备注 memo,
  操作员编号 varchar(10),
  操作员 varchar(50),
  待通知数量 int,
  已通知数量 int,
  待检数量 int
);
CREATE UNIQUE INDEX ux_检定通知_编号 ON 检定通知 (检定通知编号);
CREATE INDEX ix_检定通知_制定日期 ON 检定通知 (制定日期);

-- One instrument of a notice, with its own workflow state; an instrument
-- has at most one line in a notice.
CREATE TABLE 检定通知明细 (
  ID counter,
  检定通知编号 varchar(50),
  计量器具编号 varchar(50),
  计量器具名称 varchar(50),
  拼音简码 varchar(50),
  计量器具分类编号 varchar(10),
  计量器具分类 varchar(255),
  计量器具分类层次编号 varchar(255),
  计量器具类别 varchar(50),
  计量器具种别 varchar(50),
  状态 varchar(50),
  规格型号 varchar(50),
  管理类别 varchar(20),
  法制管理类别 varchar(20),
  检定结果 varchar(10),
  确认间隔 varchar(50),
  检定周期 varchar(50),
  检定日期 datetime,
  有效日期 datetime,
  检定员 varchar(50),
  检定地点 varchar(50),
  检定单位 varchar(50),
  使用人员 varchar(50),
  使用部门编号 varchar(10),
  使用部门 varchar(50),
  使用部门层次编号 varchar(255),
  出厂编号 varchar(50),
  制造厂家 varchar(50),
  维修检定状态 varchar(10)
);
CREATE UNIQUE INDEX ux_检定通知明细_通知器具 ON 检定通知明细 (检定通知编号, 计量器具编号);
-- Register changes rewrite the copied columns by instrument number.
CREATE INDEX ix_检定通知明细_器具 ON 检定通知明细 (计量器具编号);
