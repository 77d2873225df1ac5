#pragma once

#include "register/excelimport.h"
#include "register/workbook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>

#include <optional>

namespace kelvora {

// The two-step import wizard of the register ("计量器具总台帐数据导入") and
// of the persons: step one chooses the workbook, the sheet and the
// options; step two maps each sheet column to a destination column and
// imports the rows. A plain window (not restyled). The rules are in
// register/excelimport.h, the reader in register/workbook.h.
class TFrm_GetExcelBase : public QDialog
{
    Q_OBJECT
public:
    TFrm_GetExcelBase(ImportKind kind, const QString& caption, QWidget* parent = nullptr);
    ~TFrm_GetExcelBase() override;

    void FormCreate();

    // Step one.
    void Edt_PathChange();
    void Btn_SelectClick();
    void Btn_NextClick();
    void Chk_DepartClick();
    void Lab_AutoIDClick();
    void Lab_DateSetClick();
    void Lab_HelpClick();
    // Step two.
    void Btn_PriorClick();
    void Btn_AutoMatchClick();
    void Btn_SaveTemplateClick();
    void Btn_LoadTemplateClick();
    void Btn_ImportClick();
    void Btn_ErrorListClick();
    void GridDblClick(int row, int column);

    // Sets grid row r's destination (1-based row = sheet column); refused
    // with the message when another row holds it.
    bool SetDestination(int row, const QString& name, bool tell = true);
    QString Destination(int row) const;
    int GridRows() const { return Grid->rowCount(); }
    bool Importing() const { return m_importing; }
    const QStringList& Problems() const { return m_problems; }

    QStackedWidget* Pages;
    QLabel* Lab_Header;
    // Step one.
    QLineEdit* Edt_Path;
    QPushButton* Btn_Select;
    QComboBox* Cmb_Sheet;
    QCheckBox* Chk_AutoID;
    QCheckBox* Chk_Update;
    QCheckBox* Chk_Dictionary; // register only
    QCheckBox* Chk_Depart;     // register only
    QLineEdit* Edt_Depart;     // register only
    QPushButton* Lab_AutoID;
    QPushButton* Lab_DateSet;
    QPushButton* Lab_Help;
    QPushButton* Btn_Next;
    QPushButton* Btn_Cancel;
    QProgressBar* ReadProgress;
    // Step two.
    QLabel* Lab_Hint;
    QTableWidget* Grid;
    QPushButton* Btn_AutoMatch; // register only
    QPushButton* Btn_SaveTemplate;
    QPushButton* Btn_LoadTemplate;
    QPushButton* Btn_Prior;
    QPushButton* Btn_Import;
    QPushButton* Btn_ErrorList;
    QPushButton* Btn_Cancel2;
    QProgressBar* ProgressBar1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void done(int result) override;

private:
    bool isRegister() const { return m_kind == ImportKind::Register; }
    bool stepAllowed();
    bool loadSheet();
    void setImporting(bool on);
    void finishImport(const ImportOutcome& outcome);

    ImportKind m_kind;
    const ImportProfile& m_profile;
    QString m_caption;
    QList<ImportDestination> m_destinations;
    std::optional<Worksheet> m_sheet;
    WorkbookLimit m_readLimit = WorkbookLimit::None; // why the last sheet was refused
    QStringList m_sheetNames;
    QString m_namesOf; // the path the sheet names were read from
    std::optional<ChosenDepartment> m_depart;
    QStringList m_problems;
    bool m_importing = false;
};

class TFrm_GetExcel : public TFrm_GetExcelBase
{
    Q_OBJECT
public:
    explicit TFrm_GetExcel(QWidget* parent = nullptr);
};

class TFrm_GetExcelCus : public TFrm_GetExcelBase
{
    Q_OBJECT
public:
    TFrm_GetExcelCus(const QString& caption, QWidget* parent = nullptr);
};

// "问题清单": the problem lines of an import, with "保存" to a text file.
class TFrm_ErrorList : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_ErrorList(const QStringList& lines, QWidget* parent = nullptr);
    void Btn_SaveClick();

    QLabel* Lab_Header;
    QTextEdit* Memo1;
    QPushButton* Btn_Save;
    QPushButton* Btn_Cancel;
};

void ShowErrorList(const QStringList& lines);

// The register import for the table (the caption is always the register's).
void ShowGetExcel(const QString& table = QStringLiteral("器具库"), const QString& title = QString());
// The personnel import with its caption.
void ShowGetExcelCus(const QString& table = QStringLiteral("人员管理"),
                     const QString& caption = QStringLiteral("导入“人员基本信息”"));

// The text files the wizards write get ".txt" unless the name has it.
QString WithTxtSuffix(const QString& path);

} // namespace kelvora
