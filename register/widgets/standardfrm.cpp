/*
 * Holds two list windows with their editors, one for inspection norms and one for measurement
 * standards, built alike. Each show routine opens its table in id order, then sets the titles and
 * hands the data set to the grid. The add and edit commands pass the list's own data set to the
 * matching edit routine, which runs the editor through ShowRecordEditor. The editors' controls are
 * bound to fields of DS_BaseMasterEdit; only the norm's category is written to the data set
 * directly, from a dictionary picker. Norms have three required fields, measurement standards
 * none.
 */
#include "register/widgets/standardfrm.h"
#include "core/widgets/application.h"

#include "core/messages.h"
#include "core/widgets/pubdicshow.h"
#include "register/dictionary.h"
#include "register/widgets/dictionaryfrm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

namespace kelvora {

namespace {
// One spelling for the required list, the binding and the two buttons that write the field; they
// must all name the same column.
const QString TypeField = QStringLiteral("规范类型");
} // namespace

// ---- inspection norms --------------------------------------------------------

QStringList StandardRequiredFields()
{
    // These are the three fields the norm editor binds, and both adding and editing require them.
    return {TypeField, QStringLiteral("规范名称"), QStringLiteral("规范代号")};
}

TFrm_Standard::TFrm_Standard(QWidget* parent) : TFrm_BaseMaster(parent)
{
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_Standard::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_Standard::bbEditClick));
    FFormName = QStringLiteral("Frm_Standard");
}

void TFrm_Standard::bbAddClick()
{
    EditStandard(this, &ADS_Standard, QStringLiteral("增加检验规范"), true, 0,
                 StandardRequiredFields());
}

void TFrm_Standard::bbEditClick()
{
    // An empty list has no current record to change, so the command does nothing.
    if (ADS_Standard.isEmpty())
        return;
    EditStandard(this, &ADS_Standard, QStringLiteral("修改检验规范"), false, 0,
                 StandardRequiredFields());
}

TFrm_StandardEdit::TFrm_StandardEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("检验规范"));
    auto* grid = new QGridLayout(box);
    Edt_Name = new DbEdit(box);
    Edt_Name->setObjectName(QStringLiteral("Edt_Name"));
    // The category comes from the dictionary, never typed.
    Edt_Type = new DbButtonEdit(box);
    Edt_Type->setObjectName(QStringLiteral("Edt_Type"));
    // Typing is shut off, so the category changes through the pick button and the clear button,
    // which both write to the data set.
    Edt_Type->setReadOnly(true);
    Btn_ClearType = new QToolButton(box);
    Btn_ClearType->setObjectName(QStringLiteral("Btn_ClearType"));
    Btn_ClearType->setText(QStringLiteral("×"));
    Btn_ClearType->setToolTip(QStringLiteral("清除规范类型"));
    auto* typeRow = new QHBoxLayout();
    typeRow->addWidget(Edt_Type, 1);
    typeRow->addWidget(Btn_ClearType);
    Edt_Code = new DbEdit(box);
    Edt_Code->setObjectName(QStringLiteral("Edt_Code"));

    auto label = [box](const QString& text) {
        auto* l = new QLabel(text, box);
        l->setStyleSheet(QStringLiteral("color: blue;")); // all three are required
        return l;
    };
    grid->addWidget(label(QStringLiteral("规范名称：")), 0, 0);
    grid->addWidget(Edt_Name, 0, 1);
    grid->addWidget(label(QStringLiteral("规范类型：")), 1, 0);
    grid->addLayout(typeRow, 1, 1);
    grid->addWidget(label(QStringLiteral("规范代号：")), 2, 0);
    grid->addWidget(Edt_Code, 2, 1);
    grid->setColumnStretch(1, 1);
    // The calls form a chain, each starting from the control the last one ended with. This puts
    // the clear button between the category and the code, as on the screen.
    setTabOrder(Edt_Name, Edt_Type);
    setTabOrder(Edt_Type, Btn_ClearType);
    setTabOrder(Btn_ClearType, Edt_Code);

    connect(Edt_Type, &DbButtonEdit::buttonClicked, this,
            Guarded([this] { Edt_TypeButtonClick(); }));
    connect(Btn_ClearType, &QToolButton::clicked, this, Guarded([this] { Btn_ClearTypeClick(); }));
    FFirstControl = Edt_Name;
    // Comes after all three boxes exist, because bindControls uses their pointers.
    bindControls();
    resize(460, 240);
}

