#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kelvora {

// The instrument photo is stored as JPEG data (器具库.图片).

// JPEG quality of a picture that is not JPEG already.
constexpr int PhotoFileQuality = 90;

// The picture compressed as baseline JPEG at the quality, through libjpeg;
// empty for a null picture. A transparent picture is laid on white.
QByteArray EncodeJpeg(const QImage& picture, int quality);

// What a picture file stores: a JPEG file unchanged, any other picture Qt
// reads compressed at PhotoFileQuality. Empty (with the reason) when the
// file cannot be read or holds no picture.
QByteArray PhotoJpegFromFile(const QString& file, QString* error = nullptr);

} // namespace kelvora
