-- Users and rights: operators, roles and the operations a role is denied.

CREATE TABLE login (
  sysid counter,
  UserName varchar(20) not null,
  PW varchar(255),
  PopedomName varchar(20),
  ItemTreeCode memo,
  ItemTreeCreate memo,
  DepartTreeCode memo,
  DepartTreeCreate memo,
  UNItemTypeFlag bit default 0,
  UNDepartFlag bit,
  MeasurePopedomFlag bit default 1,
  lock bit default 0,
  EMAILFLAG bit default 0,
  ReceiveAddress varchar(50),
  SendTime datetime
);
CREATE UNIQUE INDEX ux_login_username ON login (UserName);

CREATE TABLE FunctionLogin (
  sysid counter,
  PopedomName varchar(20) not null,
  FunctionName varchar(20) not null,
  OperatingCode varchar(255)
);
CREATE UNIQUE INDEX ux_functionlogin_role_function ON FunctionLogin (PopedomName, FunctionName);
