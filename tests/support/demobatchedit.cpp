/*
 * Implements a batch editor whose save can be steered from a test. The constructor makes the two
 * edits and binds them to the template record; OpenList() gives the list its columns, and the
 * picker fills it with rows of the same columns. SaveListHook() then combines the template's
 * values with each listed instrument and reports through its result string.
 */
#include "tests/support/demobatchedit.h"

#include "core/sqlutil.h"
#include "core/widgets/recordpicker.h"

#include <QFormLayout>

namespace kelvora::test {

TFrm_DemoBatchEdit::TFrm_DemoBatchEdit(QWidget* parent) : TFrm_BaseMasterBatchEditMeasure(parent)
{
    auto* form = new QFormLayout(editArea());
    Edt_Borrower = new DbEdit(editArea());
    Edt_Borrower->setObjectName("Edt_Borrower");
    Edt_Depart = new DbEdit(editArea());
    Edt_Depart->setObjectName("Edt_Depart");
    form->addRow("借用人员：", Edt_Borrower);
    form->addRow("借用部门：", Edt_Depart);
    bindControls();
    connect(Btn_CusSelect, &QPushButton::clicked, this, &TFrm_DemoBatchEdit::Btn_CusSelectClick);
}

void TFrm_DemoBatchEdit::bindControls()
{
    Edt_Borrower->bind(&DS_BaseMasterEdit, "借用人员");
    Edt_Depart->bind(&DS_BaseMasterEdit, "借用部门");
}

QString TFrm_DemoBatchEdit::ListColumns()
{
    return "ID, 计量器具编号, 计量器具名称, 拼音简码, 计量器具分类层次编号, 使用部门层次编号, "
           "借用部门层次编号, 状态, 维修检定状态, 检定结果, 计量器具种别, 计量器具类别";
}

void TFrm_DemoBatchEdit::OpenList()
{
    // The condition matches no row, so the list opens empty but with its fields defined.
    ADS_List.setCommandText("select " + ListColumns() + " from 器具库 where 1=0");
    ADS_List.open();
}

void TFrm_DemoBatchEdit::Btn_CusSelectClick()
{
    QString result;
    PickRecords("select " + ListColumns() + " from 器具库 order by ID", &ADS_List, result);
}

// The run is counted before anything else, so a hook told to answer "-1" still counts, though it
// writes nothing.
void TFrm_DemoBatchEdit::SaveListHook(QString& result)
{
    ++hookRuns;
    if (hookResult == "-1") {
        result = "-1";
        return;
    }
    // All writes use the template record's own connection.
    const QSqlDatabase db = FDataSet->connection();
    for (int no = 1; no <= ADS_List.recordCount(); ++no) {
        const QString number = ADS_List.valueAt(no, "计量器具编号").toString();
        RunSql(db,
               "insert into 器具借用 (计量器具编号, 计量器具名称, 借用人员, 借用部门) "
               "values (?, ?, ?, ?)",
               {number, ADS_List.valueAt(no, "计量器具名称"), FDataSet->value("借用人员"),
                FDataSet->value("借用部门")});
        if (number == failOn) {
            // The row of this instrument breaks the table's key.
            const QVariant last = SelectValue(db, "select max(ID) from 器具借用");
            // Uses an ID that is already taken: if the highest is 7, this inserts a second 7.
            RunSql(db, "insert into 器具借用 (ID, 计量器具编号) values (?, ?)", {last, number});
        }
        RunSql(db, "update 器具库 set 使用人员 = ? where ID = ?",
               {FDataSet->value("借用人员"), ADS_List.valueAt(no, "ID")});
    }
    if (clearListAfterSave) {
        // The row numbers, counted from 1, are collected first and removed in one call, so none
        // shifts during the loop; three entries give 1, 2, 3.
        QList<int> all;
        for (int no = 1; no <= ADS_List.recordCount(); ++no)
            all << no;
        ADS_List.removeRows(all);
    }
    result = "0";
}

} // namespace kelvora::test
