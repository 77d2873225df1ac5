-- Users and rights: the module table, roles, the catalogue of operations,
-- the operations a role is denied, and the operators.

-- The module table: sysid is the function number and the tag of the
-- main-window command; FunID names the parent row ('0' for a module group).
CREATE TABLE fun (
  sysid int not null primary key,
  FunID varchar(10) not null,
  FunName varchar(50),
  keyid int default 0,
  formname int default 0
);
CREATE INDEX ix_fun_funid ON fun (FunID, sysid);

INSERT INTO fun (sysid, FunID, FunName, keyid, formname) VALUES
  (1, '0', '系统设置', 0, 0),
  (2, '1', 'Excel数据导入', 0, 0),
  (3, '1', '权限管理', 0, 0),
  (4, '1', '密码修改', 0, 0),
  (5, '1', '系统信息', 0, 0),
  (6, '1', '数据备份与恢复', 0, 0),
  (8, '1', '输入法设置', 0, 0),
  (9, '1', '系统初始化', 0, 0),
  (31, '1', '操作员管理', 0, 0),
  (34, '1', '网络版连接设置', 0, 0),
  (36, '1', '发送邮箱设置', 0, 0),
  (37, '1', '接收邮箱设置', 0, 0),
  (53, '1', '短信猫设置', 0, 0),
  (57, '1', '设置', 0, 0),
  (10, '0', '报警管理', 0, 0),
  (11, '10', '工作提醒', 0, 0),
  (12, '10', '到期查询', 0, 0),
  (54, '10', '开机提醒设置', 0, 0),
  (13, '0', '器具管理', 0, 0),
  (14, '13', '计量器具总台帐', 0, 0),
  (15, '13', '计量器具修理', 0, 0),
  (16, '13', '借用管理', 0, 0),
  (17, '13', '自动编号设置', 0, 0),
  (18, '13', '器具分类设置', 0, 0),
  (35, '13', '自定义器具项目', 0, 0),
  (19, '0', '检定管理', 0, 0),
  (20, '19', '环境参数记录', 0, 0),
  (21, '19', '计量器具检定校准', 0, 0),
  (22, '19', '检定校准通知', 0, 0),
  (55, '19', '年度检定计划', 0, 0),
  (23, '0', '数据字典', 0, 0),
  (24, '23', '数据字典管理', 0, 0),
  (25, '23', '人员管理', 0, 0),
  (26, '23', '检验规范管理', 0, 0),
  (27, '23', '计量标准管理', 0, 0),
  (28, '23', '使用部门管理', 0, 0),
  (29, '23', '检定单位管理', 0, 0),
  (30, '23', '修理单位管理', 0, 0),
  (52, '23', '人员导入', 0, 0),
  (32, '0', '文档管理', 0, 0),
  (33, '32', '计量文档管理', 0, 0),
  (38, '0', '报表统计', 0, 0),
  (39, '38', '检定校准结果统计', 0, 0),
  (40, '38', '检定校准费用统计', 0, 0),
  (41, '38', '检定费用查看', 0, 0),
  (42, '38', '按部门统计器具数量', 0, 0),
  (56, '38', '周检率统计', 0, 0),
  (43, '0', '培训管理', 0, 0),
  (44, '43', '培训商', 0, 0),
  (45, '43', '培训讲师', 0, 0),
  (46, '43', '培训课件', 0, 0),
  (47, '43', '培训计划', 0, 0),
  (48, '43', '培训人员', 0, 0),
  (49, '43', '培训考核', 0, 0),
  (50, '43', '培训费用', 0, 0),
  (51, '43', '培训费用统计分析', 0, 0);

-- Roles: FunID lists the granted function numbers, each followed by ",",
-- in module-tree order; a locked role is reserved.
CREATE TABLE Popedom (
  PopedomID counter,
  PopedomName varchar(20) not null,
  FunID memo,
  Remark memo,
  lock bit default 0
);
CREATE UNIQUE INDEX ux_popedom_popedomname ON Popedom (PopedomName);

INSERT INTO Popedom (PopedomID, PopedomName, FunID, Remark, lock) VALUES
  (1, '系统管理员',
   '1,2,3,4,5,6,8,9,31,34,36,37,53,57,10,11,12,54,13,14,15,16,17,18,35,19,20,21,22,55,23,24,25,26,27,28,29,30,52,32,33,38,39,40,41,42,56,43,44,45,46,47,48,49,50,51,',
   '系统保留角色，拥有全部功能', 1);

