#pragma once

#include <QWidget>

class QLabel;

namespace kelvora {

// The splash window shown while the program connects to its database. It
// fades in and out over 800 ms each.
class TFrm_Splash : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal fadeLevel READ fadeLevel WRITE setFadeLevel)
public:
    explicit TFrm_Splash(QWidget* parent = nullptr);

    // Shows and activates the window, raising its opacity to full; returns
    // when the fade has ended.
    void FadeIn();
    // Lowers the opacity to nothing and hides the window; returns when done.
    void FadeOut();

    static constexpr int FadeMilliseconds = 800;

    // How far the window has faded in: 0 hidden, 1 fully shown; the
    // window's opacity follows it.
    qreal fadeLevel() const { return m_fadeLevel; }
    void setFadeLevel(qreal level);

    QLabel* Image1;
    QLabel* Img_Logo;
    QLabel* Img_Adv;
    QLabel* Label1;
    QLabel* Lab_Vis;
    QLabel* Label2;

private:
    void FormCreate();
    void fade(qreal from, qreal to);

    qreal m_fadeLevel = 1.0;
};

} // namespace kelvora
