-- Master data: the data dictionary of pick-lists.

CREATE TABLE 数据字典表 (
  sysid counter,
  parid int default 0,
  项目名称 varchar(50),
  内容 varchar(50),
  类别 varchar(10),
  数据标志 bit default 0,
  系统锁定 bit default 0,
  检定信息标志 bit default 0,
  自动生成 bit default 0,
  生成标志 bit default 0
);
CREATE INDEX ix_数据字典表_parid ON 数据字典表 (parid);
CREATE INDEX ix_数据字典表_项目名称 ON 数据字典表 (项目名称);
