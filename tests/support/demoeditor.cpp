/*
 * Implements a record editor with one control of each of several kinds, all bound to the same data
 * source. BeforePostCheck() can add a database read before a post, and AfterSaveHook() adds a
 * dependent write or reports failure, as the test's public switches tell them.
 */
#include "tests/support/demoeditor.h"

#include "core/sqlutil.h"

namespace kelvora::test {

TFrm_DemoEdit::TFrm_DemoEdit(QWidget* parent) : TFrm_BaseMasterEditMeasure(parent)
{
    auto* form = new QFormLayout(RzGroupBoxDefault);
    Edt_UserName = new DbEdit(RzGroupBoxDefault);
    Edt_UserName->setObjectName("Edt_UserName");
    Edt_PopedomName = new DbEdit(RzGroupBoxDefault);
    Edt_PopedomName->setObjectName("Edt_PopedomName");
    DTP_SendTime = new DbDateEdit(RzGroupBoxDefault);
    DTP_SendTime->setShowCheckBox(true);
    Memo_Scope = new DbMemo(RzGroupBoxDefault);
    BE_Role = new DbButtonEdit(RzGroupBoxDefault);
    CB_Role = new DbComboBox(RzGroupBoxDefault);
    form->addRow("登陆名称：", Edt_UserName);
    form->addRow("角色：", Edt_PopedomName);
    form->addRow("发送时间：", DTP_SendTime);
    form->addRow("范围：", Memo_Scope);
    form->addRow("地址：", BE_Role);
    form->addRow("选择：", CB_Role);
    // Binding dereferences the control pointers, so it comes after all of them are created.
    bindControls();
    // A click is only counted; no lookup window opens.
    connect(BE_Role, &DbButtonEdit::buttonClicked, this, [this] { ++lookups; });
}

void TFrm_DemoEdit::bindControls()
{
    Edt_UserName->bind(&DS_BaseMasterEdit, "UserName");
    Edt_PopedomName->bind(&DS_BaseMasterEdit, "PopedomName");
    DTP_SendTime->bind(&DS_BaseMasterEdit, "SendTime");
    Memo_Scope->bind(&DS_BaseMasterEdit, "ItemTreeCode");
    BE_Role->bind(&DS_BaseMasterEdit, "ReceiveAddress");
    CB_Role->bind(&DS_BaseMasterEdit, "DepartTreeCode");
}

// The base check runs first and its result is left as it set it. The value read is discarded, as
// only running a query on the dataset's connection at this moment matters.
void TFrm_DemoEdit::BeforePostCheck(DataSet* dataSet, QString& result)
{
    TFrm_BaseMasterEditMeasure::BeforePostCheck(dataSet, result);
    if (readBeforePost)
        SelectValue(dataSet->connection(), "select count(*) from login where UserName = ?",
                    {dataSet->text("UserName")});
}

// With "-1" it returns before the insert, so no log row is written. Otherwise renaming A to B logs
// "A→B", the first part from the values as loaded and the second from the dataset's current value.
void TFrm_DemoEdit::AfterSaveHook(QString& result)
{
    if (hookResult == "-1") {
        result = "-1";
        return;
    }
    // A dependent write inside the same transaction.
    RunSql(FDataSet->connection(), "insert into 数据字典表 (项目名称, 内容) values ('保存日志', ?)",
           {LoadedText("UserName") + "→" + FDataSet->text("UserName")});
    result = "0";
}

} // namespace kelvora::test
