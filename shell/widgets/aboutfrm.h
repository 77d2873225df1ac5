#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

namespace kelvora {

// "软件更新提示": a newer version is published; the link opens its download.
class TFrm_SysMessage : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_SysMessage(QWidget* parent = nullptr);

    // The download address the link opens (the product page when the
    // description gave none, or gave something that is no web address).
    void SetDownloadUrl(const QString& url);
    void RzURLLabel1Click();

    QLabel* Label1;
    QLabel* RzURLLabel1;
    QLabel* Lab_CurVesion;
    QPushButton* Btn_OK;

private:
    QString m_url;
};

// The about box.
class TFrm_AboutSelf : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_AboutSelf(QWidget* parent = nullptr);

    QLabel* Label14; // "版本：" and the version
    QLabel* Lab_Telephone;
    QLabel* Lab_Web;
    QPushButton* Btn_Close;
};

// "初次使用向导": the local guide page locWWW/first.htm of the home folder.
class TFrm_First : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_First(QWidget* parent = nullptr);
    static QString GuidePage();

    QTextBrowser* WebBrowser1;
};

// The update check as the main window runs it: the notice window for a
// newer version; "0" up to date, "-1" failed, empty otherwise.
QString CheckNewVersionWithNotice();
void ShowAboutSelf();
void ShowFirst();

} // namespace kelvora
