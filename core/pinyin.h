#pragma once

#include <QString>

namespace kelvora {

// Bits of the flags argument of GetPinyinCode.
enum PinyinFlag
{
    PinyinFullSyllable = 1, // each Chinese character gives its whole syllable, not its initial
    PinyinUnknownMark = 2,  // a double-byte character without a syllable gives "?"
    PinyinKeepOthers = 4,   // keep characters that are neither Latin letters nor digits
};

// The short code that lets operators find a Chinese name by typing Latin
// letters: the upper-case pinyin initial of each Chinese character (张三 gives
// "ZS"), Latin letters upper-cased, digits kept, computed from the text's GBK
// bytes with tables compiled into the program. The editors call it with
// flags PinyinUnknownMark and maximum length 255. Negative flags, or a
// maximum length of 0 or less, give an empty text.
QString GetPinyinCode(const QString& text, int flags, int maxLength);

} // namespace kelvora
