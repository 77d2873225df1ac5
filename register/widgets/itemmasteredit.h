#pragma once

#include "core/widgets/basemasteredit.h"
#include "core/widgets/dbcontrols.h"
#include "register/itemrecord.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QTabWidget>

#include <array>

namespace kelvora {

// The record editor of one instrument of the register (器具库): six pages,
// the numbering menu of the number box, the pickers, the confirmation
// regime and its valid-until date, the photo and the attachments. A save
// moves the previous calibration data down a generation, rewrites the
// related tables' copies of the instrument and writes the change logs, all
// in the save's part of the editor's transaction (register/itemrecord.h).
class TFrm_ItemMasterEdit : public TFrm_BaseMasterEditMeasure
{
    Q_OBJECT
public:
    explicit TFrm_ItemMasterEdit(QWidget* parent = nullptr);
    ~TFrm_ItemMasterEdit() override;

    void FormCreate() override;
    void CheckBeforeSave(QString& result) override;
    void AfterSaveHook(QString& result) override;
    void SaveRecord(const QString& mode, QString& result) override;
    void InitNewRecord(QString& result) override;
    void BeforePostCheck(DataSet* dataSet, QString& result) override;

    // The values the save compares against: the record as the editor
    // loaded it (empty number for a record being added).
    ItemStartValues CaptureOriginalValues() const;
    void RefreshRegimeControls();
    void BuildCustomFields();

    // Numbering menu of the number box.
    void N_AutoIDClick();
    void N_ReplaceIDClick();
    void N_AutoIDSetClick();
    void N_FillIDClick();
    // Photo page.
    void Btn_OpenPhotoClick();
    void Btn_CameraClick();
    void Btn_ClearPhotoClick();
    void Btn_EnlargeClick();
    // Attachment rows 0 … 9.
    void BrowseAttachment(int row);
    void OpenAttachment(int row);

    QTabWidget* PageControl;
    DbEdit* Edt_ItemNo;
    DbEdit* Edt_ItemName;
    DbButtonEdit* BE_Category;
    DbButtonEdit* BE_Kind;
    DbButtonEdit* BE_Class;
    DbButtonEdit* BE_UseDepart;
    DbButtonEdit* BE_UsePerson;
    DbButtonEdit* BE_LendDepart;
    DbButtonEdit* BE_LendPerson;
    DbButtonEdit* BE_CheckOrg;
    DbButtonEdit* BE_CheckPlace;
    DbButtonEdit* BE_StorePlace;
    DbButtonEdit* BE_Checker;
    DbButtonEdit* BE_BuyDepart;
    DbButtonEdit* BE_Engineer;
    DbButtonEdit* BE_SpecType;
    DbButtonEdit* BE_SpecName;
    DbButtonEdit* BE_SpecCode;
    DbButtonEdit* BE_MCP;
    DbComboBox* CB_Manage;
    DbComboBox* CB_Legal;
    DbComboBox* CB_State;
    DbComboBox* CB_Regime;
    DbComboBox* CB_CycleValue;
    DbComboBox* CB_CycleUnit;
    DbComboBox* CB_Result;
    DbDateEdit* DTP_CheckDate;
    DbDateEdit* DTP_ValidDate;
    DbDateEdit* DTP_LifeEnd;
    DbEdit* Edt_WorkState;
    DbCheckBox* Chk_Lent;
    QFrame* Panel_Measure;
    QFrame* Panel_Old;
    QLabel* Lab_OldResult;
    QLabel* Lab_Old1;
    QLabel* Lab_Old2;
    QAction* N_AutoID;
    QAction* N_ReplaceID;
    QAction* N_AutoIDSet;
    QAction* N_FillID;
    std::array<DbEdit*, 10> Edt_Attach{};
    std::array<QPushButton*, 10> Btn_Browse{};
    std::array<QPushButton*, 10> Btn_Open{};
    QWidget* Page_Custom;
    QLabel* Image_Photo;
    QPushButton* Btn_OpenPhoto;
    QPushButton* Btn_Camera;
    QPushButton* Btn_ClearPhoto;
    QPushButton* Btn_Enlarge;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void FormClose() override;

private:
    void bindControls();
    void connectPickers();
    void fieldChanged(const QString& field);
    // Runs a write of the window's own, which the change handlers ignore.
    template <class F> void ownWrite(F&& write);
    void writeNumber(bool onlyWhenEmpty, bool fillGap);
    void typedPerson(DbButtonEdit* box, const QString& numberField, const QString& nameField);
    // The 检定员 box left after typing: the name kept trimmed, a typed
    // person number taken, and a name several persons share, none of them
    // the record's, asks which one.
    void checkerLeft();
    void storePhoto(const QByteArray& jpeg);

    QList<QMetaObject::Connection> m_itemHooks;
    bool m_ownWrite = false;
    bool m_saved = false;
    QList<QPair<QString, QVariant>> m_beforeShift;
    QImage m_photo;
    bool m_customBuilt = false;
    bool m_checkerTyped = false;
    bool m_askingChecker = false;
};

// Opens the editor on the register list's dataset to add (the caption
// "增加计量器具") or modify ("修改计量器具") the current instrument; result
// "0" after a save, "-1" otherwise.
void EditItemMaster(QDialog* ownerList, DataSet* dataSet, const QString& caption, QString& result,
                    bool modify, bool add, const QStringList& requiredFields = {});

// Shows one instrument read-only: "没有找到此器具详细信息" and "-1" when the
// register has no such number; an instrument outside the operator's data
// scope (LoginDataScope) is not shown and the operator is told so.
void BrowseItemMaster(const QString& number, QString& result);

// Makes the lists' "器具详情" open BrowseItemMaster.
void InstallItemMasterBrowse();

} // namespace kelvora