-- The catalogue of operations a role can be denied, per function.
CREATE TABLE FunctionItem (
  sysid counter,
  FunctionCode int not null,
  FunctionName varchar(20),
  OperatingCode int not null,
  OperatingName varchar(30)
);
CREATE UNIQUE INDEX ux_functionitem_code ON FunctionItem (FunctionCode, OperatingCode);
CREATE INDEX ix_functionitem_name ON FunctionItem (FunctionName, OperatingCode);

-- The register list's tool bar (its operation codes are the items' codes),
-- the status-log page (1 to 10), the cycle-change page (12 to 21; it has no
-- 增加), the work reminders' tool bar, and the loan, repair and calibration
-- lists (the list base's codes; the calibration list's 编辑报表 also designs
-- the certificates, its 打印 also prints them). Every row names a command
-- its window shows, and every such command of a window that reads rights
-- has its row.
INSERT INTO FunctionItem (FunctionCode, FunctionName, OperatingCode, OperatingName) VALUES
  (14, '计量器具总台账', 1, '溯源信息'),
  (14, '计量器具总台账', 2, '增加器具'),
  (14, '计量器具总台账', 3, '复制增加'),
  (14, '计量器具总台账', 4, '修改器具'),
  (14, '计量器具总台账', 5, '删除'),
  (14, '计量器具总台账', 6, '批量删除'),
  (14, '计量器具总台账', 7, '显示全部'),
  (14, '计量器具总台账', 8, '选择全部'),
  (14, '计量器具总台账', 9, '批量修改'),
  (14, '计量器具总台账', 10, '其他批量修改'),
  (14, '计量器具总台账', 11, '批量计算有效日期'),
  (14, '计量器具总台账', 12, '生成简码'),
  (14, '计量器具总台账', 13, '界面调整'),
  (14, '计量器具总台账', 14, '简单查询'),
  (14, '计量器具总台账', 15, '高级查询'),
  (14, '计量器具总台账', 16, '导出到Excel'),
  (14, '计量器具总台账', 17, '导出到Word'),
  (14, '计量器具总台账', 18, '导出到记事本'),
  (14, '计量器具总台账', 19, '导出到网页'),
  (14, '计量器具总台账', 20, '预览报表'),
  (14, '计量器具总台账', 21, '编辑报表'),
  (14, '计量器具总台账', 22, '打印字段选择'),
  (14, '计量器具总台账', 23, '计量器具台账'),
  (14, '计量器具总台账', 24, '计量器具台账（精简）'),
  (14, '计量器具总台账', 25, '计量器具台账（精简）-设计'),
  (14, '计量器具总台账', 26, '计量器具台账（精简）1'),
  (14, '计量器具总台账', 27, '计量器具台账（精简）1-设计'),
  (1401, '状态修改记录', 1, '修改'),
  (1401, '状态修改记录', 2, '删除'),
  (1401, '状态修改记录', 3, '显示全部'),
  (1401, '状态修改记录', 4, '简单查询'),
  (1401, '状态修改记录', 5, '高级查询'),
  (1401, '状态修改记录', 6, '导出到Excel'),
  (1401, '状态修改记录', 7, '导出到文本'),
  (1401, '状态修改记录', 8, '导出到word'),
  (1401, '状态修改记录', 9, '导出到网页'),
  (1401, '状态修改记录', 10, '打印'),
  (1402, '检定周期修改记录', 12, '修改'),
  (1402, '检定周期修改记录', 13, '删除'),
  (1402, '检定周期修改记录', 14, '显示全部'),
  (1402, '检定周期修改记录', 15, '简单查询'),
  (1402, '检定周期修改记录', 16, '高级查询'),
  (1402, '检定周期修改记录', 17, '导出到Excel'),
  (1402, '检定周期修改记录', 18, '导出到文本'),
  (1402, '检定周期修改记录', 19, '导出到word'),
  (1402, '检定周期修改记录', 20, '导出到网页'),
  (1402, '检定周期修改记录', 21, '打印'),
  (11, '工作提醒', 1, '器具详情'),
  (11, '工作提醒', 2, '生成通知单'),
  (11, '工作提醒', 3, '增加'),
  (11, '工作提醒', 4, '修改'),
  (11, '工作提醒', 5, '删除'),
  (11, '工作提醒', 6, '导出到Excel'),
  (11, '工作提醒', 7, '导出到Word'),
  (11, '工作提醒', 8, '导出到记事本'),
  (11, '工作提醒', 9, '导出到网页'),
  (11, '工作提醒', 10, '打印'),
  (16, '借用管理', 1, '器具详情'),
  (16, '借用管理', 2, '增加借用'),
  (16, '借用管理', 4, '修改借用'),
  (16, '借用管理', 5, '删除'),
  (16, '借用管理', 6, '批量删除'),
  (16, '借用管理', 7, '显示全部'),
  (16, '借用管理', 8, '选择全部'),
  (16, '借用管理', 9, '批量修改'),
  (16, '借用管理', 13, '界面调整'),
  (16, '借用管理', 14, '简单查询'),
  (16, '借用管理', 15, '高级查询'),
  (16, '借用管理', 16, '导出到Excel'),
  (16, '借用管理', 17, '导出到Word'),
  (16, '借用管理', 18, '导出到记事本'),
  (16, '借用管理', 19, '导出到网页'),
  (16, '借用管理', 20, '预览报表'),
  (16, '借用管理', 22, '打印字段选择'),
  (16, '借用管理', 28, '排序'),
  (16, '借用管理', 29, '打印'),
  (15, '计量器具修理', 1, '器具详情'),
  (15, '计量器具修理', 2, '增加'),
  (15, '计量器具修理', 4, '修改'),
  (15, '计量器具修理', 5, '删除'),
  (15, '计量器具修理', 6, '批量删除'),
  (15, '计量器具修理', 7, '显示全部'),
  (15, '计量器具修理', 8, '选择全部'),
  (15, '计量器具修理', 9, '批量修改'),
  (15, '计量器具修理', 13, '界面调整'),
  (15, '计量器具修理', 14, '简单查询'),
  (15, '计量器具修理', 15, '高级查询'),
  (15, '计量器具修理', 16, '导出到Excel'),
  (15, '计量器具修理', 17, '导出到Word'),
  (15, '计量器具修理', 18, '导出到记事本'),
  (15, '计量器具修理', 19, '导出到网页'),
  (15, '计量器具修理', 20, '预览报表'),
  (15, '计量器具修理', 22, '打印字段选择'),
  (15, '计量器具修理', 28, '排序'),
  (15, '计量器具修理', 29, '打印'),
  (21, '计量器具检定校准', 1, '器具详情'),
  (21, '计量器具检定校准', 2, '增加检定'),
  (21, '计量器具检定校准', 4, '修改检定'),
  (21, '计量器具检定校准', 5, '删除'),
  (21, '计量器具检定校准', 6, '批量删除'),
  (21, '计量器具检定校准', 7, '显示全部'),
  (21, '计量器具检定校准', 8, '选择全部'),
  (21, '计量器具检定校准', 9, '批量修改'),
  (21, '计量器具检定校准', 13, '界面调整'),
  (21, '计量器具检定校准', 14, '简单查询'),
  (21, '计量器具检定校准', 15, '高级查询'),
  (21, '计量器具检定校准', 16, '导出到Excel'),
  (21, '计量器具检定校准', 17, '导出到Word'),
  (21, '计量器具检定校准', 18, '导出到记事本'),
  (21, '计量器具检定校准', 19, '导出到网页'),
  (21, '计量器具检定校准', 20, '预览报表'),
  (21, '计量器具检定校准', 21, '编辑报表'),
  (21, '计量器具检定校准', 22, '打印字段选择'),
  (21, '计量器具检定校准', 28, '排序'),
  (21, '计量器具检定校准', 29, '打印');

