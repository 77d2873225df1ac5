/*
 * Lets the operator edit the rows of the autoid table that hold the automatic numbering settings,
 * one row per kind of number, and links number boxes in other forms to those settings.
 * ShowAutoIDSet checks the right, creates the form and runs it modally after OpenKind has set up
 * the tabs. The text of a tab is the key of its row: openRow loads that row into the one dataSet,
 * binds the four boxes to it and leaves it in edit state. Saving posts the row and starts editing
 * it again, while changing tabs or closing cancels what was not saved.
 */
#include "core/widgets/autoidfrm.h"

#include "core/datamodule.h"
#include "core/messages.h"
#include "core/rights.h"
#include "core/sqlutil.h"
#include "core/widgets/application.h"
#include "core/widgets/editorparts.h"
#include "core/widgets/modal.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Runs the draw on a double click of the box it watches.
class NumberBoxDoubleClick : public QObject
{
public:
    // The watched box is also the parent, so the filter is deleted with the box and eventFilter
    // can recognise it by comparing with parent().
    NumberBoxDoubleClick(QObject* box, std::function<void(bool)> generate)
        : QObject(box), m_generate(std::move(generate))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::MouseButtonDblClick) {
            // Passes false, as the menu's generate action does. Returning true then keeps the
            // double click from the line edit, which would otherwise select text.
            m_generate(false);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_generate;
};

// These texts serve both as tab labels and as the values looked up in column 类型, so changing one
// here also changes which row is opened.
const QStringList AllKinds = {QStringLiteral("器具编号"), QStringLiteral("部门编号"),
                              QStringLiteral("器具分类编号"), QStringLiteral("检定通知编号"),
                              QStringLiteral("人员编号")};
}

TFrm_AutoID::TFrm_AutoID(QWidget* parent) : TFrm_BaseForm(parent)
{
    setWindowTitle(QStringLiteral("自动编号设置"));
    auto* outer = new QVBoxLayout(this);
    auto* header = new QHBoxLayout();
    auto* caption = new QLabel(QStringLiteral("自动编号设置"), this);
    QFont f = caption->font();
    f.setBold(true);
    f.setPixelSize(19);
    caption->setFont(f);
    auto* notNull = new QLabel(QStringLiteral("蓝色字体标注为必填信息"), this);
    notNull->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    header->addWidget(caption);
    header->addStretch(1);
    header->addWidget(notNull);
    outer->addLayout(header);

    RzPageControl1 = new QTabBar(this);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    outer->addWidget(RzPageControl1);
    auto* form = new QFormLayout();
    Edt_Current = new DbEdit(this);
    Edt_Prefix = new DbEdit(this);
    Edt_Suffix = new DbEdit(this);
    Edt_Length = new DbEdit(this);
    Edt_Prefix->setToolTip(QStringLiteral("例如：(A-Z) (0-9)"));
    Edt_Suffix->setToolTip(QStringLiteral("例如：(A-Z) (0-9)"));
    // Blue marks the two fields that Btn_OKClick refuses to save empty, as the notice in the
    // header tells the operator.
    auto blue = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setStyleSheet(QStringLiteral("color: blue;"));
        return l;
    };
    form->addRow(blue(QStringLiteral("当前顺序号：")), Edt_Current);
    form->addRow(QStringLiteral("编号前字符："), Edt_Prefix);
    form->addRow(QStringLiteral("编号结尾字符："), Edt_Suffix);
    form->addRow(blue(QStringLiteral("数字编号长度：")), Edt_Length);
    outer->addLayout(form);
    auto* note = new QLabel(
        QStringLiteral(
            "说明：编号由编号前字符、按数字编号长度补足前导0的当前顺序号和编号结尾字符组成。"
            "例如当前顺序号为0、数字编号长度为4、编号前字符为BQ、编号结尾字符为Z时，"
            "编号为BQ0000Z。"),
        this);
    note->setWordWrap(true);
    outer->addWidget(note);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    Btn_OK = new QPushButton(QStringLiteral("保存 F5"), this);
    Btn_Cancel = new QPushButton(QStringLiteral("关闭&C"), this);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    outer->addLayout(buttons);
    connect(Btn_OK, &QPushButton::clicked, this, Guarded(this, &TFrm_AutoID::Btn_OKClick));
    connect(Btn_Cancel, &QPushButton::clicked, this, Guarded(this, &TFrm_AutoID::Btn_CancelClick));
    dataSet.setUpdateTable(QStringLiteral("autoid"), QStringLiteral("类型"));
    if (DM) {
        m_numbering = std::make_unique<NumberingConnection>(DM->ADOConnection());
        // The dataset is moved to the numbering connection's database only when that connection
        // reports itself separate. It is held in a member because dataSet goes on using it after
        // the constructor.
        if (m_numbering->separate())
            dataSet.setConnection(m_numbering->db());
    }
    resize(460, 320);
}

