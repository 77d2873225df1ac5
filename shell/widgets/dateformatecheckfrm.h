#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvora {

// Explains that the program's date or time pattern is one it cannot work
// with and how to change it. Every way out of it ends the program.
class TFrm_DateFormateCheck : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_DateFormateCheck(QWidget* parent = nullptr);

    void RzButton1Click();
    void RzURLLabel1Click();

    QLabel* Label1;
    QLabel* Image1;
    QLabel* RzURLLabel1;
    QPushButton* RzButton1;

private:
    void FormCreate();
};

// The address the link opens: key dateformathelp of section links.
QString DateFormatHelpAddress();

// Checks the program's date and time patterns; on a pattern it cannot use
// the window explains it and "-1" is returned (the program then ends).
// Otherwise the status comes back unchanged.
QString CheckDateFormat(const QString& status = {});

} // namespace kelvora