void TFrm_StandardEdit::bindControls()
{
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("规范名称"));
    Edt_Type->bind(&DS_BaseMasterEdit, TypeField);
    Edt_Code->bind(&DS_BaseMasterEdit, QStringLiteral("规范代号"));
}

// Writes the picked category into the record rather than into the box, which is bound to the same
// field. A picker left without a choice returns no value, and then neither the field nor the
// editing state changes.
void TFrm_StandardEdit::Edt_TypeButtonClick()
{
    const std::optional<QString> picked = PickItemCategory();
    if (!picked || !FDataSet)
        return;
    // The data set must be in an editing state before a value is set. A record already being added
    // or edited keeps its state.
    if (!FDataSet->isEditing())
        FDataSet->edit();
    FDataSet->setValue(TypeField, *picked);
}

void TFrm_StandardEdit::Btn_ClearTypeClick()
{
    if (!FDataSet)
        return;
    if (!FDataSet->isEditing())
        FDataSet->edit();
    // An empty QVariant stores null, not an empty text. The category is one of the required
    // fields, so a cleared one has to be picked again.
    FDataSet->setValue(TypeField, QVariant());
}

void ShowStandard()
{
    // An error while opening leaves the setup before the grid and the main data set are assigned.
    ShowListWindow<TFrm_Standard>(QStringLiteral("检验规范"), 0, 0, [](TFrm_Standard& w) {
        w.ADS_Standard.close();
        w.ADS_Standard.setCommandText(QStringLiteral("select * from 检验规范 order by id"));
        w.ADS_Standard.open();
        w.FModuleName = QStringLiteral("检验规范");
        w.FReportTitle = QStringLiteral("检验规范信息报表");
        w.SetMainGrid(w.DBGridEh1);
        w.SetMainDataSet(&w.ADS_Standard);
    });
}

QString EditStandard(TFrm_Standard* list, DataSet* dataSet, const QString& title, bool adding,
                     int editType, const QStringList& requiredFields)
{
    // editType goes before the data set and adding goes last, unlike in this routine's own
    // parameters.
    return ShowRecordEditor<TFrm_StandardEdit>(list, title, editType, dataSet, requiredFields,
                                               adding);
}

// ---- measurement standards ------------------------------------------------------------

TFrm_StandardManage::TFrm_StandardManage(QWidget* parent) : TFrm_BaseMaster(parent)
{
    connect(bbAdd, &QAction::triggered, this, Guarded(this, &TFrm_StandardManage::bbAddClick));
    connect(bbEdit, &QAction::triggered, this, Guarded(this, &TFrm_StandardManage::bbEditClick));
    FFormName = QStringLiteral("Frm_StandardManage");
}

void TFrm_StandardManage::bbAddClick()
{
    // The empty list means no required fields, which is why the labels in this editor carry no
    // blue mark.
    EditStandardManage(this, &ADS_StandardManage, QStringLiteral("增加计量标准"), true, 0, {});
}

void TFrm_StandardManage::bbEditClick()
{
    if (ADS_StandardManage.isEmpty())
        return;
    EditStandardManage(this, &ADS_StandardManage, QStringLiteral("修改计量标准"), false, 0, {});
}

