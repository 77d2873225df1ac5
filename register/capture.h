#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

namespace kelvora {

// The still pictures of the camera window: the grabbed frame is kept as
// Capture.bmp, the cropped result as pic.Jpg, both in the home folder.
QString CaptureFramePath();
QString CapturePicturePath();

// The instrument mode's sizes: the viewfinder and the still picture, the
// crop frame and the result picture.
constexpr QSize CaptureViewSize(320, 240);
constexpr QSize CaptureCropSize(300, 220);
constexpr QSize CaptureResultSize(280, 200);
constexpr int CaptureJpegQuality = 75;

// The crop frame pushed back inside the picture: its top and left no less
// than the picture's, its bottom and right no more. A frame larger than the
// picture is cut to it.
QRect ClampCropFrame(QRect frame, const QRect& picture);

// The part of the captured picture under the crop frame, drawn stretched to
// resultSize. The frame is given in the still view's coordinates; the view
// shows the captured picture stretched to viewSize, so the frame is taken
// in the captured picture's own pixels (the same at 320 × 240).
QImage CropCapturedPicture(const QImage& captured, const QRect& frame, const QSize& viewSize,
                           const QSize& resultSize);

// Writes the picture as JPEG at CaptureJpegQuality, replacing the file; false
// when the picture is empty or the file cannot be written (nothing is left
// half written).
bool WriteCapturePicture(const QImage& picture, const QString& path);

} // namespace kelvora
