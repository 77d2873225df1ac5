-- Repairs and loans of instruments.

-- One repair of one instrument; "检后待修" rows are opened by a calibration.
CREATE TABLE 修理库 (
  ID counter,
  计量器具编号 varchar(50),
  计量器具名称 varchar(50),
  拼音简码 varchar(50),
  计量器具分类编号 varchar(10),
  计量器具分类 varchar(255),
  计量器具分类层次编号 varchar(255),
  计量器具类别 varchar(50),
  计量器具种别 varchar(50),
  检定结果 varchar(10),
  管理类别 varchar(20),
  法制管理类别 varchar(20),
  检定地点 varchar(50),
  存放地点 varchar(50),
  修理状态 varchar(10),
  检定通知编号 varchar(50),
  修理日期 datetime,
  修理人员 varchar(50),
  修理前状态 varchar(50),
  修理后状态 varchar(50),
  修理部门编号 varchar(10),
  修理部门 varchar(255),
  修理部门层次编号 varchar(255),
  修理单位 varchar(100),
  联系人 varchar(50),
  联系电话 varchar(50),
  修复日期 datetime,
  修理费用 money,
  修理内容 memo,
  修理备注 memo,
  操作员编号 varchar(10),
  操作员 varchar(50),
  -- The 待检 calibration record this repair opened on 修后待检.
  待检记录ID int
);
CREATE INDEX ix_修理库_器具 ON 修理库 (计量器具编号, ID);
-- The repair list: a state and a month of the repair date.
CREATE INDEX ix_修理库_状态日期 ON 修理库 (修理状态, 修理日期);
CREATE INDEX ix_修理库_修理日期 ON 修理库 (修理日期);

-- One loan of one instrument; while it is open the register shows the
-- borrower as the instrument's user.
CREATE TABLE 器具借用 (
  ID counter,
  计量器具编号 varchar(50),
  计量器具名称 varchar(50),
  拼音简码 varchar(50),
  计量器具分类编号 varchar(10),
  计量器具分类 varchar(255),
  计量器具分类层次编号 varchar(255),
  计量器具类别 varchar(50),
  计量器具种别 varchar(50),
  检定结果 varchar(10),
  管理类别 varchar(20),
  法制管理类别 varchar(20),
  检定地点 varchar(50),
  存放地点 varchar(50),
  规格型号 varchar(50),
  借用人员 varchar(50),
  借用人员编号 varchar(10),
  使用人员编号 varchar(10),
  使用人员 varchar(50),
  借用部门编号 varchar(10),
  借用部门 varchar(50),
  借用部门层次编号 varchar(255),
  借用人编号 varchar(10),
  借用日期 datetime,
  预定归还日期 datetime,
  归还标志 bit default false,
  归还日期 datetime,
  扣款标志 bit default false,
  扣款人 varchar(50),
  扣款金额 money,
  原因 memo,
  备注 memo,
  操作员 varchar(50),
  操作员编号 varchar(10),
  -- The instrument's user and department before the loan; the return
  -- gives them back.
  原使用人员编号 varchar(10),
  原使用人员 varchar(50),
  原使用部门编号 varchar(10),
  原使用部门 varchar(50),
  原使用部门层次编号 varchar(255)
);
CREATE INDEX ix_器具借用_器具 ON 器具借用 (计量器具编号, ID);
-- The loan list: open or returned loans of a month of the loan date.
CREATE INDEX ix_器具借用_归还借用 ON 器具借用 (归还标志, 借用日期);
CREATE INDEX ix_器具借用_借用日期 ON 器具借用 (借用日期);
