-- Training: companies, teachers, courseware, plans and courses, trainees with
-- their assessment, and the employee list the assessment enrols from.
-- Codes come from automatic numbering (or are typed, for plans) and are keys
-- by which the other tables copy them.

CREATE TABLE 培训商 (
  sysid counter,
  培训商编号 varchar(50),
  培训商 varchar(100),
  介绍 memo,
  联系人 varchar(50),
  联系人电话 varchar(50),
  培训商电子邮件 varchar(100),
  主要品牌课程 varchar(255),
  网址 varchar(255),
  备注 memo
);
CREATE UNIQUE INDEX ux_培训商_编号 ON 培训商 (培训商编号);

CREATE TABLE 培训讲师 (
  sysid counter,
  讲师编号 varchar(50),
  讲师姓名 varchar(50),
  姓名拼音码 varchar(255),
  讲师性别 varchar(10),
  社会头衔 varchar(100),
  工作单位 varchar(100),
  联系电话 varchar(50),
  电子邮件 varchar(100),
  内部讲师 bit default false,
  培训商编号 varchar(50),
  培训商 varchar(100),
  备注 memo
);
CREATE UNIQUE INDEX ux_培训讲师_编号 ON 培训讲师 (讲师编号);

CREATE TABLE 培训课件类别 (
  sysid counter,
  课件类别编号 varchar(50),
  课件类别名称 varchar(100)
);
CREATE UNIQUE INDEX ux_培训课件类别_编号 ON 培训课件类别 (课件类别编号);

CREATE TABLE 培训课件 (
  sysid counter,
  课件编号 varchar(50),
  课件名称 varchar(100),
  姓名拼音码 varchar(255),
  课件类别编号 varchar(50),
  课件类别名称 varchar(100),
  课件存放路径 varchar(255),
  备注 memo
);
CREATE UNIQUE INDEX ux_培训课件_编号 ON 培训课件 (课件编号);

-- A training plan with its planned and actual costs; 参加人数 is the head
-- count when the costs were last saved.
CREATE TABLE 培训计划 (
  sysid counter,
  计划编号 varchar(50),
  计划名称 varchar(100),
  开始时间 datetime,
  结束时间 datetime,
  培训类别 varchar(50),
  培训地点 varchar(100),
  主持人 varchar(50),
  记录人 varchar(50),
  培训通过分数 float,
  培训目标 memo,
  培训内容 memo,
  备注 memo,
  完成标志 bit default false,
  参加人数 int,
  预计培训费用 money,
  预计咨询费用 money,
  预计其他费用 money,
  预计总费用 money,
  预计人均费用 money,
  实际培训费用 money,
  实际咨询费用 money,
  实际其他费用 money,
  实际总费用 money,
  实际人均费用 money
);
CREATE UNIQUE INDEX ux_培训计划_计划编号 ON 培训计划 (计划编号);
CREATE INDEX ix_培训计划_开始时间 ON 培训计划 (开始时间);

CREATE TABLE 培训课程 (
  sysid counter,
  课程编号 varchar(50),
  计划编号 varchar(50),
  计划名称 varchar(100),
  课程名称 varchar(100),
  开始时间 datetime,
  结束时间 datetime,
  课件编号 varchar(50),
  课件名称 varchar(100),
  讲师编号 varchar(50),
  讲师姓名 varchar(50),
  备注 memo
);
CREATE UNIQUE INDEX ux_培训课程_编号 ON 培训课程 (课程编号);
CREATE INDEX ix_培训课程_计划编号 ON 培训课程 (计划编号);

-- One trainee of one plan: a person of the personnel register (人员编号 ...)
-- or an employee of 员工表 (员工编号 ...), with the assessment typed in the
-- assessment list.
CREATE TABLE 培训人员 (
  sysid counter,
  计划编号 varchar(50),
  计划名称 varchar(100),
  人员编号 varchar(50),
  姓名 varchar(50),
  拼音简码 varchar(255),
  性别 varchar(10),
  所属部门编号 varchar(50),
  所属部门名称 varchar(255),
  所属部门层次编号 varchar(255),
  员工编号 varchar(50),
  员工姓名 varchar(50),
  姓名拼音码 varchar(255),
  部门编号 varchar(50),
  所属部门 varchar(255),
  考核日期 datetime,
  考核分值 float,
  是否通过 bit,
  考核评估意见 memo,
  岗位编号 varchar(50)
);
CREATE INDEX ix_培训人员_计划编号 ON 培训人员 (计划编号);

-- The employees the assessment list enrols; maintained outside the program.
CREATE TABLE 员工表 (
  sysid counter,
  员工编号 varchar(50),
  员工姓名 varchar(50),
  姓名拼音码 varchar(255),
  性别 varchar(10),
  部门编号 varchar(50),
  所属部门 varchar(255),
  管理级别 varchar(50),
  岗位编号 varchar(50),
  岗位名称 varchar(100)
);
