#pragma once

#include <QDialog>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;

namespace kelvora {

// The database server set-up window: which PostgreSQL server the desktop
// program uses. It tests a connection with the given account against the
// system's own database and, when the test passes, writes the server data
// to the settings file. Every way out of it ends the program without a
// further question (EndProgram); a changed setting takes effect at the next
// start. At start-up it hides the splash.
class TFrm_NetDBSet : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_NetDBSet(QWidget* parent = nullptr);
    ~TFrm_NetDBSet() override;

    // Test: connect, then write the settings; end the program on success.
    void RzBitBtn1Click();
    // Leave.
    void RzBitBtn3Click();
    // Starts the server search (it runs on the timer's first tick).
    void SpeedButton1Click();
    void Timer1Timer();

    void done(int result) override;

    // Ends the program (EndProgram); tests replace it.
    static std::function<void()>& applicationTerminate();

    QLabel* Lab_Header;
    QGroupBox* GroupBox1;
    QComboBox* ComboBox1;
    QToolButton* SpeedButton1;
    QLineEdit* RzEdit1;
    QLineEdit* RzEdit2;
    QLabel* PanConnect;
    QLabel* Panerror;
    QPushButton* RzBitBtn1;
    QPushButton* RzBitBtn3;
    QTimer* Timer1;

private:
    // Opens a connection of the window's own with the typed server data.
    bool testConnection();
    bool writeSettings();
};

// The one instance while it is open.
extern TFrm_NetDBSet* Frm_NetDBSet;

// Shows the set-up window modally (creating it when none is open).
void ShowNetDBSet();

// Makes the data module open the set-up window when the server kind cannot
// connect at start-up.
void InstallServerSetupHandler();

} // namespace kelvora
