#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace kelvora {

// The windows' own pictures, drawn as SVG and compiled into the program:
// "splash", "login", "logo", "edition", "warning", "banner" and the
// navigation buttons "nav/f<tag>". A picture is rendered at the size asked
// for (device pixels follow the screen's ratio); a missing one is empty.
QPixmap ShellPicture(const QString& name, const QSize& size);
QIcon ShellIcon(const QString& name, const QSize& size);

} // namespace kelvora
