-- Reminders: the reminder items, and the notice mail and SMS templates.

-- Reminder items. A combined item (组合类型) is counted and listed by
-- statements built from 表名, 字段名 and 查询字段名; any other item by its
-- stored statements, in which every "curdate" stands for the horizon date.
-- Both statements end in a WHERE condition, since the reader appends
-- " and " with the operator's filter.
CREATE TABLE 到期提醒 (
  id counter,
  项目名称 varchar(50),
  提前数 int default 0,
  提前类型 varchar(10),
  统计语句 memo,
  查询语句 memo,
  组合类型 bit default 1,
  表名 varchar(20),
  字段名 varchar(255),
  查询字段名 varchar(20),
  系统保护 bit default 0,
  是否邮件提醒 bit default 1
);

-- The built-in items. Stored statements are read on both database kinds and
-- by the service, so they hold no dialect function: the date bounds come
-- only from the horizon.
INSERT INTO 到期提醒 (id, 项目名称, 提前数, 提前类型, 统计语句, 查询语句, 组合类型, 表名, 字段名,
                      查询字段名, 系统保护, 是否邮件提醒) VALUES
  (1, '当日到期器具', 0, '2',
   'select count(*) as countstr from 器具库 where 有效日期=curdate',
   'select 计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门 from 器具库 where 有效日期=curdate',
   0, '器具库',
   '计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门',
   '有效日期', 1, 1),
  (2, '已超期器具', 0, '2',
   'select count(*) as countstr from 器具库 where 有效日期<curdate',
   'select 计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门 from 器具库 where 有效日期<curdate',
   0, '器具库',
   '计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门',
   '有效日期', 1, 1),
  (3, '一个月内到期及已超期器具', 1, '1',
   'select count(*) as countstr from 器具库 where 有效日期<=curdate',
   'select 计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门 from 器具库 where 有效日期<=curdate',
   0, '器具库',
   '计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门',
   '有效日期', 1, 1),
  (4, '待检器具', 0, '2',
   'select count(*) as countstr from 器具库 where 维修检定状态=''待检''',
   'select 计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门 from 器具库 where 维修检定状态=''待检''',
   0, '器具库',
   '计量器具编号,计量器具名称,计量器具分类,规格型号,计量器具类别,计量器具种别,计量器具分类编号,计量器具分类层次编号,使用人员,使用部门',
   NULL, 1, 1);

-- SMS templates: a name and the template text, in which "[column]:XX"
-- marks where a notice column goes.
CREATE TABLE 短信格式类别 (
  id counter,
  短信格式类别 varchar(50) not null,
  示例 varchar(255)
);

-- The notice mail template; the first row is used. "[column]" marks where a
-- column of the notice (subject) or of each notice line (body) goes.
CREATE TABLE 邮件格式 (
  id counter,
  模板主题 varchar(255),
  模板内容 memo
);

-- The daily reminder mails taken on: one row per operator (login.sysid) and
-- day (yyyy-MM-dd) whose mail a daemon has claimed before sending it, so
-- that any number of daemons on one database mail each operator at most
-- once a day. Claimant names the daemon's machine and home folder,
-- ClaimToken the claiming process, ClaimedAt when it claimed; Sent is set
-- only after the mail server accepted the mail. A claim never marked sent
-- whose process is gone, or that is older than the daemons' bound, is taken
-- over by the next pass. A row without a token was written by an earlier
-- version and counts as sent. Rows of past days are removed by the daemons.
CREATE TABLE MailClaim (
  OperatorID int not null,
  SendDay varchar(10) not null,
  Claimant varchar(255),
  ClaimToken varchar(40),
  ClaimedAt datetime,
  Sent bit default 0
);
CREATE UNIQUE INDEX ux_mailclaim_operator_day ON MailClaim (OperatorID, SendDay);
