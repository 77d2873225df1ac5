-- The instrument register and its two change logs.

-- One row per instrument, keyed by 计量器具编号, which every related table
-- copies. Widths match the copies the calibration, repair, loan and notice
-- tables keep, so a copied value always fits. User-defined register fields
-- are added to this table as further columns at run time.
CREATE TABLE 器具库 (
  ID counter,
  计量器具编号 varchar(50),
  计量器具名称 varchar(50),
  拼音简码 varchar(50),
  计量器具类别 varchar(50),
  计量器具种别 varchar(50),
  计量器具分类 varchar(255),
  计量器具分类编号 varchar(10),
  计量器具分类层次编号 varchar(255),
  规格型号 varchar(50),
  准确度 varchar(50),
  准确度等级 varchar(50),
  测量范围 varchar(100),
  分度值 varchar(50),
  制造厂家 varchar(50),
  出厂编号 varchar(50),
  配套设备 varchar(255),
  出厂日期 datetime,
  管理类别 varchar(20),
  法制管理类别 varchar(20),
  状态 varchar(50),
  启用日期 datetime,
  使用部门 varchar(50),
  使用部门编号 varchar(10),
  使用部门层次编号 varchar(255),
  使用人员 varchar(50),
  使用人员编号 varchar(10),
  存放地点 varchar(50),
  联系电话 varchar(50),
  确认间隔 varchar(50),
  检定周期值 varchar(6),
  检定周期单位 varchar(10),
  检定周期 varchar(50),
  检定日期 datetime,
  有效日期 datetime,
  检定结果 varchar(10),
  检定单位 varchar(50),
  检定地点 varchar(50),
  检定员 varchar(50),
  检定员编号 varchar(10),
  维修检定状态 varchar(10) default '正常',
  检定结果1 varchar(10),
  检定结果2 varchar(10),
  确认间隔1 varchar(50),
  确认间隔2 varchar(50),
  检定周期1 varchar(10),
  检定周期2 varchar(10),
  检定周期值1 varchar(6),
  检定周期值2 varchar(6),
  检定周期单位1 varchar(10),
  检定周期单位2 varchar(10),
  检定日期1 datetime,
  检定日期2 datetime,
  有效日期1 datetime,
  有效日期2 datetime,
  是否借出 bit default 0,
  借用部门 varchar(50),
  借用部门编号 varchar(10),
  借用部门层次编号 varchar(255),
  借用人员 varchar(50),
  借用人员编号 varchar(10),
  预定归还日期 datetime,
  购买日期 datetime,
  购买价格 money,
  采购员 varchar(50),
  请购部门 varchar(50),
  请购部门编号 varchar(10),
  工程师 varchar(50),
  工程师编号 varchar(10),
  资产编号 varchar(50),
  规范类型 varchar(50),
  规范名称 varchar(50),
  规范代号 varchar(50),
  MCP float,
  MCPT float,
  MCP3U1 float,
  MCP2U float,
  使用年限 datetime,
  配件清单 varchar(255),
  设定值 varchar(50),
  BOM编码 varchar(50),
  质保等级 varchar(50),
  安全等级 varchar(50),
  允许误差 varchar(50),
  五字码 varchar(50),
  支架编号 varchar(50),
  安排计划 varchar(100),
  供电序号 varchar(50),
  OM设定量程 varchar(50),
  ES设定量程 varchar(50),
  "HOOP-UP编码" varchar(50),
  确认方式 varchar(50),
  说明书号 varchar(50),
  功能组 varchar(50),
  中文功能描述 varchar(255),
  参考规程号 varchar(50),
  英文功能描述 varchar(255),
  功能区 varchar(50),
  工作文件包 varchar(100),
  维修规程号 varchar(50),
  KKS编码 varchar(50),
  附件1 varchar(255),
  附件2 varchar(255),
  附件3 varchar(255),
  附件4 varchar(255),
  附件5 varchar(255),
  附件6 varchar(255),
  附件7 varchar(255),
  附件8 varchar(255),
  附件9 varchar(255),
  附件10 varchar(255),
  备注1 memo,
  备注2 memo,
  备注3 memo,
  备注4 memo,
  图片 image,
  操作日期 datetime,
  入库日期 datetime
);
CREATE UNIQUE INDEX ux_器具库_计量器具编号 ON 器具库 (计量器具编号);
-- Tree, scope and reminder filters, the cascades of a renamed department or
-- class, and the workflow and usage state filters of the lists.
-- Each scope index carries the due date and the other scope column, and
-- the workflow state index both scope columns: a reminder count within an
-- operator's scope (an "in" list of classes, of departments, or both)
-- seeks the date range (or the state) of each listed code and reads the
-- index alone.
CREATE INDEX ix_器具库_计量器具分类层次编号 ON 器具库 (计量器具分类层次编号, 有效日期, 使用部门层次编号);
CREATE INDEX ix_器具库_使用部门层次编号 ON 器具库 (使用部门层次编号, 有效日期, 计量器具分类层次编号);
CREATE INDEX ix_器具库_计量器具分类编号 ON 器具库 (计量器具分类编号);
CREATE INDEX ix_器具库_使用部门编号 ON 器具库 (使用部门编号);
CREATE INDEX ix_器具库_借用部门编号 ON 器具库 (借用部门编号);
CREATE INDEX ix_器具库_有效日期 ON 器具库 (有效日期);
CREATE INDEX ix_器具库_维修检定状态 ON 器具库 (维修检定状态, 计量器具分类层次编号, 使用部门层次编号);
CREATE INDEX ix_器具库_状态 ON 器具库 (状态);

-- Status log: one row per change of an instrument's usage state 状态.
-- 操作类别 is "台帐中修改", "批量修改" or "检定后修改".
CREATE TABLE 状态管理 (
  id counter,
  计量器具编号 varchar(50),
  改前状态 varchar(50),
  改后状态 varchar(50),
  操作员编号 varchar(10),
  操作员 varchar(50),
  操作类别 varchar(20),
  操作日期 datetime,
  操作原因 varchar(255),
  存放地点 varchar(50),
  批准人编号 varchar(10),
  批准人 varchar(50),
  备注 varchar(255)
);
CREATE INDEX ix_状态管理_计量器具编号 ON 状态管理 (计量器具编号);

-- Cycle-change log: one row per change of regime, cycle or dates.
CREATE TABLE 检定周期修改记录 (
  id counter,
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
  原确认间隔 varchar(50),
  新确认间隔 varchar(50),
  原检定周期值 varchar(6),
  原检定周期单位 varchar(10),
  新检定周期值 varchar(6),
  新检定周期单位 varchar(10),
  原检定周期 varchar(50),
  新检定周期 varchar(50),
  原检定日期 datetime,
  新检定日期 datetime,
  原有效日期 datetime,
  新有效日期 datetime,
  操作类别 varchar(20),
  修改日期 datetime,
  实施日期 datetime,
  申请人 varchar(50),
  批准人 varchar(50),
  修改原因 memo,
  备注 memo
);
CREATE INDEX ix_检定周期修改记录_计量器具编号 ON 检定周期修改记录 (计量器具编号);
CREATE INDEX ix_检定周期修改记录_计量器具分类编号 ON 检定周期修改记录 (计量器具分类编号);
