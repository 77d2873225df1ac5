/*
 * Reads PDF files by running the poppler-utils programs and picking values out of what they print.
 * The public functions build the arguments, and Run waits for the program and hands back its
 * standard output. When the program fails, Run records a test failure and returns an empty string,
 * which the parsers turn into no pages, an invalid size or an empty list.
 */
#include "tests/support/pdftext.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvora::test {

namespace {

QString Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished also gives false when the program could not start, so a missing program ends
    // here like one that takes over a minute, crashes or exits with a code other than 0.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed on " << args.join(' ').toStdString()
                      << ": " << p.readAllStandardError().toStdString()
                      << " (poppler-utils installed by scripts/setup.sh?)";
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

QString PdfText(const QString& path, bool layout)
{
    QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (layout)
        args << QStringLiteral("-layout");
    args << path << QStringLiteral("-");
    return Run(QStringLiteral("pdftotext"), args);
}

int PdfPageCount(const QString& path)
{
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(Run(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QSizeF PdfPageSize(const QString& path)
{
    const auto m = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"))
                       .match(Run(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// One expression matches both page and word tags, so the matches come in document order. The
// ampersand is unescaped last; done first, an escaped text could be unescaped twice.
QList<PdfWord> PdfWords(const QString& path)
{
    const QString html = Run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                              path, QStringLiteral("-")});
    static const QRegularExpression tag(
        QStringLiteral("<page\\b|<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<PdfWord> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            // A word belongs to the latest page tag before it: after two page tags, words get page
            // 2.
            ++page;
            continue;
        }
        PdfWord word;
        word.page = page;
        // The words stand escaped in the XHTML pdftotext writes.
        word.text = m.captured(5)
                        .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
                        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        word.box = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        words << word;
    }
    return words;
}

} // namespace kelvora::test
