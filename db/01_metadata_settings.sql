-- Metadata and settings: the system settings row, the organisation row, the
-- field table, automatic numbering, month names, the input method, saved
-- query conditions, the lookup catalogue, user-defined register items and the
-- tables of the master-detail test windows.

-- One row: the date offset and register display settings, then the sender
-- mailbox of every mail the system sends (password enciphered).
CREATE TABLE systemset (
  sysid counter,
  MeasureWeekInt int default -1,
  OldMeasureShow bit default 1,
  smtp varchar(100),
  emailport varchar(10),
  EmailUsername varchar(100),
  emailpw varchar(255),
  EmailUsernameOK varchar(100),
  senderflag bit default 0
);

-- One row: the organisation; 单位简称 is the root caption of every tree.
CREATE TABLE SystemInfo (
  sysid counter,
  单位简称 varchar(50),
  单位全称 varchar(100),
  地址 varchar(200),
  企业宣言 memo,
  联系方式 memo
);

-- One row (id 1): the database's own key, 32 random bytes in Base64, with
-- which the secrets of the shared tables (systemset.emailpw) are
-- enciphered, so that every installation of the database reads them. Made
-- on first use, never shipped: each database has a key of its own.
CREATE TABLE DatabaseKey (
  id int not null primary key,
  KeyText varchar(64)
);

INSERT INTO systemset (sysid, MeasureWeekInt, OldMeasureShow, senderflag) VALUES (1, -1, 1, 0);
INSERT INTO SystemInfo (sysid, 单位简称, 单位全称) VALUES (1, 'Kelvora', 'Kelvora');

-- The field table: one row per (表名, 列名); 表名 is the module a list window
-- passes, as a rule the name of the table it lists.
CREATE TABLE 字段表 (
  sysid counter,
  表名 varchar(50) not null,
  列名 varchar(50) not null,
  标题名 varchar(50),
  字段类型 varchar(10),
  顺序号 int,
  原始顺序号 int,
  系统显示 bit default 1,
  显示宽度 int default 80,
  是否显示 bit default 1,
  原始是否显示 bit default 1,
  批量修改依据 bit default 0,
  过滤依据 bit default 1,
  查询依据 bit default 1,
  排序显示 bit default 1,
  排序选择 bit default 0,
  升降序 bit default 1,
  字典表标志 bit default 0,
  字典表sql varchar(255),
  字典表其他字段标志 bit default 0,
  字典表更新字段 varchar(100),
  字典表更新SQL varchar(200),
  更新对应字段 varchar(50),
  字典表更新字段主键 varchar(50),
  是否打印 bit default 1,
  原始是否打印 bit default 1,
  打印选择 bit default 1,
  导入显示 bit default 0,
  检定信息标志 bit default 0,
  是否Excel导出 bit,
  原始是否Excel导出 bit
);
CREATE UNIQUE INDEX ux_字段表_表名_列名 ON 字段表 (表名, 列名);

-- Automatic numbering: one rule per kind; a code is 前置字符, 当前编号
-- left-padded with zeros to 总长度 digits, and 后置字符.
CREATE TABLE autoid (
  类型 varchar(20) not null primary key,
  当前编号 int default 1,
  前置字符 varchar(10),
  后置字符 varchar(10),
  总长度 int default 6
);

INSERT INTO autoid (类型, 当前编号, 前置字符, 后置字符, 总长度) VALUES
  ('器具编号', 1, '', '', 6),
  ('部门编号', 1, '', '', 6),
  ('器具分类编号', 1, '', '', 6),
  ('检定通知编号', 1, '', '', 6),
  ('人员编号', 1, '', '', 6),
  ('证书编号', 1, '', '', 6),
  ('培训商编号', 1, '', '', 6),
  ('讲师编号', 1, '', '', 6),
  ('课件编号', 1, '', '', 6),
  ('培训计划', 1, '', '', 6),
  ('培训课程编号', 1, '', '', 6);

-- Month names of the plan summaries.
CREATE TABLE 月份别名表 (
  id counter,
  月份 int not null,
  月份别名 varchar(10)
);
CREATE UNIQUE INDEX ux_月份别名表_月份 ON 月份别名表 (月份);

INSERT INTO 月份别名表 (id, 月份, 月份别名) VALUES
  (1, 1, '一月份'),
  (2, 2, '二月份'),
  (3, 3, '三月份'),
  (4, 4, '四月份'),
  (5, 5, '五月份'),
  (6, 6, '六月份'),
  (7, 7, '七月份'),
  (8, 8, '八月份'),
  (9, 9, '九月份'),
  (10, 10, '十月份'),
  (11, 11, '十一月份'),
  (12, 12, '十二月份');

-- The input method the edit fields start with: one column, one row; empty
-- means none.
CREATE TABLE IMEName (
  IMEName varchar(100)
);

INSERT INTO IMEName (IMEName) VALUES ('');

-- Saved query conditions, per operator and list: condition rows (类型 '0')
-- and at most one sort row (类型 '1') share 条件名称, 操作员编号, 模块名称.
CREATE TABLE 过滤条件 (
  sysid counter,
  模块名称 varchar(50),
  条件名称 varchar(50),
  类型 varchar(2),
  字段类型 varchar(20),
  查询字段 varchar(50),
  实际字段 varchar(50),
  查询方法 varchar(20),
  查询内容 varchar(255),
  关联条件 varchar(10),
  操作员编号 varchar(10),
  排序内容 varchar(255),
  排序行数 int
);
CREATE INDEX ix_过滤条件_operator ON 过滤条件 (操作员编号, 模块名称, 条件名称);

-- The lookup catalogue of the information editors: one row per window and
-- one detail row per lookup field of it.
CREATE TABLE BaseInfo_E (
  sysid counter,
  ModeNameC varchar(50)
);
CREATE UNIQUE INDEX ux_baseinfo_e_modenamec ON BaseInfo_E (ModeNameC);

CREATE TABLE baseInfo_EDetail (
  sysid counter,
  tableid int,
  fieldNameC varchar(50),
  FilterData varchar(255),
  ReturnToFieldName varchar(50),
  PKStr varchar(255)
);
CREATE UNIQUE INDEX ux_baseinfo_edetail_field ON baseInfo_EDetail (tableid, fieldNameC);

-- User-defined register items: each is a real column 实际字段 of 器具库.
CREATE TABLE 自定义项目 (
  id counter,
  名称 varchar(50),
  数据类型 varchar(10),
  是否必输项 bit default 0,
  实际字段 varchar(50)
);
CREATE UNIQUE INDEX ux_自定义项目_实际字段 ON 自定义项目 (实际字段);

-- Master and detail of the master-detail test windows.
CREATE TABLE TestMaster (
  sysid counter,
  Code varchar(20),
  Name varchar(50)
);
CREATE INDEX ix_testmaster_code ON TestMaster (Code);

CREATE TABLE TestDetail (
  sysid counter,
  Code varchar(20),
  UnionName varchar(50)
);
CREATE INDEX ix_testdetail_code ON TestDetail (Code);
