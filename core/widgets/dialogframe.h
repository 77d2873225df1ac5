#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvora {

// The common face of the dialog and editor windows: a caption band on top,
// a button band at the bottom (record navigation on the left, the command
// buttons on the right) and the white work area between them.
struct DialogFrame
{
    QFrame* RzPanel1 = nullptr; // caption band
    QLabel* Lab_Caption = nullptr;
    QLabel* Label_NotNull = nullptr;
    QFrame* RzPanel2 = nullptr; // button band
    QToolButton* TB_First = nullptr;
    QToolButton* TB_Prior = nullptr;
    QToolButton* TB_Next = nullptr;
    QToolButton* TB_Last = nullptr;
    QPushButton* Btn_SaveApp = nullptr;
    QPushButton* Btn_OK = nullptr;
    QPushButton* Btn_Cancel = nullptr;
    QFrame* RzPanel3 = nullptr; // work area
    QVBoxLayout* workLayout = nullptr;

    enum Parts
    {
        Navigation = 1,
        SaveApp = 2,
        NotNullLabel = 4
    };
    // Builds the frame into window; cancelText is "取消&C" or "关闭&C".
    void build(QWidget* window, int parts, const QString& cancelText);
};

} // namespace kelvora
