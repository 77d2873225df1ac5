#pragma once

#include "core/autoid.h"
#include "core/dataset.h"
#include "core/widgets/baseform.h"
#include "core/widgets/dbcontrols.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <functional>
#include <memory>

namespace kelvora {

// "自动编号设置": edits the numbering rule of one kind at a time. Opened from
// a record editor, it works on the NumberingConnection of the editor's
// connection, so what it saves commits at once and stays saved whether the
// editor saves or not.
class TFrm_AutoID : public TFrm_BaseForm
{
    Q_OBJECT
    // Declared before the dataset, which holds its connection.
    std::unique_ptr<NumberingConnection> m_numbering;

public:
    explicit TFrm_AutoID(QWidget* parent = nullptr);

    // Opens the rule of the kind (one tab) or, with no kind, the five tabs.
    void OpenKind(const QString& kind);
    void TabChange(int index);
    void Btn_OKClick();
    void Btn_CancelClick();

    DataSet dataSet;
    QTabBar* RzPageControl1;
    DbEdit* Edt_Current;
    DbEdit* Edt_Prefix;
    DbEdit* Edt_Suffix;
    DbEdit* Edt_Length;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

protected:
    bool FormKeyDown(QKeyEvent* event) override;
    void FormClose() override;

private:
    bool openRow(const QString& kind);
};

// Opens the numbering settings, for one kind or (empty) for all five tabs;
// a role without the function 自动编号设置 is told so instead.
void ShowAutoIDSet(const QString& kind = {});

// The numbering menu of an editor's number box: "系统生成编号" runs
// generate(false), "替换现有编号" generate(true) and "自动编号设置" opens the
// settings of kind; a double click on the box runs generate(false).
struct NumberBoxMenu
{
    QAction* generate;
    QAction* replace;
    QAction* settings;
};
NumberBoxMenu AddNumberBoxMenu(QWidget* editor, QLineEdit* box, const QString& kind,
                               const std::function<void(bool replace)>& generate);

} // namespace kelvora
