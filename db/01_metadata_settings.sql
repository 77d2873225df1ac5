-- Metadata and settings: the system settings row and the organisation row.

CREATE TABLE systemset (
  sysid counter,
  MeasureWeekInt int default -1,
  OldMeasureShow bit default 1,
  senderflag bit default 0,
  smtp varchar(100),
  emailport varchar(10),
  EmailUsername varchar(100),
  emailpw varchar(255),
  EmailUsernameOK varchar(100)
);

CREATE TABLE SystemInfo (
  sysid counter,
  单位简称 varchar(50),
  单位全称 varchar(100),
  地址 varchar(200),
  企业宣言 memo,
  联系方式 memo
);

INSERT INTO systemset (MeasureWeekInt, OldMeasureShow, senderflag) VALUES (-1, 1, 0);
INSERT INTO SystemInfo (单位简称, 单位全称) VALUES ('Kelvora', 'Kelvora');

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
