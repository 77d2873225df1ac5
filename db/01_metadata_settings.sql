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
