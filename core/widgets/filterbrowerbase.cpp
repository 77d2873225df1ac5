/*
 * Builds a browse window: a tool bar above a splitter, with two trees on the left and empty detail
 * pages on the right. The constructor lays out the controls and leaves the trees empty; FormCreate
 * then selects the department tab and fills both trees. Changing the tab afterwards swaps which
 * tree is visible and loads nothing again. A descendant that overrides FormCreate must call this
 * one before it relies on the trees' contents.
 */
#include "core/widgets/filterbrowerbase.h"

#include "core/widgets/application.h"
#include "core/widgets/navtrees.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

namespace kelvora {

TFrm_FilterBrowerBase::TFrm_FilterBrowerBase(QWidget* parent) : TFrm_BaseForm(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Gives the action an object name and leaves it disabled, since no command has a handler at
    // this level.
    auto add = [this](const char* name, const QString& text) {
        QAction* a = ToolBar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(false);
        return a;
    };
    bbSelect = add("bbSelect", QStringLiteral("选择"));
    bbAdd = add("bbAdd", QStringLiteral("增加"));
    bbEdit = add("bbEdit", QStringLiteral("修改"));
    bbDel = add("bbDel", QStringLiteral("删除"));
    bbRefresh = add("bbRefresh", QStringLiteral("刷新"));
    bbFind = add("bbFind", QStringLiteral("查找"));
    layout->addWidget(ToolBar);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    auto* leftPane = new QWidget(splitter);
    auto* left = new QVBoxLayout(leftPane);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    // The tabs only choose the tree; both trees share the area below them.
    RzPageControl2 = new QTabWidget(leftPane);
    RzPageControl2->setObjectName(QStringLiteral("RzPageControl2"));
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    RzPageControl2->addTab(TabSheet2, QStringLiteral("部门属性"));
    RzPageControl2->addTab(TabSheet3, QStringLiteral("其他属性"));
    // The two pages are empty, so the tab widget is held to the height of its tab bar and the
    // trees below get the rest.
    RzPageControl2->setMaximumHeight(RzPageControl2->tabBar()->sizeHint().height());
    TV_Department = new QTreeWidget(leftPane);
    TV_Department->setObjectName(QStringLiteral("TV_Department"));
    TV_Department->setHeaderHidden(true);
    TV_OtherOpation = new QTreeWidget(leftPane);
    TV_OtherOpation->setObjectName(QStringLiteral("TV_OtherOpation"));
    TV_OtherOpation->setHeaderHidden(true);
    TV_OtherOpation->hide();
    left->addWidget(RzPageControl2);
    left->addWidget(TV_Department, 1);
    left->addWidget(TV_OtherOpation, 1);

    RzPageControl1 = new QTabWidget(splitter);
    RzPageControl1->setObjectName(QStringLiteral("RzPageControl1"));
    for (const QString& caption :
         {QStringLiteral("社会关系"), QStringLiteral("工作经历"), QStringLiteral("学习经历")})
        RzPageControl1->addTab(new QWidget, caption);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    // Connected after the tabs are added: the first addTab already emits currentChanged, when the
    // trees do not exist yet.
    connect(RzPageControl2, &QTabWidget::currentChanged, this,
            Guarded(this, &TFrm_FilterBrowerBase::RzPageControl2Change));
    resize(800, 560);
}

void TFrm_FilterBrowerBase::FormCreate()
{
    TFrm_BaseForm::FormCreate();
    RzPageControl2->setCurrentWidget(TabSheet2);
    // Called directly because setCurrentWidget emits no signal when that tab is already current,
    // and the trees must match the tab either way.
    RzPageControl2Change(RzPageControl2->currentIndex());
    FillDepartmentTree(TV_Department, QStringLiteral("部门表"), QStringLiteral("departName"),
                       true);
    TV_Department->expandAll();
    FillDictionaryTree(TV_OtherOpation, QStringLiteral("数据字典表"));
}

void TFrm_FilterBrowerBase::RzPageControl2Change(int index)
{
    // An index of -1 yields a null page, which counts as the other tab.
    const bool department = RzPageControl2->widget(index) == TabSheet2;
    TV_Department->setVisible(department);
    TV_OtherOpation->setVisible(!department);
}

} // namespace kelvora
