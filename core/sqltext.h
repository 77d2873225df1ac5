#pragma once

#include <QChar>
#include <QStringView>

namespace kelvora {

// Walks a statement's text outside quoted strings and quoted names ('…' and
// "…"), giving the visitor each character's position, the character and the
// depth of the brackets it stands in (a bracket itself is not given). The
// visitor returns true to stop there; the result is that position, or -1
// when the visitor never stopped.
template <typename Visitor>
qsizetype ScanOutsideQuotes(QStringView text, Visitor&& visit)
{
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        else if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (visit(i, c, depth))
            return i;
    }
    return -1;
}

} // namespace kelvora
