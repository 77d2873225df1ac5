-- Master data: the data dictionary of pick-lists, instrument kinds, the
-- department and instrument class trees, personnel and the reference lists
-- (inspection norms, measurement standards, environment records, calibration
-- and repair organisations).

-- Items (parid 0, 数据标志 0) and their values (parid = the item's sysid,
-- 数据标志 1). A value added by hand in the dictionary window sets only parid
-- and 类别, so the flag defaults to a value row.
CREATE TABLE 数据字典表 (
  sysid counter,
  parid int default 0,
  项目名称 varchar(50),
  内容 varchar(50),
  类别 varchar(10),
  数据标志 bit default 1,
  系统锁定 bit default 0,
  检定信息标志 bit default 0,
  自动生成 bit default 0,
  生成标志 bit default 0
);
CREATE INDEX ix_数据字典表_parid ON 数据字典表 (parid);
CREATE INDEX ix_数据字典表_项目名称 ON 数据字典表 (项目名称);

-- Instrument kinds within a category (a value of the item 计量器具类别).
CREATE TABLE 器具种别 (
  sysid counter,
  器具类别名称 varchar(50),
  器具种别 varchar(50)
);
CREATE INDEX ix_器具种别_器具类别名称 ON 器具种别 (器具类别名称);

-- The department tree. 部门层次编号 is the parent's level code + departcode
-- + "|"; every copy of a department elsewhere carries code, level code and
-- path name.
CREATE TABLE 部门表 (
  sysid counter,
  parid int default 0,
  departname varchar(50),
  departcode varchar(10),
  部门描述 memo,
  部门层次编号 varchar(255),
  应配备数 int,
  已配备数 int
);
CREATE UNIQUE INDEX ux_部门表_departcode ON 部门表 (departcode);
CREATE INDEX ix_部门表_parid ON 部门表 (parid);
CREATE INDEX ix_部门表_部门层次编号 ON 部门表 (部门层次编号);

-- The instrument class tree, built like the department tree.
CREATE TABLE 器具分类 (
  sysid counter,
  parid int default 0,
  分类名称 varchar(50),
  分类编号 varchar(10),
  分类描述 memo,
  计量器具分类层次编号 varchar(255)
);
CREATE UNIQUE INDEX ux_器具分类_分类编号 ON 器具分类 (分类编号);
CREATE INDEX ix_器具分类_parid ON 器具分类 (parid);
CREATE INDEX ix_器具分类_计量器具分类层次编号 ON 器具分类 (计量器具分类层次编号);

-- Persons; 所属部门层次编号 is the column the department scope filters on.
CREATE TABLE 人员管理 (
  sysid counter,
  人员编号 varchar(10),
  姓名 varchar(50),
  拼音简码 varchar(50),
  性别 varchar(10),
  人员类别 varchar(50),
  所属部门名称 varchar(50),
  所属部门编号 varchar(10),
  所属部门层次编号 varchar(255),
  专业 varchar(50),
  文化程度 varchar(50),
  籍贯 varchar(50),
  家庭住址 varchar(100),
  身份证号 varchar(20),
  手机号码 varchar(20),
  家庭电话 varchar(20),
  电子邮件 varchar(50),
  职称 varchar(50),
  岗位职务 varchar(50),
  入职时间 datetime,
  备注 memo
);
CREATE UNIQUE INDEX ux_人员管理_人员编号 ON 人员管理 (人员编号);
CREATE INDEX ix_人员管理_所属部门层次编号 ON 人员管理 (所属部门层次编号);
CREATE INDEX ix_人员管理_所属部门编号 ON 人员管理 (所属部门编号);
CREATE INDEX ix_人员管理_人员类别 ON 人员管理 (人员类别);

-- Inspection norms.
CREATE TABLE 检验规范 (
  id counter,
  规范名称 varchar(50),
  规范类型 varchar(50),
  规范代号 varchar(50)
);

-- Measurement standards.
CREATE TABLE 计量标准 (
  id counter,
  计量标准编号 varchar(50),
  有效期 datetime,
  计量标准名称 varchar(100),
  测量范围 varchar(100),
  不确定度 varchar(100),
  计量标准证书号 varchar(50),
  文字说明 memo
);

-- Environment records (温度, 湿度, 气压 at a date and time).
CREATE TABLE 环境状况记录库 (
  ID counter,
  日期 datetime,
  时间 datetime,
  环境温度 varchar(50),
  环境湿度 varchar(50),
  大气压力 varchar(50),
  操作员编号 varchar(10),
  操作员 varchar(50)
);
CREATE INDEX ix_环境状况记录库_日期 ON 环境状况记录库 (日期);

-- Calibration organisations; the register names one by 检定单位名称.
CREATE TABLE 检定单位 (
  sysid counter,
  检定单位名称 varchar(50),
  联系人 varchar(50),
  电话 varchar(50),
  地址 varchar(100),
  备注 memo
);
CREATE INDEX ix_检定单位_检定单位名称 ON 检定单位 (检定单位名称);

-- Repair organisations.
CREATE TABLE 修理单位 (
  sysid counter,
  修理单位名称 varchar(50),
  联系人 varchar(50),
  电话 varchar(50),
  地址 varchar(100),
  备注 memo
);

