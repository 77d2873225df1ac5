#include "core/report.h"

#include "core/apppaths.h"
#include "core/bast.h"
#include "core/clock.h"
#include "core/dataset.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

const QRegularExpression& PlaceholderPattern()
{
    static const QRegularExpression re(QStringLiteral("\\{\\{\\s*([^{}]+?)\\s*\\}\\}"));
    return re;
}

const QRegularExpression& BandPattern()
{
    static const QRegularExpression re(
        QStringLiteral("<!--\\s*band:([^\\s<>]+?)\\s*-->(.*?)<!--\\s*/band:\\1\\s*-->"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

const QRegularExpression& PageMetaPattern()
{
    static const QRegularExpression re(
        QStringLiteral("<meta\\s+name\\s*=\\s*[\"']kelvora-page[\"']\\s+content\\s*=\\s*[\"']([^\"']*)[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The plain text of a value (not yet escaped).
QString ValueText(const QVariant& value, FieldKind kind)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (kind) {
    case FieldKind::DateTime: {
        const QDateTime t = TBast::ToDateTime(value);
        if (!t.isValid())
            return value.toString();
        return t.time() == QTime(0, 0) ? t.toString(QStringLiteral("yyyy-MM-dd"))
                                       : t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case FieldKind::Bool:
        return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case FieldKind::Blob:
        return {};
    case FieldKind::Money: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? QString::number(d, 'f', 2) : value.toString();
    }
    case FieldKind::Float: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok ? QString::number(d, 'g', 15) : value.toString();
    }
    default:
        return value.toString();
    }
}

FieldKind KindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return FieldKind::DateTime;
    case QMetaType::Bool:
        return FieldKind::Bool;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldKind::Float;
    case QMetaType::QByteArray:
        return FieldKind::Blob;
    default:
        return FieldKind::Text;
    }
}

QString EscapeText(const QString& text)
{
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    html.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return html;
}

// The names a text's placeholders use, lower case.
QSet<QString> PlaceholderNames(const QString& html)
{
    QSet<QString> names;
    auto it = PlaceholderPattern().globalMatch(html);
    while (it.hasNext())
        names.insert(it.next().captured(1).toLower());
    return names;
}

QString FooterText(int page, int pages)
{
    return QStringLiteral("第 ") + QString::number(page) + QStringLiteral(" 页/共 ") +
           QString::number(pages) + QStringLiteral("页");
}

QFont ReportFont(double pointSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("WenQuanYi Micro Hei")});
    f.setPointSizeF(pointSize);
    return f;
}

} // namespace

QString ReportValueHtml(const QVariant& value)
{
    return EscapeText(ValueText(value, KindOf(value)));
}

bool ReportTemplate::IsValidName(const QString& name)
{
    if (name.trimmed().isEmpty() || name != name.trimmed() || name.size() > 200)
        return false;
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control)
            return false;
    return true;
}

QString ReportTemplate::LocalPath(const QString& name)
{
    return AppPaths::reportDir() + QLatin1Char('/') + name + QStringLiteral(".htm");
}

QString ReportTemplate::ShippedPath(const QString& name)
{
    return QStringLiteral(":/report/") + name + QStringLiteral(".htm");
}

ReportTemplate ReportTemplate::FromHtml(const QString& name, const QString& html)
{
    ReportTemplate t;
    t.m_name = name;
    t.m_html = html;
    t.m_valid = true;
    return t;
}

ReportTemplate ReportTemplate::Load(const QString& name, QString* error)
{
    ReportTemplate t;
    t.m_name = name;
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return t;
    };
    if (!IsValidName(name))
        return fail(QStringLiteral("报表模板名称无效：") + name);
    QString path = LocalPath(name);
    if (!QFileInfo(path).isFile())
        path = ShippedPath(name);
    QFile file(path);
    if (!file.exists())
        return fail(QStringLiteral("没有找到报表模板：") + name + QStringLiteral(".htm"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("报表模板无法读取：") + path);
    const QByteArray bytes = file.readAll();
    // Templates are UTF-8; a byte order mark is dropped.
    t.m_html = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    t.m_source = path;
    t.m_valid = true;
    if (error)
        error->clear();
    return t;
}

