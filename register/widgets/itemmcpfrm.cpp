/*
 * Runs a modal calculator that turns three typed numbers into an MCP index and hands the texts
 * back to its caller. The constructor builds the boxes and ties the button to Btn_CalcClick, which
 * shows the index and sets FCalculated. Btn_OKClick refuses to finish until that flag is set, then
 * fills FValues and sets FResult to "0". ShowMcpCalculator runs the window and copies FValues out
 * only when the result is not "-1".
 */
#include "register/widgets/itemmcpfrm.h"

#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/modal.h"
#include "register/itemmcp.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString McpCaption = QStringLiteral("计算MCP（检测能力指数）");

} // namespace

TFrm_ItemMasterMCP::TFrm_ItemMasterMCP(QWidget* parent) : TFrm_BaseMasterEdit(parent)
{
    setObjectName(QStringLiteral("Frm_ItemMasterMCP"));
    SetFormCaption(McpCaption);
    resize(520, 480);
    // One calculation, no record to move through or to add.
    for (QToolButton* b : {frame.TB_First, frame.TB_Prior, frame.TB_Next, frame.TB_Last})
        b->hide();
    frame.Btn_SaveApp->hide();
    frame.Label_NotNull->hide();

    GB_Explain = new QGroupBox(QStringLiteral("计算说明"), workArea());
    GB_Explain->setObjectName(QStringLiteral("GB_Explain"));
    auto* explain = new QVBoxLayout(GB_Explain);
    auto* formula = new QLabel(QStringLiteral("MCP = T / 3u1 = T / 2u"), GB_Explain);
    formula->setObjectName(QStringLiteral("Lab_Formula"));
    QFont big = formula->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    formula->setFont(big);
    explain->addWidget(formula);
    auto* note = new QLabel(QStringLiteral("注：\n"
                                           "    T：被测参数允许测量误差\n"
                                           "\n"
                                           "    u1：计量器具的准确度（基本误差，示值误差）\n"
                                           "\n"
                                           "    u：测量的极限误差"),
                            GB_Explain);
    note->setObjectName(QStringLiteral("Lab_Note"));
    explain->addWidget(note);
    frame.workLayout->addWidget(GB_Explain);

    GB_Input = new QGroupBox(QStringLiteral("请输入计算参数"), workArea());
    GB_Input->setObjectName(QStringLiteral("GB_Input"));
    auto* row = new QHBoxLayout(GB_Input);
    auto* form = new QFormLayout;
    // The boxes start with the text of zero in the format that a calculated index gets later.
    auto box = [this](const QString& name) {
        auto* e = new QLineEdit(McpText(0), GB_Input);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return e;
    };
    Edt_T = box(QStringLiteral("Edt_T"));
    Edt_U1 = box(QStringLiteral("Edt_U1"));
    Edt_U = box(QStringLiteral("Edt_U"));
    Edt_MCP = box(QStringLiteral("Edt_MCP"));
    // The index is the calculation's result, not typed.
    Edt_MCP->setReadOnly(true);
    // Without focus the box is left out of the tab chain below, which runs from the last input
    // straight to the button.
    Edt_MCP->setFocusPolicy(Qt::NoFocus);
    form->addRow(QStringLiteral("T："), Edt_T);
    form->addRow(QStringLiteral("u1："), Edt_U1);
    form->addRow(QStringLiteral("u："), Edt_U);
    form->addRow(QStringLiteral("MCP："), Edt_MCP);
    row->addLayout(form, 1);
    Btn_Calc = new QPushButton(QStringLiteral("计算"), GB_Input);
    Btn_Calc->setObjectName(QStringLiteral("Btn_Calc"));
    row->addWidget(Btn_Calc, 0, Qt::AlignBottom);
    frame.workLayout->addWidget(GB_Input);
    frame.workLayout->addStretch(1);

    setTabOrder(Edt_T, Edt_U1);
    setTabOrder(Edt_U1, Edt_U);
    setTabOrder(Edt_U, Btn_Calc);
    setTabOrder(Btn_Calc, frame.Btn_OK);
    setTabOrder(frame.Btn_OK, frame.Btn_Cancel);

    connect(Btn_Calc, &QPushButton::clicked, this,
            Guarded(this, &TFrm_ItemMasterMCP::Btn_CalcClick));
}

void TFrm_ItemMasterMCP::Btn_CalcClick()
{
    // Cleared first, so that a failed attempt after a good one blocks the confirmation, even
    // though the index box still shows the earlier result.
    FCalculated = false;
    const McpOutcome out = CalculateMcp(Edt_T->text(), Edt_U1->text(), Edt_U->text());
    switch (out.kind) {
    case McpOutcome::NotANumber:
    case McpOutcome::Failed:
        ShowMessageBox(out.message);
        return;
    // Ends without a message. The flag stays false, so a confirmation after this shows
    // McpNotCalculatedText.
    case McpOutcome::NoTolerance:
        return;
    case McpOutcome::Calculated:
        Edt_MCP->setText(McpText(out.mcp));
        FCalculated = true;
        return;
    }
}

void TFrm_ItemMasterMCP::Btn_OKClick()
{
    if (!FCalculated) {
        ShowMessageBox(McpNotCalculatedText);
        return;
    }
    // The register stores numbers: an input changed into something else
    // since the calculation is refused rather than lost on the way.
    double ignored = 0;
    // Goes through the boxes in tab order and stops at the first one that fails, which gets the
    // focus. FValues has not been touched by then.
    for (QLineEdit* e : {Edt_T, Edt_U1, Edt_U}) {
        if (!ReadMcpNumber(e->text(), ignored)) {
            ShowMessageBox(McpNotANumberText);
            e->setFocus();
            return;
        }
    }
    // The order is fixed for the caller: the index first, then T, u1 and u. The inputs are
    // trimmed, while the index is taken as displayed.
    FValues = {Edt_MCP->text(), Edt_T->text().trimmed(), Edt_U1->text().trimmed(),
               Edt_U->text().trimmed()};
    // Must be set before the window closes, since ShowMcpCalculator reads it once RunModal
    // returns.
    FResult = QStringLiteral("0");
    Close();
}

QString ShowMcpCalculator(QStringList& values)
{
    std::unique_ptr<TFrm_ItemMasterMCP> form;
    try {
        // A form that cannot be built ends like a cancelled one, after a message, so the caller
        // has a single failure result to test.
        form = CreateForm<TFrm_ItemMasterMCP>();
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(McpCaption));
        return QStringLiteral("-1");
    }
    RunModal(*form);
    const QString result = form->FResult;
    if (result != QStringLiteral("-1"))
        values = form->FValues;
    return result;
}

} // namespace kelvora
