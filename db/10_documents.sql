-- Metrology documents: categories, and the documents themselves with the
-- whole file stored byte for byte. A document names its category by text.

CREATE TABLE 文档类别 (
  sysid counter,
  文档类别 varchar(50)
);

CREATE TABLE 文档管理 (
  sysid counter,
  标题 varchar(100),
  文档类别 varchar(50),
  颁布日期 datetime,
  颁布形式 varchar(50),
  通过日期 datetime,
  通过形式 varchar(50),
  文档类型 varchar(50),
  文档内容 image,
  文档扩展名 varchar(20)
);
CREATE INDEX ix_文档管理_文档类别 ON 文档管理 (文档类别);
