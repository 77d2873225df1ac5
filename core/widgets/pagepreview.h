#pragma once

#include <QImage>
#include <QWidget>
#include <QSizeF>

#include <functional>

class QPainter;

namespace kelvora {

// The pages of a print shown one at a time, the whole page as large as the
// view holds it: a page is drawn when it is shown, and only the page on screen is kept (a print of
// thousands of pages costs the memory of one). The print's painter draws a
// page in the printing device's pixels; the preview scales it.
class PagePreview : public QWidget
{
    Q_OBJECT
public:
    using PagePainter = std::function<void(QPainter& painter, int page)>;

    explicit PagePreview(QWidget* parent = nullptr);

    // count pages of pageSize (device pixels at dpi), each drawn by paint.
    void setPages(int count, const QSizeF& pageSize, int dpi, PagePainter paint);
    // Draws the shown page again (after the print changed, e.g. its title).
    void refresh();
    int pageCount() const { return m_count; }
    // 0-based; clamped to the pages there are.
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    // How many times a page was drawn for the screen (tests).
    int drawnPages() const { return m_drawn; }

signals:
    void currentPageChanged(int page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& pageImage(const QSize& size);
    void drawPage(QImage& image, double scale) const;
    // A page is drawn on an image of at most this many pixels (40 MB).
    static constexpr double MaxDrawnPixels = 10'000'000;
    int m_count = 0;
    int m_current = 0;
    QSizeF m_pageSize;
    int m_dpi = 96;
    PagePainter m_paint;
    QImage m_image;     // the shown page, drawn at the canvas's size
    int m_imagePage = -1;
    int m_drawn = 0;
};

} // namespace kelvora
