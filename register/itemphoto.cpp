#include "register/itemphoto.h"

#include <QFile>
#include <QPainter>

#include <cstdio>
#include <jpeglib.h>

#include <vector>

namespace kelvora {

QByteArray EncodeJpeg(const QImage& picture, int quality)
{
    if (picture.isNull())
        return {};
    // JPEG has no transparency: a transparent picture is laid on a white
    // ground, as a viewer shows it, instead of the black its bare colour
    // values would give.
    QImage rgb;
    if (picture.hasAlphaChannel()) {
        rgb = QImage(picture.size(), QImage::Format_RGB888);
        rgb.fill(Qt::white);
        QPainter painter(&rgb);
        painter.drawImage(0, 0, picture);
    } else {
        rgb = picture.convertToFormat(QImage::Format_RGB888);
    }
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray data(reinterpret_cast<const char*>(buffer), qsizetype(size));
    free(buffer);
    return data;
}

QByteArray PhotoJpegFromFile(const QString& file, QString* error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    const QByteArray bytes = f.readAll();
    const QImage picture = QImage::fromData(bytes);
    if (picture.isNull()) {
        if (error)
            *error = QStringLiteral("no picture");
        return {};
    }
    // JPEG data (it starts with the SOI marker) is kept as it is.
    if (bytes.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return bytes;
    return EncodeJpeg(picture, PhotoFileQuality);
}

} // namespace kelvora
