/*
 * Builds a small editor with one group of boxes for the master record and one for the detail
 * record, and opens it for callers. The constructor creates the boxes first and then binds them to
 * the two data sources inherited from the base, so typing goes straight to the fields. The opening
 * function leaves showing, checking and saving to the shared master-detail template.
 */
#include "core/widgets/detailtestfrm.h"

#include <QFormLayout>
#include <QGroupBox>

namespace kelvora {

TFrm_DetailTest::TFrm_DetailTest(QWidget* parent) : TFrm_BaseMasterDetailEdit(parent)
{
    auto* masterBox = new QGroupBox(QStringLiteral("主表"), workArea());
    auto* masterForm = new QFormLayout(masterBox);
    RzDBEdit1 = new DbEdit(masterBox);
    RzDBEdit1->setObjectName(QStringLiteral("RzDBEdit1"));
    RzDBEdit2 = new DbEdit(masterBox);
    RzDBEdit2->setObjectName(QStringLiteral("RzDBEdit2"));
    masterForm->addRow(QStringLiteral("Code："), RzDBEdit1);
    masterForm->addRow(QStringLiteral("Name："), RzDBEdit2);
    auto* detailBox = new QGroupBox(QStringLiteral("从表"), workArea());
    auto* detailForm = new QFormLayout(detailBox);
    RzDBEdit3 = new DbEdit(detailBox);
    RzDBEdit3->setObjectName(QStringLiteral("RzDBEdit3"));
    RzDBEdit4 = new DbEdit(detailBox);
    RzDBEdit4->setObjectName(QStringLiteral("RzDBEdit4"));
    detailForm->addRow(QStringLiteral("Code："), RzDBEdit3);
    detailForm->addRow(QStringLiteral("UnionName："), RzDBEdit4);
    frame.workLayout->addWidget(masterBox);
    frame.workLayout->addWidget(detailBox);
    // The master's Code box is handed to the base as its first control.
    FFirstControl = RzDBEdit1;
    // Binding dereferences all four boxes, so it has to follow their creation.
    bindControls();
    resize(420, 300);
}

void TFrm_DetailTest::bindControls()
{
    // Both records have a Code field; the data source given here decides which one a box shows.
    RzDBEdit1->bind(&DS_BaseMasterEdit, QStringLiteral("Code"));
    RzDBEdit2->bind(&DS_BaseMasterEdit, QStringLiteral("Name"));
    RzDBEdit3->bind(&DS_BaseDetailEdit, QStringLiteral("Code"));
    RzDBEdit4->bind(&DS_BaseDetailEdit, QStringLiteral("UnionName"));
}

QString EditMasterDetail(QDialog* ownerList, DataSet* master, DataSet* detail, bool edit,
                         bool add, const QStringList& masterRequired,
                         const QStringList& detailRequired, const QString& caption)
{
    // The template takes a single new-record flag. It is false only for edit true with add false;
    // when both are true, add wins, and when both are false the editor also opens for a new
    // record.
    return ShowMasterDetailEditor<TFrm_DetailTest>(ownerList, master, detail, add || !edit,
                                                   masterRequired, detailRequired, caption);
}

} // namespace kelvora
