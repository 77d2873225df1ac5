-- Annual calibration plans, periodic-calibration rate statistics and the
-- result statistics. The views the statistics use (年检计划, 按部门对器具分组)
-- are re-created by the statistics themselves and are not part of the schema.

-- One plan: a named date range in each operator's tree of plans. 年度 is the
-- year of a plan made by older versions.
CREATE TABLE 检定计划表 (
  sysid counter,
  parid int default 0,
  计划编号 varchar(10),
  计划名称 varchar(50),
  开始日期 datetime,
  结束日期 datetime,
  报表名称 varchar(50),
  批准人 varchar(50),
  制作人 varchar(50),
  制作时间 datetime,
  userid int,
  年度 int
);
-- A plan code is unique over all operators; older plans without one may
-- share the empty code.
CREATE UNIQUE INDEX ux_检定计划表_计划编号 ON 检定计划表 (计划编号);
CREATE INDEX ix_检定计划表_树 ON 检定计划表 (userid, parid);

-- The generated month table of a plan: due instruments per department and
-- calendar month. 统计范围 is the key of the data scope the rows were
-- counted in; each operator reads and replaces only his scope's rows.
CREATE TABLE 年检计划汇总 (
  sysid counter,
  年份 int,
  使用部门编号 varchar(50),
  使用部门 varchar(50),
  一月份 int,
  二月份 int,
  三月份 int,
  四月份 int,
  五月份 int,
  六月份 int,
  七月份 int,
  八月份 int,
  九月份 int,
  十月份 int,
  十一月份 int,
  十二月份 int,
  计划编号 varchar(10),
  统计范围 varchar(40)
);
CREATE INDEX ix_年检计划汇总_计划编号 ON 年检计划汇总 (计划编号);
CREATE INDEX ix_年检计划汇总_年份 ON 年检计划汇总 (年份);

-- The month names (月份别名表) live with the metadata tables.

-- One rate statistic: a named date range with an optional list of usage
-- states, each quoted and followed by a comma. Shared by all operators;
-- the code may repeat and may change.
CREATE TABLE 周检率统计信息 (
  sysid counter,
  年度 int,
  制作人 varchar(50),
  制作时间 datetime,
  计划编号 varchar(10),
  parid int default 0,
  报表名称 varchar(50),
  计划名称 varchar(50),
  批准人 varchar(50),
  开始日期 datetime,
  结束日期 datetime,
  状态 varchar(255)
);
CREATE INDEX ix_周检率统计信息_计划编号 ON 周检率统计信息 (计划编号);
CREATE INDEX ix_周检率统计信息_parid ON 周检率统计信息 (parid);

-- The generated rows of a rate statistic: per department and instrument
-- category, due, calibrated and passed counts and the two rates (text, one
-- decimal) for the management classes A, B and C. 统计范围 as in
-- 年检计划汇总.
CREATE TABLE 周检率统计 (
  sysid counter,
  计划编号 varchar(10),
  使用部门编号 varchar(10),
  使用部门 varchar(50),
  计量器具类别 varchar(50),
  A应检 int,
  A实检 int,
  A周检率 varchar(10),
  A合格 int,
  A合格率 varchar(10),
  B应检 int,
  B实检 int,
  B周检率 varchar(10),
  B合格 int,
  B合格率 varchar(10),
  C应检 int,
  C实检 int,
  C周检率 varchar(10),
  C合格 int,
  C合格率 varchar(10),
  备注 varchar(255),
  统计范围 varchar(40)
);
CREATE INDEX ix_周检率统计_计划编号 ON 周检率统计 (计划编号);

-- Result statistics: a statistic and its rows per department. The result
-- window keeps its figures in memory and reads these only for their layout;
-- the data clearing empties both.
CREATE TABLE 检定结果统计 (
  sysid counter,
  开始日期 datetime,
  结束日期 datetime
);

CREATE TABLE 检定结果统计明细 (
  ID counter,
  SYSID int,
  使用部门 varchar(50),
  使用部门层次编号 varchar(255),
  应检数 int,
  受检数 int,
  受检率 int,
  合格数 int,
  合格率 int
);
