#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace kelvora {

// "数据备份与恢复": backup, restore and compaction of the SQLite working file,
// and the exit-backup folder. On the server kind the data lives on the
// server: the window says so and offers none of its operations. The work is
// done by shell/databack.h.
class TFrm_DataBack : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_DataBack(QWidget* parent = nullptr);

    void Btn_BackClick();
    void Btn_RestoreClick();
    void Btn_CompressClick();
    void CB_AutoBackClick();
    void Btn_PathClick();

    // Writes the exit-backup settings as the window closes.
    void done(int result) override;

    QLabel* Lab_Title;
    QLabel* Lab_ServerNote; // shown on the server kind only
    QGroupBox* GB_Back;
    QGroupBox* GB_Restore;
    QGroupBox* GB_Compress;
    QGroupBox* GB_AutoBack;
    QPushButton* Btn_Back;
    QPushButton* Btn_Restore;
    QPushButton* Btn_Compress;
    QCheckBox* CB_AutoBack;
    QLineEdit* Edt_Path;
    QToolButton* Btn_Path;
    QPushButton* Btn_Close;

private:
    bool m_fileOperations = false;
    bool m_closed = false;
};

// Creates the window, shows it modally and frees it.
void ShowDataBack();

} // namespace kelvora