void ReportTemplate::SetMemo(const QString& memo, const QString& text)
{
    m_memos.insert(memo.trimmed().toLower(), text);
}

QString ReportTemplate::Memo(const QString& memo) const
{
    return m_memos.value(memo.trimmed().toLower());
}

void ReportTemplate::setBandData(const QString& band, Band data)
{
    for (int c = 0; c < data.columns.size(); ++c)
        data.index.insert(data.columns[c].toLower(), c);
    m_bands.insert(band, std::move(data));
}

void ReportTemplate::SetBand(const QString& band, const QList<QVariantMap>& rows)
{
    Band b;
    QHash<QString, int> seen;
    for (const QVariantMap& row : rows)
        for (auto it = row.begin(); it != row.end(); ++it)
            if (!seen.contains(it.key().toLower())) {
                seen.insert(it.key().toLower(), b.columns.size());
                b.columns << it.key();
            }
    for (const QVariantMap& row : rows) {
        QVariantList values(b.columns.size());
        for (auto it = row.begin(); it != row.end(); ++it)
            values[seen.value(it.key().toLower())] = ReportValueHtml(it.value());
        b.rows << values;
    }
    setBandData(band, std::move(b));
}

void ReportTemplate::SetBand(const QString& band, DataSet* data)
{
    Band b;
    if (!data || !data->isActive()) {
        setBandData(band, std::move(b));
        return;
    }
    // Only the columns the template names are kept: a register of 100,000
    // rows holds a hundred columns, a ledger prints a dozen.
    const QSet<QString> used = PlaceholderNames(m_html);
    QList<int> fields;
    for (int f = 0; f < data->fieldCount(); ++f)
        if (used.contains(data->field(f).name.toLower())) {
            fields << f;
            b.columns << data->field(f).name;
        }
    const int rows = data->recordCount();
    b.rows.reserve(rows);
    for (int r = 1; r <= rows; ++r) {
        QVariantList values;
        values.reserve(fields.size());
        for (int f : fields)
            values << EscapeText(ValueText(data->valueAt(r, f), data->field(f).kind));
        b.rows << values;
    }
    setBandData(band, std::move(b));
}

int ReportTemplate::BandRowCount(const QString& band) const
{
    const auto it = m_bands.constFind(band);
    return it == m_bands.constEnd() ? 0 : int(it->rows.size());
}

QString ReportTemplate::Html() const
{
    const Band* master = nullptr;
    if (auto it = m_bands.constFind(QStringLiteral("master"));
        it != m_bands.constEnd() && !it->rows.isEmpty())
        master = &*it;
    const QString today = Clock::today().toString(QStringLiteral("yyyy-MM-dd"));

    // The value of a name outside any band (row: nullptr) or in a band's row.
    auto valueOf = [&](const QString& rawName, const Band* band, int rowIndex) -> QString {
        const QString name = rawName.toLower();
        if (band) {
            if (name == QLatin1String("@row"))
                return QString::number(rowIndex + 1);
            if (auto c = band->index.constFind(name); c != band->index.constEnd())
                return band->rows[rowIndex][*c].toString();
        }
        if (name == QLatin1String("@today"))
            return today;
        if (name.startsWith(QLatin1String("@count:")))
            return QString::number(BandRowCount(rawName.mid(7).trimmed()));
        if (auto m = m_memos.constFind(name); m != m_memos.constEnd())
            return EscapeText(*m);
        if (master)
            if (auto c = master->index.constFind(name); c != master->index.constEnd())
                return master->rows[0][*c].toString();
        return {};
    };

    // Fills the placeholders of a piece of text, given once as segments so
    // that a band of many rows is parsed only once.
    struct Segment
    {
        QString text;
        QString name; // a placeholder when text is empty and name is not
    };
    auto segmentsOf = [](const QString& text) {
        QList<Segment> segments;
        qsizetype at = 0;
        auto it = PlaceholderPattern().globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedStart() > at)
                segments << Segment{text.mid(at, m.capturedStart() - at), {}};
            segments << Segment{{}, m.captured(1)};
            at = m.capturedEnd();
        }
        if (at < text.size())
            segments << Segment{text.mid(at), {}};
        return segments;
    };
    auto fill = [&](const QList<Segment>& segments, const Band* band, int row, QString& out) {
        for (const Segment& s : segments)
            out += s.name.isEmpty() ? s.text : valueOf(s.name, band, row);
    };

    QString out;
    out.reserve(m_html.size());
    qsizetype at = 0;
    auto bands = BandPattern().globalMatch(m_html);
    while (bands.hasNext()) {
        const auto m = bands.next();
        fill(segmentsOf(m_html.mid(at, m.capturedStart() - at)), nullptr, 0, out);
        const auto band = m_bands.constFind(m.captured(1));
        if (band != m_bands.constEnd()) {
            const QList<Segment> segments = segmentsOf(m.captured(2));
            for (int r = 0; r < band->rows.size(); ++r)
                fill(segments, &*band, r, out);
        }
        at = m.capturedEnd();
    }
    fill(segmentsOf(m_html.mid(at)), nullptr, 0, out);
    return out;
}

