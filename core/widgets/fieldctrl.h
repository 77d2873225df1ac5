#pragma once

#include "core/gridtools.h"
#include "core/widgets/dbgrid.h"
#include "core/widgets/dialogbases.h"

#include <QLabel>
#include <QPushButton>

#include <memory>

namespace kelvora {

// What both field dialogs share: the module's 字段表 rows in an editable
// grid on a connection and transaction of their own, and the buttons
// 全显示, 全不显示, 反选 and 恢复默认.
class TFrm_FieldCtrlBase : public TFrm_BaseSelectDis
{
    Q_OBJECT
public:
    explicit TFrm_FieldCtrlBase(QWidget* parent = nullptr);
    void FormCreate() override;

    // Opens the module's rows; throws DbError.
    void OpenRows(FieldCtrlSession::Kind kind, const QString& module);

    void Btn_AllClick();
    void Btn_NoneClick();
    void Btn_InvertClick();
    void Btn_DefaultClick();

    std::unique_ptr<FieldCtrlSession> FSession;
    bool FResultFlag = true;
    QLabel* Lab_Hint;
    DBGridEh* DBGridEh1;
    QWidget* ButtonBar;
    QPushButton* Btn_All;
    QPushButton* Btn_None;
    QPushButton* Btn_Invert;
    QPushButton* Btn_Default;

protected:
    virtual QList<DBGridColumn> gridColumns() const = 0;
    void FormClose() override;
    // Runs a button's change; failures are passed over in silence.
    void quietly(const std::function<void()>& change);
};

// "界面调整": captions, widths, visibility and order of a list's columns.
class TFrm_FieldCtrl : public TFrm_FieldCtrlBase
{
    Q_OBJECT
public:
    explicit TFrm_FieldCtrl(QWidget* parent = nullptr);
    void Btn_OKClick() override;
    void Btn_CancelClick() override;
    void Btn_UpClick();
    void Btn_DownClick();

    QPushButton* Btn_Up;
    QPushButton* Btn_Down;

protected:
    QList<DBGridColumn> gridColumns() const override;
};

// "自定义界面": which columns a printed table shows, in which order.
class TFrm_FieldCtrlPrint : public TFrm_FieldCtrlBase
{
    Q_OBJECT
public:
    explicit TFrm_FieldCtrlPrint(QWidget* parent = nullptr);
    // "打印 F5": saves the choice and previews the caller's rows with it.
    void Btn_OKClick() override;
    void Btn_CancelClick() override;

    QPointer<DataSet> FDataSet;
    QString FTitle;

protected:
    QList<DBGridColumn> gridColumns() const override;
};

// Shows the column-layout dialog for the module; true unless the operator
// cancelled (closing with the close box also gives true).
bool ShowFieldCtrlDialog(const QString& module);
// The list's 界面调整: the dialog; unless cancelled, the please-wait window
// and then the grid laid out again.
void AdjustGridLayout(const QString& module, DataSet* dataSet, DBGridEh* grid);
// The list's 打印字段选择 over its dataset and title.
bool ShowPrintFieldChoice(const QString& module, DataSet* dataSet, const QString& title);

} // namespace kelvora
