#pragma once

#include "core/widgets/dialogbases.h"

#include <QImage>
#include <QLabel>
#include <QTreeWidget>

namespace kelvora {

// A department or class tree to pick one node from: hands back its code,
// its hierarchy code and its path of names ("A\B").
class TFrm_TreePickBase : public TFrm_BaseSelectDis
{
    Q_OBJECT
public:
    explicit TFrm_TreePickBase(QWidget* parent = nullptr);
    void Btn_OKClick() override;

    QTreeWidget* TreeViewMain;
    QStringList FValues{QString(), QString(), QString()};

protected:
    void FormClose() override;
    virtual QString nothingChosenText() const = 0;
};

class TFrm_DepartmentShow : public TFrm_TreePickBase
{
    Q_OBJECT
public:
    explicit TFrm_DepartmentShow(QWidget* parent = nullptr);
    void FormCreate() override;

protected:
    QString nothingChosenText() const override { return QStringLiteral("您还没有选择部门！"); }
};

class TFrm_ItemClassTypeShow : public TFrm_TreePickBase
{
    Q_OBJECT
public:
    explicit TFrm_ItemClassTypeShow(QWidget* parent = nullptr);
    void FormCreate() override;

protected:
    QString nothingChosenText() const override { return QStringLiteral("您还没有选择器具分类！"); }
};

// values receive code, hierarchy code and path when result is "0".
void PickDepartment(QStringList& values, QString& result);
void PickItemClass(QStringList& values, QString& result);

// An enlarged view of an instrument picture.
class TFrm_PubPicMax : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_PubPicMax(QWidget* parent = nullptr);
    QLabel* Image1;
};

void ShowPictureLarge(const QImage& picture);

} // namespace kelvora
