#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QTimer;

namespace kelvora {

// The please-wait window: a gauge that fills while the data is updated and a
// timer that closes the window. One instance lives at a time, in
// Frm_Prog; it deletes itself when it closes and clears the reference.
class TFrm_Prog : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_Prog(QWidget* parent = nullptr);
    ~TFrm_Prog() override;

    QLabel* Lab_Caption;
    QProgressBar* Gauge1;
    QTimer* Timer1; // each tick adds interval / 10 to the gauge
    QTimer* Timer2; // its tick closes the window

    void Timer1Timer();
    void Timer2Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The one instance, or null.
extern TFrm_Prog* Frm_Prog;

// Shows the window modally after a table was copied from the template:
// closed after six seconds, its gauge full after one. Nothing when an
// instance lives already.
void ShowTemplateCopyProgress();
// Shows the window modally after a list's column layout was saved, with its
// designed timing: gauge full after one second, closed after five. Nothing
// when an instance lives already.
void ShowLayoutProgress();

} // namespace kelvora
