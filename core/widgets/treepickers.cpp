/*
 * Lets the operator pick one node of the department tree or the item class tree, and shows a
 * picture enlarged. Both pickers run through pickFromTree, which presets the result to "-1" and
 * runs the form modally. The derived form fills the tree, and Btn_OKClick stores the three values
 * and turns the result into "0". Only then are they copied out, so a cancelled pick leaves the
 * caller's list untouched.
 */
#include "core/widgets/treepickers.h"

#include "core/messages.h"
#include "core/widgets/modal.h"
#include "core/widgets/navtrees.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace kelvora {

TFrm_TreePickBase::TFrm_TreePickBase(QWidget* parent) : TFrm_BaseSelectDis(parent)
{
    RzPanel5->hide();
    auto* layout = new QVBoxLayout(clientArea);
    layout->setContentsMargins(0, 0, 0, 0);
    TreeViewMain = new QTreeWidget(clientArea);
    TreeViewMain->setObjectName(QStringLiteral("TreeViewMain"));
    TreeViewMain->setHeaderHidden(true);
    TreeViewMain->setIndentation(19);
    TreeViewMain->setCursor(Qt::PointingHandCursor);
    TreeViewMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(TreeViewMain);
    resize(360, 480);
}

void TFrm_TreePickBase::Btn_OKClick()
{
    try {
        QTreeWidgetItem* node = TreeViewMain->currentItem();
        // A top-level node only heads the tree and is no valid choice. The message leaves the form
        // open for another try.
        if (!node || !node->parent()) {
            ShowMessageBox(nothingChosenText());
            return;
        }
        // A node without data still counts as picked, with empty codes.
        const auto data = TreeNodeData(node);
        FValues[0] = data ? data->code : QString();
        FValues[1] = data ? data->levelCode : QString();
        QStringList path;
        // Climbs from the node and stops short of the top-level one, whose text stays out of the
        // path. Picking B under A under the root prepends "B", then "A", and gives "A\B".
        for (QTreeWidgetItem* n = node; n && n->parent(); n = n->parent())
            path.prepend(n->text(0));
        FValues[2] = path.join(QLatin1Char('\\'));
        FResult = QStringLiteral("0");
        Close();
    } catch (const std::exception&) {
        FResult = QStringLiteral("-1");
    }
}

// Frees the nodes while the tree still exists. FValues holds strings of its own, so pickFromTree
// can read it after the form has closed.
void TFrm_TreePickBase::FormClose()
{
    FreeTreeNodes(TreeViewMain);
    TFrm_BaseSelectDis::FormClose();
}

TFrm_DepartmentShow::TFrm_DepartmentShow(QWidget* parent) : TFrm_TreePickBase(parent) {}

void TFrm_DepartmentShow::FormCreate()
{
    TFrm_TreePickBase::FormCreate();
    FillDepartmentTree(TreeViewMain, QStringLiteral("部门表"), QStringLiteral("departname"), false);
}

TFrm_ItemClassTypeShow::TFrm_ItemClassTypeShow(QWidget* parent) : TFrm_TreePickBase(parent) {}

void TFrm_ItemClassTypeShow::FormCreate()
{
    TFrm_TreePickBase::FormCreate();
    FillItemClassTree(TreeViewMain, QStringLiteral("器具分类"), QStringLiteral("分类名称"), false,
                      QStringLiteral("分类编号"));
}

namespace {

template <class T> void pickFromTree(const QString& caption, QStringList& values, QString& result)
{
    // Declared outside the try so that the handler can still read the form's result; it is null
    // when CreateForm itself threw.
    std::unique_ptr<T> form;
    try {
        form = CreateForm<T>();
        form->FResult = QStringLiteral("-1");
        form->SetDialogCaption(caption);
        RunModal(*form);
        result = form->FResult;
        if (result != QLatin1String("-1")) {
            // Pads a shorter list so that indexes 0 to 2 exist; entries beyond them stay as they
            // are.
            while (values.size() < 3)
                values << QString();
            for (int i = 0; i < 3; ++i)
                values[i] = form->FValues[i];
        }
    } catch (const std::exception&) {
        result = form ? form->FResult : QStringLiteral("-1");
        ShowMessageBox(EditorCreateFailedText(caption));
    }
}

} // namespace

void PickDepartment(QStringList& values, QString& result)
{
    pickFromTree<TFrm_DepartmentShow>(QStringLiteral("请选择部门"), values, result);
}

void PickItemClass(QStringList& values, QString& result)
{
    pickFromTree<TFrm_ItemClassTypeShow>(QStringLiteral("请选择器具分类"), values, result);
}

TFrm_PubPicMax::TFrm_PubPicMax(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Stretches the picture over the whole label without keeping its proportions.
    Image1->setScaledContents(true);
    layout->addWidget(Image1);
    setFixedSize(291, 345);
    // Needs the fixed size set above. On a 1920 by 1080 screen at the origin the centres are (959,
    // 539) and (145, 172), so the window goes to (814, 367).
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->geometry().center() - rect().center());
}

void ShowPictureLarge(const QImage& picture)
{
    try {
        TFrm_PubPicMax form;
        form.Image1->setPixmap(QPixmap::fromImage(picture));
        RunModal(form);
    } catch (const std::exception&) {
        ShowMessageBox(EditorCreateFailedText(QString()));
    }
}

} // namespace kelvora