-- Dictionary items. Items of 类别 '器具' are the register's pick-lists and
-- carry the name of the register column they fill; 自动生成 marks those that
-- may be filled from the distinct texts of that column. 计量器具种别 opens
-- the kinds list (table 器具种别) instead of holding values here.
INSERT INTO 数据字典表 (sysid, parid, 项目名称, 内容, 类别, 数据标志, 系统锁定, 检定信息标志, 自动生成, 生成标志) VALUES
  (1, 0, '计量器具类别', NULL, '器具', 0, 1, 0, 1, 0),
  (2, 0, '计量器具种别', NULL, '器具', 0, 1, 0, 0, 0),
  (3, 0, '状态', NULL, '器具', 0, 1, 0, 1, 1),
  (4, 0, '管理类别', NULL, '器具', 0, 1, 0, 1, 1),
  (5, 0, '法制管理类别', NULL, '器具', 0, 1, 0, 1, 1),
  (6, 0, '检定结果', NULL, '器具', 0, 1, 1, 1, 1),
  (7, 0, '检定地点', NULL, '器具', 0, 1, 1, 1, 1),
  (8, 0, '存放地点', NULL, '器具', 0, 1, 0, 1, 1),
  (9, 0, '人员类别', NULL, '人员', 0, 1, 0, 0, 0),
  (10, 0, '职称', NULL, '人员', 0, 1, 0, 0, 0),
  (11, 0, '岗位职务', NULL, '人员', 0, 1, 0, 0, 0),
  (12, 0, '检定分类', NULL, '检定', 0, 1, 1, 0, 0),
  (13, 0, '检定内容', NULL, '检定', 0, 1, 1, 0, 0),
  (14, 0, '修理前状态', NULL, '修理', 0, 1, 0, 0, 0),
  (15, 0, '修理后状态', NULL, '修理', 0, 1, 0, 0, 0),
  (16, 0, '扣款原因', NULL, '借用', 0, 1, 0, 0, 0),
  (17, 0, '培训类别', NULL, '培训', 0, 1, 0, 0, 0);

-- Values. The four out-of-use states carry a rule in the register and are
-- locked.
INSERT INTO 数据字典表 (sysid, parid, 项目名称, 内容, 类别, 数据标志, 系统锁定, 检定信息标志, 自动生成, 生成标志) VALUES
  (101, 3, NULL, '在用', '器具', 1, 0, 0, 0, 0),
  (102, 3, NULL, '封存', '器具', 1, 1, 0, 0, 0),
  (103, 3, NULL, '报废', '器具', 1, 1, 0, 0, 0),
  (104, 3, NULL, '禁用', '器具', 1, 1, 0, 0, 0),
  (105, 3, NULL, '遗失', '器具', 1, 1, 0, 0, 0),
  (111, 4, NULL, 'A', '器具', 1, 0, 0, 0, 0),
  (112, 4, NULL, 'B', '器具', 1, 0, 0, 0, 0),
  (113, 4, NULL, 'C', '器具', 1, 0, 0, 0, 0),
  (114, 4, NULL, 'D', '器具', 1, 0, 0, 0, 0),
  (115, 4, NULL, '强检', '器具', 1, 0, 0, 0, 0),
  (116, 4, NULL, '非强检(非显示)', '器具', 1, 0, 0, 0, 0),
  (117, 4, NULL, '显示类', '器具', 1, 0, 0, 0, 0),
  (121, 5, NULL, '强检', '器具', 1, 0, 0, 0, 0),
  (122, 5, NULL, '自检', '器具', 1, 0, 0, 0, 0),
  (123, 5, NULL, '送检', '器具', 1, 0, 0, 0, 0),
  (124, 5, NULL, '抽检', '器具', 1, 0, 0, 0, 0),
  (125, 5, NULL, '自校准', '器具', 1, 0, 0, 0, 0),
  (126, 5, NULL, '联系厂家检定', '器具', 1, 0, 0, 0, 0),
  (131, 6, NULL, '合格', '器具', 1, 0, 0, 0, 0),
  (132, 6, NULL, '不合格', '器具', 1, 0, 0, 0, 0),
  (133, 6, NULL, '准用', '器具', 1, 0, 0, 0, 0),
  (134, 6, NULL, '限用', '器具', 1, 0, 0, 0, 0),
  (135, 6, NULL, '禁用', '器具', 1, 0, 0, 0, 0),
  (136, 6, NULL, '借用', '器具', 1, 0, 0, 0, 0),
  (137, 6, NULL, '校准合格', '器具', 1, 0, 0, 0, 0),
  (138, 6, NULL, '使用', '器具', 1, 0, 0, 0, 0),
  (139, 6, NULL, '损坏', '器具', 1, 0, 0, 0, 0),
  (140, 6, NULL, '遗失', '器具', 1, 0, 0, 0, 0),
  (141, 6, NULL, '修理', '器具', 1, 0, 0, 0, 0),
  (142, 6, NULL, '检定', '器具', 1, 0, 0, 0, 0),
  (151, 9, NULL, '使用人员', '人员', 1, 1, 0, 0, 0),
  (152, 9, NULL, '检定人员', '人员', 1, 1, 0, 0, 0),
  (153, 9, NULL, '工程师', '人员', 1, 1, 0, 0, 0),
  (154, 9, NULL, '修理人员', '人员', 1, 1, 0, 0, 0);