-- The operations a role is denied: OperatingCode is "," followed by every
-- denied code, each followed by ",".
CREATE TABLE FunctionLogin (
  sysid counter,
  PopedomName varchar(20) not null,
  FunctionName varchar(20) not null,
  OperatingCode varchar(255)
);
CREATE UNIQUE INDEX ux_functionlogin_role_function ON FunctionLogin (PopedomName, FunctionName);

-- Operators. PW holds only the protected form of the password. The scope
-- texts are conditions on the level codes of classes and departments.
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

-- The reserved administrator: every class and department, the calibration
-- right. His password is an installation setting, set when a working
-- database is made; until then no password verifies.
INSERT INTO login (sysid, UserName, PW, PopedomName, ItemTreeCode, ItemTreeCreate,
                   DepartTreeCode, DepartTreeCreate, UNItemTypeFlag, UNDepartFlag,
                   MeasurePopedomFlag, lock, EMAILFLAG)
VALUES (1, 'admin', NULL, '系统管理员',
        '(计量器具分类层次编号 like ''%'' or 计量器具分类层次编号 is null)',
        '(计量器具分类层次编号 like ''%'' or 计量器具分类层次编号 is null)',
        '(使用部门层次编号 like ''%'' or 使用部门层次编号 is null)',
        '(部门层次编号 like ''%'' or 部门层次编号 is null)',
        1, 1, 1, 1, 0);
