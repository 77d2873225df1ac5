#pragma once

#include "core/widgets/baseform.h"

#include <QAction>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

namespace kelvora {

// A browse-window template: a department tree and a dictionary tree on the
// left (tabs "部门属性" and "其他属性", each showing its own tree) and a
// tabbed detail area. The tool bar's commands are disabled until a
// descendant connects and enables them.
class TFrm_FilterBrowerBase : public TFrm_BaseForm
{
    Q_OBJECT
public:
    explicit TFrm_FilterBrowerBase(QWidget* parent = nullptr);
    // Fills both trees; passes database errors (DbError) on.
    void FormCreate() override;
    void RzPageControl2Change(int index);

    QToolBar* ToolBar;
    QAction *bbSelect, *bbAdd, *bbEdit, *bbDel, *bbRefresh, *bbFind;
    QTabWidget* RzPageControl2;
    QWidget* TabSheet2; // 部门属性
    QWidget* TabSheet3; // 其他属性
    QTreeWidget* TV_Department;
    QTreeWidget* TV_OtherOpation;
    QTabWidget* RzPageControl1;
};

} // namespace kelvora