bool TFrm_AutoID::openRow(const QString& kind)
{
    try {
        // The previous row is normally still in edit state when another tab is chosen, so its
        // unsaved changes are dropped here before the new query is set.
        if (dataSet.isEditing())
            dataSet.cancel();
        dataSet.setCommandText(QStringLiteral("select * from autoid where 类型 = ?"), {kind});
        dataSet.open();
        Edt_Current->bind(&dataSet, QStringLiteral("当前编号"));
        Edt_Prefix->bind(&dataSet, QStringLiteral("前置字符"));
        Edt_Suffix->bind(&dataSet, QStringLiteral("后置字符"));
        Edt_Length->bind(&dataSet, QStringLiteral("总长度"));
        // Editing starts at once, so Btn_OKClick can write defaults into the row and post it
        // without a separate edit step.
        dataSet.edit();
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void TFrm_AutoID::OpenKind(const QString& kind)
{
    // Removing and adding tabs changes the current index. Without the blocker, a repeated call
    // would run TabChange for the intermediate states, once it is connected.
    const QSignalBlocker block(RzPageControl1);
    while (RzPageControl1->count())
        RzPageControl1->removeTab(0);
    // An empty kind offers every kind and opens the first, which matches the tab QTabBar makes
    // current; a given kind gets a single tab, so the operator cannot switch to another.
    if (kind.isEmpty()) {
        for (const QString& k : AllKinds)
            RzPageControl1->addTab(k);
        openRow(AllKinds.first());
    } else {
        RzPageControl1->addTab(kind);
        openRow(kind);
    }
    // The unique connection keeps a second OpenKind on the same form from making TabChange run
    // twice for each change.
    connect(RzPageControl1, &QTabBar::currentChanged, this, &TFrm_AutoID::TabChange,
            Qt::UniqueConnection);
}

void TFrm_AutoID::TabChange(int index)
{
    if (!openRow(RzPageControl1->tabText(index)))
        ShowMessageBox(QStringLiteral("数据打开失败！"));
}

void TFrm_AutoID::Btn_OKClick()
{
    const QString tab = RzPageControl1->tabText(RzPageControl1->currentIndex());
    try {
        // An empty length is filled with 6 and the save stops, so the operator sees the proposed
        // value and has to save again. The sequence number below is treated the same way, with 0.
        if (dataSet.text(QStringLiteral("总长度")).trimmed().isEmpty()) {
            dataSet.setValue(QStringLiteral("总长度"), 6);
            ShowMessageBox(QStringLiteral("编号总长度不能为空"));
            return;
        }
        if (dataSet.text(QStringLiteral("当前编号")).trimmed().isEmpty()) {
            dataSet.setValue(QStringLiteral("当前编号"), 0);
            ShowMessageBox(QStringLiteral("当前顺序号不能为空"));
            return;
        }
        // NextAutoID can only write codes of 1 to 9 digits.
        const qlonglong length = dataSet.value(QStringLiteral("总长度")).toLongLong();
        // A length of 0 or 10 is refused before anything is posted; the row stays in edit state
        // and the entry is selected, ready to be typed over.
        if (length < 1 || length > 9) {
            ShowMessageBox(QStringLiteral("数字编号长度必须在1到9之间！"));
            Edt_Length->setFocus();
            Edt_Length->selectAll();
            return;
        }
        dataSet.post();
        ShowMessageBox(QStringLiteral("成功保存“") + tab + QStringLiteral("”的自动编号设置"));
        // Posting ends the edit state, so it is entered again for further changes on the same tab.
        dataSet.edit();
    } catch (const DbError&) {
        ShowMessageBox(QStringLiteral("保存失败,请重试！"));
    }
}

void TFrm_AutoID::Btn_CancelClick()
{
    Close();
}

void TFrm_AutoID::FormClose()
{
    // An open row is in edit state even if nothing was typed, so the edit is ended before the base
    // class closes the form.
    if (dataSet.isEditing())
        dataSet.cancel();
    TFrm_BaseForm::FormClose();
}

bool TFrm_AutoID::FormKeyDown(QKeyEvent* event)
{
    return HandleDialogKey(this, event, {[this] { Btn_CancelClick(); }, nullptr, Btn_OK});
}

void ShowAutoIDSet(const QString& kind)
{
    // Every way to the settings (the main window's command, the editors'
    // and wizards' buttons) needs the function.
    if (!FunctionAllowed(FunctionAutoId)) {
        ShowMessageBox(NoPermissionText());
        return;
    }
    std::unique_ptr<TFrm_AutoID> form;
    // The handler covers creating, filling and running the form. A DbError while loading a row
    // does not arrive here, because openRow turns it into false.
    try {
        form = CreateForm<TFrm_AutoID>();
        form->OpenKind(kind);
        RunModal(*form);
    } catch (const std::exception&) {
        ShowMessageBox(ListCreateFailedText(QStringLiteral("自动编号设置")));
    }
}

NumberBoxMenu AddNumberBoxMenu(QWidget* editor, QLineEdit* box, const QString& kind,
                               const std::function<void(bool replace)>& generate)
{
    NumberBoxMenu menu{new QAction(QStringLiteral("系统生成编号"), box),
                       new QAction(QStringLiteral("替换现有编号"), box),
                       new QAction(QStringLiteral("自动编号设置"), box)};
    // With this policy a right click shows the box's own actions in place of the line edit's
    // standard copy and paste menu.
    box->setContextMenuPolicy(Qt::ActionsContextMenu);
    box->addActions({menu.generate, menu.replace, menu.settings});
    // The editor is the context of the connections, so they end when it is destroyed. The callback
    // is copied into each slot, but whatever it refers to must live as long as the editor and the
    // box.
    QObject::connect(menu.generate, &QAction::triggered, editor,
                     Guarded([generate] { generate(false); }));
    QObject::connect(menu.replace, &QAction::triggered, editor,
                     Guarded([generate] { generate(true); }));
    QObject::connect(menu.settings, &QAction::triggered, editor,
                     Guarded([kind] { ShowAutoIDSet(kind); }));
    box->installEventFilter(new NumberBoxDoubleClick(box, generate));
    return menu;
}

} // namespace kelvora
