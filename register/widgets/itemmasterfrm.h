#pragma once

#include "core/dataset.h"
#include "core/report.h"
#include "core/sqlutil.h"
#include "core/widgets/basemaster.h"

#include <QButtonGroup>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <array>
#include <memory>

namespace kelvora {

// "计量器具总台帐": the instruments of the register within the operator's
// data scope, read on the columns the list shows. Add and modify open the
// instrument editor on the whole row and bring the saved row back into the
// list; delete takes the instrument's related rows along on request.
class TFrm_ItemMaster : public TFrm_BaseMaster
{
    Q_OBJECT
public:
    explicit TFrm_ItemMaster(QWidget* parent = nullptr);

    void FormCreate() override;

    // Re-opens the list on the workflow state (empty: every instrument of
    // the scope); false after a failure, which it reports.
    bool OpenList(const QString& workflowState);

    void bbAddClick();
    void bbEditClick();
    void CopyAddClick();
    void bbDelClick() override;
    void BatchDeleteClick();
    void ShowAllClick();
    void BatchEditMenuClick();
    void BatchEditOtherClick();
    void BatchValidDateClick();
    void PinyinClick();
    void StateTabChange(int index);
    void StateRadioClick(int id);
    void MoreStateClick(QAction* item);
    // "溯源信息": shows the detail panel below the grid.
    void ShowDetailClick();
    void CloseDetailClick();
    // Loads the photo and the shown page of the current instrument.
    void LoadDetails();
    void LoadDetailPage(int index);
    // The log pages' commands: page 3 (状态管理) or 4 (检定周期修改记录).
    void LogEditClick(int page);
    void LogDeleteClick(int page);
    // The photo buttons: they act on the current instrument and store at once.
    void EnlargePhotoClick();
    // The register reports (report/台账报表.htm, report/台账报表1.htm): the
    // template filled with the company and the rows the list shows, as it
    // shows them; invalid after a failure, with the reason in error.
    ReportTemplate LedgerReport(const QString& name, QString* error = nullptr);
    void LedgerPreviewClick(const QString& name);
    void LedgerDesignClick(const QString& name);
    void ChoosePhotoClick();
    // "用摄像头拍照": the camera window's picture stored as the photo.
    void CameraPhotoClick();
    void ClearPhotoClick();

    DataSet ADS_ItemMaster;
    QStringList FColumns;

    QTabBar* TabSet_State;
    QWidget* Pan_State;
    QButtonGroup* RG_State; // 全部, 正常, 正在检定, 检后待修, 正在修理
    QToolButton* Btn_MoreState;
    QMenu* PM_MoreState;

    // The detail panel: the photo, "基本信息" and one grid per related table.
    QWidget* Pan_Detail;
    QLabel* Image_Photo;
    QPushButton* Btn_Enlarge;
    QPushButton* Btn_ChoosePhoto;
    QPushButton* Btn_ClearPhoto;
    QPushButton* Btn_Camera;
    QLabel* Lab_DetailHint;
    QTabWidget* PageControl_Detail;
    QList<QLineEdit*> Edt_Basic;
    std::array<DataSet*, 5> ADS_Detail{};
    std::array<DBGridEh*, 5> DBGrid_Detail{};
    // The log pages' commands by operation code (状态修改记录 1 to 10,
    // 检定周期修改记录 12 to 21); a role's deny list disables them.
    QHash<int, QAction*> FLogActions;

    QAction* bbBatchMenu;        // "批量修改" group
    QAction* bbBatchEditOther;   // 10
    QAction* bbPinyin;           // 12
    QAction* bbPrintLedger;      // 23
    QAction* bbLedgerShort;      // 24
    QAction* bbLedgerShortEdit;  // 25
    QAction* bbLedgerShort1;     // 26
    QAction* bbLedgerShort1Edit; // 27

private:
    void editRow(bool add);
    void clearMoreStates();
    void rereadAfterFailure();
    void buildDetailPanel();
    // Throws DbError; RowChangedSqlError when the instrument is gone.
    bool storePhoto(const QVariant& jpeg);
    // A photo store that met no instrument: the changed-row text, and the
    // panel read again. False for any other error.
    bool photoRowGone(const DbError& error);
    // Whether the role may change the photo: the right of 修改器具.
    bool photoChangeAllowed() const;
    bool m_detailsOpened = false;
    QImage m_photo;
};

// The main window's command "计量器具总台帐".
void ShowItemMaster();

} // namespace kelvora
