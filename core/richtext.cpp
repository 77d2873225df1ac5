/*
 * Tells whole HTML documents from other stored text by their outer tags alone, and converts just
 * the former to plain text.
 */
#include "core/richtext.h"

#include <QTextDocumentFragment>

namespace kelvora {

namespace {

QStringView withoutBlanks(const QString& text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from).isSpace())
        ++from;
    while (to > from && text.at(to - 1).isSpace())
        --to;
    return QStringView(text).mid(from, to - from);
}

} // namespace

bool IsRichTextDocument(const QString& text)
{
    // The bare pair "<html></html>" is 13 characters long, so shorter or tagless text is turned
    // away before any trimming.
    if (text.size() < 13 || !text.contains(QLatin1Char('<')))
        return false;
    const QStringView t = withoutBlanks(text);
    return (t.startsWith(u"<!DOCTYPE html", Qt::CaseInsensitive) ||
            t.startsWith(u"<html", Qt::CaseInsensitive)) &&
           t.endsWith(u"</html>", Qt::CaseInsensitive);
}

QString PlainTextOf(const QString& text)
{
    if (!IsRichTextDocument(text))
        return text;
    return QTextDocumentFragment::fromHtml(text).toPlainText();
}

} // namespace kelvora
