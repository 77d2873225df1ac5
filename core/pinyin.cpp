#include "core/pinyin.h"

#include "core/textcodec.h"

namespace kelvora {

namespace {

#include "core/pinyintable.inc"

constexpr int IndexLeadFirst = 0x81;
constexpr int IndexTrailFirst = 0x40;
constexpr int IndexTrails = 191;

// Row A2: the numbers that its numbered symbols stand for, trail bytes 0xA1
// to 0xFE (small Roman numerals, numbers with a full stop, bracketed and
// circled numbers, bracketed ideographic numbers, Roman numerals).
constexpr const char* RowA2Texts[94] = {
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", // ⅰ..ⅹ
    "",   "",   "",   "",   "",   "",                           // unassigned
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", // ⒈..⒛
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", //
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", // ⑴..⒇
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "20", //
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", // ①..⑩
    "",   "",                                                   // unassigned
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", // ㈠..㈩
    "",   "",                                                   // unassigned
    "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", // Ⅰ..Ⅻ
    "11", "12",                                                 //
    "",   "",                                                   // unassigned
};
static_assert(sizeof(RowA2Texts) / sizeof(RowA2Texts[0]) == 0xFE - 0xA1 + 1);

// Row A6: the Latin letter that starts each Greek letter's name, in
// alphabet order; capitals at trail bytes 0xA1..0xB8, small letters at
// 0xC1..0xD8.
constexpr char GreekInitials[24] = {'a', 'b', 'g', 'd', 'e', 'z', 'e', 't', 'i', 'k', 'l', 'm',
                                    'n', 'x', 'o', 'p', 'r', 's', 't', 'u', 'p', 'c', 'p', 'o'};

constexpr bool isAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr char upper(unsigned char c)
{
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// Appends the pieces of GBK text to out.
void appendPieces(const QByteArray& gbk, int flags, QByteArray& out)
{
    const bool full = flags & PinyinFullSyllable;
    const bool mark = flags & PinyinUnknownMark;
    const bool keep = flags & PinyinKeepOthers;
    // A double-byte character that gives no letters.
    auto noPiece = [&] {
        if (mark)
            out += '?';
    };

    const qsizetype n = gbk.size();
    const auto* bytes = reinterpret_cast<const unsigned char*>(gbk.constData());
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = bytes[i];
        const unsigned char t = i + 1 < n ? bytes[i + 1] : 0;
        if (c < 0x81 || t < 0x40) {
            if (keep || isAsciiAlnum(c))
                out += upper(c);
            ++i;
            continue;
        }
        if (c == 0xA2) {
            if (t > 0xA0)
                out += RowA2Texts[t - 0xA1];
            else
                noPiece();
        } else if (c == 0xA3) {
            // Full-width ASCII: the same character, small letters stay small.
            const int ascii = t - 0x80;
            if (ascii >= 0x21 && ascii <= 0x7E) {
                if (keep || isAsciiAlnum(static_cast<unsigned char>(ascii)))
                    out += static_cast<char>(ascii);
            } else {
                noPiece();
            }
        } else if (c == 0xA6) {
            if (t >= 0xA1 && t <= 0xB8)
                out += upper(GreekInitials[t - 0xA1]);
            else if (t >= 0xC1 && t <= 0xD8)
                out += upper(GreekInitials[t - 0xC1]);
            else
                noPiece();
        } else {
            const int syllable =
                PinyinIndex[(c - IndexLeadFirst) * IndexTrails + (t - IndexTrailFirst)];
            if (syllable == 0) {
                noPiece();
            } else if (full) {
                for (const char* p = PinyinSyllables[syllable]; *p; ++p)
                    out += upper(static_cast<unsigned char>(*p));
            } else {
                out += upper(static_cast<unsigned char>(PinyinSyllables[syllable][0]));
            }
        }
        i += 2;
    }
}

} // namespace

QString GetPinyinCode(const QString& text, int flags, int maxLength)
{
    if (flags < 0 || maxLength <= 0 || text.isEmpty())
        return {};
    QByteArray out;
    out.reserve(text.size() * ((flags & PinyinFullSyllable) ? 6 : 2));
    if (const auto gbk = toGbk(text)) {
        appendPieces(*gbk, flags, out);
    } else {
        // Some character has no GBK form (a rare character or a symbol from
        // outside GBK): it counts as a character without a syllable.
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype width =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()
                    ? 2
                    : 1;
            if (const auto one = toGbk(text.mid(i, width)))
                appendPieces(*one, flags, out);
            else if (flags & PinyinUnknownMark)
                out += '?';
            i += width;
        }
    }
    out.truncate(maxLength);
    // Every piece is ASCII; only a kept single-byte euro sign (0x80) is not.
    for (const char b : std::as_const(out)) {
        if (static_cast<unsigned char>(b) >= 0x80)
            return fromGbk(out).value_or(QString::fromLatin1(out));
    }
    return QString::fromLatin1(out);
}

} // namespace kelvora
