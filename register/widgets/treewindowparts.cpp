/*
 * Builds the common frame of the tree windows and runs their record editors. The frame is handed
 * back as plain pointers to objects parented to the window or its splitter, so Qt deletes them
 * with the window. RunStartedEditor treats a failed start and a failed show apart: the first drops
 * the pending change, the second keeps the editor's own result.
 */
#include "register/widgets/treewindowparts.h"

#include "core/dataset.h"
#include "core/errorlog.h"
#include "core/widgets/basemasteredit.h"

#include <QSplitter>

namespace kelvora {

TreeWindowFrame BuildTreeWindowFrame(QWidget* window, const TreeWindowShape& shape)
{
    TreeWindowFrame f;
    f.layout = new QVBoxLayout(window);
    f.toolBar = new QToolBar(window);
    f.toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    f.layout->addWidget(f.toolBar);
    // Children join a splitter in the order they are made, so the tree has index 0 and the panel
    // index 1 in the stretch factors.
    auto* splitter = new QSplitter(window);
    f.tree = new QTreeWidget(splitter);
    f.tree->setObjectName(shape.treeName);
    f.tree->setHeaderHidden(true);
    f.right = new QWidget(splitter);
    f.rightLayout = new QVBoxLayout(f.right);
    if (shape.flushPanel)
        f.rightLayout->setContentsMargins(0, 0, 0, 0);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, shape.rightStretch);
    if (!shape.sizes.isEmpty())
        splitter->setSizes(shape.sizes);
    f.layout->addWidget(splitter, 1);
    return f;
}

QString AddOrModifyFailedText(bool adding)
{
    return adding ? QStringLiteral("增加错误，请重新启动软件后重试。")
                  : QStringLiteral("修改错误，请重新启动软件后重试。");
}

QString RunStartedEditor(TFrm_BaseMasterEdit& editor, DataSet* dataSet, bool adding,
                         const std::function<void()>& start)
{
    try {
        start();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("开始编辑"), e);
        if (dataSet)
            dataSet->cancel();
        ShowMessageBox(AddOrModifyFailedText(adding));
        editor.Close();
        return QStringLiteral("-1");
    }
    try {
        RunModal(editor);
    } catch (const std::exception& e) {
        LogError(QStringLiteral("显示编辑窗口"), e);
        // Read before Close, so that closing cannot change what is returned.
        const QString result = editor.FResult;
        ShowMessageBox(EditorCreateFailedText(editor.windowTitle()));
        editor.Close();
        return result;
    }
    return editor.FResult;
}

} // namespace kelvora