QPageLayout ReportTemplate::PageLayout() const
{
    QPageSize size(QPageSize::A4);
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double margin = 15;
    const auto m = PageMetaPattern().match(m_html);
    if (m.hasMatch()) {
        const QStringList words =
            m.captured(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        for (const QString& w : words) {
            if (w.compare(QLatin1String("A5"), Qt::CaseInsensitive) == 0)
                size = QPageSize(QPageSize::A5);
            else if (w.compare(QLatin1String("A4"), Qt::CaseInsensitive) == 0)
                size = QPageSize(QPageSize::A4);
            else if (w.compare(QLatin1String("landscape"), Qt::CaseInsensitive) == 0)
                orientation = QPageLayout::Landscape;
            else if (w.compare(QLatin1String("portrait"), Qt::CaseInsensitive) == 0)
                orientation = QPageLayout::Portrait;
            else {
                bool ok = false;
                const double mm = w.toDouble(&ok);
                if (ok && mm >= 0 && mm <= 40)
                    margin = mm;
            }
        }
    }
    return QPageLayout(size, orientation, QMarginsF(margin, margin, margin, margin),
                       QPageLayout::Millimeter);
}

int ReportTemplate::Render(QPagedPaintDevice& device) const
{
    QPainter painter;
    if (!painter.begin(&device))
        return 0;
    const int dpi = device.logicalDpiY();
    const QRectF paint = device.pageLayout().paintRectPixels(dpi);
    const QRectF page(0, 0, paint.width(), paint.height());

    const QFont footerFont = ReportFont(8);
    const double footerHeight =
        m_pageNumbers ? QFontMetricsF(footerFont, &device).height() * 2 : 0;

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&device);
    doc.setDefaultFont(ReportFont(10.5));
    doc.setDocumentMargin(0);
    doc.setHtml(Html());
    doc.setPageSize(QSizeF(page.width(), page.height() - footerHeight));
    const double bodyHeight = page.height() - footerHeight;
    const int pages = std::max(1, doc.pageCount());

    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            device.newPage();
        painter.save();
        painter.translate(0, -p * bodyHeight);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, p * bodyHeight, page.width(), bodyHeight);
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();
        if (m_pageNumbers) {
            painter.save();
            painter.setFont(footerFont);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, page.height() - footerHeight, page.width(), footerHeight),
                             Qt::AlignHCenter | Qt::AlignBottom, FooterText(p + 1, pages));
            painter.restore();
        }
    }
    painter.end();
    return pages;
}

bool ReportTemplate::WritePdf(const QString& path, QString* error) const
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_valid)
        return fail(QStringLiteral("报表模板无效：") + m_name);
    {
        QPdfWriter writer(path);
        writer.setResolution(300);
        writer.setTitle(m_name);
        writer.setCreator(QStringLiteral("Kelvora"));
        writer.setPageLayout(PageLayout());
        if (Render(writer) <= 0)
            return fail(QStringLiteral("报表无法写入：") + path);
    }
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0)
        return fail(QStringLiteral("报表无法写入：") + path);
    if (error)
        error->clear();
    return true;
}

} // namespace kelvora
