/*
 * Wipes the business data from an editor window that has no record behind it. Btn_OKClick runs the
 * steps in a fixed order: compare the password, ask, clear and commit in one writing transaction,
 * then refresh what the program holds in memory. Failures up to the commit end in one message with
 * the window left open; only a committed clearing sets FResult and closes it.
 */
#include "shell/widgets/cleardatafrm.h"

#include "core/currentoperator.h"
#include "core/datamodule.h"
#include "core/messages.h"
#include "core/transaction.h"
#include "core/widgets/modal.h"
#include "shell/databack.h"

#include <QFormLayout>

namespace kelvora {

TFrm_ClearData::TFrm_ClearData(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    setObjectName(QStringLiteral("Frm_ClearData"));
    SetFormCaption(QStringLiteral("数据初始化"));
    auto* form = new QFormLayout;
    Lab_Warning = new QLabel(
        QStringLiteral("本操作将删除本系统中的数据，一般只在初次使用时使用，请慎重操作！"),
        workArea());
    Lab_Warning->setObjectName(QStringLiteral("Lab_Warning"));
    Lab_Warning->setWordWrap(true);
    Lab_Warning->setStyleSheet(QStringLiteral("color: #b02020;"));
    form->addRow(Lab_Warning);
    Edt_PW = new QLineEdit(workArea());
    Edt_PW->setObjectName(QStringLiteral("Edt_PW"));
    Edt_PW->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("密码："), Edt_PW);
    CB_KeepBase = new QCheckBox(QStringLiteral("保留基础资料数据"), workArea());
    CB_KeepBase->setObjectName(QStringLiteral("CB_KeepBase"));
    // Keeping the master data is the default; the operator has to untick the box to lose it too.
    CB_KeepBase->setChecked(true);
    CB_KeepBase->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    form->addRow(CB_KeepBase);
    frame.workLayout->addLayout(form);
    frame.workLayout->addStretch(1);
    frame.Label_NotNull->setVisible(false);
    SetEditType(2);
    resize(420, 260);
}

void TFrm_ClearData::Btn_OKClick()
{
    if (Edt_PW->text() != LoginPassword) {
        ShowMessageBox(QStringLiteral("密码不正确"));
        return;
    }
    if (ApplicationMessageBox(
            QStringLiteral("初始化后数据将您所选择的全部数据，确实要执行此操作吗？"),
            QStringLiteral("系统提示"), mb::OkCancel + mb::IconQuestion) != mb::IdOk)
        return;
    const QSqlDatabase db = connection();
    // The window's own transaction is begun afresh; one another window owns
    // is not this window's to end.
    if (Transactions::owner(db) == this)
        Transactions::rollback(db, this);
    bool cleared = false;
    // If another window's transaction is still open, begin is not tried, cleared stays false and
    // the failure message below appears with nothing deleted.
    if (!Transactions::inTransaction(db) &&
        Transactions::begin(db, this, Transactions::Mode::Writing)) {
        try {
            ClearBusinessData(db, CB_KeepBase->isChecked());
            QSqlError e;
            // Only a successful commit counts as cleared. A failed one, like an exception from
            // ClearBusinessData, leads to the rollback below, which runs only if this window still
            // owns the transaction.
            cleared = Transactions::commit(db, this, &e);
        } catch (const std::exception&) {
            cleared = false;
        }
    }
    if (!cleared) {
        if (Transactions::owner(db) == this)
            Transactions::rollback(db, this);
        ShowMessageBox(QStringLiteral("初始化操作发生异常错误，请重新启动软件后重试！"));
        return;
    }
    // The dictionary cache lost the values cleared with the master data.
    if (DM)
        DM->OpenDictionary();
    // The operator's own scope lost the cleared classes and departments.
    try {
        // Runs after the commit, so an error here cannot undo the clearing and is not reported as
        // a failed one.
        RefreshOperatorScopes(db);
    } catch (const DbError&) {
        // The stored scope is right; the next login reads it.
    }
    ShowMessageBox(QStringLiteral("初始化成功！"));
    FResult = QStringLiteral("0");
    Close();
}

void ShowClearData()
{
    std::unique_ptr<TFrm_ClearData> window;
    try {
        // Only creation is inside the try; RunModal comes after it, so errors while the window
        // runs are not reported as a failed creation.
        window = CreateForm<TFrm_ClearData>();
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(QStringLiteral("数据初始化")));
        return;
    }
    RunModal(*window);
}

} // namespace kelvora
