#include "core/widgets/pagepreview.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

constexpr int Margin = 12;

} // namespace

PagePreview::PagePreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PagePreview"));
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
    setMinimumSize(200, 200);
}

void PagePreview::setPages(int count, const QSizeF& pageSize, int dpi, PagePainter paint)
{
    m_count = std::max(0, count);
    m_pageSize = pageSize;
    m_dpi = dpi > 0 ? dpi : 96;
    m_paint = std::move(paint);
    m_current = std::clamp(m_current, 0, std::max(0, m_count - 1));
    refresh();
}

void PagePreview::refresh()
{
    m_image = QImage();
    m_imagePage = -1;
    update();
}

void PagePreview::setCurrentPage(int page)
{
    page = std::clamp(page, 0, std::max(0, m_count - 1));
    if (page == m_current)
        return;
    m_current = page;
    update();
    emit currentPageChanged(page);
}

void PagePreview::paintEvent(QPaintEvent*)
{
    if (m_count <= 0 || m_pageSize.isEmpty())
        return;
    // The whole page, as large as the view holds it, centred.
    const QRectF room = QRectF(rect()).adjusted(Margin, Margin, -Margin, -Margin);
    const double scale =
        std::min(room.width() / m_pageSize.width(), room.height() / m_pageSize.height());
    if (scale <= 0)
        return;
    const QSize size(int(m_pageSize.width() * scale), int(m_pageSize.height() * scale));
    const QPoint at(int(room.left() + (room.width() - size.width()) / 2),
                    int(room.top() + (room.height() - size.height()) / 2));
    QPainter painter(this);
    painter.fillRect(QRect(at + QPoint(3, 3), size), Qt::darkGray);
    painter.drawImage(at, pageImage(size));
}

void PagePreview::drawPage(QImage& image, double scale) const
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    painter.scale(scale, scale);
    m_paint(painter, m_current);
}

const QImage& PagePreview::pageImage(const QSize& size)
{
    if (m_imagePage == m_current && m_image.size() == size)
        return m_image;
    // Only the shown page is kept.
    m_image = QImage(size, QImage::Format_RGB32);
    m_image.fill(Qt::white);
    // The image has the device's resolution, so that point sizes come out
    // as on paper; the painter scales device pixels to the image.
    const int dotsPerMeter = int(std::lround(m_dpi / 0.0254));
    m_image.setDotsPerMeterX(dotsPerMeter);
    m_image.setDotsPerMeterY(dotsPerMeter);
    m_imagePage = m_current;
    if (m_paint && m_pageSize.width() > 0 && m_current < m_count) {
        // Drawn near the device's own size and scaled down smoothly: glyphs
        // drawn through a shrinking painter come out unlike paper (a
        // synthesized bold far too heavy), and the image then shows the page
        // as the print has it. A page of many device pixels is drawn at a
        // bounded size.
        const double shown = size.width() / m_pageSize.width();
        const double pixels = m_pageSize.width() * m_pageSize.height();
        const double drawn = std::min(1.0, std::sqrt(MaxDrawnPixels / pixels));
        if (drawn <= shown) {
            drawPage(m_image, shown);
        } else {
            QImage full(QSize(int(std::ceil(m_pageSize.width() * drawn)),
                              int(std::ceil(m_pageSize.height() * drawn))),
                        QImage::Format_RGB32);
            full.fill(Qt::white);
            full.setDotsPerMeterX(dotsPerMeter);
            full.setDotsPerMeterY(dotsPerMeter);
            drawPage(full, drawn);
            m_image = full.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        ++m_drawn;
    }
    return m_image;
}

} // namespace kelvora
