/*
 * Renders a named SVG resource onto a transparent pixmap or into an icon; an invalid picture or an
 * empty size gives a null one.
 */
#include "shell/widgets/pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace kelvora {

QPixmap ShellPicture(const QString& name, const QSize& size)
{
    QSvgRenderer renderer(QStringLiteral(":/shell/resources/%1.svg").arg(name));
    if (!renderer.isValid() || size.isEmpty())
        return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Painted in logical units: a 40x20 picture at ratio 2 fills 80x40 pixels.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QIcon ShellIcon(const QString& name, const QSize& size)
{
    const QPixmap pixmap = ShellPicture(name, size);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

} // namespace kelvora
