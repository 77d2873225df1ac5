/*
 * Lets the user pick one row of a select statement and hands back chosen columns of it.
 * PickFromSql drives the window: it opens the statement, sets the columns to return, runs the
 * window modally and then copies the values out. The current row of ADS_Select is the shared
 * state: a search moves it, and Btn_OKClick reads the returned values from it.
 */
#include "core/widgets/pubdicshow.h"

#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/gridutils.h"
#include "core/widgets/modal.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kelvora {

TFrm_PubDicShow::TFrm_PubDicShow(QWidget* parent) : TFrm_BaseSelectDis(parent)
{
    // The left panel becomes the search bar above the grid.
    RzPanel5->hide();
    auto* layout = new QVBoxLayout(clientArea);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(clientArea);
    bar->setObjectName(QStringLiteral("SearchBar"));
    auto* row = new QHBoxLayout(bar);
    Lab_SearchName = new QLabel(bar);
    RzEdit1 = new QLineEdit(bar);
    RzEdit1->setObjectName(QStringLiteral("RzEdit1"));
    RzButton1 = new QPushButton(QStringLiteral("查找第一个"), bar);
    RzButton2 = new QPushButton(QStringLiteral("查找下一个"), bar);
    row->addWidget(Lab_SearchName);
    row->addWidget(RzEdit1, 1);
    row->addWidget(RzButton1);
    row->addWidget(RzButton2);
    layout->addWidget(bar);
    DBGridEh1 = new DBGridEh(clientArea);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    layout->addWidget(DBGridEh1, 1);
    connect(RzButton1, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubDicShow::RzButton1Click));
    connect(RzButton2, &QPushButton::clicked, this,
            Guarded(this, &TFrm_PubDicShow::RzButton2Click));
    // On an empty result a double-click does nothing, while Btn_OKClick would show its message.
    connect(DBGridEh1, &DBGridEh::gridDoubleClicked, this, Guarded([this] {
                if (!ADS_Select.isEmpty())
                    Btn_OKClick();
            }));
    resize(640, 480);
}

void TFrm_PubDicShow::OpenStatement(const QString& statement, const QVariantList& values)
{
    ADS_Select.close();
    ADS_Select.setCommandText(statement, values);
    ADS_Select.open();
    QList<DBGridColumn> columns;
    DBGridColumn serial = SerialColumn();
    serial.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    serial.color = GridSerialColor;
    columns << serial;
    // The field names serve as headings too, so the statement decides what the user reads. Three
    // fields give four grid columns, the serial column first.
    for (int i = 0; i < ADS_Select.fieldCount(); ++i) {
        DBGridColumn c;
        c.fieldName = ADS_Select.field(i).name;
        c.title = c.fieldName;
        c.width = 80;
        c.titleBold = true;
        columns << c;
    }
    DBGridEh1->setDataSet(&ADS_Select);
    DBGridEh1->setGridColumns(columns);
}

void TFrm_PubDicShow::Btn_OKClick()
{
    if (ADS_Select.isEmpty()) {
        ApplicationMessageBox(QStringLiteral("没有选择数据！"), QStringLiteral("系统提示"), mb::Ok);
        return;
    }
    // Writes by index, so FReturnValues must already be as long as FReturnColumns; PickFromSql
    // sizes it before the window runs.
    for (int i = 0; i < FReturnColumns.size(); ++i)
        FReturnValues[i] = ADS_Select.text(FReturnColumns[i]);
    FResult = QStringLiteral("0");
    Close();
}

// Looks for the typed text anywhere in the search column, from row recNo (counted from 1) to the
// last, without wrapping round. With row 2 of 5 current, RzButton2Click passes 3 and rows 3 to 5
// are tried.
void TFrm_PubDicShow::searchFrom(int recNo)
{
    const QString wanted = RzEdit1->text();
    for (int r = recNo; r <= ADS_Select.recordCount() && !wanted.isEmpty(); ++r) {
        if (ADS_Select.valueAt(r, FSearchColumn).toString().contains(wanted, Qt::CaseSensitive)) {
            ADS_Select.moveTo(r);
            return;
        }
    }
    // Reached without a match and also for an empty search text. As the last row is now current,
    // searching for the next match fails again until another row is chosen or the search restarts
    // at row 1.
    ADS_Select.last();
    ShowMessageBox(QStringLiteral("没有找到符合条件的记录！"));
}

void TFrm_PubDicShow::RzButton1Click()
{
    searchFrom(1);
}

void TFrm_PubDicShow::RzButton2Click()
{
    searchFrom(ADS_Select.recNo() + 1);
}

void PickFromSql(const QString& statement, const QVariantList& statementValues,
                 const QString& searchColumn, const QStringList& returnColumns, QString& result,
                 QStringList& values)
{
    // Declared outside the try block, so that the handler can still read the result and the title
    // of a form that was created before the failure.
    std::unique_ptr<TFrm_PubDicShow> form;
    try {
        form = CreateForm<TFrm_PubDicShow>();
        form->SetDialogCaption(QStringLiteral("查找"));
        form->FSearchColumn = searchColumn;
        form->Lab_SearchName->setText(searchColumn);
        form->OpenStatement(statement, statementValues);
        form->FReturnColumns = returnColumns;
        form->FReturnValues = QStringList(returnColumns.size(), QString());
        RunModal(*form);
        result = form->FResult;
        if (result != QLatin1String("-1")) {
            // The caller's list is lengthened where needed but not shortened: with 2 return
            // columns and 5 entries, the last 3 keep their old values.
            while (values.size() < form->FReturnValues.size())
                values << QString();
            for (int i = 0; i < form->FReturnValues.size(); ++i)
                values[i] = form->FReturnValues[i];
        }
    } catch (const std::exception&) {
        // Without a form the creation itself failed, which the caller sees as a cancelled pick.
        result = form ? form->FResult : QStringLiteral("-1");
        ShowMessageBox(ListCreateFailedText(form ? form->windowTitle() : QStringLiteral("查找")));
    }
}

} // namespace kelvora
