/*
 * Turns a grabbed camera frame into a small JPEG. The crop frame is first clamped to the picture,
 * then mapped from view coordinates to captured pixels, cut out, stretched to the result size and
 * written out. The functions share no state; the caller passes each result on to the next.
 */
#include "register/capture.h"

#include "core/apppaths.h"
#include "register/itemphoto.h"

#include <QPainter>
#include <QSaveFile>

#include <algorithm>

namespace kelvora {

QString CaptureFramePath()
{
    return AppPaths::inHome(QStringLiteral("Capture.bmp"));
}

QString CapturePicturePath()
{
    return AppPaths::inHome(QStringLiteral("pic.Jpg"));
}

QRect ClampCropFrame(QRect frame, const QRect& picture)
{
    // The size is cut before any move: once the frame is no larger than the picture, the left and
    // top moves cannot push the opposite edges out again. In a 320 wide picture a 300 wide frame
    // at x 100 ends at 399 and is moved to end at 319, so it starts at 20.
    frame.setWidth(std::min(frame.width(), picture.width()));
    frame.setHeight(std::min(frame.height(), picture.height()));
    if (frame.right() > picture.right())
        frame.moveRight(picture.right());
    if (frame.bottom() > picture.bottom())
        frame.moveBottom(picture.bottom());
    if (frame.left() < picture.left())
        frame.moveLeft(picture.left());
    if (frame.top() < picture.top())
        frame.moveTop(picture.top());
    return frame;
}

QImage CropCapturedPicture(const QImage& captured, const QRect& frame, const QSize& viewSize,
                           const QSize& resultSize)
{
    if (captured.isNull() || frame.isEmpty() || viewSize.isEmpty() || resultSize.isEmpty())
        return {};
    // A 640 × 480 capture shown at 320 × 240 gives a factor of 2, so a frame at 10, 10 of 300 ×
    // 220 cuts 600 × 440 pixels at 20, 20.
    const double sx = double(captured.width()) / viewSize.width();
    const double sy = double(captured.height()) / viewSize.height();
    const QRect source = QRect(qRound(frame.x() * sx), qRound(frame.y() * sy),
                               qRound(frame.width() * sx), qRound(frame.height() * sy))
                             .intersected(captured.rect());
    if (source.isEmpty())
        return {};
    const QImage work = captured.copy(source);
    QImage result(resultSize, QImage::Format_RGB32);
    result.fill(Qt::black);
    QPainter p(&result);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(result.rect(), work);
    p.end();
    return result;
}

bool WriteCapturePicture(const QImage& picture, const QString& path)
{
    const QByteArray jpeg = EncodeJpeg(picture, CaptureJpegQuality);
    if (jpeg.isEmpty())
        return false;
    // The photograph stays the owner's until it is stored.
    QSaveFile file(path);
    // Permissions are set while the file is still empty. Returning before the commit drops the
    // temporary file and leaves an earlier picture at the path as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(jpeg) != jpeg.size())
        return false;
    return file.commit();
}

} // namespace kelvora
