#pragma once

#include "core/errorlog.h"
#include "core/messages.h"
#include "core/widgets/application.h"
#include "core/widgets/baseform.h"
#include "core/widgets/modal.h"

#include <QAction>
#include <QList>
#include <QString>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <functional>
#include <memory>

namespace kelvora {

class DataSet;
class TFrm_BaseMasterEdit;

// The parts the register's tree windows share: the data dictionary, the
// department and instrument class trees and the documents. Each is a
// text-only command bar over a splitter, the tree on the left and a panel
// on the right; a node keeps its row under item roles; a node's or a
// record's editor is started and shown the same way. Each window adds its
// own commands, panel, texts and statements.

// What BuildTreeWindowFrame made. The window's layout holds the command bar
// and, below it, the splitter, which takes the height left.
struct TreeWindowFrame
{
    QVBoxLayout* layout = nullptr;
    QToolBar* toolBar = nullptr;
    QTreeWidget* tree = nullptr;
    QWidget* right = nullptr;
    QVBoxLayout* rightLayout = nullptr;
};

struct TreeWindowShape
{
    QString treeName;       // the tree's object name
    int rightStretch = 1;   // the panel's stretch against the tree's 1
    QList<int> sizes;       // the splitter's first sizes, when given
    bool flushPanel = true; // the panel's layout without margins
};

// Builds the frame into window; the tree's header is hidden. Widgets the
// window makes before the call come before the tree in the tab order; a row
// of them goes between the bar and the splitter with insertLayout(1, …).
TreeWindowFrame BuildTreeWindowFrame(QWidget* window, const TreeWindowShape& shape);

// Adds a command to the bar that runs slot on window (guarded); the action
// gets the object name name unless it is null.
template <class Window, class Slot>
QAction* AddTreeCommand(QToolBar* bar, const char* name, const QString& caption, Window* window,
                        Slot slot)
{
    QAction* action = bar->addAction(caption);
    if (name)
        action->setObjectName(QLatin1String(name));
    QObject::connect(action, &QAction::triggered, window, Guarded(window, slot));
    return action;
}

// A node's row under item roles: sysid, parid and the name, which is also
// the node's text. A window keeps more of its own from TreeNodeOwnRole on.
enum TreeNodeRole : int
{
    TreeNodeSysidRole = Qt::UserRole + 1,
    TreeNodeParidRole,
    TreeNodeNameRole,
    TreeNodeOwnRole
};

template <class Row> void WriteTreeNodeRow(QTreeWidgetItem* node, const Row& row)
{
    node->setText(0, row.name);
    node->setData(0, TreeNodeSysidRole, row.sysid);
    node->setData(0, TreeNodeParidRole, row.parid);
    node->setData(0, TreeNodeNameRole, row.name);
}

// The row kept with node: sysid, parid and name filled in (an empty row
// for no node).
template <class Row> Row ReadTreeNodeRow(const QTreeWidgetItem* node)
{
    Row row;
    if (!node)
        return row;
    row.sysid = node->data(0, TreeNodeSysidRole).toInt();
    row.parid = node->data(0, TreeNodeParidRole).toInt();
    row.name = node->data(0, TreeNodeNameRole).toString();
    return row;
}

// Creates the window; when that fails says failedText and returns null.
template <class T> std::unique_ptr<T> CreateFormOrSay(const QString& failedText)
{
    try {
        return CreateForm<T>();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("创建窗口"), e);
        ShowMessageBox(failedText);
        return nullptr;
    }
}

// The show routine of a window a main-window command opens modally.
template <class T> void ShowTreeWindow(const QString& caption)
{
    if (std::unique_ptr<T> window = CreateFormOrSay<T>(ListCreateFailedText(caption)))
        RunModal(*window);
}

// "增加错误…" or "修改错误…": adding or modifying a record failed.
QString AddOrModifyFailedText(bool adding);

// Starts editor on its record through start (which points it at dataSet
// and starts the record) and shows it. When start fails the pending change
// of dataSet is dropped, AddOrModifyFailedText is said and "-1" comes back;
// when the show fails the editor says it could not be created and its
// result so far comes back. Otherwise the editor's result.
QString RunStartedEditor(TFrm_BaseMasterEdit& editor, DataSet* dataSet, bool adding,
                         const std::function<void()>& start);

} // namespace kelvora