TFrm_StandardMangeEdit::TFrm_StandardMangeEdit(QWidget* parent) : TFrm_BaseMasterEditNew(parent)
{
    QWidget* box = RzGroupBoxDefault;
    RzGroupBoxDefault->setTitle(QStringLiteral("计量标准"));
    auto* grid = new QGridLayout(box);
    // Creates an edit box and stores it in the member passed by reference, so each member is set
    // before the list of pairs below reads it.
    auto edit = [box](DbEdit*& e, const char* name) {
        e = new DbEdit(box);
        e->setObjectName(QLatin1String(name));
    };
    edit(Edt_Number, "Edt_Number");
    Date_Valid = new DbDateEdit(box);
    Date_Valid->setObjectName(QStringLiteral("Date_Valid"));
    Date_Valid->setShowCheckBox(true); // unticked: no expiry date
    edit(Edt_Name, "Edt_Name");
    edit(Edt_Range, "Edt_Range");
    edit(Edt_Uncertainty, "Edt_Uncertainty");
    edit(Edt_Certificate, "Edt_Certificate");
    Memo_Text = new DbMemo(box);
    Memo_Text->setObjectName(QStringLiteral("Memo_Text"));
    // Tab moves on to the next control instead of putting a tab character into the text.
    Memo_Text->setTabChangesFocus(true);
    Memo_Text->setMaximumHeight(100);

    // The order here decides both the place in the grid and the tab order, so the list must be
    // built after the controls.
    const QList<QPair<QString, QWidget*>> pairs = {
        {QStringLiteral("计量标准编号："), Edt_Number},
        {QStringLiteral("有效期："), Date_Valid},
        {QStringLiteral("计量标准名称："), Edt_Name},
        {QStringLiteral("测量范围："), Edt_Range},
        {QStringLiteral("不确定度："), Edt_Uncertainty},
        {QStringLiteral("计量标准证书号："), Edt_Certificate},
    };
    for (int i = 0; i < pairs.size(); ++i) {
        // Two pairs share a row, each taking a label column and a control column. Pair 3 lands in
        // row 1 with its label in column 2 and its control in column 3; pair 4 starts row 2 at
        // column 0.
        const int row = i / 2;
        const int column = (i % 2) * 2;
        grid->addWidget(new QLabel(pairs[i].first, box), row, column);
        grid->addWidget(pairs[i].second, row, column + 1);
    }
    // Six pairs fill rows 0 to 2, so the memo goes to row 3. This holds for an even number of
    // pairs: seven would also give 3, the row the seventh pair takes.
    const int memoRow = int(pairs.size() / 2);
    grid->addWidget(new QLabel(QStringLiteral("文字说明："), box), memoRow, 0, Qt::AlignTop);
    // Spans columns 1 to 3, the full width beside its label.
    grid->addWidget(Memo_Text, memoRow, 1, 1, 3);
    // Both control columns stretch equally, so extra width goes to the boxes and not to the
    // labels.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Tab runs left to right, row by row, and ends in the memo. The loop starts at 1 because each
    // step links a control to the one before it.
    QList<QWidget*> order;
    for (const auto& p : pairs)
        order << p.second;
    order << Memo_Text;
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    FFirstControl = Edt_Number;
    bindControls();
    resize(600, 340);
}

// Each name must match a column of the table that ShowStandardManage selects. A control added to
// the constructor needs its line here to show and change a field.
void TFrm_StandardMangeEdit::bindControls()
{
    Edt_Number->bind(&DS_BaseMasterEdit, QStringLiteral("计量标准编号"));
    Date_Valid->bind(&DS_BaseMasterEdit, QStringLiteral("有效期"));
    Edt_Name->bind(&DS_BaseMasterEdit, QStringLiteral("计量标准名称"));
    Edt_Range->bind(&DS_BaseMasterEdit, QStringLiteral("测量范围"));
    Edt_Uncertainty->bind(&DS_BaseMasterEdit, QStringLiteral("不确定度"));
    Edt_Certificate->bind(&DS_BaseMasterEdit, QStringLiteral("计量标准证书号"));
    Memo_Text->bind(&DS_BaseMasterEdit, QStringLiteral("文字说明"));
}

void ShowStandardManage()
{
    ShowListWindow<TFrm_StandardManage>(QStringLiteral("计量标准"), 0, 0,
                                        [](TFrm_StandardManage& w) {
                                            // The data set is closed before its statement is
                                            // replaced and opened again, so the routine does not
                                            // depend on the state it finds.
                                            w.ADS_StandardManage.close();
                                            w.ADS_StandardManage.setCommandText(
                                                QStringLiteral("select * from 计量标准 order by id"));
                                            w.ADS_StandardManage.open();
                                            w.FModuleName = QStringLiteral("计量标准");
                                            w.FReportTitle = QStringLiteral("计量标准信息报表");
                                            w.SetMainGrid(w.DBGridEh1);
                                            w.SetMainDataSet(&w.ADS_StandardManage);
                                        });
}

QString EditStandardManage(TFrm_StandardManage* list, DataSet* dataSet, const QString& title,
                           bool adding, int editType, const QStringList& requiredFields)
{
    return ShowRecordEditor<TFrm_StandardMangeEdit>(list, title, editType, dataSet,
                                                    requiredFields, adding);
}

} // namespace kelvora
